/*
 * Runs one search from opening the book to closing it and hands the outcome over as a plain value,
 * which BookSearchResults turns into list lines, an enabled flag and a selection. The hit count
 * steers both halves: entries follow a positive one, a single disabled notice line stands for 0,
 * and a negative one leaves the list empty.
 */
#include "vmkBookSearch.h"

#include "vmkjbook.h"

namespace vmksearch {

BookSearchRun runBookSearch(const QString& bookFile, const QString& runDir, const QString& userDataDirectory,
                            const ToggleStates& t, const QString& request, int previousSearch) {
  BookSearchRun run;
  vmkjbook book(bookFile, runDir, userDataDirectory);
  if (book.jbOpen() != 0) return run;
  run.opened = true;
  book.setSearchOptions(t.exact, t.exactNoCase, t.fuzzy, t.titles, t.text, t.words, t.importance, t.sequence);
  book.setSearchHighlight(false, previousSearch);
  run.searchtoken = book.Search(request);
  run.numHits = book.getNumSearchHits();
  listHitEntries(book, run);
  book.jbClose();
  return run;
}

void listHitEntries(vmkjbook& book, BookSearchRun& run) {
  for (int i = 0; i < run.numHits; ++i) {
    const vmkjitem hit = book.getNextHit(0);
    // Asked after each fetch and before its text is used; the entries read so far go too, so a
    // partial list is never shown.
    if (book.searchOutdated()) {
      run.entries.clear();
      run.numHits = -1;
      run.outdated = true;
      return;
    }
    run.entries << hit.getTitleText();
  }
}

void BookSearchResults::take(const BookSearchRun& run) {
  hits = run.numHits;
  selection = -1;
  if (hits == 0) {
    shown = {kNoHits};
    enabled = false;
  } else {
    shown = hits > 0 ? run.entries : QStringList();
    enabled = true;
  }
}

void BookSearchResults::clear() {
  shown.clear();
  enabled = true;
  selection = -1;
}

int BookSearchResults::selectText(const QString& text) {
  selection = shown.indexOf(text);
  if (hits == 0) selection = -1;  // the "no hits" line is not a hit
  return selection;
}

std::optional<int> BookSearchResults::gotoNext() {
  // With 3 hits the rows are 0 to 2: from 1 the move gives 2, from 2 nothing.
  if (selection >= 0 && selection < hits - 1) return ++selection;
  return std::nullopt;
}

std::optional<int> BookSearchResults::gotoPrev() {
  if (selection > 0 && selection < hits) return --selection;
  return std::nullopt;
}

}  // namespace vmksearch
