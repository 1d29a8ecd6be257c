// The library window's background work: reading the selected shelf's
// publications, and the drive poller. Workers touch no widget; results
// reach the GUI thread by queued signal, and a read overtaken by a newer
// one is dropped there.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "vmkActiveDirs.h"
#include "vmkjcase.h"
#include "vmkshelfTable.h"

// The publications of one shelf, as the publication table takes them.
struct vmkShelfContent {
  // Busy: another program held the shelf past the lock bound.
  enum class Failure { None, Io, Catalog, Busy, Other };
  QString file;  // "" when no shelf was selected
  QStringList fileNames, names, dates, descriptions, docNumbers, indexedNames, indexValues;
  QList<QStringList> details;  // the further values each row carries
  int verifyShelfResult = 0, verifyIndexResult = 0;
  Failure failure = Failure::None;
  QString failureText;  // the reason, for the trace
  QString shelfFileName;

  // Reads the shelf's book list and the engine's listing of it; safe on
  // any thread (the engine and the catalog library lock themselves).
  static vmkShelfContent read(const QString& shelfFile, const QString& runDir, const QString& userDataDirectory,
                              const QString& bookPaths);
  // The same from a shelf whose scan kept its listing: the file is not read
  // again.
  static vmkShelfContent listKept(vmkjshelf& shelf, const QString& shelfFile, const QString& bookPaths);
};
Q_DECLARE_METATYPE(vmkShelfContent)

// A bookcase scanned on a worker, with the List of Shelves' rows built and
// sorted there too: the GUI thread only shows them.
struct vmkListedBookcase : vmkjcase {
  vmkListedBookcase(const QStringList& dirs, const QString& runDir, const QString& userDataDirectory,
                    const QString& shelfFileName, bool onlyThisShelf, const vmkTableRows& sortState,
                    const vmkshelfTable::TextMeasure& measure = {}, const Wanted& wanted = {},
                    bool keepListings = false);
  vmkshelfTable::Listing listing;
};

class vmkShelfReader : public QObject {
  Q_OBJECT
 public:
  explicit vmkShelfReader(QObject* parent = nullptr);
  // Reads on a worker thread; a read still running is overtaken. With
  // kept, the shelf is listed from what its scan kept.
  void start(const QString& shelfFile, const QString& runDir, const QString& userDataDirectory,
             const QString& bookPaths, std::shared_ptr<vmkjshelf> kept = nullptr);
  // Whether a read is on its way.
  bool busy() const { return pending > 0; }

 signals:
  void finished(const vmkShelfContent& content);

 private:
  quint64 generation = 0;
  int pending = 0;
};

class vmkKeptThread;

// Runs the steps of a shelf edit that take the shelf's lock (reading the
// shelf for the edit, saving it) one after another on a thread of its own,
// and hands each outcome back to the GUI thread by queued call: the window
// never waits for another program's lock, which is waited for within the
// lock bound.
class vmkShelfEditor : public QObject {
  Q_OBJECT
 public:
  explicit vmkShelfEditor(QObject* parent = nullptr);
  // Waits for the step running; none is handed back any more.
  ~vmkShelfEditor() override;
  // Runs step on the editor's thread, then done on the GUI thread with what
  // the step threw (null when nothing).
  void run(std::function<void()> step, std::function<void(std::exception_ptr)> done);
  // A step runs or waits, or its outcome is on its way.
  bool busy() const { return pending > 0; }
  // Returns once no step runs or waits.
  void waitForDone();
  // The same, giving up at the deadline (false then).
  bool waitUntil(std::chrono::steady_clock::time_point deadline);

 signals:
  // The editor became busy or idle.
  void busyChanged(bool busy);

 private:
  std::unique_ptr<vmkKeptThread> thread;
  int pending = 0;
};

// Looks at the active directories every period on a thread of its own and
// asks for a refresh when one of them came or went. It reads a copy of the
// directories that the GUI thread hands it.
class vmkDrivePoller : public QObject {
  Q_OBJECT
 public:
  explicit vmkDrivePoller(int periodMs = 4000, QObject* parent = nullptr);
  ~vmkDrivePoller() override;
  void setDirectories(const QStringList& dirs);
  void start();
  // Interrupts the poller and waits for its thread; the states are kept
  // for the next start.
  void stop();
  bool running() const { return worker.joinable(); }
  // For tests: what the existence test is.
  std::function<bool(const QString&)> exists;

 signals:
  // Emitted on the poller's thread; connect it queued.
  void refreshNeeded();

 private:
  void run();
  const int periodMs;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  QStringList dirs;
  vmkPollerState state;
  std::thread worker;
};
