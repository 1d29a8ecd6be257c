#include "vmkShelfSearchRun.h"

#include <QCoreApplication>

#include <mutex>
#include <utility>
#include <vector>

#include "vmkEnginePort.h"
#include "vmkKeptThread.h"
#include "vmkjbook.h"

namespace vmksearch {

BookSearchRun EngineBookSearcher::search(const QString& file, const std::optional<ToggleStates>& toggles,
                                         const QString& request, bool listHits) {
  BookSearchRun run;
  vmkjbook book(file, runDir, userDataDirectory);
  // Only hits that are listed may be opened in a reader, whose page depends
  // on the copyright line read last.
  if (!listHits) book.searchOnly();
  // A failed open closes what it opened itself.
  if (book.jbOpen() != 0) return run;
  run.opened = true;
  if (listHits) run.copyright = book.jbGetjCopyright();
  if (toggles) {
    const ToggleStates& t = *toggles;
    book.setSearchOptions(t.exact, t.exactNoCase, t.fuzzy, t.titles, t.text, t.words, t.importance, t.sequence);
  }
  book.setSearchHighlight(false, 0);
  run.searchtoken = book.Search(request);
  run.numHits = book.getNumSearchHits();
  if (listHits) listHitEntries(book, run);
  book.jbClose();
  // Nothing shows these hits later: the search goes with the book.
  if (run.searchtoken != 0) vmkengine::enginePort()->Srchclose(run.searchtoken);
  run.searchtoken = 0;
  return run;
}

BookList searchBooks(BookSearcher& searcher, const BookList& books, const ToggleStates& toggles,
                     const QString& request, bool uniqueNames, const std::atomic<bool>& cancelled,
                     FirstBookHits* first) {
  HitBooks found(uniqueNames);
  if (first) {
    *first = FirstBookHits{};
    first->request = request;
    first->toggles = toggles;
  }
  for (int i = 0; i < books.size(); ++i) {
    if (cancelled.load()) break;
    // A second book of a listed name is not searched: it would not be listed.
    if (uniqueNames && found.list().names.contains(books.names.value(i))) continue;
    // Until a book is listed, each one's hits are read while it is open:
    // the first listed is shown at once. A book without hits costs nothing more.
    const bool listHits = first && found.list().size() == 0;
    BookSearchRun run = searcher.search(books.files[i], toggles, request, listHits);
    if (!run.opened) continue;
    found.add(run.numHits, books.files[i], books.names.value(i), books.titles.value(i), books.shelves.value(i));
    if (listHits && found.list().size() == 1) {
      first->file = books.files[i];
      first->entries = std::move(run.entries);
      first->copyright = std::move(run.copyright);
    }
  }
  return found.list();
}

namespace {

// Searches running at once at most; a newer one waits behind the last
// thread (an overtaken search stops after its current book).
constexpr size_t kMostSearchThreads = 4;

struct SearchThread {
  vmkKeptThread thread;
  std::atomic<bool> searching{false};  // a search runs or waits on it
};

struct SearchThreads {
  std::vector<std::unique_ptr<SearchThread>> all;
};

std::mutex threadsMutex;
SearchThreads* threads = nullptr;

// Like the pool's threads, they finish what they run before the
// application's objects go.
void endSearchThreads() {
  SearchThreads* ending = nullptr;
  {
    std::lock_guard<std::mutex> guard(threadsMutex);
    ending = std::exchange(threads, nullptr);
  }
  delete ending;
}

// The first thread that no search holds; a new one while there are fewer
// than the most, else the last.
SearchThread& freeSearchThread() {
  std::lock_guard<std::mutex> guard(threadsMutex);
  if (!threads) {
    threads = new SearchThreads;
    qAddPostRoutine(endSearchThreads);
  }
  SearchThread* chosen = nullptr;
  for (auto& t : threads->all)
    if (!t->searching.load()) {
      chosen = t.get();
      break;
    }
  if (!chosen) {
    if (threads->all.size() < kMostSearchThreads) threads->all.push_back(std::make_unique<SearchThread>());
    chosen = threads->all.back().get();
  }
  chosen->searching.store(true);
  return *chosen;
}

}  // namespace

struct ShelfSearchTask::Link {
  std::mutex mutex;
  ShelfSearchTask* task = nullptr;
};

ShelfSearchTask::ShelfSearchTask(std::shared_ptr<BookSearcher> searcher, QObject* parent)
    : QObject(parent), searcher_(std::move(searcher)), link(std::make_shared<Link>()) {
  link->task = this;
  qRegisterMetaType<vmksearch::BookList>();
  qRegisterMetaType<vmksearch::FirstBookHits>();
}

ShelfSearchTask::~ShelfSearchTask() {
  cancel();
  // A worker that hands back its answer holds the link's lock, so that the
  // answer either is posted to this object before it goes or is not posted.
  std::lock_guard<std::mutex> guard(link->mutex);
  link->task = nullptr;
}

void ShelfSearchTask::start(const BookList& books, const ToggleStates& toggles, const QString& request,
                            bool uniqueNames) {
  cancel();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  current = flag;
  const quint64 mine = ++generation;
  SearchThread& worker = freeSearchThread();
  worker.thread.post([s = searcher_, books, toggles, request, uniqueNames, flag, link = link, mine, &worker] {
    struct Free {
      SearchThread& worker;
      ~Free() { worker.searching.store(false); }
    };
    auto answer = std::make_shared<std::pair<BookList, FirstBookHits>>();
    {
      const Free free{worker};
      answer->first = searchBooks(*s, books, toggles, request, uniqueNames, *flag, &answer->second);
    }
    std::lock_guard<std::mutex> guard(link->mutex);
    if (!link->task) return;
    ShelfSearchTask* task = link->task;
    QMetaObject::invokeMethod(
        task, [task, answer, mine] { task->deliver(mine, answer->first, answer->second); }, Qt::QueuedConnection);
  });
}

void ShelfSearchTask::deliver(quint64 mine, const BookList& found, const FirstBookHits& first) {
  if (mine != generation || !current) return;  // overtaken or cancelled
  current.reset();
  emit finished(found, first);
}

void ShelfSearchTask::waitForDone() {
  std::vector<SearchThread*> all;
  {
    std::lock_guard<std::mutex> guard(threadsMutex);
    if (threads)
      for (auto& t : threads->all) all.push_back(t.get());
  }
  for (SearchThread* t : all) t->thread.waitForDone();
}

bool ShelfSearchTask::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::vector<SearchThread*> all;
  {
    std::lock_guard<std::mutex> guard(threadsMutex);
    if (threads)
      for (auto& t : threads->all) all.push_back(t.get());
  }
  bool done = true;
  for (SearchThread* t : all) done = t->thread.waitUntil(deadline) && done;
  return done;
}

void ShelfSearchTask::cancel() {
  if (current) current->store(true);
  current.reset();
  ++generation;
}

}  // namespace vmksearch
