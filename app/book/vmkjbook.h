#pragma once
// The application's handle on one book file. The book is never held open:
// every operation that needs the engine opens a session and the book, does
// its work and closes both again, so that the book objects of several
// windows take turns on the one engine.
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>

#include "vmkEnginePort.h"
#include "vmkHTMLEncoder.h"
#include "vmkjitem.h"
#include "vmkjnote.h"
#include "vmkjtopic.h"

class QWidget;

class vmkjbook : public vmkNotesBook {
public:
  // Note pictures past the first row of a page stand in paragraphs of at
  // most this many.
  static constexpr int kNoteIconsPerRow = 32;

  vmkjbook(const QString& bookFile, const QSize& frameSize, const QString& systemDirectory,
           const QString& userDataDirectory);
  vmkjbook(const QString& bookFile, const QString& systemDirectory, const QString& userDataDirectory);
  ~vmkjbook() override;
  vmkjbook(const vmkjbook&) = delete;
  vmkjbook& operator=(const vmkjbook&) = delete;

  // The engine handles this object's open wrote: each book object has its
  // own, so that books of several windows and threads take turns on the
  // engine without seeing each other's handles.
  vmkengine::BookFields& engineFields() { return fields; }
  int stoken() const { return fields.stoken; }
  int booktoken() const { return fields.booktoken; }
  int searchtoken() const { return fields.searchtoken; }
  static const short fourtharg = 0;

  // A book object that only searches shows no page: its open reads no
  // profile, and leaves this thread's last copyright line as it was.
  void searchOnly() { first = false; }
  // Another thread read a book's profile for this one (the copyright line
  // it found), as if this thread had read it itself.
  static void profileReadElsewhere(const QString& copyright);

  int Search(const QString& request);
  int64_t Wrap_Vrk_Binfo(int book);
  short Wrap_Vrk_Close(int book);
  int Wrap_Vrk_Nxtht(int book, int search, short first);
  short Wrap_Vrk_Qrytopic(int book);
  short Wrap_Vrk_Reflink(int session, int book, const QString& reference);
  int Wrap_Vrk_Search(int session, int book, const QString& request, char16_t queryOption, char16_t focus,
                      short resultType, int search);
  short Wrap_Vrk_Sopen(short cacheKB, short codePage, const QString& tableSpec, short value);

  int getBookMark() const { return BookMarkNo; }
  QString getBookName() const { return bookname; }
  QString getControlKey(const QString& key) const;
  int getCurrTopic() const { return currTopic; }
  QString getCurrTopicID() const { return vmkJTopic.getTitle(); }
  QStringList getFigureNames() const { return figNameVector; }
  QStringList getFigures() const { return figVector; }
  int getLastHitIndex() const { return numHitsForCurrTopic - 1; }
  // The next hit topic's heading. A walk the engine refuses because the
  // book file changed since the search, or the search is another book's,
  // reads no topic: the item is empty and searchOutdated() tells it.
  vmkjitem getNextHit(short first);
  bool searchOutdated() const { return outdatedSearch; }
  // Whether the search still holds for the book file as it is now (opens
  // the book): false once the file changed since the search or the search
  // is another book's, when its hits are none of this book's topics.
  bool searchHolds(int search);
  // The engine's answers of a walk for such a search: the changed-file
  // code, or the code of a search that is not this book's.
  static bool outdatedSearchAnswer(int rc) { return rc == -12302 || rc == 12226; }
  int getNextHitValue();
  vmkjnote* getNotes() const { return bNotes.get(); }
  int getNumSearchHits() const { return numHits; }
  qint64 getPicture(const QString& bookFile, const QString& name, const QSize& frameSize);
  int getPrevHitValue();
  QStringList getRevs() const { return Revs; }
  QStringList getTableNames() const { return tabNameVector; }
  QStringList getTables() const { return tabVector; }
  QList<vmkjitem> getToc() const { return TInfo; }
  QString getTopicBody(int topic, bool pictureIn, bool pictureScale, bool wholePage = true);
  int getTopicMatchID(const QString& topicId) override;
  int getTopicMatchRef(const QString& reference);
  QString getTopicTitle(int topic);
  QString getTopicTitleText(int topic);
  QString getTopicTitleText() const;
  bool hasNotes() const { return notesExist; }
  bool hasRevisions() const { return !Revs.isEmpty(); }
  bool hasThisTopic(const QString& topicId);
  void jbClose();
  // Reads the book's lists. With headingsLater, a book without a contents
  // record leaves its contents empty for now: readHeadings takes its kept
  // list, or reads the headings a slice at a time.
  void jbExport(bool headingsLater = false);
  // The contents walk left for later is still running.
  bool headingsPending() const { return walk != nullptr; }
  // Reads headings until the deadline passes or the book ends; true when the
  // contents list is complete (getToc), and kept for the next opens.
  bool readHeadings(const QDeadlineTimer& until);
  QString jbGetjAuthor();
  QString jbGetjBuildDate();
  QString jbGetjCopyright();
  QString jbGetjDate();
  QString jbGetjDocnum() override;
  QString jbGetjLanguage();
  QString jbGetjSecurity();
  QString jbGetjStitle() override;
  QString jbGetjTitle();
  QString jbGetjVersion();
  // Opens nest: while the book is open a further open shares its session,
  // and only the close that matches the first open closes it.
  int jbOpen();

  // Keeps the book open from its construction to its end, so that the
  // operations of one user action (a page turn: the topic check, the read,
  // the neighbour check) share one session instead of opening their own.
  // Nests; operations outside a turn open and close as before.
  class Turn {
  public:
    explicit Turn(vmkjbook* book);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

  private:
    vmkjbook* book;
    bool opened;
  };
  void removeBookMark();
  void resetDLCompactText(bool on);
  void resetFontFamily(const QString& family);
  void resetFontSize(const QString& size);
  void resetOldBuildBook(bool on);
  bool saveNotes();
  void setBookMark(int topic) { BookMarkNo = topic; }
  void setBookMark() { BookMarkNo = currTopic; }
  void setDebug(bool on);
  void setNotesFile(const QString& bookFile);
  void setSearchHighlight(bool on, int search);
  void setSearchOptions(bool exact, bool exactIgnoringCase, bool fuzzy, bool titles, bool topicText, bool indexedWords,
                        bool importance, bool sequence);
  void setTopic(int topic, bool pictureIn, bool pictureScale);
  void showPic(QWidget* frame, const QString& name);
  // One fresh conversion of the next picture asked for (the reader window's
  // picture link); cleared by that conversion.
  void setLowResolution(bool on) { vmkJTopic.setLowResolution(on); }
  // Where pictures go that the cache folder refuses (the reader window's
  // pages kept in memory).
  void setMemoryFiles(std::shared_ptr<vmkbook::MemoryFiles> kept) { vmkJTopic.setMemoryFiles(std::move(kept)); }
  bool lowResolution() const { return vmkJTopic.lowResolution(); }
  QString test() const { return QStringLiteral("test string"); }
  bool topicExists(int topic);
  // Whether the topics before and after this one exist, in one open of the book.
  std::pair<bool, bool> neighboursExist(int topic);

  short queryOption() const { return QUERY_OPT; }
  short focus() const { return FOCUS; }
  short resultType() const { return RESULT_TYPE; }

private:
  void init(bool passOn);
  short Wrap_Vrk_Bopen(int session, const QString& file);
  int Wrap_Vrk_Sclose(int session);
  void prime();
  // The contents list of a book without a contents record.
  QList<vmkjitem> topicHeadings();
  struct HeadingWalk;
  // readKept: the kept list, when there is one, is taken at once.
  std::unique_ptr<HeadingWalk> startHeadings(bool readKept = true);
  void readKeptHeadings(HeadingWalk& w) const;
  bool walkHeadings(HeadingWalk& w, vmkjtopic& reader, bool pages, const QDeadlineTimer& until);
  void keepHeadings(const HeadingWalk& w) const;

  // The ten profile values; until this object's first profile read they
  // hold placeholder texts.
  struct Profile {
    QString jLanguage = QStringLiteral("Language string");
    QString jVersion = QStringLiteral("Version string");
    QString jTitle = QStringLiteral("Title string");
    QString jStitle = QStringLiteral("Stitle string?");
    QString jCopyright = QStringLiteral("Copyright string");
    QString jSecurity = QStringLiteral("Security string");
    QString jDate = QStringLiteral("Date string");
    QString jAuthor = QStringLiteral("Authour string");
    QString jDocnum = QStringLiteral("Docnum string");
    QString jBuildDate = QStringLiteral("Build date string");
  };

  vmkengine::BookFields fields;
  Profile profile;
  QString bookname, runDir, userDataDirectory;
  QSize parentFrameSize;
  QString mask;
  const short firstarg = 500, sCodePage = 850;
  short QUERY_OPT = 3, FOCUS = 255, RESULT_TYPE = 0;
  int Rc = 0;
  bool first = true;
  QString copyRight;
  vmkHTMLEncoder bodyText;
  vmkjtopic vmkJTopic;
  QHash<QString, QVariant> controlIDs;
  QList<vmkjitem> TInfo;
  QStringList Revs, figVector, figNameVector, tabVector, tabNameVector;
  std::unique_ptr<vmkjnote> bNotes;
  bool notesExist = false;
  int BookMarkNo = -1;
  QString BookMarkText;
  int currTopic = -1;
  int numHits = 0, numHitsForCurrTopic = 0, hitCounter = 0;
  bool highlightSearchHits = false;
  bool outdatedSearch = false;  // a walk found the search outdated
  int openCount = 0;  // opens not yet closed; the engine's handles live while above 0
  int ownSearch = 0;  // the search handle this object's Search made
  QString fontSize = QStringLiteral("14"), fontFamily = QStringLiteral("Dialog");
  bool DLCompactText = true, oldBuildBook = false, debug = false;
  // The late contents walk, with its own topic reader, so that the current
  // topic's heading stays as it is; none when nothing is left to read.
  std::unique_ptr<HeadingWalk> walk;
};
