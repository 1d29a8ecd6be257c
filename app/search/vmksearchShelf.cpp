/*
 * Builds a modeless search dialog over a fixed list of books and feeds its two result views. A
 * request goes from the text field through runSearch to the worker task, whose finished signal
 * brings the books with hits to showFound. Filling and selecting in the table leads to
 * listHitsOfSelection, which gets the hits of one book through hitsOf, and openSelectedHit turns
 * the chosen hit into reader arguments for the listeners. One implementation serves both dialog
 * classes: a Variant of texts, flags and a pointer to the remembered request makes the difference.
 * Cancel, Escape and the title bar all end in closeWindow.
 */
#include "vmksearchShelf.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/llui.h"
#include "vmkbookListTable.h"
#include "vmkgetStart.h"
#include "vmkjbook.h"
#include "shelfdialogfonts.h"

using vmksearch::Toggle;

// Two separate strings, so a request typed in one kind of dialog does not turn up in the other.
// The shared code reaches the right one through the pointer in its Variant.
QString vmksearchShelf::searchArgument;
QString vmksearchBookshelf::searchArgument;

namespace {

using shelfui::setColour;
using shelfui::WaitCursor;

// The file list sets the number of books: three files with one name give three books, the last two
// with empty names, and names beyond the files are dropped.
vmksearch::BookList bookList(const QStringList& files, const QStringList& names, const QStringList& titles,
                             const QStringList& shelves) {
  vmksearch::BookList b;
  // The lists are parallel; a short one reads as empty entries.
  for (int i = 0; i < files.size(); ++i) b.append(files[i], names.value(i), titles.value(i), shelves.value(i));
  return b;
}

}  // namespace

// The Variant is filled by position, so the four flags must stay in the order of the struct: names
// listed once, hits with shelves, Enter opens a hit, and no relisting of the first book after a
// search.
vmksearchShelf::vmksearchShelf(QWidget* frame, const QRect& bounds, const QStringList& bookFiles,
                               const QStringList& bookNames, const QStringList& bookDesc,
                               const QStringList& bookShelfNames, const QString& runDir,
                               const QString& userDataDirectory, const QString& options, const QString& width,
                               const QString& height, bool selectedBooks,
                               std::shared_ptr<vmksearch::BookSearcher> searcher)
    : vmksearchShelf(Variant{QStringLiteral("Search Shelves"), QStringLiteral("Search Selected Book(s)"),
                             QStringLiteral("Books with Search Results:"),
                             QStringLiteral("Search Results within Book:"), QStringLiteral("SearchBookShelfHelp.html"),
                             true, true, true, false, &searchArgument},
                     frame, bounds, bookList(bookFiles, bookNames, bookDesc, bookShelfNames), runDir,
                     userDataDirectory, options, width, height, selectedBooks, std::move(searcher)) {}

// The flags are the exact reverse of the shelf dialog's. Here &searchArgument names this class's
// own string, which hides the inherited one, and the empty shelf list gives the books empty shelf
// names.
vmksearchBookshelf::vmksearchBookshelf(QWidget* frame, const QRect& bounds, const QStringList& bookFiles,
                                       const QStringList& bookNames, const QStringList& bookDesc,
                                       const QString& runDir, const QString& userDataDirectory,
                                       const QString& options, const QString& width, const QString& height,
                                       bool selectedBooks, std::shared_ptr<vmksearch::BookSearcher> searcher)
    : vmksearchShelf(Variant{QStringLiteral("Search Bookshelves"), QStringLiteral("Search Selected Book(s)"),
                             QStringLiteral("Books with Search Results:"), QStringLiteral("Search Results For Book:"),
                             QStringLiteral("SearchBookshelfHelp.html"), false, false, false, true,
                             &searchArgument},
                     frame, bounds, bookList(bookFiles, bookNames, bookDesc, {}), runDir, userDataDirectory,
                     options, width, height, selectedBooks, std::move(searcher)) {}

vmksearchShelf::vmksearchShelf(const Variant& v, QWidget* frame, const QRect& bounds, const vmksearch::BookList& b,
                               const QString& sysDir, const QString& udd, const QString& options,
                               const QString& width, const QString& height, bool selectedBooks,
                               std::shared_ptr<vmksearch::BookSearcher> searcher)
    : QDialog(frame), variant(v), books(b), runDir(sysDir), userDataDirectory(udd), defaultSpref(options) {
  // Without a searcher handed in, the engine's own is made from the two directories.
  if (!searcher) searcher = std::make_shared<vmksearch::EngineBookSearcher>(runDir, userDataDirectory);
  task = new vmksearch::ShelfSearchTask(std::move(searcher), this);
  connect(task, &vmksearch::ShelfSearchTask::finished, this, &vmksearchShelf::showFound);
  // Must come last: it shows the dialog and uses the variant and the options, and the slots it
  // connects need the task.
  build(bounds, selectedBooks, width, height);
}

// closeWindow has cancelled already, but a dialog deleted by its parent widget never passes
// through there.
vmksearchShelf::~vmksearchShelf() { task->cancel(); }

void vmksearchShelf::build(const QRect& bounds, bool selectedBooks, const QString& width, const QString& height) {
  setWindowTitle(selectedBooks ? variant.selectedTitle : variant.title);
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose, false);
  bool okW = false, okH = false;
  const int w = width.trimmed().toInt(&okW), h = height.trimmed().toInt(&okH);
  // Width and height arrive as text and are judged separately: " 640 " gives 640, while an empty
  // text, "0" or "-5" falls back to the default for that side alone.
  resize(okW && w > 0 ? w : 507, okH && h > 0 ? h : 498);

  panel = new vmkSearchPanel(this, runDir, vmksearch::FocusOrder::TitlesFirst, QStringLiteral("Advanced Search"));
  panel->spref = defaultSpref;
  panel->searchReqTField->setText(sharedArgument());

  auto* column = new QVBoxLayout(this);
  column->setSpacing(4);
  {
    auto* r = new QHBoxLayout;
    r->setSpacing(1);
    auto gap = [&] { return new QLabel(QStringLiteral(" "), this); };
    const QList<QWidget*> toggles = {panel->toggle(Toggle::Exact),      panel->toggle(Toggle::ExactNoCase),
                                     panel->toggle(Toggle::Fuzzy),      gap(),
                                     panel->toggle(Toggle::Sequence),   panel->toggle(Toggle::Importance),
                                     gap(),                             panel->toggle(Toggle::Titles),
                                     panel->toggle(Toggle::Text),       panel->toggle(Toggle::Words),
                                     gap(),                             panel->toggle(Toggle::Advanced)};
    for (QWidget* wgt : toggles) r->addWidget(wgt);
    for (QPushButton* op : panel->operatorButtons()) r->addWidget(op);
    r->addStretch(1);
    column->addLayout(r);
  }
  auto* reqLabel = new QLabel(QStringLiteral("Search Request:"), this);
  reqLabel->setFont(panel->lt);
  column->addWidget(reqLabel);
  column->addWidget(panel->searchReqTField);
  {
    auto* r = new QHBoxLayout;
    r->setSpacing(5);
    for (QPushButton* btn : {panel->run, panel->reset, panel->cancel, panel->help}) r->addWidget(btn);
    r->addStretch(1);
    column->addLayout(r);
  }
  sResLabel = new QLabel(variant.booksLabel, this);
  sResLabel->setFont(panel->lt);
  column->addWidget(sResLabel);
  booksWithHits = new vmkbookListTable({}, {}, {}, {}, runDir, this);
  booksWithHits->setSelectionMode(QAbstractItemView::SingleSelection);
  // The stretch factors 20 and 40 give the hit list twice the table's share of spare height.
  column->addWidget(booksWithHits, 20);
  sBookResLabel = new QLabel(variant.hitsLabel, this);
  sBookResLabel->setFont(panel->lt);
  column->addWidget(sBookResLabel);
  bookHits = new vmkHelperList(this);
  bookHits->setFont(panel->lt);
  column->addWidget(bookHits, 40);

  connect(panel->run, &QPushButton::clicked, this, &vmksearchShelf::searchFromControls);
  connect(panel->searchReqTField, &QLineEdit::returnPressed, this, &vmksearchShelf::searchFromControls);
  connect(panel->reset, &QPushButton::clicked, this, &vmksearchShelf::doReset);
  connect(panel->cancel, &QPushButton::clicked, this, &vmksearchShelf::closeWindow);
  connect(panel->help, &QPushButton::clicked, this, [this] {
    new vmkgetStart(variant.helpPage, runDir, this);
    panel->searchReqTField->setFocus();
  });
  // This binds to the selection model the table has now. Qt makes a new one when a view gets
  // another model, so the table has to keep its model when its data changes, or choosing a book
  // would list nothing.
  connect(booksWithHits->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &vmksearchShelf::listHitsOfSelection);
  connect(bookHits, &QListWidget::itemDoubleClicked, this, [this] { openSelectedHit(); });
  // Only with this filter can eventFilter see keys pressed in the hit list; without it a hit opens
  // by double click alone. The buttons are watched in both variants.
  if (variant.enterOpensHit) bookHits->installEventFilter(this);
  for (QPushButton* btn : {panel->run, panel->reset, panel->cancel, panel->help}) btn->installEventFilter(this);

  // Placed relative to the given bounds: an origin of 40, 60 puts the dialog at 140, 160. Without
  // a parent the window system chooses the place.
  if (parentWidget()) move(bounds.x() + 100, bounds.y() + 100);
  setSearchOptions();
  show();
  panel->focusRequest();
}

bool vmksearchShelf::eventFilter(QObject* watched, QEvent* event) {
  if (vmksearch::takeEnterKey(watched, event, bookHits, [this] { openSelectedHit(); })) return true;
  return QDialog::eventFilter(watched, event);
}

// The dialog has no property signal of its own and borrows the hit list's. The context object
// bounds the connection: Qt drops it when that object is destroyed.
void vmksearchShelf::addPropertyChangeListener(QObject* context, Listener listener) {
  connect(bookHits, &vmkHelperList::propertyChange, context,
          [listener](const QString& n, const QVariant& o, const QVariant& v) { listener(n, o, v); });
}

void vmksearchShelf::removePropertyChangeListener(QObject* context) {
  disconnect(bookHits, &vmkHelperList::propertyChange, context, nullptr);
}

// The old value is always reported as an empty string, so listeners can't use it to detect a
// change.
void vmksearchShelf::fire(const QString& name, const QVariant& value) {
  bookHits->firePropertyChangeEvent(name, QString(), value);
}

// Goes back to the options the dialog was opened with, not to those of the last search.
void vmksearchShelf::setSearchOptions() {
  panel->spref = defaultSpref;
  panel->apply(vmksearch::statesFromString(defaultSpref, vmksearch::FocusOrder::TitlesFirst));
}

void vmksearchShelf::searchFromControls() { runSearch(); }

void vmksearchShelf::runSearch() {
  const QString request = panel->searchReqTField->text();
  // Refused before anything is changed: the remembered request, the results on show and a search
  // already running stay as they are.
  if (vmksearch::requestTooLong(request)) {
    llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle, vmksearch::kRequestTooLong);
    return;
  }
  sharedArgument() = request;
  // The window stays usable while the books are searched; the wait
  // cursor shows over this dialog only.
  setCursor(Qt::WaitCursor);
  task->start(books, panel->states(), request, variant.uniqueNames);
}

void vmksearchShelf::showFound(const vmksearch::BookList& found, const vmksearch::FirstBookHits& first) {
  unsetCursor();
  // Must be set before the table is filled. Selecting the first row leads to listHitsOfSelection,
  // and hitsOf can then answer from these hits instead of searching the book again on the GUI
  // thread.
  foundFirst = first;
  if (found.size() > 0) {
    // Undoes the red that an earlier search without matches left on the label.
    setColour(sResLabel, "black");
    sResLabel->setText(vmksearch::booksFoundText(found.size()));
    booksWithHits->setData(found.files, found.names, found.titles, variant.withShelves ? found.shelves : QStringList());
    booksWithHits->setSelectionIndex(0);
    // This variant lists the first book here as well, to give the label its own wording for the
    // first hits. The request is read from the field again, so text edited during the search makes
    // hitsOf search anew.
    if (variant.listFirstAgain) {
      const QString request = panel->searchReqTField->text();
      const vmksearch::BookSearchRun run = hitsOf(found.files[0], request);
      if (run.opened) {
        bookHits->clear();
        bookHits->addItems(run.entries);
        bookHits->setEnabled(true);
        sBookResLabel->setText(vmksearch::bookshelfFirstHitsText(int(run.entries.size()), found.names[0]));
      }
    } else if (booksWithHits->isEnabled()) {
      booksWithHits->setFocus();
    }
  } else {
    setColour(sResLabel, "red");
    booksWithHits->setData({}, {}, {}, {});
    bookHits->clear();
    sResLabel->setText(QStringLiteral("No Books with Matches Found."));
    sBookResLabel->setText(QString());
    if (!variant.listFirstAgain && booksWithHits->isEnabled()) booksWithHits->setFocus();
  }
  // Kept only while the results are being shown. Choosing the first book again later searches it
  // afresh.
  foundFirst.reset();
  emit searchFinished();
}

// Runs on any change of the table's selection, also when the table is emptied; then no file is
// selected and nothing happens. The hits are those for the request field and toggles as they stand
// now, which may differ from the search that filled the table.
void vmksearchShelf::listHitsOfSelection() {
  WaitCursor wait;
  const QString file = booksWithHits->getSelection(0);
  if (file.isEmpty()) return;
  const QString request = panel->searchReqTField->text();
  if (vmksearch::requestTooLong(request)) {
    llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle, vmksearch::kRequestTooLong);
    return;
  }
  sharedArgument() = request;
  // Hits of the book chosen before would open in this one.
  bookHits->clear();
  const vmksearch::BookSearchRun run = hitsOf(file, request);
  if (!run.opened) {
    if (booksWithHits->model()->rowCount() > 0)
      llui::ui().message(this, llui::Icon::Error, QStringLiteral("Error"), QStringLiteral("Unable to open book:\n") + file);
    return;
  }
  bookHits->clear();
  bookHits->addItems(run.entries);
  const QString name = booksWithHits->getSelection(1);
  sBookResLabel->setText(variant.listFirstAgain ? vmksearch::bookshelfHitsText(int(run.entries.size()), name)
                                                : vmksearch::bookHitsText(int(run.entries.size()), name));
}

// The kept hits count only if file, request and toggles all match. If the search ran for "tax" and
// the field now says "taxes", the book is searched again, in the calling thread, so the dialog
// waits for it.
vmksearch::BookSearchRun vmksearchShelf::hitsOf(const QString& file, const QString& request) {
  const vmksearch::ToggleStates states = panel->states();
  if (foundFirst && foundFirst->file == file && foundFirst->request == request && foundFirst->toggles == states) {
    vmksearch::BookSearchRun run;
    run.opened = true;
    run.numHits = int(foundFirst->entries.size());
    run.entries = foundFirst->entries;
    // The search that listed them read the book's profile on its own thread.
    if (foundFirst->copyright) vmkjbook::profileReadElsewhere(*foundFirst->copyright);
    return run;
  }
  return task->searcher().search(file, states, request, true);
}

void vmksearchShelf::openSelectedHit() {
  QListWidgetItem* item = bookHits->currentItem();
  // A list can keep a current item that is not selected, so both are checked before a hit is
  // opened.
  if (!item || !item->isSelected()) return;
  WaitCursor wait;
  const QString request = panel->searchReqTField->text();
  const QString file = booksWithHits->getSelection(0);
  // Table column 0 holds the file and column 3 the shelf name, in the order of the lists given to
  // setData. Only the variant with shelves fills column 3.
  const QStringList args =
      variant.withShelves
          ? vmksearch::shelfHitArgs(file, booksWithHits->getSelection(3), panel->spref, request, item->text(), runDir)
          : vmksearch::bookshelfHitArgs(file, panel->spref, request, item->text(), runDir);
  sharedArgument() = request;
  fire(OPENBOOK_PROPERTY, args);
}

void vmksearchShelf::doReset() {
  // The search is cancelled before the views are emptied, and the wait cursor set by runSearch is
  // removed here because showFound otherwise does that.
  task->cancel();
  unsetCursor();
  panel->searchReqTField->clear();
  // Cleared too, or the next dialog of this kind would open with the old request in its field.
  sharedArgument().clear();
  setSearchOptions();
  sResLabel->setText(variant.booksLabel);
  sBookResLabel->setText(variant.hitsLabel);
  booksWithHits->setData({}, {}, {}, {});
  bookHits->clear();
  panel->searchReqTField->setFocus();
}

void vmksearchShelf::fireClosing() {
  fire(EXIT_PROPERTY, panel->spref);
  fire(EXIT_SIZE_PROPERTY, size());
}

void vmksearchShelf::closeWindow() {
  // Closing can be asked for more than once before the deferred deletion happens; the flag keeps
  // the exit properties from being fired twice.
  if (closed) return;
  closed = true;
  // A running search stops after the book it is searching.
  task->cancel();
  // Listeners are told while the dialog is still shown and whole, so they can still query it.
  fireClosing();
  hide();
  // Deferred, because this often runs inside a click or close event of the dialog itself. It also
  // does the disposal that build switched off with WA_DeleteOnClose.
  deleteLater();
}

// QDialog's own reject would just hide the dialog, with no exit properties fired and no deletion.
void vmksearchShelf::reject() { closeWindow(); }

void vmksearchShelf::closeEvent(QCloseEvent* event) {
  closeWindow();
  event->accept();
}
