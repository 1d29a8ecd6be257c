/*
 * Reads the selected shelves one after another into a single list of publications, then replaces
 * each publication's file by the path found for it in the book directories. The reading and
 * locating are plain functions that share only an atomic flag with the caller. The gatherer object
 * runs them on the thread pool and takes the result back through a future watcher; a generation
 * number noted at the start tells whether that result is still wanted.
 */
#include "vmkSearchGather.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "QDShelf.h"
#include "vmkSearchLocate.h"
#include "vmkjshelf.h"

namespace vmksearchgather {

ShelfRead readShelf(const QString& file, const QString& runDir, const QString& userDataDirectory) {
  ShelfRead r;
  vmkjshelf shelf(runDir, userDataDirectory);
  try {
    shelf.readBookInfo(file);
  } catch (const QDOopsException& e) {
    // Codes 46 and 48 carry words of their own: another program's doing.
    r.failure = QDOopsRetryText(e).empty() ? Failure::Catalog : Failure::Held;
    r.text = QString::fromStdString(QDOopsToString(e));
    return r;
  } catch (const vmkjshelf::Refused& e) {
    r.failure = Failure::Held;
    r.text = QString::fromUtf8(e.what());
    return r;
  } catch (const std::exception& e) {
    r.text = QString::fromUtf8(e.what());
    const QFileInfo f(file);
    // The kind is judged after the fact: a path that is no readable regular file, or a text
    // beginning with "cannot read", counts as Io, and anything else as Other.
    r.failure = !f.isFile() || !f.isReadable() || r.text.startsWith(QLatin1String("cannot read")) ? Failure::Io
                                                                                                 : Failure::Other;
    return r;
  }
  r.files = shelf.getFileNames();
  r.names = shelf.getNames();
  r.titles = shelf.getDescriptions();
  return r;
}

Gathered gather(Mode mode, const QList<QStringList>& rows, const QString& runDir, const QString& userDataDirectory,
                const QStringList& bookDirectories, const std::atomic<bool>& cancelled) {
  Gathered g;
  for (const QStringList& row : rows) {
    if (cancelled.load()) {
      g.cancelled = true;
      return g;
    }
    const QString file = row.value(0);
    const ShelfRead r = readShelf(file, runDir, userDataDirectory);
    if (r.failure != Failure::None) {
      g.failures << ShelfFailure{r.failure, file, r.text};
      // Search Shelves searches the publications gathered so far; Quick
      // Search searches the other shelves, not one it was told it cannot
      // read.
      if (mode == Mode::Shelves) break;
      continue;
    }
    if (mode == Mode::Quick) {
      g.selectedShelves << file;
      if (vmksearchlocate::qualifiesForQuickSearch(file, row.value(4))) g.qualifies = true;
    }
    const bool standIns = mode == Mode::Shelves && vmksearch::isCatalogFile(file);
    // The names set the number of publications; a shorter file or title list yields empty strings
    // through value(i).
    for (int i = 0; i < r.names.size(); ++i) {
      QString f = r.files.value(i);
      if (standIns && vmksearch::isPdfFile(f)) f = vmksearchlocate::standInBook(f);
      g.books.append(f, r.names[i], r.titles.value(i), file);
    }
  }
  // Counted before the loop below removes the publications without a file.
  g.read = g.books.size();
  vmksearchlocate::BookLocator locator(bookDirectories);
  // Runs backwards because removeAt shifts the later entries down. With entries 0 to 4, removing 3
  // moves 4 to 3, which is already done, and the loop goes on at 2.
  for (int i = g.books.size() - 1; i >= 0; --i) {
    // Both forms are upper-cased, as the locator's second, case-blind pass needs.
    const QString wanted = mode == Mode::Shelves
                               ? g.books.files[i].toUpper()
                               : vmksearchlocate::quickSearchFileName(g.books.names[i], g.books.shelves[i]);
    const QString path = locator.find(wanted);
    if (path.isEmpty()) {
      g.notFound << g.books.names[i];
      g.books.removeAt(i);
    } else {
      g.books.files[i] = path;
    }
  }
  return g;
}

QString heldMessage(const QString& file) {
  return QStringLiteral("Another program is using the shelf ") + file +
         QStringLiteral(", so it cannot be searched now: try again in a moment.");
}

}  // namespace vmksearchgather

vmkSearchGatherer::vmkSearchGatherer(QObject* parent) : QObject(parent) {
  qRegisterMetaType<vmksearchgather::Gathered>();
}

// Does not wait for the worker, which has its own copies of the arguments and its own share of the
// flag.
vmkSearchGatherer::~vmkSearchGatherer() { cancel(); }

void vmkSearchGatherer::start(vmksearchgather::Mode mode, const QList<QStringList>& rows, const QString& runDir,
                              const QString& userDataDirectory, const QStringList& bookDirectories) {
  cancel();
  const quint64 mine = ++generation;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  current = cancelled;
  // Overtaken runs count too: a second start during the first takes pending to 2, and the window
  // hears one true and, after both have ended, one false.
  if (pending++ == 0) emit busyChanged(true);
  auto* watcher = new QFutureWatcher<vmksearchgather::Gathered>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, mine, mode] {
    const vmksearchgather::Gathered g = watcher->result();
    watcher->deleteLater();
    // Each cancel and each start raises generation, so an overtaken run neither emits its outcome
    // nor resets the flag of the run that replaced it.
    const bool newest = generation == mine;
    if (newest) current.reset();
    // Counted until its outcome is handled, so that the window shows it is
    // busy until the boxes and the dialog are up.
    if (newest && !g.cancelled) emit finished(mode, g);
    if (--pending == 0) emit busyChanged(false);
  });
  watcher->setFuture(QtConcurrent::run([=] {
    return vmksearchgather::gather(mode, rows, runDir, userDataDirectory, bookDirectories, *cancelled);
  }));
}

void vmkSearchGatherer::cancel() {
  if (current) current->store(true);
  current.reset();
  ++generation;
}
