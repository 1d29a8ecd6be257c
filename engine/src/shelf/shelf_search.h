// The shelf search: the request over the shelf index for the indexed
// books, then over every unindexed book ("addenda") one by one, and the
// books ranked by score.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shelf/shelf.h"

namespace vmkwam {

struct ShelfSearchParameters {
  int session = 0;
  std::u16string request;  // at most 255 units
  uint8_t queryOption = 3, focus = 14, stopWords = 0, setAlgebra = 1;
  bool fullSearch = false;  // search every index hit in full
};

struct ShelfCandidates {
  struct Indexed {
    uint16_t record = 0;
    uint16_t topic = 0;  // topic of the book in the index
    // Empty when the file was not found: the book is not listed. Its
    // record's (or the caller's), which outlives the search.
    std::string_view path;
    bool pdf = false;    // a PDF document: its index result stands, it cannot be searched
  };
  struct Addendum {
    std::string_view path;  // as an indexed book's
    int32_t pdf[2] = {0, 0};
    uint16_t record = 0;
    int code = 0;  // 12003 when the book could not be opened
  };
  std::string indexPath;
  int keptIndex = 0;  // handle of the index opened (for listing) in the search's session; 0: opened here
  // An indexed book whose topic the index does not have: refused (the
  // exported entries, 12226), else searched alone.
  bool refuseOutside = false;
  std::vector<Indexed> indexed;
  // The entries by which verification gave the indexed books their
  // topics: before the index answers, the entries that its answer rests
  // on are checked to name the books the search form holds under their
  // topics. None for the exported entries, whose caller names the topics.
  std::shared_ptr<const IndexEntries> entries;
  std::vector<Addendum> addenda;
  int indexCode = 0;    // 12200 or 12211, or the code that made the index part fail
  int notSearched = 0;  // books whose file was missing or could not be opened
};

struct RankedBook {
  uint16_t record = 0;
  uint32_t score = 0;
};

enum ShelfSearchCode : int {
  kNoTermInIndex = 12200,
  kIndexNotOpened = 12213,
  kTooManyIndexResults = 12214,
};

class Session;

// Test seam: when set, called with the index's path between the index's
// verification and its search. Never set in the library.
inline void (*indexSearchSeam)(const std::string& indexPath) = nullptr;

// The index part alone: the chosen books the index finds, as (candidate,
// value) in book order; `stands` is true when those values are the books'
// scores without a full search; `outside` the candidates whose topic the
// index does not have. Marks c.indexCode with 12200, 12211 or 12213 (then
// nothing is found); raises the codes of a bad request or a damaged index,
// and kShortRead when the index file changed since its open.
void searchIndex(Session& s, const ShelfSearchParameters& p, ShelfCandidates& c,
                 std::vector<std::pair<size_t, uint32_t>>& results, bool& stands, std::vector<size_t>& outside);

// True when `path` names a PDF document (".pdf" in any case).
bool isPdfPath(const std::string& path);

// Searches the candidates; 0 with the hit books in rank order, else a
// parse or search code.
int bookshelfSearch(const ShelfSearchParameters& p, ShelfCandidates& c, std::vector<RankedBook>& ranked);

// A shelf search's request is cut to this many units.
constexpr size_t kShelfRequestCut = 254;

// 0, or the code that parsing `request` in session `session` gives, as
// the shelf search parses it (mode 2).
int requestParseCode(int session, const std::u16string& request);

// The driver over a shelf object: builds the candidates, searches, and
// leaves the rank order (key 5) and the hit count in the shelf; `notFound`
// counts the chosen books whose file was not found or could not be
// searched. 0, 112 (request of delimiters only), 103 (nothing to search)
// or 101.
int runShelfSearch(VrkShelf& shelf, const std::string& dirs, const ShelfSearchParameters& p, int& notFound,
                   const std::vector<bool>* subset, int sortKey, int kind);

}  // namespace vmkwam
