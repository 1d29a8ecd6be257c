/*
 * Supplies rendering tests with an engine and a table converter that answer from memory.
 * Constructing FakeEngine or RecordingTable registers it as the port, and destroying it clears the
 * port, so the object has to outlive the code that calls through it. The engine keeps a reading
 * position: Bopen picks the book, the locating calls set topic and next line, Getln moves forward,
 * and Htmsk answers for the line just read. The page helpers parse finished HTML back into links
 * or text.
 */
#include "render_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFragment>

#include "vmkjtopic.h"

QString makeUserDir(const QString& base) {
  const QString user = base + QStringLiteral("/user/");
  QDir().mkpath(user);
  // QFile::copy does not overwrite, so a pgwr.ini already in the folder is kept.
  QFile::copy(qEnvironmentVariable("LL_SYS_DIR") + QStringLiteral("/pgwr.ini"), user + QStringLiteral("pgwr.ini"));
  return user;
}

void ensureApp() {
  // QApplication holds on to argc by reference and to argv, so these must live as long as the
  // application does.
  static int argc = 1;
  static char name[] = "test_render";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

static std::string engineText(const QString& text) {
  // One character per byte: the length character, then the line.
  if (text.isEmpty()) return std::string();
  // The five characters of "SRabc" are preceded by a character of value 5.
  return (QString(QChar(char16_t(text.size() & 0xFF))) + text).toUtf8().toStdString();
}

void setLine(vmkjtopic& topic, const QString& text, const QString& table) {
  topic.BookLine = text.isEmpty() ? QString() : QString(QChar(char16_t(text.size() & 0xFF))) + text;
  // Without a table form, both lines are the same.
  topic.TableLine = table.isEmpty() ? topic.BookLine : QString(QChar(char16_t(text.size() & 0xFF))) + table;
}

std::vector<FakeLine> lines(std::initializer_list<const char*> texts) {
  std::vector<FakeLine> out;
  for (const char* t : texts) out.push_back({QString::fromUtf8(t)});
  return out;
}

FakeEngine::FakeEngine() { vmkengine::setEnginePort(this); }
FakeEngine::~FakeEngine() { vmkengine::setEnginePort(nullptr); }

short FakeEngine::Sopen(vmkengine::BookFields& f, short, short, const std::string&, short) {
  ++sopens;
  ++sessionsOpen;
  f.stoken = 7;
  return short(failSopen);
}

// An unknown file reports failure with a zero token and leaves the current book and position
// alone. bopens counts attempts, booksOpen only successes.
short FakeEngine::Bopen(vmkengine::BookFields& f, int, const std::string& file) {
  ++bopens;
  auto it = books.find(file);
  if (it == books.end()) {
    f.booktoken = 0;
    return -12001;
  }
  ++booksOpen;
  // Elements of a std::map stay in place when others are added, so this pointer holds until the
  // book itself is removed.
  open = &it->second;
  topic = 0;
  next = 0;
  f.booktoken = 9;
  return 0;
}

int64_t FakeEngine::Binfo(vmkengine::BookFields& f, int) {
  if (!open) return 0;
  auto get = [&](const char* k) -> std::optional<std::string> {
    auto it = open->profile.find(k);
    // A key missing from the profile gives no value at all, which differs from a key with an empty
    // value.
    return it == open->profile.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  f.jTitle = get("jTitle");
  f.jCopyright = get("jCopyright");
  f.jLanguage = get("jLanguage");
  return 0;
}

short FakeEngine::Close(vmkengine::BookFields&, int) {
  // A close with no book open does not lower the count, so a repeated close cannot make it
  // negative.
  if (open) --booksOpen;
  open = nullptr;
  return 0;
}

int FakeEngine::Sclose(vmkengine::BookFields&, int) {
  --sessionsOpen;
  return 0;
}

short FakeEngine::Qrytopic(vmkengine::BookFields&, int) { return short(topic); }

short FakeEngine::Reflink(vmkengine::BookFields&, int, int, const std::string& ref) {
  if (!open) return -1;
  for (size_t t = 0; t < open->topics.size(); ++t)
    for (size_t l = 0; l < open->topics[t].size(); ++l)
      if (open->topics[t][l].text == QStringLiteral("SR") + QString::fromStdString(ref)) {
        topic = int(t);
        // The position is the matching line itself, so the following Getln returns the "SR" line
        // first.
        next = l;
        return 0;
      }
  return 1;
}

// A topic number out of range returns 1 and leaves the position as it was.
short FakeEngine::Loctopic(vmkengine::TopicFields&, int, short t) {
  if (!open || t < 0 || size_t(t) >= open->topics.size()) return 1;
  topic = t;
  next = 0;
  return 0;
}

short FakeEngine::Getln(vmkengine::TopicFields& f, int, int, short) {
  if (!open || topic < 0 || next >= open->topics[topic].size()) {
    f.BookLine.clear();
    return 1;
  }
  const FakeLine& line = open->topics[topic][next++];
  f.BookLine = engineText(line.text);
  // An empty line leaves TableLine untouched, so it keeps its previous value.
  if (!line.text.isEmpty()) f.TableLine = engineText(line.table.isEmpty() ? line.text : line.table);
  return 0;
}

int FakeEngine::Settpcid(vmkengine::TopicFields&, int, const std::string& id) {
  if (!open || id.empty()) return 1;
  // Starts at 1, so the header topic never matches. Blanks around the id are trimmed: "SH T42 " is
  // found by "T42".
  for (size_t t = 1; t < open->topics.size(); ++t)
    for (const FakeLine& line : open->topics[t])
      if (line.text.startsWith(QStringLiteral("SH")) && line.text.mid(2).trimmed() == QString::fromStdString(id)) {
        topic = int(t);
        next = 0;
        return 0;
      }
  return 1;
}

short FakeEngine::Htmsk(vmkengine::TopicFields& f, int, int search) {
  if (outdatedAnswer) return short(outdatedAnswer);
  if (!open || topic < 0 || next == 0 || search == 0) return 1;
  // next already points past the line Getln returned, hence the step back; the check for zero
  // above protects it.
  QString mask = open->topics[topic][next - 1].mask;
  // Pads with '0' or cuts to exactly 99 characters: "0011" is followed by 95 zeros.
  mask = mask.leftJustified(99, QLatin1Char('0'), true);
  f.jMask = mask.toStdString();
  return 0;
}

int FakeEngine::Search(vmkengine::BookFields& f, int, int, const std::string& request, char16_t, char16_t, short,
                       int search) {
  // An empty request fails before a handle is given out or released.
  if (request.empty()) return -1;
  // As the binding does: the new handle replaces the one given, which is released.
  f.searchtoken = nextSearchHandle++;
  if (search != 0) released.push_back(search);
  return searchResult;
}

int FakeEngine::Nxtht(vmkengine::BookFields&, int, int, short first) {
  if (outdatedAnswer) return outdatedAnswer;
  if (!open) return 1;
  // Every topic after the header counts as a hit, in order: a book of three topics answers 1, then
  // 2, then the end.
  hitTopic = first ? 1 : hitTopic + 1;
  if (size_t(hitTopic) >= open->topics.size()) return 1;
  topic = hitTopic;
  next = 0;
  return 0;
}

void FakeEngine::Srchclose(int search) { released.push_back(search); }

RecordingTable::RecordingTable() { vmkconvert::setTablePort(this); }
RecordingTable::~RecordingTable() { vmkconvert::setTablePort(nullptr); }

bool RecordingTable::insertTableText(const QString& tableLine, const QString& textLine) {
  lines << textLine;
  return true;
}

void RecordingTable::insertAnchor(const QString& openers, int count) { anchors << openers; }

int RecordingTable::getTableHTML(bool, int, QString& html) {
  ++tables;
  html = QStringLiteral("<TABLE BORDER=1>");
  for (QString line : lines) {
    // The character 0x9C separates cells, so "A", 0x9C, "B" becomes one row of two cells.
    line.replace(QChar(0x9C), QStringLiteral("</TD><TD>"));
    html += QStringLiteral("<TR><TD>") + line + QStringLiteral("</TD></TR>");
  }
  html += QStringLiteral("</TABLE>");
  // The lines are dropped so that the next table starts empty; anchors keep accumulating.
  lines.clear();
  return 0;
}

PageLinks readLinks(const QString& html) {
  // Text layout needs an application object for its fonts.
  ensureApp();
  QTextDocument doc;
  doc.setHtml(html);
  PageLinks links;
  for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      for (const QString& n : f.anchorNames())
        if (!links.names.contains(n)) links.names << n;
      // A link with mixed formatting is split into several fragments, so adjacent repeats are
      // dropped; the same target is listed again when another link lies between.
      if (!f.anchorHref().isEmpty() && (links.hrefs.isEmpty() || links.hrefs.last() != f.anchorHref()))
        links.hrefs << f.anchorHref();
    }
  }
  return links;
}

QString pageText(const QString& html) {
  ensureApp();
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText();
}
