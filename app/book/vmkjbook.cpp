#include "vmkjbook.h"

#include "vmkContentsCache.h"
#include "vmkNoteMarks.h"

#include <QUrl>
#include <algorithm>
#include <ctime>

namespace {

QString fromEngine(const std::optional<std::string>& value) {
  return value ? QString::fromUtf8(*value) : QString();
}

// The copyright line of the profile read last on this thread. A book whose
// copyright repeats it leaves the page's copyright sign alone; each thread
// that reads books keeps its own.
QString& lastCopyright() {
  thread_local QString copyright = QStringLiteral("Copyright string");
  return copyright;
}

timespec clockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

// The contents list of a book without a contents record comes from the
// topics' own headings. It depends on the book file alone, so the list built
// at the first open of a large book is kept for the next ones.
struct vmkjbook::HeadingWalk {
  std::optional<vmkbook::BookIdentity> before;
  vmkbook::ContentsCache cache;
  QList<vmkjitem> list;
  int next = 1;  // the next topic to read; 0 once the list is complete
  std::unique_ptr<vmkjtopic> reader;
  bool keptUnread = false;  // the kept list is looked for by the first slice
};

void vmkjbook::profileReadElsewhere(const QString& copyright) { lastCopyright() = copyright; }

vmkjbook::vmkjbook(const QString& bookFile, const QSize& frameSize, const QString& systemDirectory,
                   const QString& userData)
    : bookname(bookFile), runDir(systemDirectory), userDataDirectory(userData), parentFrameSize(frameSize) {
  init(true);
}

vmkjbook::vmkjbook(const QString& bookFile, const QString& systemDirectory, const QString& userData)
    : bookname(bookFile), runDir(systemDirectory), userDataDirectory(userData) {
  init(false);
}

vmkjbook::~vmkjbook() {
  // A search still shown by a reader stays with it.
  if (ownSearch != 0 && ownSearch != fields.searchtoken) vmkengine::enginePort()->Srchclose(ownSearch);
}

void vmkjbook::init(bool passOn) {
  mask = runDir + QStringLiteral("QOVW*.TAB");
  if (!passOn) return;
  bodyText.resetFontSize(fontSize);
  vmkJTopic.resetDLCompactText(DLCompactText);
  vmkJTopic.resetOldBuildBook(oldBuildBook);
}

// ---- engine bindings -------------------------------------------------------

short vmkjbook::Wrap_Vrk_Sopen(short cacheKB, short codePage, const QString& tableSpec, short value) {
  return vmkengine::enginePort()->Sopen(engineFields(), cacheKB, codePage, tableSpec.toStdString(), value);
}

short vmkjbook::Wrap_Vrk_Bopen(int session, const QString& file) {
  return vmkengine::enginePort()->Bopen(engineFields(), session, file.toStdString());
}

int vmkjbook::Wrap_Vrk_Sclose(int session) { return vmkengine::enginePort()->Sclose(engineFields(), session); }
short vmkjbook::Wrap_Vrk_Close(int book) { return vmkengine::enginePort()->Close(engineFields(), book); }
short vmkjbook::Wrap_Vrk_Qrytopic(int book) { return vmkengine::enginePort()->Qrytopic(engineFields(), book); }

int vmkjbook::Wrap_Vrk_Nxtht(int book, int search, short first) {
  return vmkengine::enginePort()->Nxtht(engineFields(), book, search, first);
}

short vmkjbook::Wrap_Vrk_Reflink(int session, int book, const QString& reference) {
  return vmkengine::enginePort()->Reflink(engineFields(), session, book, reference.toStdString());
}

int vmkjbook::Wrap_Vrk_Search(int session, int book, const QString& request, char16_t queryOption, char16_t focus,
                              short resultType, int search) {
  return vmkengine::enginePort()->Search(engineFields(), session, book, request.toStdString(), queryOption, focus,
                                         resultType, search);
}

int64_t vmkjbook::Wrap_Vrk_Binfo(int book) {
  auto& f = engineFields();
  f.jLanguage = f.jVersion = f.jTitle = f.jStitle = f.jCopyright = std::nullopt;
  f.jSecurity = f.jDate = f.jAuthor = f.jDocnum = f.jBuildDate = std::nullopt;
  const int64_t rc = vmkengine::enginePort()->Binfo(f, book);
  Profile& p = profile;
  p.jLanguage = fromEngine(f.jLanguage);
  p.jVersion = fromEngine(f.jVersion);
  p.jTitle = fromEngine(f.jTitle);
  p.jStitle = fromEngine(f.jStitle);
  p.jCopyright = fromEngine(f.jCopyright);
  p.jSecurity = fromEngine(f.jSecurity);
  p.jDate = fromEngine(f.jDate);
  p.jAuthor = fromEngine(f.jAuthor);
  p.jDocnum = fromEngine(f.jDocnum);
  p.jBuildDate = fromEngine(f.jBuildDate);
  lastCopyright() = p.jCopyright;
  return rc;
}

QString vmkjbook::jbGetjAuthor() { return profile.jAuthor; }
QString vmkjbook::jbGetjBuildDate() { return profile.jBuildDate; }
QString vmkjbook::jbGetjCopyright() { return profile.jCopyright; }
QString vmkjbook::jbGetjDate() { return profile.jDate; }
QString vmkjbook::jbGetjDocnum() { return profile.jDocnum; }
QString vmkjbook::jbGetjLanguage() { return profile.jLanguage; }
QString vmkjbook::jbGetjSecurity() { return profile.jSecurity; }
QString vmkjbook::jbGetjStitle() { return profile.jStitle; }
QString vmkjbook::jbGetjTitle() { return profile.jTitle; }
QString vmkjbook::jbGetjVersion() { return profile.jVersion; }

// ---- open and close --------------------------------------------------------

int vmkjbook::jbOpen() {
  // An open book serves every operation until its last close: a second open
  // would put new handles over the first ones, leaving those open, and its
  // close would end the session that the first opener still reads through.
  if (openCount > 0) {
    ++openCount;
    return Rc = 0;
  }
  Rc = Wrap_Vrk_Sopen(firstarg, sCodePage, mask, fourtharg);
  // The book open is tried whatever the session open said: a session
  // whose table alone failed still exists.
  Rc = Wrap_Vrk_Bopen(stoken(), bookname);
  if (Rc != 0) {
    // Nothing stays open after a failed open.
    Wrap_Vrk_Sclose(stoken());
    return Rc;
  }
  // The search dictionaries of the fuzzy search lie in the system directory.
  vmkengine::enginePort()->LoadWorkDir(booktoken(), runDir.toStdString());
  if (first) {
    copyRight = lastCopyright();
    Wrap_Vrk_Binfo(booktoken());
    const QString now = profile.jCopyright;
    if (!now.isEmpty() && now != copyRight) vmkJTopic.setCopyRight(true);
    first = false;
  }
  openCount = 1;
  return Rc;
}

void vmkjbook::jbClose() {
  // Nothing open, or an earlier open still reading: the handles stay.
  if (openCount == 0 || --openCount > 0) return;
  Wrap_Vrk_Close(booktoken());
  Wrap_Vrk_Sclose(stoken());
}

// A failed open leaves each operation to try its own, as it would alone.
vmkjbook::Turn::Turn(vmkjbook* b) : book(b), opened(b && b->jbOpen() == 0) {}

vmkjbook::Turn::~Turn() {
  if (opened) book->jbClose();
}

void vmkjbook::prime() {
  vmkJTopic.reset();
  vmkJTopic.setValues(bookname, parentFrameSize, userDataDirectory);
}

// ---- pages -----------------------------------------------------------------

QString vmkjbook::getTopicBody(int topic, bool pictureIn, bool pictureScale, bool wholePage) {
  if (wholePage)
    bodyText.startHTML();
  else
    bodyText.clearHTML();
  if (jbOpen() != 0) return QString();
  prime();
  int rc;
  if (highlightSearchHits) {
    rc = vmkJTopic.getTopic(booktoken(), short(topic), engineFields().searchtoken, pictureIn, pictureScale);
    numHitsForCurrTopic = vmkJTopic.getNumHits();
  } else {
    rc = vmkJTopic.getTopic(booktoken(), short(topic), pictureIn, pictureScale);
    numHitsForCurrTopic = 0;
  }
  hitCounter = 0;
  if (BookMarkNo == topic) bodyText.addImage(QUrl::fromLocalFile(runDir + QStringLiteral("bookmark.gif")).toString());
  bodyText.addItalic(vmkJTopic.getTitle() + QLatin1Char(' '));
  bodyText.addBoldHTML(vmkJTopic.getTextHTML());
  if (bNotes) {
    const QString icon = QUrl::fromLocalFile(runDir + QStringLiteral("note.gif")).toString();
    const QList<int> notes = bNotes->hasNotes(vmkJTopic.getTitle());
    // The marks stand between two markers, so that a pane can show a great
    // many of them its own way; the page itself keeps every one.
    if (!notes.isEmpty()) bodyText.addMarker(vmknotemarks::startText(int(notes.size())));
    // The pane's HTML reader spends, on each picture, time in proportion
    // to the paragraph that holds it: past the first row, beside the
    // heading, each row of pictures is a paragraph of its own.
    bodyText.addLinkImages(icon, QStringLiteral("NOTE"), notes, kNoteIconsPerRow);
    if (!notes.isEmpty()) bodyText.addMarker(vmknotemarks::endText());
  }
  int longest = 0;
  if (rc == 0) {
    for (int i = 0; i < vmkJTopic.getBodySize(); ++i) {
      const QString line = vmkJTopic.getBodyLine(i);
      bodyText.addLine(line);
      longest = std::max(longest, std::min(int(line.size()), 80));
    }
  }
  if (vmkJTopic.isPreformat()) {
    bodyText.endFont();
    bodyText.endPreformat();
  }
  if (wholePage) bodyText.endHTML();
  jbClose();
  currTopic = topic;
  highlightSearchHits = false;
  return 7 * longest > 200 ? bodyText.getHTML(longest) : bodyText.getHTML();
}

void vmkjbook::setTopic(int topic, bool pictureIn, bool pictureScale) {
  if (jbOpen() != 0) return;
  prime();
  // The page is in the cache already: read the topic without building it.
  if (highlightSearchHits) {
    vmkJTopic.readTopic(booktoken(), short(topic), engineFields().searchtoken, pictureIn, pictureScale);
    numHitsForCurrTopic = vmkJTopic.getNumHits();
  } else {
    vmkJTopic.readTopic(booktoken(), short(topic), pictureIn, pictureScale);
    numHitsForCurrTopic = 0;
  }
  hitCounter = 0;
  jbClose();
  currTopic = topic;
  highlightSearchHits = false;
}

// ---- search ----------------------------------------------------------------

void vmkjbook::setSearchOptions(bool exact, bool exactIgnoringCase, bool fuzzy, bool titles, bool topicText,
                                bool indexedWords, bool importance, bool sequence) {
  if (exact) QUERY_OPT = 1;
  if (exactIgnoringCase) QUERY_OPT = 2;
  if (fuzzy) QUERY_OPT = 3;
  FOCUS = 0;
  if (titles) FOCUS = 4;
  if (indexedWords) FOCUS += 2;
  if (topicText) FOCUS += 8;
  if (importance) RESULT_TYPE = 0;
  if (sequence) RESULT_TYPE = 2;
}

int vmkjbook::Search(const QString& request) {
  const int before = engineFields().searchtoken;
  numHits = Wrap_Vrk_Search(stoken(), booktoken(), request, char16_t(QUERY_OPT), char16_t(FOCUS), RESULT_TYPE, before);
  // A request the engine refuses (its own error code) counts as -1 hits.
  if (numHits < 0) numHits = -1;
  const int now = engineFields().searchtoken;
  if (now != before) {
    // The engine released the handle it was given; one of ours that was no
    // longer the process-wide handle is released here.
    if (ownSearch != 0 && ownSearch != before && ownSearch != now) vmkengine::enginePort()->Srchclose(ownSearch);
    ownSearch = now;
  }
  return now;
}

void vmkjbook::setSearchHighlight(bool on, int search) {
  engineFields().searchtoken = search;
  highlightSearchHits = on;
}

vmkjitem vmkjbook::getNextHit(short first) {
  prime();
  const int rc = Wrap_Vrk_Nxtht(booktoken(), engineFields().searchtoken, first);
  // The topic the engine stands on is no hit of an outdated search.
  outdatedSearch = outdatedSearchAnswer(rc);
  if (outdatedSearch) return vmkjitem(QString(), QString(), 0);
  vmkJTopic.getCurrPosTopic(booktoken(), true);
  return vmkjitem(vmkJTopic.getTitle(), vmkJTopic.getText(), vmkJTopic.getLevel());
}

bool vmkjbook::searchHolds(int search) {
  if (search == 0 || jbOpen() != 0) return true;  // nothing to ask, or the open's own failure tells
  // The hit mask changes nothing but the mask it hands back, and is
  // refused as the walk is.
  vmkengine::TopicFields scratch;
  const short rc = vmkengine::enginePort()->Htmsk(scratch, booktoken(), search);
  jbClose();
  return !outdatedSearchAnswer(rc);
}

int vmkjbook::getNextHitValue() {
  if (hitCounter < numHitsForCurrTopic - 1) return ++hitCounter;
  return -1;
}

int vmkjbook::getPrevHitValue() {
  if (hitCounter >= 0) return --hitCounter;
  return -1;
}

// ---- lookups ---------------------------------------------------------------

int vmkjbook::getTopicMatchID(const QString& topicId) {
  if (jbOpen() != 0) return -1;
  vmkJTopic.Wrap_Vrk_Settpcid(booktoken(), topicId);
  const int topic = Wrap_Vrk_Qrytopic(booktoken());
  jbClose();
  return topic;
}

int vmkjbook::getTopicMatchRef(const QString& reference) {
  if (jbOpen() != 0) return -1;
  Wrap_Vrk_Reflink(stoken(), booktoken(), reference);
  const int topic = Wrap_Vrk_Qrytopic(booktoken());
  jbClose();
  return topic;
}

QString vmkjbook::getTopicTitle(int topic) {
  if (jbOpen() != 0) return QString();
  prime();
  Rc = vmkJTopic.getTopic(booktoken(), short(topic), false, false);
  jbClose();
  return vmkJTopic.getTitle();
}

QString vmkjbook::getTopicTitleText(int topic) {
  if (jbOpen() != 0) return QString();
  prime();
  Rc = vmkJTopic.getTopic(booktoken(), short(topic), false, false);
  jbClose();
  return getTopicTitleText();
}

QString vmkjbook::getTopicTitleText() const { return vmkJTopic.getTitle() + QLatin1Char(' ') + vmkJTopic.getText(); }

bool vmkjbook::topicExists(int topic) {
  if (topic <= 0) return false;
  if (jbOpen() != 0) return false;
  const bool exists = vmkJTopic.topicExists(booktoken(), short(topic));
  jbClose();
  return exists;
}

std::pair<bool, bool> vmkjbook::neighboursExist(int topic) {
  if (jbOpen() != 0) return {false, false};
  const bool before = topic - 1 > 0 && vmkJTopic.topicExists(booktoken(), short(topic - 1));
  const bool after = topic + 1 > 0 && vmkJTopic.topicExists(booktoken(), short(topic + 1));
  jbClose();
  return {before, after};
}

bool vmkjbook::hasThisTopic(const QString& topicId) {
  if (jbOpen() != 0) return false;
  prime();
  const bool found = vmkJTopic.hasTopicID(booktoken(), topicId);
  if (found) {
    if (getControlKey(QStringLiteral("FIGURES")) == topicId) {
      figVector = vmkJTopic.getFigures();
      figNameVector = vmkJTopic.getFigureNames();
    }
    if (getControlKey(QStringLiteral("TABLES")) == topicId) {
      tabVector = vmkJTopic.getTables();
      tabNameVector = vmkJTopic.getTableNames();
    }
  }
  jbClose();
  return found;
}

QString vmkjbook::getControlKey(const QString& key) const { return controlIDs.value(key).toString(); }

// ---- set-up ----------------------------------------------------------------

void vmkjbook::jbExport(bool headingsLater) {
  prime();
  controlIDs = vmkJTopic.getControlIDs(booktoken());
  Revs = controlIDs.value(QStringLiteral("REVISIONS")).toStringList();
  bNotes = std::make_unique<vmkjnote>(runDir, bookname, userDataDirectory);
  notesExist = bNotes->hasNotesFile();
  TInfo = vmkJTopic.getTOCVector(booktoken());
  walk.reset();
  // The debug dump reads every page at the open, as it always did.
  if (TInfo.isEmpty()) {
    if (headingsLater && !debug) {
      // Even a kept list waits for the first slice: read and made into a
      // tree, a large one would come before the first page.
      walk = startHeadings(false);
    } else {
      TInfo = topicHeadings();
    }
  }
  jbClose();
}

std::unique_ptr<vmkjbook::HeadingWalk> vmkjbook::startHeadings(bool readKept) {
  auto w = std::make_unique<HeadingWalk>(HeadingWalk{vmkbook::BookIdentity::of(bookname),
                                                     vmkbook::ContentsCache(userDataDirectory + QStringLiteral("cache/contents")),
                                                     {}, 1, nullptr, true});
  if (readKept) readKeptHeadings(*w);
  return w;
}

void vmkjbook::readKeptHeadings(HeadingWalk& w) const {
  w.keptUnread = false;
  if (w.before)
    if (std::optional<QList<vmkjitem>> kept = w.cache.read(*w.before)) {
      w.list = *std::move(kept);
      w.next = 0;
    }
}

bool vmkjbook::walkHeadings(HeadingWalk& w, vmkjtopic& reader, bool pages, const QDeadlineTimer& until) {
  while (w.next > 0) {
    // Only the heading lines are read, except for the debug dump, which
    // wants each topic's page.
    if (pages) prime();
    const int rc = pages ? reader.readTopic(booktoken(), short(w.next), false, false)
                         : reader.readHeading(booktoken(), short(w.next));
    if (rc == 0) w.list.append(vmkjitem(reader.getTitle(), reader.getText(), reader.getLevel()));
    if (rc != 0 || ++w.next > 32767) {
      w.next = 0;
      keepHeadings(w);
      return true;
    }
    if (until.hasExpired()) return false;
  }
  return true;
}

void vmkjbook::keepHeadings(const HeadingWalk& w) const {
  // A book replaced while it was read keeps nothing.
  if (w.before && vmkbook::BookIdentity::of(bookname) == w.before)
    w.cache.write(*w.before, w.list, clockNow());
}

QList<vmkjitem> vmkjbook::topicHeadings() {
  std::unique_ptr<HeadingWalk> w = startHeadings();
  prime();
  walkHeadings(*w, vmkJTopic, debug, QDeadlineTimer(QDeadlineTimer::Forever));
  return std::move(w->list);
}

bool vmkjbook::readHeadings(const QDeadlineTimer& until) {
  if (!walk) return true;
  if (walk->keptUnread) readKeptHeadings(*walk);
  bool done = true;
  if (walk->next != 0 && jbOpen() == 0) {
    if (!walk->reader) walk->reader = std::make_unique<vmkjtopic>(bookname, parentFrameSize, userDataDirectory);
    done = walkHeadings(*walk, *walk->reader, false, until);
    jbClose();
  }
  // A book that no longer opens keeps the headings read so far.
  if (done) TInfo = std::exchange(walk, nullptr)->list;
  return done;
}

void vmkjbook::setNotesFile(const QString& bookFile) {
  bNotes = std::make_unique<vmkjnote>(runDir, bookFile, userDataDirectory);
}

bool vmkjbook::saveNotes() {
  notesExist = true;
  if (!bNotes) setNotesFile(bookname);
  // One open serves every topic lookup of the save.
  Turn turn(this);
  return bNotes->saveNoteFile(*this);
}

void vmkjbook::removeBookMark() {
  BookMarkText.clear();
  BookMarkNo = -1;
}

void vmkjbook::resetDLCompactText(bool on) {
  DLCompactText = on;
  vmkJTopic.resetDLCompactText(on);
}

void vmkjbook::resetFontFamily(const QString& family) {
  fontFamily = family;
  bodyText.resetFontFamily(family);
  vmkJTopic.resetFontFamily(family);
}

void vmkjbook::resetFontSize(const QString& size) {
  fontSize = size;
  bodyText.resetFontSize(size);
  vmkJTopic.resetFontSize(size);
}

void vmkjbook::resetOldBuildBook(bool on) {
  oldBuildBook = on;
  vmkJTopic.resetOldBuildBook(on);
}

void vmkjbook::setDebug(bool on) {
  debug = on;
  vmkJTopic.setDebug(on);
}

qint64 vmkjbook::getPicture(const QString& bookFile, const QString& name, const QSize& frameSize) {
  return vmkJTopic.getPicture(bookFile, name, frameSize);
}

void vmkjbook::showPic(QWidget* frame, const QString& name) { vmkJTopic.showPic(frame, name); }
