#pragma once
// Shared by the rendering tests: an application object, a scripted engine,
// a recording table converter and helpers that read pages back through
// Qt's own HTML parser.
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <map>
#include <ostream>
#include <memory>
#include <vector>

#include "vmkConverterPorts.h"
#include "vmkEnginePort.h"

void ensureApp();

// A user data folder "user/" in base with the system folder's pgwr.ini, as
// the programs lay it out; its path with a trailing '/'.
QString makeUserDir(const QString& base);

// Readable test output for strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// One line of a scripted topic: the text after the length character, the
// table form when it differs, and an optional hit mask ("0011100...").
struct FakeLine {
  QString text;
  QString table = {};
  QString mask = {};
};

// The lines of a scripted topic from their texts.
std::vector<FakeLine> lines(std::initializer_list<const char*> texts);

struct FakeBook {
  std::vector<std::vector<FakeLine>> topics;  // topic 0 is the header topic
  std::map<std::string, std::string> profile;  // "jTitle" -> value
};

class FakeEngine : public vmkengine::EnginePort {
public:
  FakeEngine();
  ~FakeEngine() override;
  std::map<std::string, FakeBook> books;
  // Counters that show the open-close discipline.
  int sessionsOpen = 0, booksOpen = 0, sopens = 0, bopens = 0;
  int failSopen = 0;  // return code of the next session opens
  std::vector<int> released;
  int searchResult = 0;
  int nextSearchHandle = 100;
  // Set: what the walks (Nxtht, Htmsk) answer, as the engine does for a
  // search whose book changed since or that is another book's.
  int outdatedAnswer = 0;

  short Sopen(vmkengine::BookFields&, short, short, const std::string&, short) override;
  short Bopen(vmkengine::BookFields&, int, const std::string&) override;
  int64_t Binfo(vmkengine::BookFields&, int) override;
  short Close(vmkengine::BookFields&, int) override;
  int Sclose(vmkengine::BookFields&, int) override;
  short Qrytopic(vmkengine::BookFields&, int) override;
  short Reflink(vmkengine::BookFields&, int, int, const std::string&) override;
  short Loctopic(vmkengine::TopicFields&, int, short) override;
  short Getln(vmkengine::TopicFields&, int, int, short) override;
  int Settpcid(vmkengine::TopicFields&, int, const std::string&) override;
  short Htmsk(vmkengine::TopicFields&, int, int) override;
  int Search(vmkengine::BookFields&, int, int, const std::string&, char16_t, char16_t, short, int) override;
  int Nxtht(vmkengine::BookFields&, int, int, short) override;
  void Srchclose(int) override;

private:
  FakeBook* open = nullptr;
  int topic = -1;
  size_t next = 0;
  int hitTopic = 0;
};

class vmkjtopic;
// Sets the reader's BookLine as the engine would for this text.
void setLine(vmkjtopic& topic, const QString& text, const QString& table = QString());

class RecordingTable : public vmkconvert::TablePort {
public:
  RecordingTable();
  ~RecordingTable() override;
  QStringList lines, anchors;
  int tables = 0;
  bool insertTableText(const QString& tableLine, const QString& textLine) override;
  void insertAnchor(const QString& openers, int count) override;
  void setIsInFigure(bool) override {}
  void setIsInLblbox(bool) override {}
  int getTableHTML(bool, int, QString& html) override;
};

// Every anchor name and every link target in the page, as Qt reads them.
struct PageLinks {
  QStringList names, hrefs;
};
PageLinks readLinks(const QString& html);
// The plain text of the page as Qt shows it.
QString pageText(const QString& html);
