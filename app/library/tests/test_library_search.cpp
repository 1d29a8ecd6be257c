// Starting searches from the library window: locating publications on the
// book search path, the Quick Search qualification, the reports of
// publications not found, the long-search warning, and the dialogs the
// three commands open over the sample library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "QDShelf.h"
#include "bkiwriter.h"
#include "ui/scriptedui.h"
#include "ui/tests/eventturns.h"
#include "vmkBFrame.h"
#include "vmkSearchLocate.h"
#include "vmkbookListTable.h"
#include "vmkbookTable.h"
#include "vmksearchIndexedShelf.h"
#include "vmksearchShelf.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"

using namespace vmksearchlocate;

namespace {

// The assertion returns from this helper alone: a file that can't be created is recorded as a
// failure, but the calling test runs on.
void touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

}  // namespace

TEST(FindBookPath, ExactNameFirstThenCaseIgnoredInDirectoryOrder) {
  QTemporaryDir root;
  const QString d1 = root.path() + "/d1", d2 = root.path() + "/d2", d3 = root.path() + "/d3";
  for (const QString& d : {d1, d2, d3}) ASSERT_TRUE(QDir().mkpath(d));
  touch(d2 + "/Abc.boo");
  // No directory holds the exact name, so the search falls back to ignoring case. The path comes
  // back as spelled on disk, not as asked for.
  EXPECT_EQ(findBookPath({d1, d2, d3}, "ABC.BOO"), d2 + "/Abc.boo");
  // An exact name in a later directory wins over a case variant earlier.
  touch(d1 + "/xyz.boo");
  touch(d3 + "/XYZ.BOO");
  // d1 comes first and holds xyz.boo, yet d3's exact XYZ.BOO is chosen: exact names are tried
  // across the whole path before case is ignored. The slash added to d2 must not disturb this.
  EXPECT_EQ(findBookPath({d1, d2 + "/", d3}, "XYZ.BOO"), d3 + "/XYZ.BOO");
  EXPECT_EQ(findBookPath({d1, d2, d3}, "NONE.BOO"), "");
  // A directory that does not exist is passed over and does not end the search.
  EXPECT_EQ(findBookPath({root.path() + "/missing", d2}, "ABC.BOO"), d2 + "/Abc.boo");
  // Names from shelves are one path component.
  touch(root.path() + "/SECRET.BOO");
  // SECRET.BOO lies one level above the searched directories, so "../SECRET.BOO" would reach a
  // real file if the name were simply joined to d1. The result must be empty even so.
  for (const char* bad : {"../SECRET.BOO", "d2/ABC.BOO", "..", ".", ""})
    EXPECT_EQ(findBookPath({d1, d2, d3}, bad), "") << bad;
}

TEST(FindBookPath, OneCommandListsEachDirectoryOnce) {
  QTemporaryDir root;
  QStringList dirs;
  for (int d = 0; d < 3; ++d) {
    dirs << root.path() + QString("/dir%1").arg(d);
    ASSERT_TRUE(QDir().mkpath(dirs.last()));
  }
  for (int i = 0; i < 30; ++i) touch(dirs[2] + QString("/Book%1.boo").arg(i));
  // The books lie in the last directory under names of another case, so no exact match can end a
  // lookup early. One locator serves 31 lookups, the missing name included, and may still list
  // three directories in total, not three for each lookup.
  BookLocator locator(dirs);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(locator.find(QString("BOOK%1.BOO").arg(i)), dirs[2] + QString("/Book%1.boo").arg(i));
  EXPECT_EQ(locator.find("MISSING.BOO"), "");
  EXPECT_EQ(locator.listed(), 3);
}

TEST(SearchCommandRules, QualificationNamesAndCaseVariants) {
  // A shelf ending in BKS qualifies without an index, while one ending in QDX needs a non-empty
  // index name. The case of the extension does not matter, and a .txt file does not qualify.
  const struct {
    const char* shelf;
    const char* index;
    bool qualifies;
  } table[] = {
      {"/l/a.BKS", "", true},       {"/l/a.bks", "", true},         {"/l/a.QDX", "", false},
      {"/l/a.QDX", "IDX", true},    {"/l/a.qdx", "/l/a.BKI", true}, {"/l/a.txt", "", false},
  };
  for (const auto& t : table) EXPECT_EQ(qualifiesForQuickSearch(t.shelf, t.index), t.qualifies) << t.shelf << t.index;

  // Just the last extension is replaced, in whatever case it is written: "a.b.PDF" keeps its inner
  // dot and becomes "a.b.boo".
  EXPECT_EQ(standInBook("HANDBOOK.pdf"), "HANDBOOK.boo");
  EXPECT_EQ(standInBook("a.b.PDF"), "a.b.boo");
  // The shelf's extension decides the book's: a name from a .qdx shelf is looked up as a PDF, one
  // from a .BKS shelf as a BOO. The name itself is put in upper case.
  EXPECT_EQ(quickSearchFileName("Guide", "/l/s.qdx"), "GUIDE.PDF");
  EXPECT_EQ(quickSearchFileName("Garden", "/l/s.BKS"), "GARDEN.BOO");

  QTemporaryDir root;
  touch(root.path() + "/ABC.BOO");
  // The directory part comes back as given; the other case is tried on the file name.
  EXPECT_EQ(existingCaseVariant(root.path() + "/abc.boo"), root.path() + "/ABC.BOO");
  touch(root.path() + "/Mixed.Boo");
  EXPECT_EQ(existingCaseVariant(root.path() + "/MIXED.boo"), "");  // neither as is, lower nor upper
  EXPECT_EQ(existingCaseVariant(""), "");
  EXPECT_EQ(longSearchMessage(201),
            "You are attempting to search through 201 books.\nSearching may take longer than desired, for faster\n"
            "results try using the Search Indexed Bookshelves (Quick Search) feature.");
}

// ---- the commands in the window ----

namespace {

// The closing slash is part of the result because callers append names to it directly.
QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }
QString samples() { return sysDir() + "samples"; }

// Counts rows as they are shown, so the number holds only until the next sort, filter or reload. A
// name not shown gives -1.
int rowNamed(const vmkLibraryTable* t, const QString& name) {
  for (int r = 0; r < t->shownRows().size(); ++r)
    if (t->shownRows()[r].value(1) == name) return r;
  return -1;
}

// Clearing first and then adding with Select lets rows that are not adjacent be chosen together;
// ClearAndSelect in the loop would leave just the last one.
void selectRows(vmkLibraryTable* t, const QList<int>& rows) {
  t->selectionModel()->clearSelection();
  for (int r : rows)
    t->selectionModel()->select(t->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QStringList column(vmkbookListTable* t, int c) {
  QStringList out;
  for (int r = 0; r < t->model()->rowCount(); ++r) out << t->model()->index(r, c).data().toString();
  return out;
}

// What a report of publications not found showed.
struct Report {
  QString title;
  QStringList entries;
};

// Runs a real window over a temporary home directory, with dialogs answered by a script and reader
// windows replaced by a record of their arguments. SetUp prepares the settings, but the test
// itself calls open(), so it can still change the library before the window exists.
struct SearchWindow : ::testing::Test {
  QTemporaryDir home;
  QString udd;
  vmkvImage* w = nullptr;
  std::unique_ptr<llui::ScriptedUi> ui;
  QList<QStringList> readerLists;
  QList<Report> reports;

  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so a wrong system directory
    // shows up here at once and not as a row of timeouts.
    ASSERT_TRUE(QFileInfo(samples() + "/SAMPLES.QDX").isFile());
    setUpFor(samples() + ";" + sysDir() + "damaged");
  }

  // Can be called again before open() to point the window at another library; it rewrites the
  // settings file and starts with a fresh script.
  void setUpFor(const QString& bookDir) {
    udd = home.path() + "/.KWD/QVL/";
    QDir().mkpath(udd);
    QFile p(udd + "pgwr.ini");
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(("KWD Lumeleaf Reader\nBook Search Path=" + bookDir + "\nNotes Search Path=\n").toUtf8());
    // Closing flushes the settings to disk before open() creates the window.
    p.close();
    // These members are static and outlive the window, so each is set anew here; otherwise one
    // test would start with the state another left behind.
    vmkvImage::runDir = sysDir();
    vmkvImage::userDataDirectory = udd;
    vmkvImage::shelfName.clear();
    vmkvImage::ignore = false;
    vmkvImage::use = true;
    vmkvImage::userInputShelfPath.clear();
    vmkvImage::autoRun = false;
    vmkvImage::debug = false;
    vmkBFrame::runDir = sysDir();
    vmkBFrame::userDataDirectory = udd;
    // Keeps the arguments a reader would be opened with and returns null, so no reader window
    // appears. The lambda captures the fixture, which is why TearDown must remove it.
    vmkvImage::readerFactory = [this](const QStringList& args) {
      readerLists << args;
      return nullptr;
    };
    vmksearchShelf::searchArgument.clear();
    vmksearchIndexedShelf::searchArgument.clear();
    QDShelf::initialize(sysDir().toStdString(), "UTF-8");
    ui = std::make_unique<llui::ScriptedUi>();
  }

  void TearDown() override {
    // The window goes first, while the scripted dialogs it may still use exist. If open() was not
    // called the pointer is null, and deleting it does nothing.
    delete w;
    vmkvImage::readerFactory = nullptr;
  }

  void open() {
    w = new vmkvImage();
    // Both spies are attached before the event loop runs, so neither signal can slip by.
    QSignalSpy listed(w, &vmkvImage::shelvesListed);
    QSignalSpy pubs(w, &vmkvImage::publicationsListed);
    ASSERT_TRUE(listed.wait(60000));
    // The publications may have been listed while the shelves were awaited. Waiting for a signal
    // that has already come would run into the timeout.
    if (pubs.isEmpty()) ASSERT_TRUE(pubs.wait(60000));
    waitIdle();
    // Drops what was shown during start-up, so that messages() reports just what the test itself
    // causes.
    ui->calls.clear();
  }

  // Handles the window's events until its work has ended, and then what
  // that work queued.
  void waitIdle() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w->busy(); }, 60000));
    lluitest::handleQueued();
  }

  // A search command's shelves are read on a worker: waits for its outcome.
  void trigger(const char* member) {
    w->action(member)->trigger();
    waitIdle();
  }

  void chooseShelves(const QStringList& names) {
    QList<int> rows;
    for (const QString& n : names) rows << rowNamed(w->shelfTable(), n);
    selectRows(w->shelfTable(), rows);
    waitIdle();
  }

  // The next report of publications not found is recorded and closed.
  void expectReport() {
    // Must be called before the command that opens the report. If no dialog comes, reports stays
    // empty, and the tests find that by checking its size.
    ui->dialogScripts.push_back([this](QDialog& d) {
      Report r{d.windowTitle(), {}};
      if (auto* list = d.findChild<QListWidget*>())
        for (int i = 0; i < list->count(); ++i) r.entries << list->item(i)->text();
      reports << r;
    });
  }

  // Gathers the messages since calls was last cleared, so a test with several commands must clear
  // it in between or expect the sum.
  QStringList messages() {
    QStringList out;
    for (const auto& c : ui->callsOf(llui::ScriptedUi::Kind::Message)) out << c.text;
    return out;
  }
};

QStringList sorted(QStringList l) {
  l.sort();
  return l;
}

}  // namespace

TEST_F(SearchWindow, SearchShelvesLocatesBooksListsThoseNotFoundAndOpensAHit) {
  open();
  chooseShelves({"SAMPLES", "MISSING"});
  expectReport();
  trigger("searchBks");
  // HANDBOOK's stand-in book and NOSUCH are not on the book path.
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].title, "2 of 5 publications not found.");
  EXPECT_EQ(sorted(reports[0].entries), (QStringList{"HANDBOOK", "NOSUCH"}));
  vmksearchShelf* d = w->shelfSearchDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Search Shelves");

  // The dialog searches the three books found, each with its own shelf.
  QSignalSpy done(d, &vmksearchShelf::searchFinished);
  d->panel->searchReqTField->setText("soil");
  d->runSearch();
  ASSERT_TRUE(done.wait(60000));
  const QStringList files = column(d->booksWithHits, 0);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& f : files) EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
  ASSERT_GT(d->bookHits->count(), 0);
  d->bookHits->setCurrentRow(0);
  // Emitting the signal stands in for a double click and needs no item position on the screen.
  emit d->bookHits->itemDoubleClicked(d->bookHits->item(0));
  ASSERT_EQ(readerLists.size(), 1);
  const QStringList args = readerLists[0];
  ASSERT_EQ(args.size(), 10);
  // No book was picked by hand, so the hit must belong to the first book of the list.
  EXPECT_EQ(args[0], files[0]);
  EXPECT_EQ(args[1], "-b");
  EXPECT_TRUE(args[2].endsWith(".QDX") || args[2].endsWith(".BKS")) << args[2].toStdString();
  EXPECT_EQ(args[5], "soil");
  EXPECT_EQ(args[7], d->bookHits->item(0)->text());

  // Closing hands the options and size to the window's settings.
  d->panel->toggle(vmksearch::Toggle::Words)->click();
  const QString options = d->getSearchOptions();
  d->closeWindow();
  EXPECT_EQ(w->settings().sOptions, options);
  EXPECT_EQ(w->settings().searchWIDTH, QString::number(d->width()));
}

TEST_F(SearchWindow, QuickSearchQualifiesShelvesAndPassesTheBookDirectories) {
  open();
  chooseShelves({"SAMPLES"});
  // SAMPLES is a QDX shelf without an index, so nothing is left to search: a message appears and
  // no dialog is made.
  trigger("indexedSrhBks");
  EXPECT_EQ(messages(), QStringList{"None of the selected shelves have indexes which can be Quick Searched"});
  EXPECT_EQ(w->quickSearchDialog(), nullptr);

  ui->calls.clear();
  chooseShelves({"INDEXED", "SAMPLES"});
  expectReport();
  // One qualifying shelf is enough for the command to go ahead, though SAMPLES is still among
  // those chosen.
  trigger("indexedSrhBks");
  // The catalog's names are looked up as PDF files: only HANDBOOK is one.
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].title, "2 of 7 publications not found.");
  EXPECT_EQ(sorted(reports[0].entries), (QStringList{"GARDEN", "LEDGER42"}));
  vmksearchIndexedShelf* q = w->quickSearchDialog();
  ASSERT_NE(q, nullptr);
  q->panel->searchReqTField->setText("shelfgroup2");
  ui->dialogScripts.push_back([](QDialog&) {});  // a report of publications not searched, if any
  QSignalSpy quickDone(q, &vmksearchIndexedShelf::searchFinished);
  q->runSearch();
  ASSERT_TRUE(quickDone.wait(60000));
  EXPECT_EQ(q->sResLabel->text(), "1 Documents with Hits Found:");
  EXPECT_EQ(column(q->booksWithHits, 1), QStringList{"BOOK0002"});
  EXPECT_GT(q->bookHits->count(), 0);
  q->bookHits->setCurrentRow(0);
  emit q->bookHits->itemDoubleClicked(q->bookHits->item(0));
  ASSERT_EQ(readerLists.size(), 1);
  EXPECT_EQ(readerLists[0].mid(1, 3), (QStringList{"-s", "001011111", "shelfgroup2"}));
  EXPECT_TRUE(readerLists[0][0].endsWith("BOOK0002.BOO"));

  // A second Quick Search replaces the first dialog.
  QPointer<vmksearchIndexedShelf> first(q);
  trigger("indexedSrhBks");
  // An object handed to deleteLater() is not destroyed by ordinary event handling at this loop
  // level, so its deferred deletion is delivered explicitly before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(w->quickSearchDialog(), nullptr);
  w->quickSearchDialog()->closeWindow();
  EXPECT_EQ(w->settings().indexedSearchHEIGHT, "498");
}

TEST_F(SearchWindow, SearchSelectedBooksTakesTheListedShelfAsTheirShelf) {
  open();
  chooseShelves({"INDEXED"});
  w->action("searchBooks")->trigger();
  EXPECT_EQ(messages(), QStringList{"Please select Books to be Searched"});
  selectRows(w->bookTable(), {0, 2});
  // The dialog is expected as soon as trigger() returns, with no wait for a worker as the two
  // shelf searches need.
  w->action("searchBooks")->trigger();
  vmksearchShelf* d = w->shelfSearchDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Search Selected Book(s)");
  QSignalSpy done(d, &vmksearchShelf::searchFinished);
  // The argument offers an alternative for each of the two chosen books, so both must appear among
  // the hits.
  d->panel->searchReqTField->setText("shelfgroup1 | shelfgroup3");
  d->runSearch();
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(sorted(column(d->booksWithHits, 1)), (QStringList{"BOOK0001", "BOOK0003"}));
  // The rows carry the listed shelf, hidden.
  EXPECT_TRUE(d->booksWithHits->getSelection(3).endsWith("INDEXED.BKS")) << d->booksWithHits->getSelection(3).toStdString();
}

TEST_F(SearchWindow, TwoHundredBooksGiveNoWarningTwoHundredAndOneDo) {
  QTemporaryDir lib;
  lumeleaf::bkiwriter::writeGeneratedShelf(lib.path().toStdString(), "BIG", 201, 0, 1, 3);
  // A second shelf naming the first 200 of the same books.
  QFile big(lib.path() + "/BIG.BKS");
  ASSERT_TRUE(big.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(big.readAll());
  text.replace("BKSHELF=BIG", "BKSHELF=TWOHUNDRED");
  // Cutting the text before entry 0201 leaves 200 books. Were the mark absent, indexOf() would
  // give -1 and left(-1) the whole text: 201 books, and the warning would fail the test.
  text = text.left(text.indexOf("SHDOC-0201"));
  QFile two(lib.path() + "/TWOHUNDRED.BKS");
  ASSERT_TRUE(two.open(QIODevice::WriteOnly));
  two.write(text.toUtf8());
  two.close();
  vmkvImage::userInputShelfPath = lib.path();
  setUpFor(lib.path());
  // setUpFor() has just cleared this path, so it must be set after that call and before open()
  // creates the window.
  vmkvImage::userInputShelfPath = lib.path();
  open();
  chooseShelves({"TWOHUNDRED"});
  trigger("searchBks");
  EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  ASSERT_NE(w->shelfSearchDialog(), nullptr);
  chooseShelves({"BIG"});
  trigger("searchBks");
  EXPECT_EQ(messages(), QStringList{longSearchMessage(201)});

  // Closing the window stops a running search after its current book
  // instead of waiting for all 201.
  QPointer<vmksearchShelf> d = w->shelfSearchDialog();
  // The warning informs but does not stop the command: the dialog is there for 201 books too.
  ASSERT_FALSE(d.isNull());
  d->panel->searchReqTField->setText("shelfgroup7");
  d->runSearch();
  EXPECT_TRUE(d->searching());
  w->shutDown();
  ASSERT_FALSE(d.isNull());
  // No events are handled between shutDown() and this check, so the search must have ended before
  // shutDown() returned. The dialog still exists at that point and is merely hidden.
  EXPECT_FALSE(d->searching());
  EXPECT_FALSE(d->isVisible());
}

// The tests create widgets, which need a QApplication that outlives them, so the program has its
// own main.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
