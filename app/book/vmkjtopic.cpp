// The topic loop over the engine and the line dispatcher.
#include "vmkjtopic.h"

#include <cstdio>
#include <string_view>

#include "vmkConverterPorts.h"
#include "vmkDumpWriter.h"
#include "ui/llui.h"
#include "vmkHTMLEncoder.h"

// A null TableLine means "not converted yet": Wrap_Vrk_Xout_Getln sets it to null with each line
// read, and the first call here converts the engine's form. An empty engine form leaves it null.
const QString& vmkjtopic::currentTableLine() {
  if (TableLine.isNull() && !engineFields().TableLine.empty()) TableLine = QString::fromUtf8(engineFields().TableLine);
  return TableLine;
}

vmkjtopic::vmkjtopic() { init(); }

vmkjtopic::vmkjtopic(const QString& bookFile, const QSize& frameSize, const QString& userDataDirectory) {
  init();
  setValues(bookFile, frameSize, userDataDirectory);
}

void vmkjtopic::init() {
  // Nothing reserved: a topic object made only to search never fills these,
  // and a reused one keeps what it grew to.
  indents = QString(QChar(3));
}

void vmkjtopic::setValues(const QString& bookFile, const QSize& frameSize, const QString& userData) {
  bName = bookFile;
  parentFrameSize = frameSize;
  userDataDirectory = userData;
  jxp.setUserDataDirectory(userData);
}

// Prepares the object for another topic; getTopic itself does not clear Body, so without this call
// the next page is appended to the last. The hit count, the picture results and the figure and
// table lists are left alone: the searching getTopic restarts the count, and the list headings
// restart their lists.
void vmkjtopic::reset() {
  // A table left open by the last topic must not run into the next one.
  if (inTable) discardTable();
  Body.clear();
  sokStack.clear();
  tags.clear();
  listState.clear();
  targetName.clear();
  Title = Text = TextHTML = tNumber = Parent = ForwardLevel = BackLevel = Level = QString();
  fontvar = selectvar = indexDelimiter = ccontents = footNoteRef = indents = jMask = QString();
  pictureIn = searchset = fontset = selectset = tableRec = figureRec = tables = figures = false;
  listItem = inTable = target = fScreen = preFormat = offSignal = ULStart = paragraphOff = false;
  pictureScale = OLEnds = true;
  DLTagLevel = sPARML = modstat = 0;
}

// n counts the characters to drop from the front, so 3 on "xSHIntro" gives "Intro". A line too
// short for n gives a null string, which lets parseLine use fixed offsets without checking the
// length.
QString vmkjtopic::ReturnLineAfter(int n) const {
  if (n == 0) return BookLine;
  if (n < 0 || n >= BookLine.size()) return QString();
  return BookLine.mid(n);
}

QString vmkjtopic::getBodyLine(int index) const {
  return index >= 0 && index < Body.size() ? Body.at(index) : QString();
}

// ---- engine bindings -------------------------------------------------------

short vmkjtopic::Wrap_Vrk_Loctopic(int book, short topic) {
  return vmkengine::enginePort()->Loctopic(engineFields(), book, topic);
}

int vmkjtopic::Wrap_Vrk_Settpcid(int book, const QString& id) {
  return vmkengine::enginePort()->Settpcid(engineFields(), book, id.toStdString());
}

// BookLine is taken over whatever the return code is, so callers must test the code before parsing
// the line.
short vmkjtopic::Wrap_Vrk_Xout_Getln(int book, int search, short wordLimit) {
  auto& f = engineFields();
  const short rc = vmkengine::enginePort()->Getln(f, book, search, wordLimit);
  BookLine = QString::fromUtf8(f.BookLine);
  TableLine = QString();
  return rc;
}

short vmkjtopic::Wrap_Vrk_Htmsk(int book, int search) {
  auto& f = engineFields();
  const short rc = vmkengine::enginePort()->Htmsk(f, book, search);
  jMask = QString::fromUtf8(f.jMask);
  return rc;
}

// ---- reading a topic -------------------------------------------------------

namespace {
// Sets a flag for one scope and puts back the value it had.
struct FlagScope {
  bool& flag;
  const bool was;
  // The old value is taken in the initializer list, before the body overwrites the flag. The
  // destructor then restores it on early returns and exceptions too.
  FlagScope(bool& f, bool value) : flag(f), was(f) { flag = value; }
  ~FlagScope() { flag = was; }
};
}  // namespace

int vmkjtopic::getTopic(int book, short topic, bool pictureInPage, bool scale) {
  const short rc = locateTopic(book, topic, pictureInPage, scale);
  if (rc != 0) return rc;
  readTopicLines(book, 0, debug);
  if (debug) startDump(true);
  return 0;
}

// The count restarts here, so the anchors JRSH0, JRSH1 and so on are numbered within one topic.
// Search is passed on to readTopicLines, where a value other than 0 asks the engine for a hit mask
// per line.
int vmkjtopic::getTopic(int book, short topic, int search, bool pictureInPage, bool scale) {
  hitnum = 0;
  const short rc = locateTopic(book, topic, pictureInPage, scale);
  if (rc != 0) return rc;
  readTopicLines(book, search, false);
  return 0;
}

int vmkjtopic::readTopic(int book, short topic, bool pictureInPage, bool scale) {
  // The debug echo and dump go with a page.
  FlagScope page(pageWanted, debug);
  return getTopic(book, topic, pictureInPage, scale);
}

int vmkjtopic::readTopic(int book, short topic, int search, bool pictureInPage, bool scale) {
  FlagScope page(pageWanted, false);
  return getTopic(book, topic, search, pictureInPage, scale);
}

namespace {
// The heading lines, by the word they start with after the count character.
enum class HeadingLine { None, Label, Level, Text };

HeadingLine headingLine(std::string_view line) {
  // The count character is one byte in UTF-8 below 0x80, two from there.
  const size_t at = !line.empty() && static_cast<unsigned char>(line.front()) >= 0x80 ? 2 : 1;
  // A line with nothing behind its count character has no word to test.
  if (line.size() <= at) return HeadingLine::None;
  const std::string_view rest = line.substr(at);
  if (rest.starts_with("SH")) return HeadingLine::Label;
  if (rest.starts_with("CHDLEVEL")) return HeadingLine::Level;
  if (rest.starts_with("ST")) return HeadingLine::Text;
  return HeadingLine::None;
}
}  // namespace

// Goes through the lines without parseLine, so Body, the tag stack and the table state stay as
// they are. Testing the raw bytes first spares the conversion to QString for lines that set no
// heading field.
int vmkjtopic::readHeading(int book, short topic) {
  Title = Text = Level = QString();
  const short rc = Wrap_Vrk_Loctopic(book, topic);
  if (rc != 0) return rc;
  auto& f = engineFields();
  FlagScope wanted(f.tableLineWanted, false);
  // The same assignments as parseLine's, on the same text: the last line of
  // a kind wins.
  while (vmkengine::enginePort()->Getln(f, book, 0, 0) == 0) {
    const HeadingLine kind = headingLine(f.BookLine);
    if (kind == HeadingLine::None) continue;
    // ReturnLineAfter reads BookLine, so the line has to be stored before a field can be cut from
    // it. Offset 10 for the level passes the count character, the eight letters of the word and
    // one more character.
    BookLine = QString::fromUtf8(f.BookLine);
    if (kind == HeadingLine::Label) Title = ReturnLineAfter(3).trimmed();
    else if (kind == HeadingLine::Level) Level = ReturnLineAfter(10);
    else Text = ReturnLineAfter(3).trimmed();
  }
  BookLine.clear();
  TableLine = QString();
  return 0;
}

short vmkjtopic::locateTopic(int book, short topic, bool pictureInPage, bool scale) {
  pictureIn = pictureInPage;
  pictureScale = scale;
  // An old-build book's pages start preformatted, found or not.
  preFormat = oldBuildBook;
  if (oldBuildBook) {
    addBodyLine(QStringLiteral("<PRE><!-- VQ old book -->"));
    // The PRE entry on the stack goes with preFormat being true; openPreformat and the screen
    // start set both as well, so that a later end tag finds its opener.
    tags.push(QStringLiteral("PRE"));
  }
  return Wrap_Vrk_Loctopic(book, topic);
}

// Fetches the HTML of the unfinished table only to drop it, and clears inTable so that the next
// topic's lines are not taken for table lines.
void vmkjtopic::discardTable() {
  auto turn = vmkconvert::tableTurn();
  QString discarded;
  vmkconvert::tablePort()->getTableHTML(preFormat, 0, discarded);
  inTable = false;
}

// Reads until the engine returns a code other than 0 and sends each line through parseLine. The
// table turn is taken once for the whole topic, since any line may open, fill or close a table.
void vmkjtopic::readTopicLines(int book, int search, bool echo) {
  auto turn = vmkconvert::tableTurn();
  bool first = true;
  // Only the text lines of a table use their table form.
  FlagScope wanted(engineFields().tableLineWanted, inTable);
  for (;;) {
    // parseLine may have opened or closed a table with the previous line, so the wish for the
    // table form is renewed before each read.
    engineFields().tableLineWanted = inTable;
    const short rc = Wrap_Vrk_Xout_Getln(book, 0, 0);
    // The echo leaves out the first line and comes before the return code is tested, so it also
    // covers what the read that ends the loop left in BookLine.
    if (echo && !first) {
      unfBuf += BookLine;
      addBodyLine(comment(BookLine));
    }
    first = false;
    if (rc != 0) break;
    if (search != 0) {
      // Hits belong to one line: the flag and the marks of the previous line go before the new
      // mask is fetched, and both must be ready when parseLine formats the line.
      searchset = false;
      sokStack.clear();
      if (Wrap_Vrk_Htmsk(book, search) == 0) {
        searchset = true;
        markHits();
      }
    }
    parseLine();
  }
  // A table without its end line still belongs to this page, and so do
  // anchors that no line followed.
  if (inTable) flushTable();
  placeAnchors("N1");
}

// Turns each run of ones in the mask into one opening and one closing tag string. Mask 0011100
// gives an opener at column 0 and a closer at column 3: the changes stand at 2 and 5, and the page
// text starts two characters into the book line.
void vmkjtopic::markHits() {
  QChar previous = QLatin1Char('0');
  for (int p = 0; p < jMask.size(); ++p) {
    const QChar c = jMask.at(p);
    if (c == previous) continue;
    if (c == QLatin1Char('1')) {
      sokStack.append({QStringLiteral("<A NAME=\"JRSH") + QString::number(hitnum) +
                           QStringLiteral("\"><FONT COLOR=\"#FF0000\"><EM><B><I><U>"),
                       p - 2});
      ++hitnum;
    } else {
      // The closers run in the reverse order of the openers pushed for the start of the run; a
      // change to one string needs the same change in the other.
      sokStack.append({QStringLiteral("</U></I></B></EM></FONT></A>"), p - 2});
    }
    previous = c;
  }
  // A mark that runs to the end of the mask is closed at the end of the
  // line, or its tags would swallow the rest of the page.
  if (previous == QLatin1Char('1')) sokStack.append({QStringLiteral("</U></I></B></EM></FONT></A>"), int(jMask.size())});
}

QString vmkjtopic::comment(const QString& text) {
  // Book text inside a comment must not be able to end it.
  QString safe = text;
  // Text such as "a-->b" becomes "a--&gt;b", which no longer holds the end of a comment.
  safe.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  return QStringLiteral("<!--") + safe + QStringLiteral("-->");
}

// ---- the dispatcher --------------------------------------------------------

void vmkjtopic::addBodyLine(const QString& line) { Body.append(line); }

void vmkjtopic::appendToLastBodyLine(const QString& text) {
  if (Body.isEmpty())
    Body.append(text);
  else
    Body.last() += text;
}

// Does nothing when the page is already preformatted, so a series of index or contents items
// shares one PRE block.
void vmkjtopic::openPreformat() {
  if (preFormat) return;
  addBodyLine(QStringLiteral("<PRE>"));
  tags.push(QStringLiteral("PRE"));
  preFormat = true;
}

// Closes the table and puts its whole HTML into Body as a single entry. A fontSize that is not a
// number is passed on as 0.
void vmkjtopic::flushTable() {
  inTable = false;
  tableHTML.clear();
  vmkconvert::tablePort()->getTableHTML(preFormat, fontSize.toInt(), tableHTML);
  addBodyLine(tableHTML);
}

QStringList vmkjtopic::splitWords(QStringView text) {
  QStringList words;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    while (i < n && text.at(i).isSpace()) ++i;
    const qsizetype start = i;
    while (i < n && !text.at(i).isSpace()) ++i;
    // Blanks at the end of the text leave start equal to n, and this test keeps them from adding
    // an empty word.
    if (i > start) words.append(text.mid(start, i - start).toString());
  }
  return words;
}

// An empty word or a number too large for int fails as well. The exception ends the formatting of
// one line; dispatchTextLine or parseLine catches it and the topic goes on.
int vmkjtopic::decimalNumber(const QString& word) {
  bool ok = false;
  const int v = word.toInt(&ok);
  if (!ok) throw vmkLineError("not a decimal number: " + word.toStdString());
  return v;
}

// Skips the count character and tests a prefix, not a whole word. Longer words therefore have to
// be tested before their own beginnings: SRETBL and SRFTN come before SR in parseLine.
static bool wordAt(const QString& line, const char* word) {
  return QStringView(line).mid(1).startsWith(QLatin1String(word));
}

// Handles one line by the word behind its count character and returns 0 for text and empty lines,
// 1 for the others. The offsets given to ReturnLineAfter cover the count character and the word;
// for most C words they also pass one separating character, but CFONT, CSELECT and CTOCE keep what
// follows directly.
int vmkjtopic::parseLine() {
  lineType = 1;
  const QString& line = BookLine;
  try {
    if (line.size() > 1 && line.at(1) == QLatin1Char(' ')) {
      // While readTopic runs, a line that could only add to the page takes the short way, which
      // leaves the same state behind for the next line.
      if (!pageWanted && textLineOnlyAddsToPage())
        passOverTextLine();
      else
        dispatchTextLine();
      lineType = 0;
    } else if (wordAt(line, "SH")) {
      Title = ReturnLineAfter(3).trimmed();
    } else if (wordAt(line, "SRETBL")) {
      if (inTable) flushTable();
    } else if (wordAt(line, "SRFTN")) {
      // Names are stored in upper case and pile up until placeAnchors writes them, so several name
      // lines in a row mark the same place.
      footNoteRef = ReturnLineAfter(3).toUpper();
      targetName.append(footNoteRef);
      target = true;
    } else if (wordAt(line, "SR")) {
      targetName.append(ReturnLineAfter(3).toUpper());
      target = true;
    } else if (wordAt(line, "CZ")) {
      const QString value = ReturnLineAfter(4).toUpper().trimmed();
      CZtoHTML(value);
      if (value.startsWith(QLatin1String("OFF TABLE"))) {
        // A second table start before the end of the first keeps the first.
        if (inTable) flushTable();
        inTable = true;
        // Has to be set before the anchors are placed: placeAnchors then writes them to Body,
        // ahead of the table, and not into the table's text.
        firstTableLine = true;
        placeAnchors("N3");
      } else if (value.startsWith(QLatin1String("OFF LBLBOX"))) {
        vmkconvert::tablePort()->setIsInLblbox(true);
      } else if (value.startsWith(QLatin1String("OFF ELBLBOX"))) {
        vmkconvert::tablePort()->setIsInLblbox(false);
      } else if (value.startsWith(QLatin1String("OFF FIG"))) {
        vmkconvert::tablePort()->setIsInFigure(true);
      } else if (value.startsWith(QLatin1String("OFF EFIG"))) {
        vmkconvert::tablePort()->setIsInFigure(false);
      } else if (value.startsWith(QLatin1String("OFF SCREEN"))) {
        fScreen = true;
        if (!preFormat) {
          // An empty line just before the screen would show as an extra gap above the block, so
          // its marker is taken off. These strings must match those the empty-line branch writes.
          if (!Body.isEmpty() && (Body.last().compare(QLatin1String("<BR><!-- VQ N -->"), Qt::CaseInsensitive) == 0 ||
                                  Body.last().compare(QLatin1String("<!-- VQ N -->"), Qt::CaseInsensitive) == 0))
            Body.removeLast();
          addBodyLine(QStringLiteral("<PRE><!-- removed font -->"));
          tags.push(QStringLiteral("PRE"));
          preFormat = true;
        }
      } else if (value.startsWith(QLatin1String("OFF ESCREEN"))) {
        fScreen = false;
        tags.endTag(QStringLiteral("PRE"));
        preFormat = false;
      }
    } else if (wordAt(line, "CTOPICN")) {
      tNumber = ReturnLineAfter(9).trimmed();
      indents = QString(QChar(3));
      modstat = 0;
    } else if (wordAt(line, "CPARENT")) {
      Parent = ReturnLineAfter(9).trimmed();
    } else if (wordAt(line, "CFORWARDLEVEL")) {
      ForwardLevel = ReturnLineAfter(15).trimmed();
    } else if (wordAt(line, "CBACKLEVEL")) {
      BackLevel = ReturnLineAfter(12).trimmed();
    } else if (wordAt(line, "CHDLEVEL")) {
      Level = ReturnLineAfter(10);
      // Any new level ends the recording of a list; only the two list levels start one, after
      // emptying what an earlier list left. The flags figures and tables stay set until reset.
      tableRec = figureRec = false;
      if (Level == QLatin1String(":FIGLIST")) {
        figVec.clear();
        figNameVec.clear();
        figureRec = figures = true;
      } else if (Level == QLatin1String(":TLIST")) {
        tabVec.clear();
        tabNameVec.clear();
        tableRec = tables = true;
      }
    } else if (wordAt(line, "ST")) {
      Text = ReturnLineAfter(3).trimmed();
      TextHTML = formatLine(QStringLiteral(" ") + ReturnLineAfter(3));
      // Runs waiting when the heading text arrives end with it; left pending, they would be
      // applied to the next text line.
      fontset = selectset = false;
      fontvar.clear();
      selectvar.clear();
    } else if (wordAt(line, "CFONT")) {
      // A run list may span several lines: the first one clears the old list and the rest append,
      // so "ab" followed by "cd" gives "abcd". The flag stays set until a line uses the list up.
      if (!fontset) fontvar.clear();
      fontvar += ReturnLineAfter(6);
      fontset = true;
    } else if (wordAt(line, "CSELECT")) {
      if (!selectset) selectvar.clear();
      selectvar += ReturnLineAfter(8);
      selectset = true;
    } else if (wordAt(line, "CGPSEP")) {
      openPreformat();
      addBodyLine(formatSItem(ReturnLineAfter(8)));
    } else if (wordAt(line, "CIDELM")) {
      indexDelimiter = ReturnLineAfter(8);
    } else if (wordAt(line, "CITERM")) {
      openPreformat();
      addBodyLine(formatIItem(ReturnLineAfter(8)));
    } else if (wordAt(line, "CMITEM")) {
      CZtoHTML(QStringLiteral("OFF"));
      CZtoHTML();
      addBodyLine(formatMItem(ReturnLineAfter(8)));
    } else if (wordAt(line, "CTOCE")) {
      openPreformat();
      addBodyLine(formatTOCItem(ReturnLineAfter(6)));
    } else if (line.isEmpty()) {
      CZtoHTML(QStringLiteral("OFF"));
      lineType = 0;
      if (!inTable) addBodyLine(preFormat ? QStringLiteral("<!-- VQ N -->") : QStringLiteral("<BR><!-- VQ N -->"));
    }
  } catch (const std::exception& e) {
    // A malformed item or marker loses its own line only.
    std::fprintf(stderr, "vmkjtopic: line skipped: %s\n", e.what());
    // Positions gathered for the failed line mean nothing for the next one, so the pending runs
    // and hit marks go with it.
    fontset = selectset = false;
    fontvar.clear();
    selectvar.clear();
    sokStack.clear();
  }
  return lineType;
}

// Writes the waiting anchor names and empties the list. Past the first line of a table they go to
// the table port as openers with their count; otherwise each becomes a closed anchor at the end of
// the last Body line. Inside a definition list the anchors are wrapped in a DT, and marker tells
// in the page source which caller placed them.
void vmkjtopic::placeAnchors(const char* marker) {
  if (!target) return;
  if (inTable && !firstTableLine) {
    QString openers;
    for (const QString& name : targetName)
      openers += QStringLiteral("<A NAME=\"") + vmkHTMLEncoder::escapeAttribute(name) + QStringLiteral("\">");
    vmkconvert::tablePort()->insertAnchor(openers, int(targetName.size()));
  } else {
    // An empty anchor before a block start or the page end is dropped by
    // the HTML pane: a zero-width space gives it something to mark.
    QString anchors;
    for (const QString& name : targetName)
      anchors += QStringLiteral("<A NAME=\"") + vmkHTMLEncoder::escapeAttribute(name) + QStringLiteral("\">&#8203;</A>");
    if (tags.isInDLTag()) {
      const QString m = QLatin1String(marker);
      anchors = QStringLiteral("<DT><!-- VQ ") + m + QStringLiteral(" -->") + anchors + QStringLiteral("</DT><!-- VQ ") + m +
                QStringLiteral(" -->");
    }
    appendToLastBodyLine(anchors);
  }
  targetName.clear();
  target = false;
}

// Formats one text line and adds it to the table or to Body. Control state is applied first
// through CZtoHTML, then bullets are stripped, then the line is formatted, and the anchors go in
// just before the line itself.
void vmkjtopic::dispatchTextLine() {
  CZtoHTML();
  QString line = ReturnLineAfter(2);
  // The text starts at index 2 of the book line, and its first character is the revision column.
  // An empty line has a null revision character, yet crcTag is true for it, which is why the null
  // test is needed further down.
  revisionChar = line.isEmpty() ? QChar() : line.at(0);
  crcTag = !line.startsWith(QLatin1Char(' '));
  QString ruleText;
  if (inTable) {
    const QString& table = currentTableLine();
    // The same two characters are cut from the table form, so that its columns line up with those
    // of the text.
    ruleText = table.size() > 2 ? table.mid(2) : QString();
    line = setStringTerminators(ruleText, line);
  }
  lineType = 0;
  if (listItem && !listState.isEmpty()) line = stripBullets(line);

  try {
    if (searchset || fontset || selectset) {
      if (DTStart) {
        termSplit(line);
        DTStart = false;
        DDStart = true;
      } else {
        line = formatLine(line);
      }
      // The runs are used up by this line; they are cleared only after formatting, which reads
      // them from these members.
      fontset = selectset = false;
      fontvar.clear();
      selectvar.clear();
    } else if (DTStart) {
      DTStart = false;
      termSplit(line);
    } else if (BookLine.size() > 2 && BookLine.at(2) != QLatin1Char(' ') && !preFormat) {
      line = formatLine(line);
    } else {
      line = specialChars(line, 0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vmkjtopic: line left unformatted: %s\n", e.what());
    addBodyLine(QStringLiteral("<!-- String Index Out of bounds Exception -->"));
    addBodyLine(comment(QStringLiteral("mod1=") + QString::number(mod1)));
    addBodyLine(comment(QStringLiteral("mod2=") + QString::number(mod2)));
    addBodyLine(comment(QStringLiteral("BookLine length=") + QString::number(BookLine.size())));
    addBodyLine(comment(QStringLiteral("BookLine=") + BookLine));
    fontset = selectset = false;
    fontvar.clear();
    selectvar.clear();
    sokStack.clear();
    // termSplit and formatLine change the line only once they have succeeded, so it still holds
    // the unformatted text here and the reader loses the formatting, not the words.
    line = specialChars(line, 0);
  }

  if (inTable) {
    placeAnchors("N2");
    // Cleared only after placeAnchors, which needs it to put the anchors of the first table line
    // in front of the table.
    firstTableLine = false;
    // Both forms start at the text's first column, the revision column: a
    // drawing that starts there comes back preformatted, one indented by a
    // column becomes a table.
    vmkconvert::tablePort()->insertTableText(ruleText, line);
    return;
  }
  placeAnchors("N1");
  if (!preFormat) {
    // A break goes before a line whose revision character is among the first crcNum characters of
    // revList. When br4Revision is false the break is left out for this one line, and the flag is
    // set again below.
    if (br4Revision && crcTag && !revisionChar.isNull() && revList.left(crcNum).contains(revisionChar))
      line = QStringLiteral("<BR><!-- VQ BREV -->") + line;
  }
  if (!br4Revision) br4Revision = true;
  addBodyLine(line);
  tags.pushBufferedTags();
}

// Outside tables, terms, lists and pending font, selection or hit runs a
// text line's formatting writes its page line and nothing else.
bool vmkjtopic::textLineOnlyAddsToPage() const {
  // Mirrors the branches of dispatchTextLine. A new branch there that changes more than Body needs
  // its condition here, or readTopic and getTopic leave different states.
  return !inTable && !DTStart && !searchset && !fontset && !selectset && !(listItem && !listState.isEmpty());
}

// What dispatchTextLine leaves behind for such a line, without the line.
void vmkjtopic::passOverTextLine() {
  CZtoHTML();
  revisionChar = BookLine.size() > 2 ? BookLine.at(2) : QChar();
  crcTag = !(BookLine.size() > 2 && BookLine.at(2) == QLatin1Char(' '));
  lineType = 0;
  // There is no page line to attach the anchors to, but the names must still go, as placeAnchors
  // would have emptied them; otherwise they would turn up at a later line.
  if (target) {
    targetName.clear();
    target = false;
  }
  br4Revision = true;
  tags.pushBufferedTags();
}

// Splits a definition line into a DT and a DD part. The two positions are first forced into the
// book line, and the second then moves behind the next white space, so that no word is cut: in "x
// term text" a mod2 of 5 stops at the blank at 7 and becomes 8, where "text" starts.
void vmkjtopic::termSplit(QString& line) {
  mod1 = std::max(mod1, 1);
  mod2 = std::min(mod2, int(BookLine.size()) - 1);
  // Move past the next white-space character.
  while (mod2 >= 0 && mod2 < BookLine.size() && !BookLine.at(mod2).isSpace()) ++mod2;
  if (mod2 < BookLine.size()) ++mod2;
  ExtractDTDD split(BookLine, fontvar, fontset, selectvar, selectset, mod1, mod2, DLCompactText);
  tags.prepare4Tag(QStringLiteral("DT"));
  // formatLine takes its runs from the members, so the term's runs are loaded before the first
  // call and the description's before the second.
  fontvar = split.getDTFontStr();
  selectvar = split.getDTSelectStr();
  fontset = split.getFontFlag();
  selectset = split.getSelectFlag();
  QString out = QStringLiteral("<DT>") + formatLine(split.getDTStr()) + QStringLiteral("</DT>");
  fontset = split.getFontFlag();
  fontvar = split.getDDFontStr();
  selectset = split.getSelectFlag();
  selectvar = split.getDDSelectStr();
  out += QStringLiteral("<DD>") + formatLine(split.getDDStr());
  tags.push(QStringLiteral("DD"), false);
  // Assigned last, so that an exception further up leaves the caller's line as it was.
  line = out;
}

// The result has the length of ruleText: its characters 0x90 to 0x9A, except 0x91, become 0x9C,
// and other places take the character of text. With 0x94, a, b as the rule text and "xy" as the
// text the result is 0x9C, y and a blank.
QString vmkjtopic::setStringTerminators(const QString& ruleText, const QString& text) const {
  QString out(ruleText.size(), QLatin1Char(' '));
  for (int i = 0; i < ruleText.size(); ++i) {
    const ushort c = ruleText.at(i).unicode();
    if (c >= 0x90 && c <= 0x9A && c != 0x91)
      out[i] = QChar(0x9C);
    else if (i < text.size())
      out[i] = text.at(i);
  }
  return out;
}

// ---- pictures --------------------------------------------------------------

qint64 vmkjtopic::getPicture(const QString& bookFile, const QString& name, const QSize& frameSize) {
  const qint64 r = jxp.getPicture(bookFile, name, frameSize);
  if (r == 0)
    pictureDimensions.insert(name, {jxp.picSize, true, QString()});
  else if (r == -1)
    pictureDimensions.insert(name, {std::nullopt, false, jxp.errorMessage});
  return r;
}

// Relies on an earlier getPicture for the same name. A name without an entry gets the general
// message, a failed one the message stored with it.
void vmkjtopic::showPic(QWidget* frame, const QString& name) {
  const auto it = pictureDimensions.constFind(name);
  if (it != pictureDimensions.constEnd() && it->shown) {
    jxp.showPic(frame, it->rect.value_or(QRect(0, 0, 400, 400)));
    return;
  }
  const QString why = it == pictureDimensions.constEnd() ? QStringLiteral("Unable to locate picture.") : it->message;
  llui::ui().message(frame, llui::Icon::Error, QStringLiteral("Error"), QStringLiteral("Unable to show picture: ") + why);
}
