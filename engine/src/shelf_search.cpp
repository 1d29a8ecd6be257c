#include "shelf_search.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

#include "frame.h"
#include "search.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

namespace {
constexpr size_t kRequestCut = 254;
constexpr uint32_t kScoreDivisor = 160;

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
    std::map<uint8_t, int> perGroup;
    for (const QueryTerm& t : n.terms)
      if (++perGroup[t.group] > 1) return false;
  }
  return true;
}

// The index part: one search over the index, whose topics are the indexed
// books. Returns the hit books (by candidate) with their scores.
void searchIndex(Session& s, const ShelfSearchParameters& p, ShelfCandidates& c,
                 std::vector<std::pair<size_t, uint32_t>>& results, bool& stands) {
  std::unique_ptr<Book> own;
  OpenBook* kept = c.openIndex ? books().get(c.openIndex) : nullptr;
  if (!kept) {
    try {
      own = std::make_unique<Book>(s, c.indexPath, nullptr);
      own->openShelfIndex(false);
    } catch (const EngineError&) {
      std::fprintf(stderr, "Error processing search index %s -- xopen failed\n", c.indexPath.c_str());
      c.indexCode = kIndexNotOpened;
      return;
    }
  }
  Book& index = kept ? *kept->book : *own;
  std::map<uint32_t, size_t> byTopic;
  for (size_t i = 0; i < c.indexed.size(); ++i) byTopic[c.indexed[i].topic] = i;
  auto ranked = newSearch(p, s, 1);
  if (int code = runSearch(index, *ranked, 0)) raise(code);
  stands = indexResultStands(ranked->query);
  std::map<uint32_t, uint32_t> scores;  // topic -> score
  for (const Hit& h : ranked->hits) scores[h.topic] += h.score;
  if (ranked->hits.size() >= kMaxRankedHits) {
    // The ranked list is cut: every further hit topic counts with score 0.
    auto all = newSearch(p, s, 0);
    if (int code = runSearch(index, *all, 0)) raise(code);
    for (const Hit& h : all->hits) scores.emplace(h.topic, 0);
  }
  if (ranked->hits.empty()) c.indexCode = kNoTermInIndex;
  for (const auto& [topic, score] : scores) {
    auto it = byTopic.find(topic);
    if (it != byTopic.end()) results.emplace_back(it->second, score / kScoreDivisor);
  }
  if (results.size() > c.indexed.size()) raise(kTooManyIndexResults);
}
}  // namespace

int bookshelfSearch(const ShelfSearchParameters& p, ShelfCandidates& c, std::vector<RankedBook>& ranked) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex());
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
        if (e.code >= kSyntaxError && e.code <= kOpenQuotedSymbol) return e.code;  // the request itself is bad
        std::fprintf(stderr, "Error processing search index %s -- open or search failed\n", c.indexPath.c_str());
        hits.clear();
      }
      for (const auto& [candidate, score] : hits) {
        ShelfCandidates::Indexed& b = c.indexed[candidate];
        if (!b.located && c.findFile) b.path = c.findFile(b.record);
        b.located = true;
        std::optional<uint32_t> full = score;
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
  std::stable_sort(results.begin(), results.end(),
                   [](const RankedBook& a, const RankedBook& b) { return a.score > b.score; });
  ranked = std::move(results);
  return 0;
}

int runShelfSearch(VrkShelf& shelf, const std::string& dirs, const ShelfSearchParameters& given, int& notFound,
                   const std::vector<bool>* subset, int sortKey, int kind) {
  shelf.hitBooks = 0;
  notFound = 0;
  ShelfSearchParameters p = given;
  if (p.request.size() > kRequestCut) p.request.resize(kRequestCut);
  if (onlyDelimiters(p.request)) return kShelfEmptyRequest;
  try {
    if (sortShelf(shelf, sortKey) != 0) return kShelfNoMemory;
    int key = sortKey >= kByName && sortKey <= kByDocId ? sortKey : kByName;
    if (sortShelf(shelf, key) != 0) return kShelfNoMemory;
    auto chosen = [&](const VrkShelfBook& b) { return !subset || (b.record < subset->size() && (*subset)[b.record]); };

    ShelfCandidates c;
    c.indexPath = shelf.indexPath;
    c.openIndex = shelf.keptIndex;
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
    if (c.indexed.empty() && c.addenda.empty() && !shelf.records.empty()) return kShelfNoCandidates;
    c.findFile = [&](uint16_t record) {
      auto path = findBookFile(shelf, shelf.records[record], dirs, kind);
      if (!path) ++notFound;
      return path.value_or("");
    };

    std::vector<RankedBook> ranked;
    if (bookshelfSearch(p, c, ranked) != 0) return kShelfNoMemory;
    std::vector<uint16_t> order;
    for (const RankedBook& r : ranked) order.push_back(r.record);
    shelf.hitBooks = int(order.size());
    shelf.order[kByRank - 1] = std::move(order);
  } catch (const std::bad_alloc&) {
    return kShelfNoMemory;
  }
  return 0;
}

}  // namespace vmkwam
