// The library window's lists, opening publications, its event receiver,
// bo.ini and closing.
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QSplitter>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>


#include "QDShelf.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "ui/llui.h"
#include "vmkBFrame.h"
#include "vmkBookFilter.h"
#include "vmkShelfSearchRun.h"
#include "vmkcShelf.h"
#include "vmkbookTable.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"
#include "vmkjcase.h"
#include "vmkjcaseScan.h"
#include "vmksearchIndexedShelf.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"
#include "vmkConsole.h"
#include "vmkSaveFile.h"
#include "vmkvImageInfo.h"

namespace {

using vmkconsole::line;

using vmkvimage::info;

}  // namespace

// ---- the List of Shelves ----------------------------------------------------

namespace {
// A half's title bar tells that its work runs in the highlight colour.
void paintTitleBar(QWidget* titleBar, bool working) {
  QPalette p = titleBar->palette();
  p.setColor(QPalette::Window, working ? QColor(Qt::yellow) : QColor(204, 204, 255));
  titleBar->setPalette(p);
}
}  // namespace

void vmkvImage::showBuilding(bool building) {
  paintTitleBar(upperTitlePanel, building);
  upperTitleLabel->setText(building ? QStringLiteral("Building List of Shelves") : listLabel);
  if (building)
    setCursor(Qt::WaitCursor);
  else
    updateCursor();
}

void vmkvImage::updateCursor() {
  if (editor->busy() || gatherer->busy() || scansRunning > 0)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

void vmkvImage::showEditing(bool editing) {
  updateCursor();
  paintTitleBar(bottomTitlePanel, editing);
  // The listing that ends every edit writes the title again.
  if (editing)
    bottomTitleLabel->setText(QStringLiteral("Updating Shelf   ") + sTable->getSelectedName() + QStringLiteral(" : ") +
                              sTable->getSelectedDescription());
}

void vmkvImage::startRefresh() {
  if (shutDownDone) return;
  listLabel = QStringLiteral("List of Shelves");
  // The poller looks at the active directories of now from its next cycle.
  if (poller) poller->setDirectories(selectedDirs);
  showBuilding(true);
  ++scansRunning;
  // The worker gets copies: the active directories may change meanwhile.
  const QStringList dirs = selectedDirs;
  const QString rd = runDir, udd = userDataDirectory, name = shelfName;
  const bool only = ignore;
  const vmkTableRows state = sTable->sortState();
  const vmkshelfTable::TextMeasure measure = sTable->textMeasure();
  // The start's scan keeps what the catalogs' listings need, so that the
  // shelf listed first is read once.
  const bool keep = startupRefresh;
  scanner->start([dirs, rd, udd, name, only, state, measure, keep](const vmkjcase::Wanted& wanted) {
    return std::make_unique<vmkListedBookcase>(dirs, rd, udd, name, only, state, measure, wanted, keep);
  });
}

void vmkvImage::onScanFinished(std::shared_ptr<vmkjcase> bookcase) {
  scansRunning = 0;
  if (shutDownDone || !bookcase) return;
  scase = std::move(bookcase);
  if (auto* listed = dynamic_cast<vmkListedBookcase*>(scase.get())) {
    sTable->updateSorted(listed->listing);
  } else {
    sTable->update(scase->getFileNames(), scase->getNames(), scase->getDates(), scase->getDescriptions(),
                   scase->getIndexFileNames(), scase->getIndexDates(), scase->getIndexNumberOfBooks(),
                   scase->getIndexDictionaryNames());
    sTable->setNewSort();
    sTable->sort();
  }
  showBuilding(false);
  scase->showMessages(this);
  setPermissions(sTable->getSelectedFile());
  if (startupRefresh) {
    startupRefresh = false;
    if (!sTable->switchFirstWithCurrent(shelfName))
      llui::ui().message(this, llui::Icon::Warning, QStringLiteral("Warning"),
                         QStringLiteral("Unable to locate bookshelf: ") + shelfName);
  }
  emit shelvesListed();
}

// ---- the publications of the selected shelf ---------------------------------

void vmkvImage::onShelfSelectionChanged() {
  if (sTable->isRestoringSelection()) return;
  setCursor(Qt::WaitCursor);
  const QString file = sTable->getSelectedFile();
  if (!file.isEmpty() && !QFileInfo::exists(file))
    llui::ui().message(this, llui::Icon::Error, QStringLiteral("Error"),
                       QStringLiteral("Unable to locate bookshelf:\n ") + file);
  updateBookFrame();
  updateCursor();
}

void vmkvImage::updateBookFrame() {
  if (shutDownDone) return;
  const QString name = sTable->getSelectedName();
  const QString file = sTable->getSelectedFile();
  setPermissions(file);
  bottomTitleLabel->setText(QStringLiteral("Shelf   ") + name + QStringLiteral(" : ") + sTable->getSelectedDescription());
  if (sTable->getSelRow() < 0 || file.isEmpty()) {
    // Nothing is read for no shelf.
    onShelfRead(vmkShelfContent{});
    return;
  }
  // The selection, a sort and the start-up's choice of the first shelf
  // each ask for the listing in one turn of the event loop: the shelf is
  // read once, for the selection as it stands at the end of that turn.
  if (listingQueued) return;
  listingQueued = true;
  QTimer::singleShot(0, this, [this] {
    listingQueued = false;
    if (shutDownDone) return;
    const QString selected = sTable->getSelectedFile();
    if (sTable->getSelRow() < 0 || selected.isEmpty()) return;
    // The first listing after the start takes what the scan kept of its
    // shelf; the rest of what was kept goes.
    std::shared_ptr<vmkjshelf> kept;
    if (scase) {
      kept = scase->takeKeptListing(selected);
      scase->dropKeptListings();
    }
    shelfReader->start(selected, runDir, userDataDirectory, bookPathString(), std::move(kept));
  });
}

void vmkvImage::onShelfRead(const vmkShelfContent& content) {
  if (shutDownDone) return;
  const QString file = content.file;
  switch (content.failure) {
    case vmkShelfContent::Failure::None:
      if (content.verifyShelfResult != 0)
        llui::ui().message(nullptr, llui::Icon::Error, QStringLiteral("Alert!"),
                           QStringLiteral("Warning -- Shelf may be corrupt"));
      else if (content.verifyIndexResult != 0)
        llui::ui().message(nullptr, llui::Icon::Error, QStringLiteral("Alert!"),
                           QStringLiteral("BksVerifyIndex() called, returned NON zero value"));
      break;
    case vmkShelfContent::Failure::Io:
      line(content.failureText);
      llui::ui().message(this, llui::Icon::Error, QStringLiteral("IO Error"),
                         QStringLiteral("Due to an IO error, shelf ") + file + QStringLiteral("cannot be read"));
      break;
    case vmkShelfContent::Failure::Catalog:
      line(content.failureText);
      llui::ui().message(this, llui::Icon::Error, QStringLiteral("QDX Error"),
                         QStringLiteral("If the shelf is not corrupted, and upgrading your software to the latest QVL "
                                        "does not resolve the problem,then report the problem to the owner of the "
                                        "shelf"));
      break;
    case vmkShelfContent::Failure::Busy:
      line(content.failureText);
      llui::ui().message(this, llui::Icon::Error,
                         file.toUpper().endsWith(QLatin1String(".QDX")) ? QStringLiteral("QDX Error")
                                                                        : QStringLiteral("IO Error"),
                         QStringLiteral("Another program is using the shelf ") + file +
                             QStringLiteral(", so its publications cannot be listed now: select it again in a "
                                            "moment."));
      break;
    case vmkShelfContent::Failure::Other:
      llui::ui().message(this, llui::Icon::Error, QStringLiteral("Unknown error"), content.failureText);
      break;
  }
  shown = content;
  updateTable();
  emit publicationsListed();
}

void vmkvImage::updateTable() {
  bTable->update(shown.fileNames, shown.names, shown.dates, shown.descriptions, shown.docNumbers,
                 shown.indexedNames, shown.indexValues, shown.details);
  bTable->setFirstSort();
  bTable->sort();
}

bool vmkvImage::busy() const {
  return scansRunning > 0 || listingQueued || shelfReader->busy() || editor->busy() || gatherer->busy();
}

// ---- opening publications ----------------------------------------------------

void vmkvImage::openReaderWindow(const QStringList& args) {
  bool opened = false;
  newReaderWindow(args, opened);
}

vmkBFrame* vmkvImage::newReaderWindow(const QStringList& args, bool& opened) {
  saveCustom();
  vmkBFrame* reader = readerFactory ? readerFactory(args) : new vmkBFrame(args);
  opened = !reader || !reader->bookOpenFailed();
  if (!reader) return nullptr;
  // A window whose book did not open goes at once: kept, it would write its
  // old settings over those of the readers closed after it.
  if (!opened) {
    reader->endUnsaved();
    return nullptr;
  }
  readers << QPointer<vmkBFrame>(reader);
  return reader;
}

void vmkvImage::launchPdf(const QString& file, bool fromChooser) {
  const vmkvImageRules::Command c = vmkvImageRules::pdfCommand(bo.pdfProgram, file);
  if (c.program.isEmpty() || !llui::ui().startProcess(c.program, c.args)) {
    info(this, (fromChooser ? QStringLiteral("Error running command ") : QStringLiteral("Error launching publication: ")) +
                   c.text());
  }
}

void vmkvImage::openSelectedPublication(bool doubleClick) {
  using vmkvImageRules::FileKind;
  const int row = bTable->getSelection();
  if (row < 0) {
    // A double click on no row does nothing.
    if (!doubleClick) info(this, QStringLiteral("Please select a publication to be opened."));
    return;
  }
  const QString found = bTable->getFileNameForIndex(configurations->getBookPath(true), row);
  if (doubleClick) fileToRun = found;
  if (found.isEmpty() || !QFileInfo(found).isFile()) {
    info(this, QStringLiteral("Publication file ") + bTable->getSelectedFile() + QStringLiteral(" could not be opened."));
    return;
  }
  switch (vmkvImageRules::classify(found)) {
    case FileKind::Book:
      openReaderWindow(vmkvImageRules::rowReaderArgs(found, shown.shelfFileName.isEmpty() ? shown.file : shown.shelfFileName,
                                                     runDir, debug));
      break;
    case FileKind::Pdf:
      launchPdf(found, false);
      break;
    case FileKind::Ion: {
      if (!doubleClick) break;
      const vmkvImageRules::Command c = vmkvImageRules::ionCommand(found);
      // A program named by a shelf runs only when the user says so.
      if (llui::ui().question(this, llui::kBoxTitle, vmkvImageRules::ionQuestion(c), llui::Buttons::YesNo,
                              llui::Answer::No) != llui::Answer::Yes)
        break;
      if (!llui::ui().startProcess(c.program, c.args)) info(this, found + QStringLiteral(" could not be opened."));
      break;
    }
    case FileKind::Other:
      break;
  }
}

// ---- the event receiver ------------------------------------------------------

void vmkvImage::propertyChange(const QString& name, const QVariant&, const QVariant& newValue) {
  using vmkvImageRules::Action;
  const vmkvImageRules::Received r = vmkvImageRules::receive(name, newValue, debug);
  switch (r.action) {
    case Action::OpenReader:
      openReaderWindow(r.readerArgs);
      break;
    case Action::SetSearchOptions:
      bo.sOptions = r.text;
      break;
    case Action::RebuildPublications:
      updateBookFrame();
      break;
    case Action::SetIndexedSearchSize:
      bo.indexedSearchWIDTH = QString::number(r.size.width());
      bo.indexedSearchHEIGHT = QString::number(r.size.height());
      break;
    case Action::SetSearchSize:
      bo.searchWIDTH = QString::number(r.size.width());
      bo.searchHEIGHT = QString::number(r.size.height());
      break;
    case Action::UsersGuideClosed:
      usersGuideOpened = false;
      break;
    case Action::StartBookFilterSearch:
      doBookSearch();
      break;
    case Action::None:
      break;
  }
}

// ---- bo.ini --------------------------------------------------------------------

void vmkvImage::fillSettingsFromWindow() {
  auto order = [](const vmkLibraryTable* t, int count) {
    QString o;
    for (int v = 1; v <= count; ++v) o += t->columnNameAt(v) + QLatin1Char('%');
    return o;
  };
  auto widths = [](const vmkLibraryTable* t, const QStringList& names) {
    QString w;
    for (const QString& n : names) w += QString::number(t->columnWidthByName(n)) + QLatin1Char('%');
    return w;
  };
  bo.shelfTableOrder = order(sTable, 3);
  bo.bookTableOrder = order(bTable, 4);
  bo.shelfColWidth = widths(sTable, {"Name", "Date", "Title"});
  bo.bookColWidth = widths(bTable, {"Name", "Date", "Title", "Document"});
  bo.bksSort = sTable->getHeaderColumnPressed();
  bo.bksSortAscend = sTable->rowState().savedAscending();
  bo.bkSort = bTable->getHeaderColumnPressed();
  bo.bkSortAscend = bTable->rowState().savedAscending();
  const QRect g = geometry();
  bo.width = g.width();
  bo.height = g.height();
  bo.xPos = g.x();
  bo.yPos = g.y();
  if (!jsp->sizes().isEmpty()) bo.dividerLocation = jsp->sizes().front();
  saveDialogDir = vmkcShelf::saveDialogDir;
  bo.saveDialogDir = saveDialogDir;
}

bool vmkvImage::settingsCanBeSaved(QString* reason) const {
  // The settings as they stand go through a save of the file up to its
  // rename, into the save's own marked temporary file, which goes again: a
  // folder that refuses them (read only, full, over quota) or a file made
  // read-only refuses the save at Close too.
  const QByteArray data = vmkBOIni::writeText(bo).toUtf8();
  if (!llfs::trySave(QFile::encodeName(boININame).toStdString(), std::string_view(data.constData(), size_t(data.size())))) {
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  return true;
}

void vmkvImage::tellIfSettingsCannotBeSaved() {
  QString reason;
  if (settingsCanBeSaved(&reason)) return;
  line(QStringLiteral("bo.ini cannot be saved: ") + reason);
  // Told once the window is up, over it, and never over another box.
  llui::whenNoBoxIsOpen(this, [this, reason] {
    llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle,
                       vmkBOIni::writeFailedMessage(boININame, reason) +
                           QStringLiteral("\nThe layout and choices of this session cannot be saved."));
  });
}

void vmkvImage::saveCustom() {
  fillSettingsFromWindow();
  QString error, reason, stepFailed;
  if (!vmkBOIni::write(boININame, bo, &error, &reason, &stepFailed)) {
    line(error);
    llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle, vmkBOIni::writeFailedMessage(boININame, reason));
  } else if (!stepFailed.isEmpty()) {
    line(stepFailed);
    vmkbook::tellSavedButStepFailed(nullptr, boININame, stepFailed);
  }
  if (autoRun) askAutoRunQuestion();
}

void vmkvImage::askAutoRunQuestion() {
  const QStringList userDefined = configurations->getBookPath(false);
  const QStringList missing = vmkBOIni::missingDirectories(userDefined, userInputShelfPathVector);
  if (missing.isEmpty()) return;
  if (llui::ui().question(this, llui::kBoxTitle, vmkBOIni::missingQuestion(missing), llui::Buttons::YesNo,
                          llui::Answer::No) != llui::Answer::Yes)
    return;
  const QStringList value = vmkBOIni::newBookPath(missing, userDefined);
  QString why = vmksetting::pathListRefusal(value);
  // Put before the list as the file holds it now.
  if (!configurations->updateBookPath(missing, {}, vmkconfig::Place::First)) {
    if (why.isEmpty()) why = configurations->lastWriteError();
    llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("User Defined Directories could not be updated.") +
                           (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
  }
}

// ---- closing -------------------------------------------------------------------

void vmkvImage::shutDown() {
  if (shutDownDone) return;
  if (poller) poller->stop();
  // A running book-by-book search stops after its current book, and a
  // search's gathering before its next shelf.
  closeSearchDialogs();
  if (gatherer) gatherer->cancel();
  // Scans, shelf reads and edits finish before the catalog library goes.
  // None waits for a lock longer than the lock bound, and a scan stops
  // before its next shelf; but one shelf may take longer than that to read
  // (a large catalog), so they are waited for side by side up to the bound
  // and no longer: the program then ends without shutting the catalog
  // library down under them.
  const auto deadline = std::chrono::steady_clock::now() + closeWaitBound;
  bool finished = true;
  if (scanner) finished = scanner->stopUntil(deadline) && finished;
  if (editor) finished = editor->waitUntil(deadline) && finished;
  finished = vmksearch::ShelfSearchTask::waitUntil(deadline) && finished;
  finished = vmksearchIndexedShelf::waitForSearches(deadline) && finished;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  finished = QThreadPool::globalInstance()->waitForDone(int(std::max<qint64>(0, left.count()))) && finished;
  if (sTable && bTable) saveCustom();
  shutDownDone = true;
  workersLeft = !finished;
  // Open reader windows end with the program, unsaved.
  for (const QPointer<vmkBFrame>& r : readers)
    if (r) r->endUnsaved();
  readers.clear();
  if (!workersLeft) QDShelf::terminate();
}

std::chrono::milliseconds vmkvImage::closeWaitBound = llfs::kLockWaitBound;

std::function<void(int)> vmkvImage::endProcessNow = [](int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
};

void vmkvImage::closeEvent(QCloseEvent* event) {
  // The window goes at once, whatever the workers still do.
  hide();
  shutDown();
  event->accept();
  // A worker still inside a native library must not meet the library's
  // and the program's ending: the process ends here.
  if (workersLeft) {
    line(QStringLiteral("vmkvImage: a shelf is still being read; ending without waiting for it"));
    endProcessNow(0);
    return;
  }
  QCoreApplication::quit();
}
