// Searching many books one after another: the searcher that opens, searches
// and closes one book, and the book-by-book run that the shelf search
// dialogs start on a worker thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "vmkBookSearch.h"
#include "vmkShelfSearchRules.h"

namespace vmksearch {

class BookSearcher {
 public:
  virtual ~BookSearcher() = default;
  // Opens the book, runs the request with the toggles' options (the book
  // object's own defaults for none), lists the hit entries when asked and
  // closes the book again, releasing its search. Safe on any thread.
  virtual BookSearchRun search(const QString& file, const std::optional<ToggleStates>& toggles,
                               const QString& request, bool listHits) = 0;
};

// The searcher over the engine, through a book object per book.
class EngineBookSearcher : public BookSearcher {
 public:
  EngineBookSearcher(const QString& runDir, const QString& userDataDirectory)
      : runDir(runDir), userDataDirectory(userDataDirectory) {}
  BookSearchRun search(const QString& file, const std::optional<ToggleStates>& toggles, const QString& request,
                       bool listHits) override;

 private:
  QString runDir, userDataDirectory;
};

// The hit entries of the first book listed, with the request and toggles
// they were found with: the dialog shows them at once instead of searching
// that book again while nothing has changed.
struct FirstBookHits {
  QString file;
  QStringList entries;
  QString request;
  ToggleStates toggles;
  std::optional<QString> copyright;  // as BookSearchRun
};

// Searches every book of the list in order and collects those with hits.
// Books that cannot be opened are skipped. Stops between books once
// cancelled; the answer is then incomplete and the caller drops it. With
// `first`, the hit entries of the first book listed are kept there.
BookList searchBooks(BookSearcher& searcher, const BookList& books, const ToggleStates& toggles,
                     const QString& request, bool uniqueNames, const std::atomic<bool>& cancelled,
                     FirstBookHits* first = nullptr);

// Runs searchBooks on a worker thread and hands the answer back on the
// thread of this object. A new start overtakes the running one (its answer
// is dropped, and it stops after its current book); so do cancel and the
// destruction of this object.
//
// The searches run on threads kept for the application's life, the same
// one whenever it is free: a pool hands each search to the thread that
// waited longest, which the scheduler of a busy machine then leaves
// waiting for a CPU far longer than one that has just run.
class ShelfSearchTask : public QObject {
  Q_OBJECT
 public:
  explicit ShelfSearchTask(std::shared_ptr<BookSearcher> searcher, QObject* parent = nullptr);
  ~ShelfSearchTask() override;

  void start(const BookList& books, const ToggleStates& toggles, const QString& request, bool uniqueNames);
  void cancel();
  bool running() const { return current != nullptr; }
  BookSearcher& searcher() const { return *searcher_; }

  // Returns once no search of any task runs or waits to run.
  static void waitForDone();
  // The same, giving up at the deadline (false then).
  static bool waitUntil(std::chrono::steady_clock::time_point deadline);

 signals:
  void finished(vmksearch::BookList found, vmksearch::FirstBookHits first);

 private:
  // What a worker reaches this object through; cleared when it goes.
  struct Link;
  void deliver(quint64 mine, const BookList& found, const FirstBookHits& first);

  std::shared_ptr<BookSearcher> searcher_;
  std::shared_ptr<std::atomic<bool>> current;
  std::shared_ptr<Link> link;
  quint64 generation = 0;
};

}  // namespace vmksearch
