// The line formatter: font runs, select runs (links, references,
// pictures) and hit marks merged into a line of text by column.
#include <QUrl>
#include <cmath>
#include <map>

#include "vmkjtopic.h"

namespace {

// Reads a run record word by word. take throws when the record ends early, which turns a cut-off
// record into a line error instead of an access past the list.
struct Tokens {
  QStringList words;
  int next = 0;
  bool more() const { return next < words.size(); }
  QString take() {
    if (!more()) throw vmkLineError("run record is missing items");
    return words.at(next++);
  }
  // The next field that may hold blanks: tokens up to one ending in ">".
  QString bracketed() {
    // Unlike take, a missing field gives an empty string. Link records may thus be short, as long
    // as the fields passed on to inner are present.
    if (!more()) return QString();
    // A field split at its blanks is joined again with single blanks: the words "<my" and "file>"
    // become "<my file>".
    QString field = words.at(next++);
    while (!field.endsWith(QLatin1Char('>')) && more()) field += QLatin1Char(' ') + words.at(next++);
    return field;
  }
};

QString inner(const QString& field) {
  // The first and last characters are cut off without looking at them, so "<HDR>" gives HDR and
  // "<>" gives an empty string. Anything shorter has no pair to remove.
  if (field.size() < 2) throw vmkLineError("bracketed field too short");
  return field.mid(1, field.size() - 2);
}

// A link target stands in a double-quoted attribute: a quote from the book
// must not end it.
QString safeTarget(QString target) {
  target.replace(QLatin1Char('"'), QLatin1String("%22"));
  return target;
}

// Full encoding turns blanks and quotes into percent codes, so the path fits into a quoted
// attribute.
QString fileUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

}  // namespace

QString vmkjtopic::formatLine(const QString& line) {
  // The extra blank gives tags that close at the end of the line a column of their own. In a line
  // of 10 characters a run ending at 10 closes before this blank, not before the last character.
  QString b = line + QLatin1Char(' ');
  // Font runs come first: they may lengthen b, and their tags must stand in front of the
  // "selectset" marker, which changes how mergeStack orders the tags after it.
  if (fontset) pushFontRuns(b);
  if (selectset) {
    sokStack.append({QStringLiteral("selectset"), -1});
    QString lastTarget;
    bool hadRecord = false;
    pushSelectRuns(lastTarget, hadRecord);
    const QString name = BookLine.size() > 1 ? BookLine.mid(1) : QString();
    if (tableRec) {
      // Only the target of the record's last run is kept, or an empty one if there was none.
      // Target and name are appended together, so both lists share their indexes.
      tabVec.append(lastTarget);
      tabNameVec.append(name);
    }
    if (figureRec) {
      figVec.append(lastTarget);
      figNameVec.append(name);
    }
  }
  // Without tags the merge changes nothing: escape in one pass.
  const QString result = sokStack.isEmpty() ? specialChars(specialChars(b, 1), 2)
                                            : specialChars(mergeStack(sokStack, specialChars(b, 1)), 2);
  // The runs belong to this one line; left in place, they would be applied to the next line as
  // well.
  fontset = selectset = false;
  sokStack.clear();
  return result;
}

// The record holds groups of three: start column from 1, length, and a code of which the first
// letter counts. "5 3 2" becomes start 4 and end 7, so B opens before index 4 and closes before
// index 7. A letter in none of the sets adds no tags.
void vmkjtopic::pushFontRuns(QString& b) {
  Tokens t{splitWords(fontvar)};
  while (t.more()) {
    const int start = vmkjtopic::decimalNumber(t.take()) - 1;
    const int end = start + vmkjtopic::decimalNumber(t.take());
    const QString letterItem = t.take();
    const QChar letter = letterItem.at(0);
    auto push = [&](const char* open, const char* close) {
      sokStack.append({QLatin1String(open), start});
      sokStack.append({QLatin1String(close), end});
    };
    auto in = [&](const char* set) { return QLatin1String(set).contains(letter); };
    if (in("5L_U")) {
      push("<u>", "</u>");
      // Underlining may reach somewhat past the text, so a short line is padded once by 19 blanks.
      // A line of 20 grows to 39: a run ending at 35 fits, one ending at 45 throws.
      if (b.size() < end) b += QString(19, QLatin1Char(' '));
      if (start < 0 || end > b.size()) throw vmkLineError("underline run past the line");
      // A fill-in field of 17 blanks is drawn with underscores.
      if (end - start == 17 && QStringView(b).mid(start, 17).trimmed().isEmpty() &&
          QStringView(b).mid(start, 17).count(QLatin1Char(' ')) == 17) {
        // These are the two entries just pushed. The underscores already draw the field, so the u
        // tags give way to a plain blank at each end.
        sokStack[sokStack.size() - 2].first = QStringLiteral(" ");
        sokStack[sokStack.size() - 1].first = QStringLiteral(" ");
        b.replace(start, 17, QString(17, QLatin1Char('_')));
      }
    }
    if (in("2XEIPQK")) push("<B>", "</B>");
    if (in("1CHVWG")) push("<I>", "</I>");
    if (in("J3")) push("<B><I>", "</I></B>");
    if (in("M")) push("<I><U>", "</U></I>");
    if (in("B478YDO069AZT")) push("<TT COLOR=#8F8F8F><!-- VQ monospace -->", "</TT>");
    if (in("F")) push("<FONT COLOR=RED>", "</FONT>");
    if (in("R")) push("<TT style=\"background-color: #000000;color: #ffffff\"><!-- VQ reverse -->", "</TT>");
  }
}

// Each run starts with column, length and kind. LNK is followed by six bracketed fields, OUT by
// three, and another kind is itself the reference. The target built from them becomes a link, or a
// picture when it names one and pictureIn is set.
void vmkjtopic::pushSelectRuns(QString& lastTarget, bool& hadRecord) {
  Tokens t{splitWords(selectvar)};
  static const QStringList bookRefs = {QStringLiteral("<HDR>"), QStringLiteral("<FIG>"), QStringLiteral("<TBL>"),
                                       QStringLiteral("<LIS>"), QStringLiteral("<SPT>"), QStringLiteral("<QUE>"),
                                       QStringLiteral("<ANS>"), QStringLiteral("<STP>"), QStringLiteral("<CMP>")};
  while (t.more()) {
    const int start = vmkjtopic::decimalNumber(t.take()) - 1;
    const int end = start + vmkjtopic::decimalNumber(t.take());
    const QString k = t.take();
    QString target;
    if (k == QLatin1String("LNK")) {
      QString f[6];
      // The six fields are read even where fewer are used, so that the next run starts at the
      // right word.
      for (auto& field : f) field = t.bracketed();
      target = QStringLiteral("LNK");
      if (f[0] == QLatin1String("<BOOK>")) {
        target = QStringLiteral("BOOK=") + inner(f[3]);
      } else if (f[0] == QLatin1String("<OTHER>")) {
        // An internet target is taken as it stands, without a prefix; other types become an ERR
        // target that names the type.
        target = f[1] == QLatin1String("<INTERNET>")
                     ? inner(f[3])
                     : QStringLiteral("ERR=<OTHER> type ") + inner(f[3]) + QStringLiteral(" not yet supported.");
      } else if (bookRefs.contains(f[0])) {
        // With HDR in the first field, A1 in the second and BOOK1 in the fourth, the target is
        // "BREF=BOOK1/HDRA1".
        target = QStringLiteral("BREF=") + inner(f[3]) + QLatin1Char('/') + inner(f[0]) + inner(f[1]);
      } else if (f[0] == QLatin1String("<IMAGE>") && f[1] == QLatin1String("<INTERNET>")) {
        target = inner(f[2]);
      }
    } else if (k == QLatin1String("OUT")) {
      const QString g1 = t.bracketed(), g2 = t.bracketed(), g3 = t.bracketed();
      target = g1 == QLatin1String("<PROGRAM>") ? QStringLiteral("PROG:") + inner(g2) + QLatin1Char(' ') + inner(g3)
                                                : QStringLiteral("ERR=Crosslink type not yet supported.");
    } else {
      target = QStringLiteral("REF:") + k;
    }
    lastTarget = target;
    hadRecord = true;
    if (target.startsWith(QLatin1String("REF:PIC")) && pictureIn) {
      pushPicture(target, start, end);
    } else {
      sokStack.append({QStringLiteral("<A HREF=\"") + safeTarget(target) + QStringLiteral("\">"), start});
      sokStack.append({QStringLiteral("</A>"), end});
    }
  }
}

void vmkjtopic::pushPicture(const QString& target, int start, int end) {
  // Cuts off "REF:PIC", so "REF:PIC12" names picture 12.
  const QString name = target.mid(7);
  const double scale = fontSize.toDouble() / 14.0;
  // This call comes before the path, size and error message are read from jxp.
  const qint64 code = getPicture(bName, name, parentFrameSize);
  const QString path = jxp.getPictureLocName();
  const QString opener = QStringLiteral("<A HREF=\"") + safeTarget(target) + QStringLiteral("\">");
  auto sized = [&](const QRect& r) {
    // The limits are applied first, then the font ratio, and fractions are cut off. Without
    // pictureScale, a picture 400 wide and 300 high at font size 7 is shown 200 by 150.
    const QRect s = pictureScale ? jxp.scalePicSize(minSize, maxSize, r) : r;
    return QStringLiteral("<IMG SRC=\"") + fileUrl(path) + QStringLiteral("\" HEIGHT=") +
           QString::number(int(s.height() * scale)) + QStringLiteral(" WIDTH=") +
           QString::number(int(s.width() * scale)) + QStringLiteral(" HSPACE=20 BORDER=0></A>");
  };
  // The failure text goes through the merge's escaping: a "<" in it is
  // written as the carriage return that the escaping turns into "&lt;".
  auto broken = [&](const QString& why) {
    sokStack.append({QStringLiteral("<IMG SRC=\"") + fileUrl(userDataDirectory + QStringLiteral("broken.gif")) +
                         QStringLiteral("\" HEIGHT=30 WIDTH=30 HSPACE=10 BORDER=0><FONT COLOR=RED> Unable to display "),
                     start});
    sokStack.append({QStringLiteral(": ") + QString(why).replace(QLatin1Char('<'), QLatin1Char('\r')) + QStringLiteral("</FONT>"), end});
  };
  if (code == 0) {
    sokStack.append({opener, start});
    // getPicture stored the entry; a picture without a size shows as 400 x 400 later.
    pictureDimensions[name] = {jxp.picSize.value_or(QRect(0, 0, 400, 400)), true, QString()};
    sokStack.append({jxp.picSize ? sized(*jxp.picSize)
                                 : QStringLiteral("<IMG SRC=\"") + fileUrl(path) + QStringLiteral("\" HSPACE=20 BORDER=0></A>"),
                     end});
  } else if (code == 11) {
    // Here the picture's earlier outcome is reused: a shown entry gives its size, a failed one its
    // message.
    const auto it = pictureDimensions.constFind(name);
    if (it == pictureDimensions.constEnd()) {
      // Converted by another reader of the same book: show it at its own size.
      sokStack.append({opener, start});
      sokStack.append({QStringLiteral("<IMG SRC=\"") + fileUrl(path) + QStringLiteral("\" HSPACE=20 BORDER=0></A>"), end});
    } else if (it->shown) {
      sokStack.append({opener, start});
      sokStack.append({sized(it->rect.value_or(QRect(0, 0, 400, 400))), end});
    } else {
      broken(it->message);
    }
  } else {
    // The failure is stored under the name so that code 11 can repeat the same message later.
    pictureDimensions[name] = {std::nullopt, false, jxp.errorMessage};
    broken(jxp.errorMessage);
  }
}

// Inserts each tag in front of its column and leaves the text itself unchanged.
QString vmkjtopic::mergeStack(const SokStack& stack, const QString& text) const {
  const int n = int(text.size());
  if (n == 0) return QStringLiteral("<!-- VQ Note -->");
  // Per column: closing tags first, then opening tags, so that a link that
  // ends where the next begins is closed before the next one opens. Only
  // the few columns that carry tags get a slot.
  struct Slot {
    QString closes, opens;
  };
  // The map hands out columns in ascending order. The copy loop relies on this, because the piece
  // between done and the next column must not be negative.
  std::map<int, Slot> tagged;
  bool linkMode = false;
  qsizetype tagChars = 0;
  for (const auto& [tag, column] : stack) {
    if (tag.compare(QLatin1String("selectset"), Qt::CaseInsensitive) == 0) {
      // Openers after the marker are put in front of those already in the slot, so a link encloses
      // a font run that starts at the same column. Closers keep their order, font before link,
      // which nests correctly when both end together.
      linkMode = true;
      continue;
    }
    // A column outside the text is moved to its first or last character instead of failing.
    Slot& slot = tagged[std::clamp(column, 0, n - 1)];
    tagChars += tag.size();
    if (tag.startsWith(QLatin1String("</")))
      slot.closes += tag;
    else if (linkMode)
      slot.opens.prepend(tag);
    else
      slot.opens += tag;
  }
  QString out;
  out.reserve(n + tagChars);
  int done = 0;
  // For "abcd " with B from 1 to 3, this copies "a", the opening tag, "bc" and the closing tag;
  // the rest follows after the loop.
  for (const auto& [column, slot] : tagged) {
    out += QStringView(text).mid(done, column - done);
    out += slot.closes;
    out += slot.opens;
    done = column;
  }
  out += QStringView(text).mid(done);
  return out;
}
