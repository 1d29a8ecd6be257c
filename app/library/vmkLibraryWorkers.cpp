/*
 * Takes slow shelf and drive work off the calling thread and brings the outcome back through
 * signals and callbacks. Each shelf read is a pool task, and only the newest request is reported;
 * edit steps are posted to a kept thread and their outcome returns to the editor's own thread; a
 * poller checks directories on a thread of its own. Exceptions never simply escape a worker: they
 * become a failure kind with text, an exception_ptr, or the end of polling.
 */
#include "vmkLibraryWorkers.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "QDShelf.h"
#include "vmkKeptThread.h"
#include "vmkjshelf.h"

namespace {

// The publications of a shelf that list() read and listed, and how it failed.
template <class List>
vmkShelfContent listedContent(vmkjshelf& shelf, const QString& shelfFile, List list) {
  using Failure = vmkShelfContent::Failure;
  vmkShelfContent c;
  c.file = shelfFile;
  try {
    list();
  } catch (const QDOopsException& e) {
    // An exception that carries a retry text counts as Busy, one without as Catalog.
    c.failure = QDOopsRetryText(e).empty() ? Failure::Catalog : Failure::Busy;
    c.failureText = QString::fromStdString(QDOopsToString(e));
  } catch (const vmkjshelf::Busy& e) {
    c.failure = Failure::Busy;
    c.failureText = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    // A missing or unreadable file is Io whatever the message says. For a readable file the
    // message decides: a text starting with "cannot read" turns Other into Io.
    c.failure = QFileInfo(shelfFile).isFile() && QFileInfo(shelfFile).isReadable() ? Failure::Other : Failure::Io;
    c.failureText = QString::fromUtf8(e.what());
    if (c.failure == Failure::Other && c.failureText.startsWith(QLatin1String("cannot read"))) c.failure = Failure::Io;
  }
  // Copied after a failure too, so whatever the shelf holds by then travels with the failure.
  c.shelfFileName = shelf.getShelfFileName();
  c.fileNames = shelf.getFileNames();
  c.names = shelf.getNames();
  c.dates = shelf.getDates();
  c.descriptions = shelf.getDescriptions();
  c.docNumbers = shelf.getDocNumbers();
  c.details = shelf.getRecordDetails();
  c.indexedNames = shelf.resultBookNames;
  c.indexValues = shelf.resultIndexedFlags;
  c.verifyShelfResult = shelf.verifyShelfResult;
  c.verifyIndexResult = shelf.verifyIndexResult;
  return c;
}

}  // namespace

vmkShelfContent vmkShelfContent::read(const QString& shelfFile, const QString& runDir,
                                      const QString& userDataDirectory, const QString& bookPaths) {
  if (shelfFile.isEmpty()) return vmkShelfContent{};
  vmkjshelf shelf(runDir, userDataDirectory);
  shelf.setRundir(runDir);
  return listedContent(shelf, shelfFile, [&] { shelf.readBookInfoAndList(shelfFile, 2, bookPaths); });
}

vmkShelfContent vmkShelfContent::listKept(vmkjshelf& shelf, const QString& shelfFile, const QString& bookPaths) {
  return listedContent(shelf, shelfFile, [&] { shelf.listKept(2, bookPaths); });
}

vmkListedBookcase::vmkListedBookcase(const QStringList& dirs, const QString& runDir,
                                     const QString& userDataDirectory, const QString& shelfFileName,
                                     bool onlyThisShelf, const vmkTableRows& sortState,
                                     const vmkshelfTable::TextMeasure& measure, const Wanted& wanted,
                                     bool keepListings)
    : vmkjcase(dirs, runDir, userDataDirectory, shelfFileName, onlyThisShelf, wanted, keepListings) {
  // The base class is complete before this body runs, so its getters can already supply the rows.
  // Building them here keeps that work on the constructing thread.
  listing = vmkshelfTable::prepareListing(
      sortState, vmkshelfTable::buildRows(getFileNames(), getNames(), getDates(), getDescriptions(),
                                          getIndexFileNames(), getIndexDates(), getIndexNumberOfBooks(),
                                          getIndexDictionaryNames()),
      measure);
}

vmkShelfReader::vmkShelfReader(QObject* parent) : QObject(parent) { qRegisterMetaType<vmkShelfContent>(); }

void vmkShelfReader::start(const QString& shelfFile, const QString& runDir, const QString& userDataDirectory,
                           const QString& bookPaths, std::shared_ptr<vmkjshelf> kept) {
  // With two quick starts, numbered 1 and 2, generation is 2 when read 1 finishes, so its result
  // is dropped and only read 2 is emitted. The overtaken read still runs to its end and counts as
  // pending until then.
  const quint64 mine = ++generation;
  ++pending;
  auto* watcher = new QFutureWatcher<vmkShelfContent>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, mine] {
    const vmkShelfContent content = watcher->result();
    watcher->deleteLater();
    --pending;
    if (generation == mine) emit finished(content);
  });
  // The task captures copies and not this, so it does not depend on the reader staying alive; its
  // copy of the shared pointer keeps the shelf alive meanwhile.
  watcher->setFuture(QtConcurrent::run([=] {
    return kept ? vmkShelfContent::listKept(*kept, shelfFile, bookPaths)
                : vmkShelfContent::read(shelfFile, runDir, userDataDirectory, bookPaths);
  }));
}

vmkShelfEditor::vmkShelfEditor(QObject* parent) : QObject(parent), thread(std::make_unique<vmkKeptThread>()) {}

// Reset while the rest of the object is still whole, because posted steps refer to this.
vmkShelfEditor::~vmkShelfEditor() { thread.reset(); }

void vmkShelfEditor::run(std::function<void()> step, std::function<void(std::exception_ptr)> done) {
  // Only the step from 0 to 1 is announced: two runs posted back to back give one
  // busyChanged(true) and, after the second outcome, one busyChanged(false).
  if (pending++ == 0) emit busyChanged(true);
  thread->post([this, step = std::move(step), done = std::move(done)]() mutable {
    std::exception_ptr failure;
    try {
      step();
    } catch (...) {
      // The failure is handed to done on the editor's thread; a null pointer there means the step
      // succeeded.
      failure = std::current_exception();
    }
    // Dropped by Qt once this object is gone.
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done), failure] {
          // Counted until its outcome is handled: an edit's next step,
          // posted from `done`, keeps the editor busy without a gap.
          done(failure);
          if (--pending == 0) emit busyChanged(false);
        },
        Qt::QueuedConnection);
  });
}

void vmkShelfEditor::waitForDone() { thread->waitForDone(); }

bool vmkShelfEditor::waitUntil(std::chrono::steady_clock::time_point deadline) {
  return thread->waitUntil(deadline);
}

vmkDrivePoller::vmkDrivePoller(int periodMs_, QObject* parent) : QObject(parent), periodMs(periodMs_) {
  exists = [](const QString& d) { return QFileInfo::exists(d); };
}

vmkDrivePoller::~vmkDrivePoller() { stop(); }

void vmkDrivePoller::setDirectories(const QStringList& d) {
  std::lock_guard<std::mutex> guard(mutex);
  // The poller copies this list at the start of each cycle, so a change counts from the next cycle
  // and does not wake it early.
  dirs = d;
}

void vmkDrivePoller::start() {
  // A thread that has ended by itself is still joinable, so stop() has to come before another
  // start.
  if (worker.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(mutex);
    stopping = false;
  }
  worker = std::thread([this] { run(); });
}

void vmkDrivePoller::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    // Set under the mutex so that the poller cannot miss the wake-up between testing the flag and
    // going to sleep. The join then waits for a cycle in progress.
    stopping = true;
  }
  wake.notify_all();
  if (worker.joinable()) worker.join();
}

void vmkDrivePoller::run() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    const QStringList copy = dirs;
    // The lock is not held during the disk checks, which may be slow, so setDirectories() need not
    // wait for them.
    lock.unlock();
    bool refresh = false;
    try {
      refresh = state.cycle(copy, exists);
    } catch (...) {
      return;  // the poller ends quietly
    }
    // Emitted from the worker thread with the lock released, so a directly connected slot can call
    // setDirectories() without a deadlock.
    if (refresh) emit refreshNeeded();
    lock.lock();
    // Sleeps for one period; the predicate ignores spurious wake-ups and lets stop() end the wait
    // at once.
    wake.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return stopping; });
  }
}
