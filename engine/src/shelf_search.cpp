/*
 * Ranks the books of a shelf against one request. runShelfSearch splits the chosen books into
 * those covered by the shelf's index and addenda, whose files are searched one by one, and passes
 * both to bookshelfSearch. There searchIndex values the indexed books from word positions, and
 * searchOpenBook scores a book by its hits, for addenda and where the index result is not enough.
 * Both kinds of score are sorted together, and the record numbers become the shelf's order by
 * rank. Engine failures travel as EngineError inside and leave bookshelfSearch as codes or as
 * notes on the candidates.
 */
#include "shelf_search.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <new>

#include "frame.h"
#include "search.h"
#include "shelf_searchform.h"
#include "codetable.h"
#include "query.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
constexpr size_t kRequestCut = 254;
constexpr uint32_t kScoreDivisor = 160;
constexpr uint32_t kMaxGroupPositions = 17;  // positions counted per group and book

// An empty request also counts as delimiters only, since the loop then finds nothing against it.
bool onlyDelimiters(const std::string& r) {
  for (char c : r)
    if (std::string_view("* ?,|&!()").find(c) == std::string_view::npos) return false;
  return true;
}

std::unique_ptr<Search> newSearch(const ShelfSearchParameters& p, Session& s, uint8_t rank) {
  auto search = std::make_unique<Search>();
  s.table().toUnicode(p.request, search->query.request);
  search->option = p.queryOption;
  search->focus = p.focus;
  search->rank = rank;
  search->setAlgebra = p.setAlgebra;
  search->stopWords = p.stopWords;
  return search;
}

// Integer division: hit scores adding up to 400 give 2, and a sum below 160 gives 0. A book with
// score 0 is still a found book, because searchOpenBook tests for hits and not for the score.
uint32_t totalScore(const Search& s) {
  uint32_t sum = 0;
  for (const Hit& h : s.hits) sum += h.score;
  return sum / kScoreDivisor;
}

// Searches an open book in full: nullopt when it has no hit; raises on errors.
std::optional<uint32_t> searchOpenBook(Session& s, Book& b, const ShelfSearchParameters& p) {
  auto search = newSearch(p, s, 1);
  if (int code = runSearch(b, *search, 0)) raise(code);
  if (search->hits.empty()) return std::nullopt;
  return totalScore(*search);
}

// True when the index result of a book stands without a full search: the
// request is one term, or has no operator and only one-term groups.
bool indexResultStands(const Query& q) {
  if (q.termCount <= 1) return true;
  for (const QueryNode& n : q.nodes) {
    if (n.kind != kLeaf) return false;
    // Counted anew for each leaf. A second term in a group makes the result false, and
    // bookshelfSearch then searches the hit books in full.
    std::map<uint8_t, int> perGroup;
    for (const QueryTerm& t : n.terms)
      if (++perGroup[t.group] > 1) return false;
  }
  return true;
}

// Class weights of an index position by its class (1, 2, 4, 8 = the
// focus bit that must be on for the class to count).
uint32_t classWeight(const std::array<uint32_t, 4>& lim, uint32_t pos, uint8_t focus) {
  // The first limit not below pos decides the class. With limits 10, 20, 50, 400, position 15
  // falls in class 1 and weighs 8 if focus has bit 2, else 0; later classes are not tried.
  // Positions past the last limit weigh 0.
  static constexpr uint32_t kWeights[4] = {32, 8, 5, 1};
  static constexpr uint32_t kLimitOf[4] = {0, 1, 2, 3};
  for (int c = 0; c < 4; ++c)
    if (pos <= lim[kLimitOf[c]]) return (focus & (1u << c)) ? kWeights[c] : 0;
  return 0;
}

using BookValues = std::map<uint32_t, uint32_t>;  // book -> value

// Combines the values of a query subtree: AND keeps the larger value of the
// books on both sides, OR the smaller where both have it, NOT the left
// books that the right side lacks.
BookValues combine(const Query& q, int16_t n, const std::vector<BookValues>& leafValues) {
  // Node numbers are checked before use, so a broken tree raises kBadSearch instead of reading
  // outside the nodes.
  if (n < 0 || size_t(n) >= q.nodes.size()) raise(kBadSearch);
  const QueryNode& node = q.nodes[size_t(n)];
  // leafValues is indexed by node number; a leaf without hits has an empty map there.
  if (node.kind == kLeaf) return leafValues[size_t(n)];
  const int16_t l = node.child;
  if (l < 0 || size_t(l) >= q.nodes.size()) raise(kBadSearch);
  // An operator's left operand is its child, the right one that child's next sibling. For a book
  // valued 40 on the left and 12 on the right, AND gives 40, OR gives 12 and NOT drops it.
  BookValues a = combine(q, l, leafValues), b = combine(q, q.nodes[size_t(l)].next, leafValues), out;
  for (const auto& [book, v] : a) {
    auto it = b.find(book);
    if (node.kind == kAnd && it != b.end()) out[book] = std::max(v, it->second);
    if (node.kind == kOr) out[book] = it != b.end() ? std::min(v, it->second) : v;
    if (node.kind == kNot && it == b.end()) out[book] = v;
  }
  // emplace leaves books already entered alone, so this adds only those found on the right side
  // alone.
  if (node.kind == kOr)
    for (const auto& [book, v] : b) out.emplace(book, v);
  return out;
}

// The index part: the request evaluated over the index's search form.
// Results are (candidate, value) in book order.
void searchIndex(Session& s, const ShelfSearchParameters& p, ShelfCandidates& c,
                 std::vector<std::pair<size_t, uint32_t>>& results, bool& stands) {
  Query q;
  s.table().toUnicode(p.request, q.request);
  // Parsed before the index is opened, so a faulty request is reported even when the index cannot
  // be opened.
  if (int code = parseQuery(q, s.symbols, s.table(), isDbcsCodePage(s.codePage), 2)) raise(code);
  stands = indexResultStands(q);
  std::unique_ptr<Book> index;
  std::unique_ptr<IndexSearchForm> form;
  try {
    index = std::make_unique<Book>(s, c.indexPath, nullptr);
    index->openShelfIndex(true);
    form = std::make_unique<IndexSearchForm>(c.indexPath, index->codePage());
  } catch (const EngineError&) {
    std::fprintf(stderr, "Error processing search index %s -- xopen failed\n", c.indexPath.c_str());
    // Not raised: the caller gets no index results and goes on to the addenda.
    c.indexCode = kIndexNotOpened;
    return;
  }
  // The book filter: the chosen books (topic numbers of the index).
  std::map<uint32_t, size_t> chosen;
  // Maps topic number to place in c.indexed. Topics outside 1 to books() are left out; of two
  // entries with one topic the later stays.
  for (size_t i = 0; i < c.indexed.size(); ++i)
    if (c.indexed[i].topic >= 1 && c.indexed[i].topic <= form->books()) chosen[c.indexed[i].topic] = i;

  // Terms looked up once; each group is a run of terms with one group number.
  struct GroupHits {
    int16_t leaf;
    BookValues totals;
  };
  std::vector<GroupHits> groups;
  bool anyPosition = false;
  for (size_t n = 0; n < q.nodes.size(); ++n) {
    const QueryNode& node = q.nodes[n];
    if (node.kind != kLeaf) continue;
    for (size_t t = 0; t < node.terms.size();) {
      size_t e = t;
      while (e < node.terms.size() && node.terms[e].group == node.terms[t].group) ++e;
      std::vector<std::map<uint32_t, std::vector<uint32_t>>> lists;
      // A word the index lacks still gets an empty list, so that the places in `lists` keep
      // matching the word offsets used below.
      for (size_t k = t; k < e; ++k) {
        std::u16string w = node.terms[k].text;
        s.table().lowerCounted(w);
        auto code = form->codeOf(w);
        lists.push_back(code ? form->occurrences(*code) : std::map<uint32_t, std::vector<uint32_t>>{});
        // Set before the book filter is applied, so kNoTermInIndex means that no word occurs in
        // the index at all, not merely in none of the chosen books.
        if (!lists.back().empty()) anyPosition = true;
      }
      GroupHits g{int16_t(n), {}};
      for (const auto& [book, first] : lists[0]) {
        if (!chosen.count(book)) continue;
        const auto lim = form->limits(book);
        uint32_t total = 0, counted = 0;
        // The group's first word leads, and word k must stand at pos + k: a three-word group
        // starting at 7 needs the others at 8 and 9. The binary search relies on ascending
        // positions.
        for (uint32_t pos : first) {
          bool all = true;
          for (size_t k = 1; k < lists.size() && all; ++k) {
            auto it = lists[k].find(book);
            all = it != lists[k].end() && std::binary_search(it->second.begin(), it->second.end(), pos + uint32_t(k));
          }
          if (!all) continue;
          total += classWeight(lim, pos, p.focus);
          // Matches of weight 0 use up the allowance too, so a group adds at most 17 * 32 = 544 to
          // a book before the factor.
          if (++counted == kMaxGroupPositions) break;
        }
        // A zero total is left out; as an entry it would make the book a hit and lower the group's
        // factor.
        if (total) g.totals[book] = total;
      }
      groups.push_back(std::move(g));
      t = e;
    }
  }
  if (!anyPosition) {
    c.indexCode = kNoTermInIndex;
    return;
  }
  // Ranking: a group's factor is books searched / books it hit.
  const uint32_t searched = uint32_t(chosen.size());
  std::vector<BookValues> leafValues(q.nodes.size());
  for (const GroupHits& g : groups) {
    if (g.totals.empty()) continue;
    // Rare groups weigh more: with 10 books searched and 3 hit the factor is 10 / 3 = 3, so a
    // total of 40 counts 120. It is at least 1, since only chosen books are in totals. Groups of
    // one leaf add up.
    const uint32_t factor = searched / uint32_t(g.totals.size());
    for (const auto& [book, total] : g.totals) leafValues[size_t(g.leaf)][book] += total * factor;
  }
  BookValues ranked = combine(q, q.root, leafValues);
  if (ranked.size() > searched) raise(kTooManyIndexResults);
  for (const auto& [book, value] : ranked) results.emplace_back(chosen.at(book), value);
}
}  // namespace

int bookshelfSearch(const ShelfSearchParameters& p, ShelfCandidates& c, std::vector<RankedBook>& ranked) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex());
  // Hits gather in a local list and are moved over at the end, so `ranked` is empty after any
  // error return.
  ranked.clear();
  Session* s = sessions().get(p.session);
  if (!s) return kBadSession;
  std::vector<RankedBook> results;
  try {
    if (!c.indexed.empty()) {
      std::vector<std::pair<size_t, uint32_t>> hits;
      bool stands = true;
      try {
        searchIndex(*s, p, c, hits, stands);
      } catch (const EngineError& e) {
        // A syntax error ends the whole search. Other index failures only drop the index hits, and
        // the addenda are still searched.
        if (e.code >= kSyntaxError && e.code <= kOpenQuotedSymbol) return e.code;  // the request itself is bad
        std::fprintf(stderr, "Error processing search index %s -- open or search failed\n", c.indexPath.c_str());
        hits.clear();
      }
      for (const auto& [candidate, score] : hits) {
        ShelfCandidates::Indexed& b = c.indexed[candidate];
        // The file is looked up once per candidate; `located` is set even when none was found, so
        // the lookup is not repeated.
        if (!b.located && c.findFile) b.path = c.findFile(b.record);
        b.located = true;
        std::optional<uint32_t> full = score;  // the index value stands unless searched in full
        // The book itself is searched when the index result does not stand or a full search is
        // asked for. A search without hits then drops the book; without a path the index value is
        // kept.
        if (!(stands && !p.fullSearch) && !b.path.empty()) {
          try {
            Book book(*s, b.path, nullptr);
            book.open();
            full = searchOpenBook(*s, book, p);
          } catch (const EngineError&) {
            full = score;  // the file could not be searched: the index result stands
          }
        }
        if (full) results.push_back({b.record, *full});
      }
    }
    for (ShelfCandidates::Addendum& a : c.addenda) {
      std::optional<uint32_t> score;
      Book book(*s, a.path, nullptr);
      try {
        book.open();
      } catch (const EngineError&) {
        // An addendum that cannot be opened is marked and passed over, while one that fails during
        // its search ends the call with that code.
        a.code = kCannotOpen;
        continue;
      }
      try {
        score = searchOpenBook(*s, book, p);
      } catch (const EngineError& e) {
        std::fprintf(stderr, "Error processing search index %s -- addenda search  failed\n", c.indexPath.c_str());
        return e.code;
      }
      if (score) results.push_back({a.record, *score});
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // The sort is stable: equal scores keep index hits in topic order ahead of addenda in candidate
  // order.
  std::stable_sort(results.begin(), results.end(),
                   [](const RankedBook& a, const RankedBook& b) { return a.score > b.score; });
  ranked = std::move(results);
  return 0;
}

int runShelfSearch(VrkShelf& shelf, const std::string& dirs, const ShelfSearchParameters& given, int& notFound,
                   const std::vector<bool>* subset, int sortKey, int kind) {
  // Reset ahead of the early returns, so a refused request leaves no hit count from an earlier
  // search.
  shelf.hitBooks = 0;
  notFound = 0;
  ShelfSearchParameters p = given;
  if (p.request.size() > kRequestCut) p.request.resize(kRequestCut);
  if (onlyDelimiters(p.request)) return kShelfEmptyRequest;
  try {
    if (sortShelf(shelf, sortKey) != 0) return kShelfNoMemory;
    // Candidates are walked in one of the orders from kByName to kByDocId. Any other sort key
    // falls back to name, and the second sort makes sure that this list exists.
    int key = sortKey >= kByName && sortKey <= kByDocId ? sortKey : kByName;
    if (sortShelf(shelf, key) != 0) return kShelfNoMemory;
    // Without a subset each book is chosen; records past the subset's end are not.
    auto chosen = [&](const VrkShelfBook& b) { return !subset || (b.record < subset->size() && (*subset)[b.record]); };

    ShelfCandidates c;
    c.indexPath = shelf.indexPath;
    const bool haveIndex = !shelf.indexPath.empty() && (shelf.flags & VrkShelf::kSomeIndexed);
    for (size_t i = 0; i < shelf.records.size(); ++i) {
      VrkShelfBook& b = shelf.records[(*shelf.order[size_t(key - 1)])[i]];
      if (!chosen(b)) continue;
      b.flags |= VrkShelfBook::kChosen;
      if (haveIndex && (b.flags & VrkShelfBook::kInIndex)) {
        // Indexed books' files are looked up only for the books the index hits.
        c.indexed.push_back({b.record, b.indexTopic, "", false});
        continue;
      }
      auto path = findBookFile(shelf, b, dirs, kind);
      if (path) {
        c.addenda.push_back({*path, {b.pdf[0], b.pdf[1]}, b.record, 0});
      } else {
        ++notFound;
      }
    }
    // Only a shelf that has records reports this; an empty one goes on and ends with no hits and
    // code 0.
    if (c.indexed.empty() && c.addenda.empty() && !shelf.records.empty()) return kShelfNoCandidates;
    // Called for indexed books with hits only, so notFound leaves out missing files of indexed
    // books that were not hit. The record number must be the book's place in shelf.records.
    c.findFile = [&](uint16_t record) {
      auto path = findBookFile(shelf, shelf.records[record], dirs, kind);
      if (!path) ++notFound;
      return path.value_or("");
    };

    std::vector<RankedBook> ranked;
    if (bookshelfSearch(p, c, ranked) != 0) return kShelfNoMemory;
    std::vector<uint16_t> order;
    // The rank order lists just the hit books, unlike a full sort of the shelf; hitBooks is its
    // length.
    for (const RankedBook& r : ranked) order.push_back(r.record);
    shelf.hitBooks = int(order.size());
    shelf.order[kByRank - 1] = std::move(order);
  } catch (const std::bad_alloc&) {
    return kShelfNoMemory;
  }
  return 0;
}

}  // namespace vmkwam
