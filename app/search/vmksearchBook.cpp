/*
 * Runs searches in one book and reports to the owner by named events rather than by direct calls.
 * A search starts from the Run button, from Enter in the request field or from execSearch; all
 * three pass through runSearch, which fills the results object, and showResults then copies that
 * into the list. The list's current row and the selection in the results object must stay in step,
 * because stepping to the next or previous match works on the results object. Events leave through
 * the result list's propertyChange signal, so nothing reaches a listener while that list's signals
 * are blocked.
 */
#include "vmksearchBook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/llui.h"
#include "vmkgetStart.h"
#include "shelfdialogfonts.h"

using vmksearch::Toggle;

namespace {

// The wait cursor for the length of one step.
using shelfui::WaitCursor;

}  // namespace

// The panel has to exist before build, which places its widgets, and before setOptions, which sets
// its toggles. Width and height that are not numbers become 0, and the layout's minimum then
// decides the size.
vmksearchBook::vmksearchBook(QWidget* frame, const QString& bookFile, const QString& sysDir, const QString& userData,
                             const QString& options, const QString& width, const QString& height)
    : QDialog(frame), bname(bookFile), runDir(sysDir), userDataDirectory(userData), defaultSpref(options) {
  setWindowTitle(QStringLiteral("Search Book: ") + bookFile);
  setModal(false);
  resize(width.toInt(), height.toInt());
  panel = new vmkSearchPanel(this, runDir, vmksearch::FocusOrder::TextFirst, QStringLiteral("Advanced search"));
  panel->spref = options;
  build();
  setOptions(options);
  if (frame) {
    // The layout widens a small remembered size when the dialog is shown.
    const QSize shown = size().expandedTo(minimumSizeHint());
    // The dialog goes 30 pixels inside the frame's lower right corner. A frame at 100, 50 of 1000
    // by 800 and a dialog of 400 by 500 give x = 1100 - 400 - 30 = 670 and y = 850 - 500 - 30 =
    // 320.
    const QRect f = frame->frameGeometry();
    move(f.x() + f.width() - shown.width() - 30, f.y() + f.height() - shown.height() - 30);
  }
  show();
  panel->searchReqTField->setFocus();
}

void vmksearchBook::build() {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(5);
  // The stretch at the end keeps a row's widgets together at the left when the dialog is widened.
  auto row = [&](std::initializer_list<QWidget*> widgets) {
    auto* r = new QHBoxLayout;
    r->setSpacing(5);
    for (QWidget* w : widgets) r->addWidget(w);
    r->addStretch(1);
    column->addLayout(r);
  };
  auto gap = [&] { return new QLabel(QStringLiteral(" "), this); };
  row({panel->toggle(Toggle::Exact), panel->toggle(Toggle::ExactNoCase), panel->toggle(Toggle::Fuzzy), gap(),
       panel->toggle(Toggle::Sequence), panel->toggle(Toggle::Importance), gap(), panel->toggle(Toggle::Titles),
       panel->toggle(Toggle::Text), panel->toggle(Toggle::Words), gap(), panel->toggle(Toggle::Advanced)});
  sReqLabel = new QLabel(QStringLiteral("Search Request:      "), this);
  sReqLabel->setFont(panel->lt);
  {
    auto* r = new QHBoxLayout;
    r->setSpacing(1);
    r->addWidget(sReqLabel);
    for (QPushButton* b : panel->operatorButtons()) r->addWidget(b);
    r->addStretch(1);
    column->addLayout(r);
  }
  column->addWidget(panel->searchReqTField);
  prevSearchCBox = new QComboBox(this);
  prevSearchCBox->setEditable(false);
  column->addWidget(prevSearchCBox);
  row({panel->run, panel->reset, panel->cancel, panel->help});
  sResLabel = new QLabel(QStringLiteral("Search Results:"), this);
  sResLabel->setFont(panel->lt);
  column->addWidget(sResLabel);
  searchResList = new vmkHelperList(this);
  column->addWidget(searchResList, 1);
  nHits = new QLabel(QStringLiteral("Awaiting Search..."), this);
  nHits->setFont(panel->lt);
  column->addWidget(nHits);

  // A request taken from the list is selected, so that typing replaces it.
  connect(prevSearchCBox, &QComboBox::activated, this, [this](int i) {
    // The activated signal comes only from a choice by the user, so setCurrentIndex in runSearch
    // does not lead back here.
    panel->searchReqTField->setText(prevSearchCBox->itemText(i));
    panel->searchReqTField->selectAll();
    panel->searchReqTField->setFocus();
  });
  connect(panel->run, &QPushButton::clicked, this, [this] {
    WaitCursor wait;
    runSearch();
  });
  // Unlike the Run button, Enter in the field also opens the first hit.
  connect(panel->searchReqTField, &QLineEdit::returnPressed, this, &vmksearchBook::searchFromField);
  connect(panel->reset, &QPushButton::clicked, this, &vmksearchBook::doReset);
  // Cancel only hides the dialog; the object lives on and showSearch can bring it back.
  connect(panel->cancel, &QPushButton::clicked, this, [this] {
    fireClosing();
    hide();
  });
  connect(panel->help, &QPushButton::clicked, this, [this] {
    WaitCursor wait;
    new vmkgetStart(QStringLiteral("SearchHelp.html"), runDir, this);
  });
  connect(searchResList, &QListWidget::itemDoubleClicked, this, [this] { openSelectedHit(); });
  // Keeps the results object on the row the list shows, whether the user or code moved it.
  connect(searchResList, &QListWidget::currentRowChanged, this, [this](int row) { results.select(row); });
  searchResList->installEventFilter(this);
  // Enter on a push button presses it.
  for (QPushButton* b : {panel->run, panel->reset, panel->cancel, panel->help}) b->installEventFilter(this);
}

// Sees the events of the result list and the four push buttons, on which build installs it. A true
// answer swallows the event, so the dialog's own handling of Enter does not run as well.
bool vmksearchBook::eventFilter(QObject* watched, QEvent* event) {
  if (vmksearch::takeEnterKey(watched, event, searchResList, [this] { openSelectedHit(); })) return true;
  return QDialog::eventFilter(watched, event);
}

// The connection belongs to context: it ends by itself when that object is destroyed.
void vmksearchBook::addPropertyChangeListener(QObject* context, Listener listener) {
  connect(searchResList, &vmkHelperList::propertyChange, context,
          [listener](const QString& n, const QVariant& o, const QVariant& v) { listener(n, o, v); });
}

// With nullptr as the slot, every listener added for this context is dropped at once.
void vmksearchBook::removePropertyChangeListener(QObject* context) {
  disconnect(searchResList, &vmkHelperList::propertyChange, context, nullptr);
}

// The old value handed to listeners is an empty string in each event; only name and new value
// carry information.
void vmksearchBook::fire(const QString& name, const QVariant& value) {
  searchResList->firePropertyChangeEvent(name, QString(), value);
}

void vmksearchBook::setOptions(const QString& options) {
  panel->apply(vmksearch::statesFromString(options, vmksearch::FocusOrder::TextFirst));
}

// Copies the results object into the list and leaves no row selected. The list signals a row only
// when it changes, so the results object is told of -1 directly as well.
void vmksearchBook::showResults() {
  searchResList->clear();
  searchResList->addItems(results.lines());
  searchResList->setEnabled(results.listEnabled());
  searchResList->setCurrentRow(-1);
  searchResList->clearSelection();
  results.select(-1);
}

// Runs the request in the field and replaces what is listed. The list is emptied before the book
// is opened, so hits of the previous request are gone even when the open fails.
void vmksearchBook::runSearch() {
  const QString request = panel->searchReqTField->text();
  results.clear();
  searchResList->clear();
  QStringList previous;
  for (int i = 0; i < prevSearchCBox->count(); ++i) previous << prevSearchCBox->itemText(i);
  const int at = vmksearch::rememberRequest(previous, request);
  // A changed size is the sign that rememberRequest added the request; it then goes to the top of
  // the box. Otherwise the box keeps its items and only the current one moves.
  if (previous.size() != prevSearchCBox->count()) prevSearchCBox->insertItem(0, request);
  prevSearchCBox->setCurrentIndex(at);

  // The token of the previous search goes in with the call, and the member takes the new one only
  // after the book was opened.
  const vmksearch::BookSearchRun run =
      vmksearch::runBookSearch(bname, runDir, userDataDirectory, panel->states(), request, searchtoken);
  if (!run.opened) {
    llui::ui().message(this, llui::Icon::Error, QStringLiteral("Error"), QStringLiteral("Unable to open book:\n") + bname);
    return;
  }
  searchtoken = run.searchtoken;
  // An outdated index is reported, but the hits that came back are still listed.
  if (run.outdated) llui::ui().message(this, llui::Icon::Error, QStringLiteral("Error"), vmksearch::kSearchOutdated);
  // The results object must have the run before showResults reads it, and listeners hear of the
  // run only when the list is filled.
  results.take(run);
  nHits->setText(vmksearch::BookSearchResults::countText(run.numHits));
  showResults();
  fire(SEARCH_RUN_PROPERTY, run.numHits);
}

void vmksearchBook::searchFromField() {
  {
    WaitCursor wait;
    runSearch();
  }
  if (searchResList->isEnabled() && searchResList->count() > 0) {
    searchResList->setFocus();
    {
      // Blocking silences currentRowChanged, hence the direct select. The block has to end before
      // openSelectedHit, because its event is sent through this same list and would be lost.
      const QSignalBlocker quiet(searchResList);
      searchResList->setCurrentRow(0);
      results.select(0);
    }
    // The first hit is shown as well: the list never marks a topic other
    // than the one the reader shows.
    openSelectedHit();
  }
}

// Repeats a search from outside and goes to a given hit. Options must be set before runSearch,
// which reads the toggles.
void vmksearchBook::execSearch(const QString& options, const QString& request, const QString& hit) {
  panel->spref = options;
  defaultSpref = options;
  panel->searchReqTField->setText(request);
  setOptions(options);
  runSearch();
  const int row = results.selectText(hit);
  if (row >= 0) {
    searchResList->setCurrentRow(row);
    searchResList->scrollToItem(searchResList->item(row));
  }
  // Fired even when the text is not among the listed hits; in that case no row is marked.
  fire(SEARCH_HIT_PROPERTY, hit);
}

// The current row need not be selected, so both are checked. With nothing selected, listeners get
// an invalid QVariant instead of a text.
void vmksearchBook::openSelectedHit() {
  WaitCursor wait;
  const int row = searchResList->currentRow();
  const bool selected = row >= 0 && searchResList->item(row)->isSelected();
  fire(SEARCH_HIT_PROPERTY, selected ? QVariant(searchResList->item(row)->text()) : QVariant());
}

// The results object decides whether there is a further match; without one, neither the list nor
// the listeners notice the call.
void vmksearchBook::gotoNextMatch() {
  if (auto row = results.gotoNext()) {
    searchResList->setCurrentRow(*row);
    fire(SEARCH_HIT_PROPERTY, searchResList->item(*row)->text());
  }
}

void vmksearchBook::gotoPrevMatch() {
  if (auto row = results.gotoPrev()) {
    searchResList->setCurrentRow(*row);
    fire(SEARCH_HIT_PROPERTY, searchResList->item(*row)->text());
  }
}

void vmksearchBook::doReset() {
  panel->searchReqTField->clear();
  results.clear();
  showResults();
  // The options string is put back after the toggles are reset, so getSearchOptions and the
  // closing event still report the options in force before.
  const QString keep = panel->spref;
  panel->apply(vmksearch::resetStates());
  panel->spref = keep;
  fire(RESET_SEARCH_PROPERTY, QStringLiteral(" "));
  results.setNumHits(0);
}

// Every way of closing calls this before hiding: Cancel, Escape, the window's close button and
// closeWindow. Options go out first, then the hit count, then the size.
void vmksearchBook::fireClosing() {
  fire(SEARCH_OPTIONS_PROPERTY, panel->spref);
  fire(EXIT_PROPERTY, results.numHits());
  fire(EXIT_SIZE_PROPERTY, size());
}

// Does not call QDialog::reject, so Escape hides the dialog without the rejected signal or a
// result code.
void vmksearchBook::reject() {
  fireClosing();
  hide();
}

void vmksearchBook::closeEvent(QCloseEvent* event) {
  fireClosing();
  hide();
  event->accept();
}

void vmksearchBook::closeWindow() {
  fireClosing();
  hide();
  // Deletion waits for the event loop, so a caller still inside one of the dialog's handlers can
  // return first.
  deleteLater();
}

// Counterpart of showSearchResults: brings the controls back and starts with an empty request and
// list.
void vmksearchBook::showSearch() {
  for (QWidget* w : std::initializer_list<QWidget*>{prevSearchCBox, panel->searchReqTField, panel->run, panel->reset,
                                                     panel->cancel, panel->help, sReqLabel, sResLabel})
    w->setVisible(true);
  // Covers the toggles that build places, whose values must run from 0 to 8.
  for (int t = 0; t < 9; ++t) panel->toggle(Toggle(t))->setVisible(true);
  panel->searchReqTField->clear();
  panel->setButtonsOn(panel->advancedOn());
  results.clear();
  showResults();
  // No count over a list that no longer shows its hits.
  nHits->setText(QStringLiteral("Awaiting Search..."));
  show();
  raise();
  activateWindow();
  panel->searchReqTField->setFocus();
}

// Turns the dialog into a bare hit list by hiding the controls. It runs no search: list and count
// stay as the last run left them, and the title takes the request from the field.
void vmksearchBook::showSearchResults() {
  setWindowTitle(QStringLiteral("Search Results - ") + panel->searchReqTField->text());
  for (QWidget* w : std::initializer_list<QWidget*>{prevSearchCBox, panel->searchReqTField, panel->run, panel->reset,
                                                     panel->cancel, panel->help, sReqLabel, sResLabel})
    w->setVisible(false);
  for (int t = 0; t < 9; ++t) panel->toggle(Toggle(t))->setVisible(false);
  panel->setButtonsOn(false);
  show();
  raise();
}
