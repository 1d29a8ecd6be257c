// The rules of the book search dialog without its widgets: running one
// request against a book through its own book object, and the result list
// with its selection and the next/previous hit moves.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "vmkSearchOptions.h"

class vmkjbook;

namespace vmksearch {

struct BookSearchRun {
  bool opened = false;  // false: the book could not be opened, nothing else holds
  int numHits = 0;      // hit topics, 0, or the engine's negative answer
  int searchtoken = 0;  // the engine's search handle
  QStringList entries;  // hit entries (topic id, a blank, heading text)
  // The book changed while its hits were listed: none are, and the run
  // counts as a refused request (-1 hits).
  bool outdated = false;
  // The copyright line of the book's profile, when the search read it.
  std::optional<QString> copyright;
};

// What the user is told when a search's hits are no longer the book's.
inline const QString kSearchOutdated =
    QStringLiteral("The book has changed since it was searched.\nRun the search again.");

// Lists the hit entries of the search just made on the open book, in the
// engine's order, into the run; an outdated search lists none.
void listHitEntries(::vmkjbook& book, BookSearchRun& run);

// Opens a book object of its own for the file, searches, lists the hit
// topics in the engine's order and closes the book again. The handle of the
// dialog's previous search goes to the engine with the new request, which
// releases it once the new one is made.
BookSearchRun runBookSearch(const QString& bookFile, const QString& runDir, const QString& userDataDirectory,
                            const ToggleStates& toggles, const QString& request, int previousSearch = 0);

class BookSearchResults {
public:
  static inline const QString kNoHits = QStringLiteral("No Search Hits Found.");

  // Takes a finished run: the lines the list shows and whether it is enabled.
  void take(const BookSearchRun& run);
  void clear();  // an empty, enabled list and no hits (Reset, showSearch)

  const QStringList& lines() const { return shown; }
  bool listEnabled() const { return enabled; }
  int numHits() const { return hits; }
  void setNumHits(int n) { hits = n; }
  static QString countText(int numHits) { return QString::number(numHits) + QStringLiteral(" Results."); }

  int selected() const { return selection; }
  void select(int row) { selection = (row >= 0 && row < shown.size()) ? row : -1; }
  // Selects the line equal to text; -1 when there is none.
  int selectText(const QString& text);

  bool nextMatchExists() const { return selection < hits - 1; }
  bool prevMatchExists() const { return selection > 0; }
  // The row moved to, when the move is possible.
  std::optional<int> gotoNext();
  std::optional<int> gotoPrev();

private:
  QStringList shown;
  bool enabled = true;
  int hits = 0;
  int selection = -1;
};

}  // namespace vmksearch
