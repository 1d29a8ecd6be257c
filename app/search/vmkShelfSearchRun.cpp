#include "vmkShelfSearchRun.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "vmkEnginePort.h"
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
  if (listHits)
    for (int i = 0; i < run.numHits; ++i) run.entries << book.getNextHit(0).getTitleText();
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

ShelfSearchTask::ShelfSearchTask(std::shared_ptr<BookSearcher> searcher, QObject* parent)
    : QObject(parent), searcher_(std::move(searcher)) {
  qRegisterMetaType<vmksearch::BookList>();
  qRegisterMetaType<vmksearch::FirstBookHits>();
}

ShelfSearchTask::~ShelfSearchTask() { cancel(); }

void ShelfSearchTask::start(const BookList& books, const ToggleStates& toggles, const QString& request,
                            bool uniqueNames) {
  cancel();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  current = flag;
  const quint64 mine = ++generation;
  using Answer = std::pair<BookList, FirstBookHits>;
  auto* watcher = new QFutureWatcher<Answer>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, mine] {
    const Answer answer = watcher->result();
    watcher->deleteLater();
    if (mine != generation || !current) return;  // overtaken or cancelled
    current.reset();
    emit finished(answer.first, answer.second);
  });
  std::shared_ptr<BookSearcher> s = searcher_;
  watcher->setFuture(QtConcurrent::run([s, books, toggles, request, uniqueNames, flag] {
    Answer answer;
    answer.first = searchBooks(*s, books, toggles, request, uniqueNames, *flag, &answer.second);
    return answer;
  }));
}

void ShelfSearchTask::cancel() {
  if (current) current->store(true);
  current.reset();
  ++generation;
}

}  // namespace vmksearch
