// Control records of the header topic, the contents list, positioned
// topics and the debug dumps of raw lines.
#include <QDir>
#include <QFile>
#include <utility>

#include "vmkDumpWriter.h"
#include "vmkjitem.h"
#include "vmkjtopic.h"

#include "vmkConverterPorts.h"

namespace {

bool recordAt(const QString& line, const char* word) { return QStringView(line).mid(1).startsWith(QLatin1String(word)); }

}  // namespace

QHash<QString, QVariant> vmkjtopic::getControlIDs(int book) {
  QHash<QString, QVariant> table;
  QStringList revisions;
  short rc = 0;
  for (;;) {
    rc = Wrap_Vrk_Xout_Getln(book, 0, 0);
    if (debug) unoBuf += BookLine;
    if (recordAt(BookLine, "CCONTENTS")) {
      ccontents = ReturnLineAfter(11).trimmed();
      table.insert(QStringLiteral("CONTENTS"), ccontents);
    } else if (recordAt(BookLine, "CFIGURES")) {
      table.insert(QStringLiteral("FIGURES"), ReturnLineAfter(10).trimmed());
    } else if (recordAt(BookLine, "CTABLES")) {
      table.insert(QStringLiteral("TABLES"), ReturnLineAfter(9).trimmed());
    } else if (recordAt(BookLine, "CINDEX")) {
      table.insert(QStringLiteral("INDEX"), ReturnLineAfter(8).trimmed());
    } else if (recordAt(BookLine, "CREVISIONS")) {
      for (;;) {
        rc = Wrap_Vrk_Xout_Getln(book, 0, 0);
        if (debug) unoBuf += BookLine;
        if (rc != 0 || !recordAt(BookLine, "CRC")) break;
        // A record too short to hold its character adds nothing.
        if (BookLine.size() > 5) {
          const QChar c = BookLine.at(5);
          if (!revList.contains(c) && revList.size() < 50) {
            revList.append(c);
            ++crcNum;
          }
        }
        revisions += splitWords(ReturnLineAfter(7));
      }
      // The line that ended the run is not examined, only its end counts.
    } else if (recordAt(BookLine, "CCOPYRIGHT")) {
      cCopyRight = true;
      Text = ReturnLineAfter(13).trimmed();
      table.insert(QStringLiteral("CCOPYRIGHT"), Text);
    }
    if (rc != 0) break;
  }
  table.insert(QStringLiteral("REVISIONS"), revisions);
  for (const char* key : {"CONTENTS", "TABLES", "FIGURES", "INDEX"})
    if (!table.contains(QLatin1String(key))) table.insert(QLatin1String(key), QLatin1String(key));
  if (debug) startDump(false);
  return table;
}

QList<vmkjitem> vmkjtopic::getTOCVector(int book) {
  QList<vmkjitem> toc;
  if (Wrap_Vrk_Settpcid(book, ccontents) != 0) return toc;
  while (Wrap_Vrk_Xout_Getln(book, 0, 0) == 0) {
    if (!recordAt(BookLine, "CTOCE")) continue;
    const QString text = ReturnLineAfter(6);
    const QStringList words = splitWords(text);
    bool ok = false;
    const int level = words.size() >= 3 ? words.at(1).toInt(&ok) : 0;
    if (!ok) continue;  // a malformed entry is left out
    // The entry text is what follows the third word.
    qsizetype at = 0;
    for (int word = 0; word < 3; ++word) {
      while (at < text.size() && text.at(at).isSpace()) ++at;
      while (at < text.size() && !text.at(at).isSpace()) ++at;
    }
    const QString rest = text.mid(at).trimmed();
    toc.append(vmkjitem(words.at(2), rest, level));
  }
  return toc;
}

void vmkjtopic::getCurrPosTopic(int book, bool stopAtText) {
  auto turn = vmkconvert::tableTurn();
  while (Wrap_Vrk_Xout_Getln(book, 0, 0) == 0) {
    if (parseLine() == 0 && stopAtText) break;
  }
  // Headings and hit entries need no table: one left open is dropped before
  // the converter goes to another reader.
  if (inTable) discardTable();
}

bool vmkjtopic::hasTopicID(int book, const QString& id) {
  if (Wrap_Vrk_Settpcid(book, id) != 0) return false;
  getCurrPosTopic(book, false);
  return true;
}

bool vmkjtopic::topicExists(int book, short topic) { return Wrap_Vrk_Loctopic(book, topic) == 0; }

vmkjtopic::~vmkjtopic() = default;

void vmkjtopic::startDump(bool topic) {
  // The worker gets a snapshot; the buffer starts afresh at once.
  QString& buffer = topic ? unfBuf : unoBuf;
  const QString path = userDataDirectory + QLatin1String(topic ? "unf.txt" : "uno.txt");
  if (!dumps) dumps = std::make_unique<vmkbook::DumpWriter>();
  dumps->write(path, std::exchange(buffer, QString()));
}
