// The shelf search, bookshelf search and Quick Search dialogs: their rules
// over a fake searcher (books listed, labels, events and their order, the
// worker being overtaken and stopped), and end to end through the engine
// over a small indexed shelf made by the project's writers.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <chrono>
#include <set>
#include <thread>

#include "bkiwriter.h"
#include "fs/safereplace.h"
#include "ui/scriptedui.h"
#include "vmkSaveFile.h"
#include "vmkbookListTable.h"
#include "vmkjbook.h"
#include "vmksearchIndexedShelf.h"
#include "vmksearchShelf.h"

using namespace vmksearch;

namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "test_search_shelfdialogs";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// The system directory comes from LL_SYS_DIR. Unset, it leaves just "/", so the engine tests at
// the end need the variable; the tests over the fakes do without it.
QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }

// Books by file: whether they open and their hit entries; each entry is
// listed with the request appended, so a test sees which request ran.
class FakeSearcher : public BookSearcher {
 public:
  // A file that was not put into the map is made by operator[] from these defaults: it opens and
  // has no hits.
  struct Book {
    bool opens = true;
    QStringList hits;
  };
  // One record for each call, made before any waiting. toggles is empty when the caller gave none,
  // which is how Quick Search lists a book; onGuiThread tells the dialog's own listing from the
  // worker's search.
  struct Call {
    QString file, request;
    bool listHits;
    std::optional<ToggleStates> toggles;
    bool onGuiThread;
    std::thread::id thread;
  };

  // Records the call, holds a worker at the gate, then copies the book and builds the answer
  // without the lock. A book that does not open returns early; with an empty request the book
  // opens but the answer is -1.
  BookSearchRun search(const QString& file, const std::optional<ToggleStates>& toggles, const QString& request,
                       bool listHits) override {
    Book b;
    {
      std::unique_lock<std::mutex> lock(m);
      const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
      // Recorded before the wait, so a search held at its first book already counts one call. The
      // tests that stop a search rely on that number.
      calls.push_back({file, request, listHits, toggles, gui, std::this_thread::get_id()});
      // Only the worker waits: the dialog's own listing runs on the GUI thread.
      if (gated && !gui) {
        // One pass lets one book through. The wait gives up the mutex, so the GUI thread can still
        // read calls and add passes while a worker stands here.
        waiting++;
        changed.notify_all();
        changed.wait(lock, [this] { return passes > 0; });
        passes--;
        waiting--;
      }
      b = books[file];
    }
    BookSearchRun r;
    r.opened = b.opens;
    if (!b.opens) return r;
    if (request.isEmpty()) {
      r.numHits = -1;
      return r;
    }
    r.numHits = int(b.hits.size());
    if (listHits)
      for (const QString& h : b.hits) r.entries << h + " " + request;
    return r;
  }

  std::vector<Call> callsCopy() {
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }
  // No call takes the gate away again; release hands out passes instead. gated is set here without
  // the lock, so call this while no worker is searching.
  void gate() { gated = true; }
  // Blocks the calling thread until a worker stands at the gate. After it the search is known to
  // be inside a book, so what the test changes next happens in the middle of the run.
  void waitUntilWaiting() {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [this] { return waiting > 0; });
  }
  // release(100) hands out more passes than there are books, so some stay over. Taking them away
  // makes the next worker wait again.
  void stopPasses() {
    std::lock_guard<std::mutex> lock(m);
    passes = 0;
  }
  void release(int n) {
    std::lock_guard<std::mutex> lock(m);
    passes += n;
    changed.notify_all();
  }

  std::map<QString, Book> books;

 private:
  std::mutex m;
  std::condition_variable changed;
  std::vector<Call> calls;
  bool gated = false;
  int waiting = 0, passes = 0;
};

struct Event {
  QString name;
  QVariant value;
};

// Column 0 of the table holds the book's file and column 1 its name.
QStringList tableColumn(vmkbookListTable* t, int c) {
  QStringList out;
  for (int r = 0; r < t->model()->rowCount(); ++r) out << t->model()->index(r, c).data().toString();
  return out;
}

QStringList lines(QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

// Made before any widget member of a fixture.
struct AppFirst {
  AppFirst() { ensureApp(); }
};

struct ShelfDialog : ::testing::Test {
  // Members are built in the order declared, and frame is a QWidget held by value, which cannot be
  // made without an application. SetUp would be too late, so this member stays above it.
  AppFirst app;
  std::unique_ptr<llui::ScriptedUi> ui;
  std::shared_ptr<FakeSearcher> fake = std::make_shared<FakeSearcher>();
  QWidget frame;
  QList<Event> events;

  void SetUp() override {
    ensureApp();
    ui = std::make_unique<llui::ScriptedUi>();
    // searchArgument is static and outlives a dialog, so a request from one test would otherwise
    // fill the field in the next.
    vmksearchShelf::searchArgument.clear();
    vmksearchBookshelf::searchArgument.clear();
    // The dialogs are placed from this geometry: the shelf search at 40 + 100, 50 + 100 and Quick
    // Search at 40 + 300, 50 + 100.
    frame.setGeometry(40, 50, 600, 500);
  }

  template <typename D>
  void listen(D* d) {
    d->addPropertyChangeListener(&frame, [this](const QString& n, const QVariant&, const QVariant& v) {
      events << Event{n, v};
    });
  }

  // Makes the dialog as a child of frame over the fake searcher. Closing it leads to its deletion,
  // so tests must not delete it. Options are in TitlesFirst order, and the two number strings are
  // the width and height it opens with.
  vmksearchShelf* shelfDialog(const QStringList& files, const QStringList& names, const QString& options = "001011100",
                              bool selected = false) {
    QStringList titles, shelves;
    for (const QString& n : names) {
      titles << "Title of " + n;
      shelves << "/lib/S.BKS";
    }
    auto* d = new vmksearchShelf(&frame, frame.geometry(), files, names, titles, shelves, "/sys/", "/udd/", options,
                                 "700", "560", selected, fake);
    listen(d);
    return d;
  }

  void search(vmksearchShelf* d, const QString& request) {
    // The spy is made before the search starts so that no signal is missed. Its wait runs the
    // event loop, which the worker's answer needs to reach the dialog. A timeout leaves only this
    // helper.
    QSignalSpy done(d, &vmksearchShelf::searchFinished);
    d->panel->searchReqTField->setText(request);
    d->runSearch();
    ASSERT_TRUE(done.wait(60000));
  }
};

}  // namespace

TEST_F(ShelfDialog, ListsBooksWithHitsSkippingOnesThatCannotOpenAndListsTheFirstAtOnce) {
  // A opens without hits and B does not open, so C alone is listed. B has to be passed over
  // without ending the run.
  fake->books["/b/A.boo"] = {true, {}};
  fake->books["/b/B.boo"] = {false, {}};
  fake->books["/b/C.boo"] = {true, {"T1 One", "T2 Two"}};
  vmksearchShelf* d = shelfDialog({"/b/A.boo", "/b/B.boo", "/b/C.boo"}, {"A", "B", "C"});
  EXPECT_EQ(d->windowTitle(), "Search Shelves");
  EXPECT_EQ(d->sResLabel->text(), "Books with Search Results:");
  EXPECT_EQ(d->sBookResLabel->text(), "Search Results within Book:");
  EXPECT_EQ(d->size(), QSize(700, 560));
  EXPECT_EQ(d->pos(), QPoint(140, 150));
  search(d, "rose");
  EXPECT_EQ(d->sResLabel->text(), "1 Books with Hits Found:");
  EXPECT_EQ(tableColumn(d->booksWithHits, 1), QStringList{"C"});
  EXPECT_EQ(lines(d->bookHits), (QStringList{"T1 One rose", "T2 Two rose"}));
  EXPECT_EQ(d->sBookResLabel->text(), "2 Search Results within Book C");
  // The search ran with the dialog's toggles; no message for the book that
  // does not open.
  const auto calls = fake->callsCopy();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_TRUE(calls[0].toggles && calls[0].toggles->fuzzy && calls[0].toggles->titles);
  EXPECT_TRUE(ui->callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
  EXPECT_EQ(vmksearchShelf::searchArgument, "rose");
  d->closeWindow();
}

// The first book's hits come from the search itself while the request and
// toggles are as they were; changed in between, that book is searched again
// with the new ones.
TEST_F(ShelfDialog, TheFirstBooksHitsAreSearchedAgainOnlyWhenTheRequestOrTogglesChanged) {
  struct Case {
    const char* name;
    QString requestAfterStart;  // empty: unchanged
    bool toggleAfterStart;
    QStringList hits;
    int listingsOnGuiThread;
  };
  const Case cases[] = {
      {"unchanged", "", false, {"T1 One old", "T2 Two old"}, 0},
      {"request changed", "new", false, {"T1 One new", "T2 Two new"}, 1},
      {"toggle changed", "", true, {"T1 One old", "T2 Two old"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case brings an empty call list and no passes left over from the case
    // before.
    fake = std::make_shared<FakeSearcher>();
    fake->books["/b/A.boo"] = {true, {}};
    fake->books["/b/B.boo"] = {true, {"T1 One", "T2 Two"}};
    fake->books["/b/C.boo"] = {true, {"T3 Three"}};
    fake->gate();
    vmksearchShelf* d = shelfDialog({"/b/A.boo", "/b/B.boo", "/b/C.boo"}, {"A", "B", "C"});
    QSignalSpy done(d, &vmksearchShelf::searchFinished);
    d->panel->searchReqTField->setText("old");
    d->runSearch();
    // The worker is held in book A and has already been given its request and toggles. The change
    // that follows therefore falls between the start of the search and its answer.
    fake->waitUntilWaiting();
    if (!c.requestAfterStart.isEmpty()) d->panel->searchReqTField->setText(c.requestAfterStart);
    // Exact also switches fuzzy off, so the toggles differ although the request is still "old".
    if (c.toggleAfterStart) d->panel->toggle(Toggle::Exact)->click();
    fake->release(100);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(tableColumn(d->booksWithHits, 1), (QStringList{"B", "C"}));
    EXPECT_EQ(lines(d->bookHits), c.hits);
    EXPECT_EQ(d->sBookResLabel->text(), "2 Search Results within Book B");
    // The worker searches the three books in each case; a listing on the GUI thread is the extra
    // search made for the first book with the changed input.
    int worker = 0, gui = 0;
    for (const auto& call : fake->callsCopy()) ++(call.onGuiThread ? gui : worker);
    EXPECT_EQ(gui, c.listingsOnGuiThread);
    EXPECT_EQ(worker, 3);
    // Choosing the first book again later searches it as it is now.
    d->booksWithHits->setSelectionIndex(1);
    // Each choice searches its book afresh, C and then B. The unchanged case ends at 3 + 0 + 2 = 5
    // calls, the others at 3 + 1 + 2 = 6.
    d->booksWithHits->setSelectionIndex(0);
    EXPECT_EQ(int(fake->callsCopy().size()), 3 + c.listingsOnGuiThread + 2);
    d->closeWindow();
  }
}

TEST_F(ShelfDialog, SecondBookOfANameIsNotListedAndNoHitsReadsRed) {
  fake->books["/b/1.boo"] = {true, {"T1 x"}};
  fake->books["/b/2.boo"] = {true, {"T9 y"}};
  vmksearchShelf* d = shelfDialog({"/b/1.boo", "/b/2.boo"}, {"SAME", "SAME"});
  search(d, "x");
  // The two files differ but share a name, and the name decides: the first one found stays.
  EXPECT_EQ(tableColumn(d->booksWithHits, 0), QStringList{"/b/1.boo"});

  fake->books["/b/1.boo"].hits.clear();
  fake->books["/b/2.boo"].hits.clear();
  search(d, "nothing");
  EXPECT_EQ(d->sResLabel->text(), "No Books with Matches Found.");
  EXPECT_TRUE(d->sResLabel->styleSheet().contains("red"));
  EXPECT_EQ(d->booksWithHits->model()->rowCount(), 0);
  EXPECT_EQ(d->bookHits->count(), 0);
  EXPECT_EQ(d->sBookResLabel->text(), "");
  // An empty request is refused by the engine in every book.
  search(d, "");
  EXPECT_EQ(d->sResLabel->text(), "No Books with Matches Found.");
  d->closeWindow();
}

TEST_F(ShelfDialog, ChoosingABookUsesTheRequestAsItIsNowAndAHitSendsTenStrings) {
  fake->books["/b/A.boo"] = {true, {"T1 a"}};
  fake->books["/b/B.boo"] = {true, {"T2 b", "T3 c"}};
  // In the dialog's order position 5 is titles and 6 is text, so 001011000 asks for titles only.
  // The reader takes text first, so the string is sent as 001010100.
  vmksearchShelf* d = shelfDialog({"/b/A.boo", "/b/B.boo"}, {"A", "B"}, "001011000");
  search(d, "first");
  d->panel->searchReqTField->setText("second");
  d->booksWithHits->setSelectionIndex(1);
  EXPECT_EQ(lines(d->bookHits), (QStringList{"T2 b second", "T3 c second"}));
  EXPECT_EQ(vmksearchShelf::searchArgument, "second");

  // The event carries the field as it is at that moment. The request is therefore "third" while
  // the hit entry still ends in the "second" it was listed with.
  d->panel->searchReqTField->setText("third");
  d->bookHits->setCurrentRow(1);
  QTest::keyClick(d->bookHits, Qt::Key_Return);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].name, "OPENBOOK_PROPERTY_NON_INDEXED");
  // Titles only in the dialog reaches the reader as titles only.
  EXPECT_EQ(events[0].value.toStringList(), (QStringList{"/b/B.boo", "-b", "/lib/S.BKS", "-s", "001010100", "third",
                                                         "-h", "T3 c second", "-d", "/sys/"}));
  EXPECT_EQ(vmksearchShelf::searchArgument, "third");
  EXPECT_EQ(d->getSearchOptions(), "001011000");  // the dialog keeps its own order
  // No entry selected: nothing is sent.
  d->bookHits->clearSelection();
  // clearSelection leaves the current row where it was, so the selection and not currentRow must
  // decide whether Return sends anything.
  QTest::keyClick(d->bookHits, Qt::Key_Return);
  EXPECT_EQ(events.size(), 1);
  d->closeWindow();
}

TEST_F(ShelfDialog, TheLastRequestCarriesOverUntilResetAndEscapeReportsOptionsThenSize) {
  fake->books["/b/A.boo"] = {true, {"T1 a"}};
  vmksearchShelf* d = shelfDialog({"/b/A.boo"}, {"A"}, "001011101");
  search(d, "rose");
  // A toggle click changes the options the dialog reports.
  d->panel->toggle(Toggle::Words)->click();
  EXPECT_EQ(d->getSearchOptions(), "001011111");
  QPointer<vmksearchShelf> gone(d);
  QTest::keyClick(d, Qt::Key_Escape);
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].name, "EXIT_PROPERTY_NON_INDEXED");
  EXPECT_EQ(events[0].value.toString(), "001011111");
  EXPECT_EQ(events[1].name, "EXIT_SIZE_PROPERTY_NON_INDEXED");
  EXPECT_EQ(events[1].value.toSize(), QSize(700, 560));
  // Deletion is deferred and nothing here runs the event loop, so the pending delete is delivered
  // by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());

  vmksearchShelf* next = shelfDialog({"/b/A.boo"}, {"A"}, "001011101", true);
  EXPECT_EQ(next->windowTitle(), "Search Selected Book(s)");
  EXPECT_EQ(next->panel->searchReqTField->text(), "rose");
  search(next, "rose");
  // Exact turns 001011101 into 100011101, so Reset has something to undo. Reset also empties
  // searchArgument, which is why the third dialog opens with an empty field.
  next->panel->toggle(Toggle::Exact)->click();
  next->panel->reset->click();
  // Reset brings back the options it was opened with, and empties all.
  EXPECT_EQ(next->getSearchOptions(), "001011101");
  EXPECT_TRUE(next->panel->toggle(Toggle::Fuzzy)->isChecked());
  EXPECT_TRUE(next->panel->toggle(Toggle::Advanced)->isChecked());
  EXPECT_EQ(next->panel->searchReqTField->text(), "");
  EXPECT_EQ(next->sResLabel->text(), "Books with Search Results:");
  EXPECT_EQ(next->sBookResLabel->text(), "Search Results within Book:");
  EXPECT_EQ(next->booksWithHits->model()->rowCount(), 0);
  EXPECT_EQ(next->bookHits->count(), 0);
  next->closeWindow();
  vmksearchShelf* third = shelfDialog({"/b/A.boo"}, {"A"});
  EXPECT_EQ(third->panel->searchReqTField->text(), "");
  third->closeWindow();
}

TEST_F(ShelfDialog, TooLongARequestIsRefusedWithAMessage) {
  fake->books["/b/A.boo"] = {true, {"T1 a"}};
  vmksearchShelf* d = shelfDialog({"/b/A.boo"}, {"A"});
  d->panel->searchReqTField->setText(QString(256, u'w'));
  // The refusal comes before a worker starts: nothing is searching afterwards, the fake has
  // received no call and one message is shown.
  d->runSearch();
  EXPECT_FALSE(d->searching());
  const auto boxes = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, kRequestTooLong);
  EXPECT_TRUE(fake->callsCopy().empty());
  d->closeWindow();
}

TEST_F(ShelfDialog, ANewSearchOvertakesARunningOneAndClosingStopsAfterTheCurrentBook) {
  QStringList files, names;
  for (int i = 0; i < 5; ++i) {
    files << QString("/b/%1.boo").arg(i);
    names << QString("N%1").arg(i);
    fake->books[files.last()] = {true, {"T hit"}};
  }
  fake->gate();
  vmksearchShelf* d = shelfDialog(files, names);
  QSignalSpy done(d, &vmksearchShelf::searchFinished);
  d->panel->searchReqTField->setText("old");
  d->runSearch();
  fake->waitUntilWaiting();
  // The window stays responsive: the GUI thread is free while books are searched.
  QCoreApplication::processEvents();
  d->panel->searchReqTField->setText("new");
  // Starts the second search while the first still stands at the gate. The 100 passes then free
  // both workers, so the old one gets the chance to go on and must stop by itself.
  d->runSearch();
  fake->release(100);
  ASSERT_TRUE(done.wait(60000));
  // Both searches have ended, and whatever they handed back has arrived.
  ShelfSearchTask::waitForDone();
  // The workers have ended, but an answer they queued still needs the event loop. Without this
  // step a late answer from the old search would go unseen.
  QCoreApplication::processEvents();
  EXPECT_EQ(done.size(), 1);  // the overtaken search is dropped
  EXPECT_EQ(d->sResLabel->text(), "5 Books with Hits Found:");
  // The old search stopped after its current book.
  int oldSearched = 0;
  for (const auto& c : fake->callsCopy())
    if (c.request == "old") ++oldSearched;
  EXPECT_EQ(oldSearched, 1);

  // Closing while a search runs: it ends after the book it is at.
  fake->stopPasses();
  // With no passes left the worker stops in its first book, which is already recorded. Closing and
  // then freeing it must add nothing more, hence before + 1.
  const size_t before = fake->callsCopy().size();
  d->runSearch();
  fake->waitUntilWaiting();
  d->closeWindow();
  fake->release(100);
  ShelfSearchTask::waitForDone();
  EXPECT_EQ(fake->callsCopy().size(), before + 1);
}

// The worker threads that ran each request's books.
std::map<QString, std::set<std::thread::id>> workerThreads(FakeSearcher& fake) {
  // The map is keyed by request, so a test must give each search its own text to tell their
  // threads apart.
  std::map<QString, std::set<std::thread::id>> out;
  for (const auto& c : fake.callsCopy())
    if (!c.onGuiThread) out[c.request].insert(c.thread);
  return out;
}

TEST_F(ShelfDialog, SearchesTakeTheSameWorkerWhileItIsFreeAndAnotherWhileItStillSearches) {
  for (const char* f : {"/b/1.boo", "/b/2.boo", "/b/3.boo"}) fake->books[f] = {true, {"T hit"}};
  vmksearchShelf* d = shelfDialog({"/b/1.boo", "/b/2.boo", "/b/3.boo"}, {"N1", "N2", "N3"});
  search(d, "first");
  search(d, "second");
  auto threads = workerThreads(*fake);
  ASSERT_EQ(threads["first"].size(), 1u);
  EXPECT_EQ(threads["second"], threads["first"]);
  EXPECT_EQ(threads["first"].count(std::this_thread::get_id()), 0u);

  // Overtaken while a book holds it, the worker is not waited for.
  fake->gate();
  QSignalSpy done(d, &vmksearchShelf::searchFinished);
  d->panel->searchReqTField->setText("held");
  d->runSearch();
  fake->waitUntilWaiting();
  d->panel->searchReqTField->setText("overtaking");
  d->runSearch();
  fake->release(100);
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(d->panel->searchReqTField->text(), "overtaking");
  EXPECT_EQ(d->sResLabel->text(), "3 Books with Hits Found:");
  threads = workerThreads(*fake);
  ASSERT_EQ(threads["held"].size(), 1u);
  EXPECT_EQ(threads["held"], threads["first"]);
  ASSERT_EQ(threads["overtaking"].size(), 1u);
  // The held worker is busy, so the new request takes another thread instead of queueing behind
  // it. The sizes are asserted first because begin() of an empty set must not be dereferenced.
  EXPECT_NE(*threads["overtaking"].begin(), *threads["held"].begin());
  ShelfSearchTask::waitForDone();
  d->closeWindow();
}

TEST_F(ShelfDialog, ATaskThatGoesBeforeItsAnswerArrivesGetsNone) {
  fake->books["/b/1.boo"] = {true, {"T hit"}};
  BookList list;
  list.append("/b/1.boo", "N1", "one", "/lib/S.BKS");
  const ToggleStates t = statesFromString("001011100", FocusOrder::TitlesFirst);
  fake->gate();
  // Gone while its worker searches, and gone with its answer posted.
  for (const bool answerPosted : {false, true}) {
    SCOPED_TRACE(answerPosted);
    // Passes left by the round before would let the worker run straight through, so they are taken
    // away first.
    fake->stopPasses();
    if (answerPosted) fake->release(100);
    int delivered = 0;
    auto* task = new ShelfSearchTask(fake);
    QObject::connect(task, &ShelfSearchTask::finished, &frame, [&] { ++delivered; });
    task->start(list, t, "gone", true);
    if (!answerPosted) fake->waitUntilWaiting();
    // In this round the worker has finished and its answer is queued, but the event loop has not
    // run since. Deleting the task now must drop the queued answer.
    if (answerPosted) ShelfSearchTask::waitForDone();
    delete task;
    fake->release(100);
    ShelfSearchTask::waitForDone();
    // Both calls give a leftover answer its chance to arrive, so that 0 means dropped and not
    // merely late.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 0);
  }
}

TEST_F(ShelfDialog, BookshelfVariantListsEveryBookAndSendsEightStrings) {
  fake->books["/b/1.boo"] = {true, {"T1 x", "T2 y"}};
  fake->books["/b/2.boo"] = {true, {"T3 z"}};
  // "bad" and an empty string give no size, so the dialog falls back to 507 by 498. The two books
  // share a name, and this dialog, unlike the shelf search, lists them both.
  auto* d = new vmksearchBookshelf(&frame, frame.geometry(), {"/b/1.boo", "/b/2.boo"}, {"SAME", "SAME"},
                                   {"one", "two"}, "/sys/", "/udd/", "001011000", "bad", "", false, fake);
  listen(d);
  EXPECT_EQ(d->windowTitle(), "Search Bookshelves");
  EXPECT_EQ(d->size(), QSize(507, 498));
  EXPECT_EQ(d->sBookResLabel->text(), "Search Results For Book:");
  search(d, "q");
  EXPECT_EQ(tableColumn(d->booksWithHits, 0), (QStringList{"/b/1.boo", "/b/2.boo"}));
  EXPECT_EQ(d->sBookResLabel->text(), "2 Search Hits For Book SAME:");
  EXPECT_EQ(lines(d->bookHits), (QStringList{"T1 x q", "T2 y q"}));
  // The label has two wordings: "Search Hits" with a colon after a run, "Search Results" without
  // one after a choice.
  d->booksWithHits->setSelectionIndex(1);
  EXPECT_EQ(d->sBookResLabel->text(), "1 Search Results For Book SAME");
  EXPECT_EQ(vmksearchBookshelf::searchArgument, "q");
  EXPECT_EQ(vmksearchShelf::searchArgument, "");
  // Enter in the hit list does nothing; a double click opens.
  d->bookHits->setCurrentRow(0);
  QTest::keyClick(d->bookHits, Qt::Key_Return);
  EXPECT_TRUE(events.isEmpty());
  // The list now holds the hits of the second book, so row 0 belongs to /b/2.boo. The event has no
  // -b pair, as this dialog is not given shelf files, which makes eight strings instead of ten.
  emit d->bookHits->itemDoubleClicked(d->bookHits->item(0));
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].value.toStringList(),
            (QStringList{"/b/2.boo", "-s", "001010100", "q", "-h", "T3 z q", "-d", "/sys/"}));
  d->closeWindow();
}

// ---- Quick Search ----

namespace {

// Quick Search runs on a worker: waits for its answer to be shown.
void quickSearchAndWait(vmksearchIndexedShelf* d) {
  QSignalSpy done(d, &vmksearchIndexedShelf::searchFinished);
  d->runSearch();
  ASSERT_TRUE(done.wait(60000));
}

// Flag 0 asks for a shelf's listing and another value for a search of it. A shelf missing from the
// maps gets a default ShelfAnswer. calls and pathsSeen are filled on the worker, so read them
// after the search has finished.
class FakeShelves : public ShelfSearcher {
 public:
  std::map<QString, ShelfAnswer> listings, searches;
  QList<std::pair<QString, int>> calls;
  QStringList pathsSeen;
  ShelfAnswer search(const QString& shelf, const QString& paths, int flag, const QString&) override {
    calls << std::make_pair(shelf, flag);
    pathsSeen << paths;
    return flag ? searches[shelf] : listings[shelf];
  }
};

struct QuickDialog : ShelfDialog {
  std::shared_ptr<FakeShelves> shelves = std::make_shared<FakeShelves>();
  QTemporaryDir home;

  void SetUp() override {
    // The base SetUp clears the last requests of the other two dialogs; Quick Search keeps one of
    // its own.
    ShelfDialog::SetUp();
    vmksearchIndexedShelf::searchArgument.clear();
  }

  // The size strings are empty, so the default size is used. The program string holds a name and
  // an argument, which the PDF test expects to see split.
  vmksearchIndexedShelf* quick(const QStringList& selected, const QString& options = "001011100") {
    auto* d = new vmksearchIndexedShelf(&frame, frame.geometry(), "/sys", home.path() + "/.KWD/QVL", options,
                                        selected, "/d1;/d2", {"/d1", "/d2"}, "", "", "recorder --flag", fake,
                                        shelves);
    listen(d);
    return d;
  }
};

}  // namespace

TEST_F(QuickDialog, NotSearchedListComesBeforeResultsAndTheFirstBookIsListed) {
  shelves->listings["/s/CAT.QDX"] = {0, {"", "", ""}, {"A", "B", "B"}, {"ta", "tb", "tb"}, {"0", "0", "1"}};
  shelves->searches["/s/CAT.QDX"] = {0, {"/d1/B.BOO"}, {"B"}, {"tb"}, {"1"}};
  // The empty path beside GONE stands for a document whose file was not located; it is still
  // listed and counted.
  shelves->searches["/s/IDX.BKS"] = {0, {"/d2/C.BOO", ""}, {"C", "GONE"}, {"tc", "tg"}, {"1", "1"}};
  // A shelf that answers with a negative code adds no documents, and the shelves after it are
  // still searched.
  shelves->searches["/s/BAD.BKS"] = {-12, {}, {}, {}, {}};
  fake->books["/d1/B.BOO"] = {true, {"T1 b"}};
  QString dialogTitle;
  ui->dialogScripts.push_back([&](QDialog& d) { dialogTitle = d.windowTitle(); });
  vmksearchIndexedShelf* d = quick({"/s/CAT.QDX", "/s/BAD.BKS", "/s/IDX.BKS"});
  EXPECT_EQ(d->windowTitle(), "Search Indexed Shelves");
  // 337 pixels are too narrow for the operator row; the layout widens it.
  EXPECT_GE(d->width(), 337);
  EXPECT_EQ(d->height(), 498);
  EXPECT_EQ(d->pos(), QPoint(340, 150));
  // The advanced toggle starts on whatever the string says.
  EXPECT_TRUE(d->panel->toggle(Toggle::Advanced)->isChecked());
  EXPECT_TRUE(d->panel->operatorButtons().first()->isVisibleTo(d));
  d->panel->searchReqTField->setText("rose");
  quickSearchAndWait(d);
  EXPECT_EQ(dialogTitle, "1 of 3 publications not searched.");
  // The .QDX catalog is asked twice, first for its listing and then for the search; the .BKS
  // shelves get the search alone.
  EXPECT_EQ(shelves->calls, (QList<std::pair<QString, int>>{{"/s/CAT.QDX", 0},
                                                              {"/s/CAT.QDX", 1},
                                                              {"/s/BAD.BKS", 1},
                                                              {"/s/IDX.BKS", 1}}));
  // The engine gets the book search directories.
  EXPECT_EQ(shelves->pathsSeen.first(), "/d1;/d2");
  EXPECT_EQ(d->sResLabel->text(), "3 Documents with Hits Found:");
  EXPECT_EQ(tableColumn(d->booksWithHits, 1), (QStringList{"B", "C", "GONE"}));
  // The documents show whole rows without scrolling sideways, and take as
  // much height as their hits.
  d->show();
  // The table gets its final size when the layout is applied, so the window is shown and its
  // events handled before measuring.
  QCoreApplication::processEvents();
  EXPECT_LE(d->booksWithHits->horizontalHeader()->length(), d->booksWithHits->viewport()->width());
  EXPECT_EQ(d->booksWithHits->height(), d->bookHits->height());
  EXPECT_EQ(lines(d->bookHits), QStringList{"T1 b rose"});
  EXPECT_EQ(d->sBookResLabel->text(), "1 Search Results within Book B");
  // The book was searched with its own default options.
  EXPECT_FALSE(fake->callsCopy().back().toggles.has_value());

  // A document the engine did not locate.
  d->booksWithHits->setSelectionIndex(2);
  auto boxes = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, "File for publication GONE could not be located.");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Information);
  // B's hits are gone: they would open in the wrong file.
  EXPECT_EQ(d->bookHits->count(), 0);
  // A book that cannot be opened.
  fake->books["/d2/C.BOO"] = {false, {}};
  // C has a path but its book does not open, a different case from GONE: the title is "Error" and
  // the text gives the path.
  d->booksWithHits->setSelectionIndex(1);
  boxes = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1].title, "Error");
  EXPECT_EQ(boxes[1].text, "Unable to open Book:\n/d2/C.BOO");
  d->closeWindow();
}

// The engine's shelf search may wait for another program's lock on a
// catalog: it runs on a worker, and the dialog shows that it is busy and
// handles its events meanwhile; the shelf is let go only from there.
TEST_F(QuickDialog, ASearchWaitingForAShelfLeavesTheDialogFree) {
  struct HeldShelves : ShelfSearcher {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool entered = false;
    ShelfAnswer search(const QString&, const QString&, int flag, const QString&) override {
      // entered and released are both guarded by m and signalled through cv: the test waits for
      // entered, this search for released.
      std::unique_lock<std::mutex> lock(m);
      entered = true;
      cv.notify_all();
      // Until let go; the bound only frees a search that the dialog
      // itself waited for.
      cv.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
      return flag ? ShelfAnswer{0, {"/d1/B.BOO"}, {"B"}, {"tb"}, {"1"}} : ShelfAnswer{};
    }
  };
  auto held = std::make_shared<HeldShelves>();
  auto* d = new vmksearchIndexedShelf(&frame, frame.geometry(), "/sys", home.path() + "/.KWD/QVL", "001011100",
                                      {"/s/IDX.BKS"}, "/d1", {"/d1"}, "", "", "xpdf", fake, held);
  fake->books["/d1/B.BOO"] = {true, {"T1 b"}};
  QSignalSpy done(d, &vmksearchIndexedShelf::searchFinished);
  d->panel->searchReqTField->setText("rose");
  d->runSearch();
  {
    std::unique_lock<std::mutex> lock(held->m);
    EXPECT_TRUE(held->cv.wait_for(lock, std::chrono::seconds(60), [&] { return held->entered; }));
    EXPECT_FALSE(held->released);  // runSearch returned while the search waits
  }
  EXPECT_TRUE(d->searching());
  EXPECT_EQ(d->cursor().shape(), Qt::WaitCursor);
  bool answered = false;
  // The queued call runs when the dialog's thread handles events, that is inside done.wait. It is
  // also what lets the shelf go, so a dialog that blocked its own thread would not reach it and
  // the search would sit until its time limit.
  QMetaObject::invokeMethod(
      d,
      [&] {
        answered = d->searching() && done.isEmpty();
        {
          std::lock_guard<std::mutex> lock(held->m);
          held->released = true;
        }
        held->cv.notify_all();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(done.wait(60000));
  EXPECT_TRUE(answered) << "the dialog's events waited for the search";
  EXPECT_FALSE(d->searching());
  EXPECT_NE(d->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(d->sResLabel->text(), "1 Documents with Hits Found:");
  d->closeWindow();
}

TEST_F(QuickDialog, HitSendsEightStringsAndCloseReportsOptionsThenSize) {
  shelves->searches["/s/IDX.BKS"] = {0, {"/d1/B.BOO"}, {"B"}, {"tb"}, {"1"}};
  fake->books["/d1/B.BOO"] = {true, {"T1 b"}};
  vmksearchIndexedShelf* d = quick({"/s/IDX.BKS"}, "001011100");
  d->panel->searchReqTField->setText("rose");
  quickSearchAndWait(d);
  // Advanced starts on though position 8 is 0, so the first click turns it off and leaves the
  // string unchanged. The second one turns it on and writes the 1.
  d->panel->toggle(Toggle::Advanced)->click();
  EXPECT_FALSE(d->panel->operatorButtons().first()->isEnabled());
  EXPECT_EQ(d->getSearchOptions(), "001011100");
  d->panel->toggle(Toggle::Advanced)->click();
  EXPECT_EQ(d->getSearchOptions(), "001011101");
  // The hit was listed with "rose", so the event shows "edited" beside "T1 b rose". The sent
  // options also have position 7 set, which getSearchOptions showed as 0.
  d->panel->searchReqTField->setText("edited");
  d->bookHits->setCurrentRow(0);
  // Enter in the hit list opens nothing; a double click does.
  QTest::keyClick(d->bookHits, Qt::Key_Return);
  EXPECT_TRUE(events.isEmpty());
  emit d->bookHits->itemDoubleClicked(d->bookHits->item(0));
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].name, "OPENBOOK_PROPERTY_INDEX");
  EXPECT_EQ(events[0].value.toStringList(),
            (QStringList{"/d1/B.BOO", "-s", "001011111", "edited", "-h", "T1 b rose", "-d", "/sys/"}));
  EXPECT_EQ(vmksearchIndexedShelf::searchArgument, "edited");
  // Escape in the request field does not close; on the dialog it does.
  d->panel->searchReqTField->setFocus();
  QTest::keyClick(d->panel->searchReqTField, Qt::Key_Escape);
  EXPECT_EQ(events.size(), 1);
  d->panel->cancel->click();
  ASSERT_EQ(events.size(), 3);
  EXPECT_EQ(events[1].name, "EXIT_PROPERTY_INDEX");
  EXPECT_EQ(events[1].value.toString(), "001011111");
  EXPECT_EQ(events[2].name, "EXIT_SIZE_PROPERTY_INDEX");

  // No documents: red label, kept red by Reset.
  vmksearchIndexedShelf* next = quick({"/s/NONE.BKS"});
  EXPECT_EQ(next->panel->searchReqTField->text(), "edited");
  quickSearchAndWait(next);
  EXPECT_EQ(next->sResLabel->text(), "No Documents with Matches Found.");
  EXPECT_EQ(next->sBookResLabel->text(), "");
  next->panel->reset->click();
  EXPECT_EQ(next->sResLabel->text(), "Documents with Search Results:");
  EXPECT_EQ(next->sBookResLabel->text(), "Search Results within selected Book:");
  EXPECT_TRUE(next->sResLabel->styleSheet().contains("red"));
  EXPECT_EQ(vmksearchIndexedShelf::searchArgument, "");
  next->closeWindow();
}

TEST_F(QuickDialog, APdfDocumentStartsTheProgramWithItsRequestFile) {
  ASSERT_TRUE(QDir().mkpath(home.path() + "/.KWD/dovxKwdAls"));
  shelves->searches["/s/P.BKS"] = {0, {"/my docs/Install Guide.pdf"}, {"GUIDE"}, {"g"}, {"1"}};
  vmksearchIndexedShelf* d = quick({"/s/P.BKS"});
  d->panel->searchReqTField->setText("a&b=c");
  // The first document is chosen as soon as the results arrive, so the program has already been
  // started when this returns.
  quickSearchAndWait(d);
  const auto starts = ui->callsOf(llui::ScriptedUi::Kind::Start);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts[0].text, "recorder");
  // The program string is split at its space, but the document path stays one argument in spite of
  // the space in it.
  EXPECT_EQ(starts[0].args, (QStringList{"--flag", "/my docs/Install Guide.pdf"}));
  // The file is named after the document, with the base name in upper case: "Install Guide.pdf"
  // gives "INSTALL GUIDE.dovx".
  QFile f(home.path() + "/.KWD/dovxKwdAls/INSTALL GUIDE.dovx");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), requestFileContent("a&b=c"));
  // Closed here because the same QFile is opened again below to read the rewritten content.
  f.close();
  EXPECT_TRUE(ui->callsOf(llui::ScriptedUi::Kind::Message).isEmpty());
  // A request file in place whose folder's sync failed is written: the
  // program starts, and one warning says the file was saved.
  d->panel->searchReqTField->setText("rose");
  llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
  // Choosing the document again writes the file again, now with "rose", and the sync of its folder
  // fails with EIO. By then the file is in place, so the start goes ahead.
  d->booksWithHits->setSelectionIndex(0);
  llfs::clearFailureForTesting();
  EXPECT_EQ(ui->callsOf(llui::ScriptedUi::Kind::Start).size(), 2);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), requestFileContent("rose"));
  auto boxes = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
  EXPECT_EQ(boxes[0].text, vmkbook::savedButStepFailed(f.fileName(), "cannot sync the folder of " + f.fileName() +
                                                                          ": " + QString::fromLocal8Bit(std::strerror(EIO))));
  // A program that cannot start is reported.
  ui->startSucceeds = false;
  // No file step is made to fail this time, so the new message comes from the start alone. callsOf
  // counts from the beginning of the test, hence 2.
  d->booksWithHits->setSelectionIndex(0);
  boxes = ui->callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1].text, "Error launching publication: recorder --flag /my docs/Install Guide.pdf");
  d->closeWindow();
}

// Every library search dialog opens with the last request selected, so
// that typing a new request replaces it instead of adding to it.
TEST_F(QuickDialog, EachDialogOpensWithTheLastRequestSelected) {
  struct Opened {
    QDialog* dialog;
    vmkSearchPanel* panel;
  };
  struct Case {
    const char* name;
    QString* lastRequest;
    // open is a function because the dialog takes over the last request when it is made; the loop
    // must set that request first.
    std::function<Opened()> open;
  };
  const Case cases[] = {
      {"shelf search", &vmksearchShelf::searchArgument,
       [&] {
         vmksearchShelf* d = shelfDialog({"/b/A.boo"}, {"A"});
         return Opened{d, d->panel};
       }},
      {"selected books", &vmksearchShelf::searchArgument,
       [&] {
         vmksearchShelf* d = shelfDialog({"/b/A.boo"}, {"A"}, "001011100", true);
         return Opened{d, d->panel};
       }},
      {"bookshelf search", &vmksearchBookshelf::searchArgument,
       [&] {
         auto* d = new vmksearchBookshelf(&frame, frame.geometry(), {"/b/A.boo"}, {"A"}, {"a"}, "/sys/", "/udd/",
                                          "001011100", "", "", false, fake);
         return Opened{d, d->panel};
       }},
      {"Quick Search", &vmksearchIndexedShelf::searchArgument,
       [&] {
         vmksearchIndexedShelf* d = quick({"/s/IDX.BKS"});
         return Opened{d, d->panel};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *c.lastRequest = "book";
    const Opened o = c.open();
    EXPECT_EQ(o.panel->searchReqTField->selectedText(), "book");
    QTest::keyClicks(o.panel->searchReqTField, "garden");
    EXPECT_EQ(o.panel->searchReqTField->text(), "garden");
    o.dialog->reject();
    // searchArgument outlives the dialog, and two of the cases share one; clearing it keeps a
    // request from reaching later dialogs.
    c.lastRequest->clear();
  }
}

// ---- through the engine ----

namespace {

// Works on real files in dir instead of the fake searcher. Books are numbered from 1, so BOOK0003
// and BOOK0023 both carry shelfgroup3, as 23 % 20 = 3, and the second of them lies outside the
// index of 20.
struct EngineShelf : ShelfDialog {
  QTemporaryDir dir;
  lumeleaf::bkiwriter::GeneratedShelf shelf;
  void SetUp() override {
    ShelfDialog::SetUp();
    vmksearchIndexedShelf::searchArgument.clear();
    // 24 books, the first 20 in the index: book i carries "shelfgroup<i % 20>".
    shelf = lumeleaf::bkiwriter::writeGeneratedShelf(dir.path().toStdString(), "GEN", 24, 20, 3, 7);
  }
  BookList allBooks() {
    BookList b;
    for (size_t i = 0; i < shelf.bookPaths.size(); ++i)
      b.append(QString::fromStdString(shelf.bookPaths[i]), QString("BOOK%1").arg(i + 1, 4, 10, QChar('0')),
               QString("Generated book %1").arg(i + 1), QString::fromStdString(shelf.shelfPath));
    return b;
  }
};

}  // namespace

TEST_F(EngineShelf, BookByBookSearchFindsTheGroupAndGivesItsHits) {
  EngineBookSearcher searcher(sysDir(), dir.path() + "/");
  // The flag stays false, so the run goes through the whole list; book 23, next to last, is
  // reached only that way.
  std::atomic<bool> never{false};
  ToggleStates t = statesFromString("001011100", FocusOrder::TitlesFirst);
  FirstBookHits first;
  const BookList found = searchBooks(searcher, allBooks(), t, "shelfgroup3", true, never, &first);
  EXPECT_EQ(found.names, (QStringList{"BOOK0003", "BOOK0023"}));
  const BookSearchRun run = searcher.search(found.files[0], t, "shelfgroup3", true);
  EXPECT_TRUE(run.opened);
  EXPECT_EQ(run.numHits, 1);
  ASSERT_EQ(run.entries.size(), 1);
  EXPECT_FALSE(run.entries[0].trimmed().isEmpty());
  // The hits kept from the run are the ones searching the book alone gives.
  EXPECT_EQ(first.file, found.files[0]);
  EXPECT_EQ(first.entries, run.entries);
  EXPECT_EQ(first.request, "shelfgroup3");
  EXPECT_TRUE(first.toggles == t);
  // The copyright line its open read, for the dialog's thread to take over.
  vmkjbook book(found.files[0], sysDir(), dir.path() + "/");
  ASSERT_EQ(book.jbOpen(), 0);
  book.jbClose();
  ASSERT_TRUE(first.copyright.has_value());
  EXPECT_EQ(*first.copyright, book.jbGetjCopyright());
  EXPECT_NE(*first.copyright, "Copyright string");
  EXPECT_FALSE(searcher.search(dir.path() + "/NOSUCH.BOO", t, "x", true).opened);
}

TEST_F(EngineShelf, TwoThreadsSearchTheShelfAtOnce) {
  EngineBookSearcher searcher(sysDir(), dir.path() + "/");
  const ToggleStates t = statesFromString("001011100", FocusOrder::TitlesFirst);
  std::atomic<bool> never{false};
  // The reference run comes first and alone, so that a difference in a or b can be put down to the
  // threads.
  const BookList alone = searchBooks(searcher, allBooks(), t, "shelfgroup4", true, never);
  BookList a, b;
  FirstBookHits firstA, firstB;
  // The threads share the searcher, the toggles and the flag, and each writes its own list and
  // hits. Those results are not read until both threads have been joined.
  std::thread one([&] { a = searchBooks(searcher, allBooks(), t, "shelfgroup4", true, never, &firstA); });
  std::thread two([&] { b = searchBooks(searcher, allBooks(), t, "shelfgroup4", true, never, &firstB); });
  one.join();
  two.join();
  EXPECT_EQ(a.files, alone.files);
  EXPECT_EQ(b.files, alone.files);
  ASSERT_EQ(firstA.entries.size(), 1);
  EXPECT_EQ(firstA.entries, firstB.entries);
  EXPECT_EQ(firstA.entries, searcher.search(alone.files[0], t, "shelfgroup4", true).entries);
  EXPECT_EQ(alone.names, (QStringList{"BOOK0004", "BOOK0024"}));
}

TEST_F(EngineShelf, QuickSearchThroughTheIndexAndTheUnindexedBooks) {
  EngineShelfSearcher engine(sysDir(), dir.path() + "/");
  // The second shelf does not exist. It adds no documents, does not stop the search and does not
  // appear in notSearched.
  const QuickSearchResult r =
      quickSearch(engine, {QString::fromStdString(shelf.shelfPath), dir.path() + "/NOSUCH.BKS"}, dir.path(),
                  "shelfgroup2");
  // Book 2 through the index, book 22 as an unindexed book; order of equal
  // scores is the engine's, so compare as sets.
  QStringList names = r.names;
  names.sort();
  EXPECT_EQ(names, (QStringList{"BOOK0002", "BOOK0022"}));
  for (const QString& p : r.fullNames) EXPECT_TRUE(QFileInfo(p).isFile()) << p.toStdString();
  EXPECT_TRUE(r.notSearched.isEmpty());

  // The dialog over the real engine lists the first document's hits.
  auto* d = new vmksearchIndexedShelf(&frame, frame.geometry(), sysDir(), dir.path() + "/QVL/", "001011100",
                                      {QString::fromStdString(shelf.shelfPath)}, dir.path(), {dir.path()}, "", "",
                                      "xpdf");
  d->panel->searchReqTField->setText("shelfgroup2");
  quickSearchAndWait(d);
  // 2 % 20 and 22 % 20 both give 2, hence two documents; the hit list shows the single hit of the
  // first one.
  EXPECT_EQ(d->sResLabel->text(), "2 Documents with Hits Found:");
  EXPECT_EQ(d->bookHits->count(), 1);
  d->closeWindow();
}
