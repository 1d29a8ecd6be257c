#pragma once
// Reads one topic of a book from the engine, line by line, and turns the
// book's control words, prefix lines and text runs into the HTML lines of
// the topic page, with its heading fields, hit marks, anchors, tables,
// pictures and figure and table lists.
#include <QHash>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>

#include "vmkEnginePort.h"
#include "vmkjXPicture.h"

class vmkjitem;
class QWidget;

// A line whose runs or markers do not fit it; the line is kept unformatted.
struct vmkLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace vmkbook {
class DumpWriter;
}

class vmkjtopic {
public:
  vmkjtopic();
  vmkjtopic(const QString& bookFile, const QSize& frameSize, const QString& userDataDirectory);
  ~vmkjtopic();
  vmkjtopic(const vmkjtopic&) = delete;
  vmkjtopic& operator=(const vmkjtopic&) = delete;

  // The line last read by this reader, its host-byte form and its hit mask.
  QString BookLine, TableLine, jMask;
  // TableLine of the line last read; converted from the engine's form only
  // when a table asks for it.
  const QString& currentTableLine();
  vmkengine::TopicFields& engineFields() { return lineFields; }

  QString ReturnLineAfter(int n) const;
  short Wrap_Vrk_Htmsk(int book, int search);
  short Wrap_Vrk_Loctopic(int book, short topic);
  int Wrap_Vrk_Settpcid(int book, const QString& id);
  short Wrap_Vrk_Xout_Getln(int book, int search, short wordLimit);

  QString getBackLevel() const { return BackLevel; }
  QString getBodyLine(int index) const;
  int getBodySize() const { return Body.size(); }
  QHash<QString, QVariant> getControlIDs(int book);
  void getCurrPosTopic(int book, bool stopAtText);
  void getCurrPosTopic(int book) { getCurrPosTopic(book, true); }
  QStringList getFigureNames() const { return figNameVec; }
  QStringList getFigures() const { return figVec; }
  QString getForwardLevel() const { return ForwardLevel; }
  QString getLevel() const { return Level; }
  int getNumHits() const { return hitnum; }
  QString getNumber() const { return tNumber; }
  QString getParent() const { return Parent; }
  qint64 getPicture(const QString& bookFile, const QString& name, const QSize& frameSize);
  QList<vmkjitem> getTOCVector(int book);
  QStringList getTableNames() const { return tabNameVec; }
  QStringList getTables() const { return tabVec; }
  QString getText() const { return Text; }
  QString getTextHTML() const { return TextHTML; }
  QString getTitle() const { return Title; }
  int getTopic(int book, short topic, int search, bool pictureIn, bool pictureScale);
  int getTopic(int book, short topic, bool pictureIn, bool pictureScale);
  // getTopic without building the page: a text line whose formatting could
  // only add to Body is passed over; every other line is read as getTopic
  // reads it, so that the heading fields, the hits, the pictures and what
  // the next topic inherits come out the same.
  int readTopic(int book, short topic, int search, bool pictureIn, bool pictureScale);
  int readTopic(int book, short topic, bool pictureIn, bool pictureScale);
  // Only the heading fields (getTitle, getText, getLevel) of a topic, as
  // readTopic leaves them, for the contents list of a book without one: a
  // line is converted only when it sets one of them. 0, or the engine's
  // code when the topic cannot be located.
  int readHeading(int book, short topic);
  bool hasTopicID(int book, const QString& id);
  bool isPreformat() const { return preFormat; }
  void reset();
  void resetDLCompactText(bool on) { DLCompactText = on; }
  void resetFontFamily(const QString& family) { fontFamily = family; }
  void resetFontSize(const QString& size) { fontSize = size; }
  void resetOldBuildBook(bool on) { oldBuildBook = on; }
  void setCopyRight(bool on) { cCopyRight = on; }
  void setDebug(bool on) { debug = on; }
  void setValues(const QString& bookFile, const QSize& frameSize, const QString& userDataDirectory);
  // The message box of a failed picture goes through this hook, so that
  // tests can see it; the default shows a box titled "Error".
  void showPic(QWidget* frame, const QString& name);
  void setLowResolution(bool on) { jxp.lowResolution = on; }
  void setMemoryFiles(std::shared_ptr<vmkbook::MemoryFiles> kept) { jxp.setMemoryFiles(std::move(kept)); }
  bool lowResolution() const { return jxp.lowResolution; }
  bool topicExists(int book, short topic);

  // Words of a text, split at runs of white space.
  static QStringList splitWords(QStringView text);
  // A decimal number of a run or item; throws vmkLineError when it is none.
  static int decimalNumber(const QString& word);

  // The line formatter and its helpers, reachable for tests.
  int parseLine();
  QString setStringTerminators(const QString& ruleText, const QString& text) const;
  QString formatLine(const QString& line);
  QString formatTOCItem(const QString& item) const;
  QString formatIItem(const QString& item) const;
  QString formatMItem(const QString& item) const;
  QString formatSItem(const QString& item) const;
  QString specialChars(const QString& text, int mode) const;
  QString stripBullets(const QString& line);
  void CZtoHTML(const QString& value);
  void CZtoHTML();

  // Open-tag stack: innermost on top; closing tags go to the topic's Body.
  class TagStack {
  public:
    explicit TagStack(vmkjtopic& owner) : topic(owner) {}
    void push(const QString& tag, bool now = true);
    void pushBufferedTags();
    void endTag(const QString& tag);
    void closeTags2(const QString& tag);
    void prepare4Tag(const QString& tag);
    int search(const QString& tag) const;  // 1 for the top, -1 when absent
    bool isInPRETag() const { return search(QStringLiteral("PRE")) > 0; }
    bool isInDTTag() const { return search(QStringLiteral("DT")) > 0; }
    bool isInDDTag() const;
    bool isInDLTag() const;
    void showStack(const QString& label);
    void clear() { tags.clear(); bufferedTags.clear(); }
    const QStringList& names() const { return tags; }

  private:
    vmkjtopic& topic;
    QStringList tags;  // top is last
    QStringList bufferedTags;
  };

  // Splits a definition-list line into term and description.
  class ExtractDTDD {
  public:
    ExtractDTDD(const QString& bookLine, const QString& fontCodes, bool fontFlag, const QString& selectCodes,
                bool selectFlag, int mod1, int mod2, bool compact);
    QString getDTStr() const { return DTStr; }
    QString getDDStr() const { return DDStr; }
    QString getDTFontStr() const { return DTFontStr; }
    QString getDDFontStr() const { return DDFontStr; }
    QString getDTSelectStr() const { return DTSelectStr; }
    QString getDDSelectStr() const { return DDSelectStr; }
    bool getFontFlag() const { return fontFlag; }
    bool getSelectFlag() const { return selectFlag; }

  private:
    QString DTStr, DDStr, DTFontStr, DDFontStr, DTSelectStr, DDSelectStr;
    bool fontFlag = false, selectFlag = false;
  };

  // Shared with the tests that drive single lines.
  QStringList Body;
  TagStack tags{*this};
  QString fontvar, selectvar;
  bool fontset = false, selectset = false, searchset = false;
  bool pictureIn = false, pictureScale = true;
  QString indexDelimiter;
  QString indents;
  int modstat = 0, mod1 = 0, mod2 = 0;
  bool preFormat = false, inTable = false;
  QString fontSize = QStringLiteral("2");
  QSize parentFrameSize;
  QString userDataDirectory;
  QString bName;

private:
  struct PictureEntry {
    std::optional<QRect> rect;
    bool shown = false;
    QString message;
  };
  using SokStack = QList<std::pair<QString, int>>;

  void init();
  void dispatchTextLine();
  bool textLineOnlyAddsToPage() const;
  void passOverTextLine();
  void openPreformat();
  void placeAnchors(const char* marker);
  void addBodyLine(const QString& line);
  void appendToLastBodyLine(const QString& text);
  void flushTable();
  void discardTable();
  void markHits();
  void termSplit(QString& line);
  void pushFontRuns(QString& b);
  void pushSelectRuns(QString& lastTarget, bool& hadRecord);
  void pushPicture(const QString& target, int start, int end);
  QString mergeStack(const SokStack& stack, const QString& text) const;
  static QString comment(const QString& text);
  short locateTopic(int book, short topic, bool pictureInPage, bool scale);
  void readTopicLines(int book, int search, bool echo);
  void startDump(bool topic);
  void setFlowNumbers(const QString& rest, bool isLI);

  // Heading fields.
  QString Title, Text, TextHTML, tNumber, Parent, ForwardLevel, BackLevel, Level;
  SokStack sokStack;
  QStringList figVec, figNameVec, tabVec, tabNameVec;
  bool figureRec = false, tableRec = false, figures = false, tables = false;
  bool target = false;
  QStringList targetName;
  QString footNoteRef;
  bool firstTableLine = true;
  QString tableHTML;
  QString revList;
  int crcNum = 0;
  QChar revisionChar;
  bool crcTag = false, br4Revision = true, revFound = false;
  QStringList listState;
  bool listItem = false;
  int DLTagLevel = 0, sPARML = 0;
  bool offSignal = false, DTStart = false, DDStart = false, fPT = false, OLStart = false, OLEnds = true;
  bool ULStart = false, paragraphOff = false, fScreen = false;
  const QString breakTag = QStringLiteral("<BR><!-- VQ Break -->");
  const QString orderedList = QStringLiteral("U");
  const QString unorderedList = QStringLiteral("O");
  int previousValue = 0;
  vmkjXPicture jxp;
  QHash<QString, PictureEntry> pictureDimensions;
  QRect minSize{0, 0, 10, 10}, maxSize{0, 0, 600, 400};
  QString fontFamily = QStringLiteral("Dialog");
  bool DLCompactText = true, oldBuildBook = false, cCopyRight = false;
  QString ccontents;
  int lineType = 0, hitnum = 0;
  const QString spaces = QString(23, QLatin1Char(' '));
  bool debug = false;
  bool pageWanted = true;  // false while readTopic reads
  QString unfBuf, unoBuf;
  std::unique_ptr<vmkbook::DumpWriter> dumps;  // made at the first dump
  vmkengine::TopicFields lineFields;
};
