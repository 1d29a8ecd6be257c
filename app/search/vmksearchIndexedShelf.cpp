/*
 * Searches whole shelves through their index and then single documents for their hits. Run posts
 * quickSearch to a thread shared by all dialogs; the answer returns as a queued call to
 * showSearchResult, which fills the document table. Selecting a document searches that one book
 * again, this time on the dialog's own thread, and lists its hits; a PDF goes to an external
 * program instead. Opening a hit fires an event with the arguments for the reader. A generation
 * number and the closed flag discard late answers, and a mutex-guarded link keeps the worker from
 * reaching a destroyed dialog.
 */
#include "vmksearchIndexedShelf.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <mutex>

#include "ui/llui.h"
#include "vmkbookListTable.h"
#include "vmkgetStart.h"
#include "vmkjNotFound.h"
#include "vmkKeptThread.h"
#include "vmkjshelf.h"
#include "shelfdialogfonts.h"

using vmksearch::Toggle;

// Shared by all dialogs of this class: a new one starts with the request last used, until a reset
// clears it.
QString vmksearchIndexedShelf::searchArgument;

namespace vmksearch {

// Uses a shelf object of its own for each call. A std::exception from the engine ends here as rc
// -1 with empty lists, so it does not escape into the worker thread that runs quickSearch.
ShelfAnswer EngineShelfSearcher::search(const QString& shelfFile, const QString& paths, int searchFlag,
                                        const QString& request) {
  ShelfAnswer a;
  vmkjshelf shelf(runDir, userDataDirectory);
  try {
    a.rc = shelf.shelfSearch(shelfFile, 2, paths, searchFlag, request);
  } catch (const std::exception&) {
    a.rc = -1;
    return a;
  }
  a.fullNames = shelf.resultFullNames;
  a.names = shelf.resultBookNames;
  a.titles = shelf.resultTitles;
  a.indexedFlags = shelf.resultIndexedFlags;
  return a;
}

// Gathers the hits of all shelves into three parallel lists, in shelf order. A catalogue shelf is
// asked twice: with flag 0 and no request for its listing, then with flag 1 for the hits. Other
// shelves get only the second call and add nothing to the report of books not searched.
QuickSearchResult quickSearch(ShelfSearcher& searcher, const QStringList& shelves, const QString& paths,
                              const QString& request) {
  QuickSearchResult r;
  for (const QString& shelf : shelves) {
    if (isCatalogFile(shelf)) {
      const ShelfAnswer listed = searcher.search(shelf, paths, 0, QString());
      // Two catalogue shelves listing 12 and 8 names make 20, the "of 20" in the title of the
      // report.
      r.listedTotal += int(listed.names.size());
      r.notSearched << notSearchedEntries(listed.names, listed.titles, listed.indexedFlags, shelf);
    }
    // A shelf the engine cannot search contributes no documents.
    const ShelfAnswer found = searcher.search(shelf, paths, 1, request);
    // The names decide the count. Where another list is shorter, value(i) yields an empty string,
    // so the three result lists keep equal length; a document without a path is then handled in
    // documentSelected.
    const qsizetype n = found.names.size();
    for (qsizetype i = 0; i < n; ++i) {
      r.fullNames << found.fullNames.value(i);
      r.names << found.names[i];
      r.titles << found.titles.value(i);
    }
  }
  return r;
}

}  // namespace vmksearch

namespace {

using shelfui::setColour;
using shelfui::WaitCursor;

// The thread of every dialog's Quick Search, kept for the application's
// life: a dialog closed while its search runs does not wait for it.
vmkKeptThread& quickSearchThread() {
  // Created at the first call and not deleted, so no static destructor has to end the thread while
  // the program exits.
  static vmkKeptThread* const t = new vmkKeptThread;
  return *t;
}

const QString kDocumentsLabel = QStringLiteral("Documents with Search Results:");
const QString kHitsLabel = QStringLiteral("Search Results within selected Book:");

}  // namespace

// Used in two roles: the dialog's own link carries the pointer back to it, and a fresh one per
// search carries the result. Each role uses one of the fields below.
struct vmksearchIndexedShelf::Link {
  std::mutex mutex;
  vmksearchIndexedShelf* dialog = nullptr;
  // The answer, handed over under the lock.
  vmksearch::QuickSearchResult result;
};

// The thread is shared, so this also waits for searches of other dialogs and of dialogs already
// closed.
bool vmksearchIndexedShelf::waitForSearches(std::chrono::steady_clock::time_point deadline) {
  return quickSearchThread().waitUntil(deadline);
}

vmksearchIndexedShelf::vmksearchIndexedShelf(QWidget* frame, const QRect& bounds, const QString& sysDir,
                                             const QString& udd, const QString& options,
                                             const QStringList& shelves, const QString& bookPaths,
                                             const QStringList& bookDirs, const QString& width,
                                             const QString& height, const QString& pdf,
                                             std::shared_ptr<vmksearch::BookSearcher> books,
                                             std::shared_ptr<vmksearch::ShelfSearcher> shelfAnswers)
    : QDialog(frame),
      selectedBks(shelves),
      runDir(sysDir),
      userDataDirectory(udd),
      paths(bookPaths),
      pdfProgram(pdf),
      userPaths(bookDirs),
      bookSearcher(std::move(books)),
      shelfSearcher(std::move(shelfAnswers)) {
  // The slashes must be added before the default searchers below are made, since those receive the
  // two directories.
  if (!runDir.isEmpty() && !runDir.endsWith(QLatin1Char('/'))) runDir += QLatin1Char('/');
  if (!userDataDirectory.isEmpty() && !userDataDirectory.endsWith(QLatin1Char('/'))) userDataDirectory += QLatin1Char('/');
  // Searchers passed in are used as they are; a null one is replaced by the searcher over the
  // engine.
  if (!bookSearcher) bookSearcher = std::make_shared<vmksearch::EngineBookSearcher>(runDir, userDataDirectory);
  if (!shelfSearcher) shelfSearcher = std::make_shared<vmksearch::EngineShelfSearcher>(runDir, userDataDirectory);
  panel = new vmkSearchPanel(this, runDir, vmksearch::FocusOrder::TitlesFirst, QStringLiteral("Advanced Search"));
  panel->spref = options;
  // Set up before build, which shows the dialog and connects the controls that start a search.
  link = std::make_shared<Link>();
  link->dialog = this;
  build(bounds, width, height);
}

// Taking the lock waits for a worker that is just posting its answer. After that the worker finds
// a null pointer and gives up, and Qt drops a call still queued for the destroyed object.
vmksearchIndexedShelf::~vmksearchIndexedShelf() {
  std::lock_guard<std::mutex> guard(link->mutex);
  link->dialog = nullptr;
}

void vmksearchIndexedShelf::build(const QRect& bounds, const QString& width, const QString& height) {
  setWindowTitle(QStringLiteral("Search Indexed Shelves"));
  setModal(false);
  setSizeGripEnabled(true);
  bool okW = false, okH = false;
  const int w = width.trimmed().toInt(&okW), h = height.trimmed().toInt(&okH);
  // A size that is not a positive number falls back on its own: width "400" with an empty height
  // gives 400 by 498.
  resize(okW && w > 0 ? w : 337, okH && h > 0 ? h : 498);
  // These toggles get no place in this dialog's layout. The loop relies on Advanced having the
  // highest value.
  for (int t = 0; t < int(Toggle::Advanced); ++t) panel->toggle(Toggle(t))->hide();

  auto* column = new QVBoxLayout(this);
  column->setSpacing(4);
  {
    auto* r = new QHBoxLayout;
    r->setSpacing(5);
    r->addWidget(panel->toggle(Toggle::Advanced));
    for (QPushButton* op : panel->operatorButtons()) r->addWidget(op);
    r->addStretch(1);
    column->addLayout(r);
  }
  auto* reqLabel = new QLabel(QStringLiteral("Search Request:"), this);
  reqLabel->setFont(panel->lt);
  column->addWidget(reqLabel);
  panel->searchReqTField->setFont(panel->lt);
  panel->searchReqTField->setText(searchArgument);
  column->addWidget(panel->searchReqTField);
  {
    auto* r = new QHBoxLayout;
    r->setSpacing(5);
    for (QPushButton* btn : {panel->run, panel->reset, panel->cancel, panel->help}) r->addWidget(btn);
    r->addStretch(1);
    column->addLayout(r);
  }
  sResLabel = new QLabel(kDocumentsLabel, this);
  sResLabel->setFont(panel->lt);
  setColour(sResLabel, "black");
  column->addWidget(sResLabel);
  booksWithHits = new vmkbookListTable({}, {}, {}, {}, runDir, this);
  booksWithHits->setSelectionMode(QAbstractItemView::SingleSelection);
  // The documents share the height with their hits, and their titles take
  // the width that is left instead of scrolling sideways.
  QHeaderView* documentColumns = booksWithHits->horizontalHeader();
  auto fitTitles = [documentColumns] {
    // With the last section no longer stretched, column 2 alone takes the spare width.
    documentColumns->setStretchLastSection(false);
    documentColumns->setSectionResizeMode(2, QHeaderView::Stretch);
  };
  fitTitles();
  // A new list resets the columns.
  connect(booksWithHits->model(), &QAbstractItemModel::modelReset, this, fitTitles);
  column->addWidget(booksWithHits, 1);
  sBookResLabel = new QLabel(kHitsLabel, this);
  sBookResLabel->setFont(panel->lt);
  setColour(sBookResLabel, "black");
  column->addWidget(sBookResLabel);
  bookHits = new vmkHelperList(this);
  bookHits->setFont(panel->lt);
  column->addWidget(bookHits, 1);

  // The advanced toggle starts on whatever the string says.
  panel->setButtonsOn(true);

  connect(panel->run, &QPushButton::clicked, this, &vmksearchIndexedShelf::runSearch);
  connect(panel->searchReqTField, &QLineEdit::returnPressed, this, &vmksearchIndexedShelf::runSearch);
  connect(panel->reset, &QPushButton::clicked, this, &vmksearchIndexedShelf::doReset);
  connect(panel->cancel, &QPushButton::clicked, this, &vmksearchIndexedShelf::closeWindow);
  connect(panel->help, &QPushButton::clicked, this, [this] {
    new vmkgetStart(QStringLiteral("SearchIndexedShelfHelp.html"), runDir, this);
    panel->searchReqTField->setFocus();
  });
  // A selection made by code arrives here just like a click, so picking a row in showSearchResult
  // can load its hits too.
  connect(booksWithHits->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &vmksearchIndexedShelf::documentSelected);
  connect(bookHits, &QListWidget::itemDoubleClicked, this, [this] { openSelectedHit(); });
  for (QPushButton* btn : {panel->run, panel->reset, panel->cancel, panel->help}) btn->installEventFilter(this);

  // Without a parent the position is left to the window system. Bounds at 100, 50 put the dialog
  // at 400, 150.
  if (parentWidget()) move(bounds.x() + 300, bounds.y() + 100);
  show();
  panel->focusRequest();
}

// Installed on the four push buttons only, so no list and no action for one are passed.
bool vmksearchIndexedShelf::eventFilter(QObject* watched, QEvent* event) {
  if (vmksearch::takeEnterKey(watched, event, nullptr, {})) return true;
  return QDialog::eventFilter(watched, event);
}

// Events travel through the hit list's signal, so the connection ends with the dialog or with
// context, whichever goes first.
void vmksearchIndexedShelf::addPropertyChangeListener(QObject* context, Listener listener) {
  connect(bookHits, &vmkHelperList::propertyChange, context,
          [listener](const QString& n, const QVariant& o, const QVariant& v) { listener(n, o, v); });
}

void vmksearchIndexedShelf::removePropertyChangeListener(QObject* context) {
  disconnect(bookHits, &vmkHelperList::propertyChange, context, nullptr);
}

void vmksearchIndexedShelf::fire(const QString& name, const QVariant& value) {
  bookHits->firePropertyChangeEvent(name, QString(), value);
}

// Takes effect at the next run. A search already posted works on its own copies of shelves and
// paths.
void vmksearchIndexedShelf::setSearchCriteria(const QString& options, const QStringList& shelves,
                                              const QString& bookPaths, const QStringList& bookDirs) {
  panel->spref = options;
  selectedBks = shelves;
  paths = bookPaths;
  userPaths = bookDirs;
}

// Starts a search without waiting for one still running. The newer one raises the generation,
// which makes the older answer stale.
void vmksearchIndexedShelf::runSearch() {
  const QString request = panel->searchReqTField->text();
  if (vmksearch::requestTooLong(request)) {
    llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle, vmksearch::kRequestTooLong);
    return;
  }
  searchArgument = request;
  const quint64 mine = ++searchGeneration;
  // The count holds the wait cursor until the last answer is in. Two runs in a row make it 2; the
  // first answer lowers it to 1 and is dropped as stale, the second brings 0 and restores the
  // cursor.
  if (pendingSearches++ == 0) setCursor(Qt::WaitCursor);
  // Each search hands its answer over through a link of its own.
  auto answer = std::make_shared<Link>();
  // The job captures copies and shared pointers, not the dialog, so searcher, shelves and link
  // outlive a dialog closed in the meantime.
  quickSearchThread().post([searcher = shelfSearcher, shelves = selectedBks, p = paths, request, answer,
                            l = link, mine] {
    // Runs with no lock held; otherwise the destructor would have to wait for the whole search.
    vmksearch::QuickSearchResult r = vmksearch::quickSearch(*searcher, shelves, p, request);
    {
      // This lock is released before the dialog's link is locked, so the two are not held together
      // here.
      std::lock_guard<std::mutex> guard(answer->mutex);
      answer->result = std::move(r);
    }
    // Held until the call is posted: the dialog cannot be destroyed between the test of the
    // pointer and its use.
    std::lock_guard<std::mutex> guard(l->mutex);
    if (!l->dialog) return;
    vmksearchIndexedShelf* d = l->dialog;
    QMetaObject::invokeMethod(
        d,
        [d, answer, mine] {
          vmksearch::QuickSearchResult shown;
          {
            std::lock_guard<std::mutex> guard(answer->mutex);
            // Runs on the dialog's thread and moves the lists out instead of copying them.
            shown = std::move(answer->result);
          }
          d->showSearchResult(mine, shown);
        },
        Qt::QueuedConnection);
  });
}

void vmksearchIndexedShelf::showSearchResult(quint64 generation, const vmksearch::QuickSearchResult& r) {
  // Counted down before the test for a stale answer, because dropped answers were counted too and
  // would otherwise leave the wait cursor on.
  if (--pendingSearches == 0) unsetCursor();
  // Overtaken by a newer search, or the dialog closed meanwhile.
  if (generation != searchGeneration || closed) return;
  // The report is modal and its constructor returns only when it is closed, so the documents
  // appear after that.
  if (!r.notSearched.isEmpty()) vmkjNotSearched(this, r.notSearched, r.listedTotal);
  if (!r.fullNames.isEmpty()) {
    setColour(sResLabel, "black");
    sResLabel->setText(vmksearch::documentsFoundText(int(r.fullNames.size())));
    booksWithHits->setData(r.fullNames, r.names, r.titles, {});
    // The first document is selected at once, for its hits to be listed without a click.
    booksWithHits->setSelectionIndex(0);
  } else {
    setColour(sResLabel, "red");
    booksWithHits->setData({}, {}, {}, {});
    bookHits->clear();
    sResLabel->setText(QStringLiteral("No Documents with Matches Found."));
    sBookResLabel->setText(QString());
  }
  emit searchFinished();
}

// Shows what the selected document holds: a message if it has no path, the external program for a
// PDF, else the hits of a fresh search in the book. That search runs on the dialog's thread, hence
// the wait cursor.
void vmksearchIndexedShelf::documentSelected() {
  WaitCursor wait;
  // Losing the selection also raises the signal, for example when the selected row is cleared;
  // there is then no document to read.
  if (booksWithHits->getSelectedRowCount() == 0) return;
  const QString path = booksWithHits->getSelection(0);
  const QString name = booksWithHits->getSelection(1);
  // The hits shown belong to the selected document only: a hit of another
  // one would open in the wrong file.
  bookHits->clear();
  sBookResLabel->setText(QString());
  if (path.isEmpty()) {
    if (!name.isEmpty())
      llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                         QStringLiteral("File for publication ") + name + QStringLiteral(" could not be located."));
    return;
  }
  if (vmksearch::isPdfFile(path)) {
    launchPdf(path);
    return;
  }
  const QString request = panel->searchReqTField->text();
  if (vmksearch::requestTooLong(request)) {
    llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle, vmksearch::kRequestTooLong);
    return;
  }
  // No toggles are passed, so the book object's own default options apply; the last argument asks
  // for the hit entries.
  const vmksearch::BookSearchRun run = bookSearcher->search(path, std::nullopt, request, true);
  if (!run.opened) {
    // The message is left out when the table has no rows.
    if (booksWithHits->model()->rowCount() > 0)
      llui::ui().message(this, llui::Icon::Error, QStringLiteral("Error"), QStringLiteral("Unable to open Book:\n") + path);
    return;
  }
  // Remembered only once the book has been opened and searched.
  searchArgument = request;
  bookHits->clear();
  bookHits->addItems(run.entries);
  sBookResLabel->setText(vmksearch::documentHitsText(int(run.entries.size()), name));
}

// Writes the request for the viewer first and starts the program afterwards. A failed write is
// reported but does not keep the publication from being opened.
void vmksearchIndexedShelf::launchPdf(const QString& path) {
  QString why, savedButStep;
  if (vmksearch::writeRequestFile(userDataDirectory, path, panel->searchReqTField->text(), &why, &savedButStep) ==
      vmksearch::RequestFileResult::Failed)
    llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle, vmksearch::kRequestFileFailed);
  else if (!savedButStep.isEmpty())
    llui::ui().message(nullptr, llui::Icon::Warning, llui::kBoxTitle, savedButStep);
  const vmksearch::PdfCommand c = vmksearch::pdfCommand(pdfProgram, path);
  // An empty program counts as a failed launch and is not tried.
  if (c.program.isEmpty() || !llui::ui().startProcess(c.program, c.args))
    llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("Error launching publication: ") + c.text());
}

void vmksearchIndexedShelf::openSelectedHit() {
  QListWidgetItem* item = bookHits->currentItem();
  // The current item can be unselected; it then counts as no choice.
  if (!item || !item->isSelected()) return;
  WaitCursor wait;
  const QString request = panel->searchReqTField->text();
  searchArgument = request;
  // From here on this options string is also what closeWindow reports with EXIT_PROPERTY.
  panel->spref = vmksearch::kIndexedHitOptions;
  fire(OPENBOOK_PROPERTY, vmksearch::indexedHitArgs(booksWithHits->getSelection(0), request, item->text(), runDir));
}

void vmksearchIndexedShelf::doReset() {
  panel->searchReqTField->clear();
  // Cleared with the field, or the next dialog would start with the old request.
  searchArgument.clear();
  sResLabel->setText(kDocumentsLabel);
  sBookResLabel->setText(kHitsLabel);
  booksWithHits->setData({}, {}, {}, {});
  bookHits->clear();
  panel->searchReqTField->setFocus();
}

void vmksearchIndexedShelf::closeWindow() {
  if (closed) return;
  // Set before the events go out, so a listener that closes the dialog again, or a close event
  // before the deferred deletion, does not report twice. It also makes showSearchResult drop
  // answers still under way.
  closed = true;
  fire(EXIT_PROPERTY, panel->spref);
  fire(EXIT_SIZE_PROPERTY, size());
  hide();
  deleteLater();
}

void vmksearchIndexedShelf::reject() {
  // Escape closes only while the dialog itself, not a control, has the focus.
  QWidget* f = focusWidget();
  // While a field, table or button has the focus, Escape does nothing here.
  if (f && f != this) return;
  closeWindow();
}

// The window's close button takes the same path as Cancel, so options and size are reported and
// the dialog is deleted.
void vmksearchIndexedShelf::closeEvent(QCloseEvent* event) {
  closeWindow();
  event->accept();
}
