#include "shelf/shelf_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "api/frame.h"
#include "search/search.h"
#include "shelf/index_entries.h"
#include "shelf/open_index.h"
#include "shelf/shelf_searchform.h"
#include "session/codetable.h"
#include "search/query.h"
#include "vmkwam/shelf.h"
#include "words/wordforms.h"

namespace vmkwam {

namespace {
constexpr size_t kMaxCandidates = 65535;  // books of one shelf, numbered in 16 bits
constexpr uint32_t kScoreDivisor = 160;
constexpr uint32_t kMaxGroupPositions = 17;  // positions counted per group and book

std::unique_ptr<Search> newSearch(const ShelfSearchParameters& p, uint8_t rank) {
  auto search = std::make_unique<Search>();
  search->query.request = p.request;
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
// `formsCode` receives 12211 when the book's search dictionary is missing.
std::optional<uint32_t> searchOpenBook(Session& s, Book& b, const ShelfSearchParameters& p, int* formsCode = nullptr) {
  if (!s.table().dbcs() && prepareForms(s, b) != 0 && formsCode) *formsCode = kNoSearchDictionary;
  auto search = newSearch(p, 1);
  int code = 0;
  try {
    code = runSearch(b, *search, 0);
  } catch (...) {
    b.checkReads();  // a file cut short under the search gives its code
    throw;
  }
  b.checkReads();
  if (code) raise(code);
  if (search->hits.empty()) return std::nullopt;
  return totalScore(*search);
}

// Searches the book at `path` alone: nullopt when it has no hit. `opened`
// is false when the file is missing or does not open as a book; the
// search's own errors are raised.
std::optional<uint32_t> searchBook(Session& s, std::string_view path, const ShelfSearchParameters& p, bool& opened,
                                   int* formsCode = nullptr) {
  opened = false;
  if (path.empty()) return std::nullopt;
  Book book(s, std::string(path), nullptr);
  try {
    book.open();
  } catch (const EngineError&) {
    return std::nullopt;
  }
  opened = true;
  return searchOpenBook(s, book, p, formsCode);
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

// Class weights of an index position by its class (1, 2, 4, 8 = the
// focus bit that must be on for the class to count).
uint32_t classWeight(const std::array<uint32_t, 4>& lim, uint32_t pos, uint8_t focus) {
  static constexpr uint32_t kWeights[4] = {32, 8, 5, 1};
  static constexpr uint32_t kLimitOf[4] = {0, 1, 2, 3};
  for (int c = 0; c < 4; ++c)
    if (pos <= lim[kLimitOf[c]]) return (focus & (1u << c)) ? kWeights[c] : 0;
  return 0;
}

using BookValues = std::map<uint32_t, uint32_t>;  // book -> value
using Positions = std::vector<uint32_t>;          // ascending

// Positions in the index: significant word k of a book at 2k, punctuation
// after it at 2k + 1. The significant words strictly between p and q > p:
uint32_t wordsBetween(uint32_t p, uint32_t q) { return q > p ? (q + 1) / 2 - 1 - p / 2 : 0; }

// The terms of one group in one book, matched as the line matcher of the
// in-book search matches them: each term after the previous one within the
// window of significant words (punctuation passed over), the parts of a
// compound word on consecutive words. A lone wildcard stands for any
// significant word. Where positions cannot tell (two punctuation words
// after one word), the walk accepts: the books it finds are searched in
// full when the group has more than one term.
class GroupWalk {
 public:
  struct Term {
    const Positions* positions;  // null: a lone wildcard
    bool part;                   // a later part of a compound word
  };
  GroupWalk(std::vector<Term> terms, uint32_t window) : terms_(std::move(terms)), window_(window) {}

  // True when the terms after the first follow a first term at `p`.
  bool from(uint32_t p) { return follows(1, p, p); }

 private:
  // The previous term lies somewhere in [lo, hi].
  bool follows(size_t k, uint32_t lo, uint32_t hi) {
    if (k == terms_.size()) return true;
    const Term& t = terms_[k];
    if (!t.positions) {
      if (t.part) return follows(k + 1, lo + 1, hi + 2);
      return follows(k + 1, lo + 1, 2 * (hi / 2 + window_));  // the farthest word within the window
    }
    const uint64_t key = uint64_t(k) << 32;
    for (auto it = std::lower_bound(t.positions->begin(), t.positions->end(), lo); it != t.positions->end(); ++it) {
      const uint32_t r = *it;
      if (r == lo && !(r & 1)) continue;  // one significant word is not two terms
      if (t.part ? r > hi + 1 : wordsBetween(hi, r) >= window_) break;
      if (failed_.count(key | r)) continue;
      if (follows(k + 1, r, r)) return true;
      failed_.insert(key | r);
    }
    return false;
  }

  std::vector<Term> terms_;
  uint32_t window_;
  std::unordered_set<uint64_t> failed_;  // (term, position) that nothing follows
};

// True when a group of the subtree at `n` holds more than one term: the
// index joins a book's titles and text, and its topics, into one run of
// positions, so such a group may follow on where the book has no sequence.
bool holdsSequence(const Query& q, int16_t n) {
  if (n < 0 || size_t(n) >= q.nodes.size()) raise(kBadSearch);
  const QueryNode& node = q.nodes[size_t(n)];
  if (node.kind != kLeaf) {
    const int16_t l = node.child;
    if (l < 0 || size_t(l) >= q.nodes.size()) raise(kBadSearch);
    return holdsSequence(q, l) || holdsSequence(q, q.nodes[size_t(l)].next);
  }
  for (size_t t = 1; t < node.terms.size(); ++t)
    if (node.terms[t].group == node.terms[t - 1].group) return true;
  return false;
}

// Combines the values of a query subtree: AND keeps the larger value of the
// books on both sides, OR the smaller where both have it, NOT the left
// books that the right side lacks. A right side that holds a sequence
// removes no book: the books are searched in full, and their own search
// tells whether the sequence is there.
BookValues combine(const Query& q, int16_t n, const std::vector<BookValues>& leafValues) {
  if (n < 0 || size_t(n) >= q.nodes.size()) raise(kBadSearch);
  const QueryNode& node = q.nodes[size_t(n)];
  if (node.kind == kLeaf) return leafValues[size_t(n)];
  const int16_t l = node.child;
  if (l < 0 || size_t(l) >= q.nodes.size()) raise(kBadSearch);
  const int16_t r = q.nodes[size_t(l)].next;
  BookValues a = combine(q, l, leafValues), out;
  if (node.kind == kNot && holdsSequence(q, r)) return a;
  BookValues b = combine(q, r, leafValues);
  for (const auto& [book, v] : a) {
    auto it = b.find(book);
    if (node.kind == kAnd && it != b.end()) out[book] = std::max(v, it->second);
    if (node.kind == kOr) out[book] = it != b.end() ? std::min(v, it->second) : v;
    if (node.kind == kNot && it == b.end()) out[book] = v;
  }
  if (node.kind == kOr)
    for (const auto& [book, v] : b) out.emplace(book, v);
  return out;
}

}  // namespace

namespace {
// The index a search reads: the one the shelf's verification opened,
// through the same descriptor, else one opened now (kept in `opened`),
// with its search form; null, the shelf's code set, when it cannot be
// opened.
ShelfIndex* openIndexForSearch(Session& s, const ShelfSearchParameters& p, ShelfCandidates& c,
                               std::unique_ptr<ShelfIndex>& opened, std::unique_ptr<IndexSearchForm>& form) {
  try {
    if (indexSearchSeam) [[unlikely]]
      indexSearchSeam(c.indexPath);
    OpenBook* kept = c.keptIndex ? books().get(c.keptIndex) : nullptr;
    ShelfIndex* index = kept && kept->session == p.session ? kept->index.get() : nullptr;
    if (index) {
      index->useSearchForm();
    } else {
      opened = std::make_unique<ShelfIndex>(s, c.indexPath);
      opened->open(true);
      index = opened.get();
    }
    const Book& b = index->book();
    form = std::make_unique<IndexSearchForm>(b.file().fd, b.file().firstPage, b.codePage());
    if (!s.table().dbcs() && prepareForms(s, index->language()) != 0) c.indexCode = kNoSearchDictionary;
    return index;
  } catch (const EngineError&) {
    std::fprintf(stderr, "Error processing search index %s -- xopen failed\n", c.indexPath.c_str());
    c.indexCode = kIndexNotOpened;
    return nullptr;
  }
}

// A term's positions per book, over every code it matches (a wildcard
// term every word its pattern matches).
std::map<uint32_t, Positions> termPositions(Session& s, const ShelfSearchParameters& p, IndexSearchForm& form,
                                            const QueryTerm& t) {
  std::map<uint32_t, Positions> byBook;
  std::vector<uint32_t> codes;
  if (t.flags & kTermWildcard) {
    std::u16string pattern;
    for (char16_t u : t.text) pattern.push_back(u == kAnyRunMark || u == kAnyOneMark ? u : s.table().lowerMap(u));
    codes = form.matchPattern(pattern);
  } else {
    std::u16string w = t.text;
    s.table().lowerCounted(w);
    if (auto code = form.codeOf(w)) codes.push_back(*code);
    // A book's own search takes the forms of a term that is not a word of
    // that book; a word of some indexed books may be missing from others.
    if (p.queryOption >= 3 && s.forms && s.forms->ready())
      for (std::u16string f : s.forms->expand(s, t.text)) {
        s.table().lowerCounted(f);
        if (auto fc = form.codeOf(f); fc && std::find(codes.begin(), codes.end(), *fc) == codes.end())
          codes.push_back(*fc);
      }
  }
  for (uint32_t code : codes)
    for (auto& [book, list] : form.occurrences(code)) {
      Positions& into = byBook[book];
      if (into.empty()) {
        into = std::move(list);
        continue;
      }
      Positions merged;
      std::merge(into.begin(), into.end(), list.begin(), list.end(), std::back_inserter(merged));
      merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
      into = std::move(merged);
    }
  return byBook;
}

// The book filter: the chosen books' candidates by their topic number in
// the index, in one array (a first search of thousands of books pays for
// each page it first writes).
class ChosenBooks {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Candidate i of `indexed` for its topic (the last one of a topic
  // named twice); a topic outside 1..books is not chosen, `outside` lists it.
  ChosenBooks(const std::vector<ShelfCandidates::Indexed>& indexed, uint32_t books, std::vector<size_t>& outside) {
    uint32_t last = 0;
    for (const ShelfCandidates::Indexed& b : indexed)
      if (b.topic >= 1 && b.topic <= books) last = std::max<uint32_t>(last, b.topic);
    candidate_.assign(size_t(last) + 1, kNone);
    for (size_t i = 0; i < indexed.size(); ++i) {
      const uint32_t topic = indexed[i].topic;
      if (topic < 1 || topic > books) {
        outside.push_back(i);
        continue;
      }
      count_ += candidate_[topic] == kNone;
      candidate_[topic] = uint32_t(i);
    }
  }
  bool has(uint32_t book) const { return book < candidate_.size() && candidate_[book] != kNone; }
  size_t at(uint32_t book) const {
    if (!has(book)) throw std::out_of_range("chosen book");
    return candidate_[book];
  }
  size_t size() const { return count_; }

 private:
  std::vector<uint32_t> candidate_;
  size_t count_ = 0;
};

// What one group of a leaf weighs in each chosen book.
struct GroupHits {
  int16_t leaf;
  BookValues totals;
};

// The group of terms [t, e) of leaf `n`: in each chosen book, the weight
// of the places where its terms follow one another within the window.
// Lone wildcards are not looked up; the group starts at its first other
// term (a group of lone wildcards alone finds nothing).
GroupHits groupHits(Session& s, const ShelfSearchParameters& p, IndexSearchForm& form,
                    const ChosenBooks& chosen, int16_t n, const QueryNode& node, size_t t, size_t e,
                    bool& anyPosition, std::vector<bool>& held) {
  std::vector<std::map<uint32_t, Positions>> lists;
  std::vector<bool> any;
  for (size_t k = t; k < e; ++k) {
    any.push_back(node.terms[k].flags & kTermLoneWildcard);
    lists.push_back(any.back() ? std::map<uint32_t, Positions>{} : termPositions(s, p, form, node.terms[k]));
    if (!lists.back().empty()) anyPosition = true;
    for (const auto& [book, positions] : lists.back())
      if (book < held.size()) held[book] = true;
  }
  GroupHits g{n, {}};
  const uint32_t window = windowOf(p.queryOption);
  size_t first = 0;
  while (first < any.size() && any[first]) ++first;
  for (const auto& [book, starts] : first < lists.size() ? lists[first] : std::map<uint32_t, Positions>{}) {
    if (!chosen.has(book)) continue;
    std::vector<GroupWalk::Term> terms;
    bool missing = false;
    for (size_t k = first; k < lists.size() && !missing; ++k) {
      const QueryTerm& qt = node.terms[t + k];
      const bool part = (qt.flags & kTermPart) && !(qt.flags & kTermFirstPart);
      if (any[k]) {
        terms.push_back({nullptr, part});
        continue;
      }
      auto it = lists[k].find(book);
      missing = it == lists[k].end();
      if (!missing) terms.push_back({&it->second, part});
    }
    if (missing) continue;
    GroupWalk walk(std::move(terms), window);
    const auto lim = form.limits(book);
    // A position past its book's last limit is damage, not a word of
    // no class: the index fails and its books are searched alone.
    if (!starts.empty() && starts.back() > lim[3]) raise(kBadHeader);
    uint32_t total = 0, counted = 0;
    for (uint32_t pos : starts) {
      if (!walk.from(pos)) continue;
      total += classWeight(lim, pos, p.focus);
      if (++counted == kMaxGroupPositions) break;
    }
    if (total) g.totals[book] = total;
  }
  return g;
}

// The words of a book's name as the index writer cuts them (runs of
// letters and digits, runs of one other character, blanks between), in
// lower case, each with its position: significant word k at 2k, another
// word after it at 2k + 1.
std::vector<std::pair<std::u16string, uint32_t>> nameWords(CodeTable& table, std::u16string_view name) {
  std::vector<std::pair<std::u16string, uint32_t>> out;
  auto wordUnit = [&](char16_t u) { return (table.charClass(u) & 0x6) != 0; };
  uint32_t significant = 0;
  for (size_t i = 0; i < name.size();) {
    const char16_t u = name[i];
    if (u == u' ') {
      ++i;
      continue;
    }
    const bool word = wordUnit(u);
    size_t j = i + 1;
    while (j < name.size() && (word ? wordUnit(name[j]) : name[j] == u)) ++j;
    std::u16string w(name.substr(i, j - i));
    table.lowerCounted(w);
    significant += word;
    out.emplace_back(std::move(w), word ? 2 * significant : 2 * significant + 1);
    i = j;
  }
  return out;
}

// Whether an entry's book name is that of book `book` of the search form:
// its words lie in the book's first class, at the positions the index
// writer gives them, and the class ends with the last of them.
bool namesBook(CodeTable& table, IndexSearchForm& form, std::string_view name, uint32_t book) {
  const auto words = nameWords(table, utf8ToUtf16(name));
  if (form.limits(book)[0] != (words.empty() ? 0 : words.back().second)) return false;
  for (const auto& [word, position] : words)
    if (!form.holds(word, book, position)) return false;
  return true;
}

bool distinctNames(const IndexEntries& entries) {
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) names.push_back(entries.name(i));
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// Verification gave each record the topic of the entry that names it, and
// the search form numbers books by topic. A list form read through a moved
// page or topic table gives a topic another book's entry: its record would
// be answered with that book's hits, and the book that has them left out.
// So the index answers only once the entries its answer rests on name the
// books that the search form holds under their topics: with no two entries
// naming one book, the entries of the topics holding a word of the
// request, chosen or not (a book that the search form holds under such a
// topic is named by that topic's entry and by no other, so its record has
// that topic); else every chosen book's. Raises kNumberTable when one does
// not; `sound` receives the topics found sound here.
void checkEntryNames(Session& s, IndexSearchForm& form, const IndexEntries& entries, const ChosenBooks& chosen,
                     const std::vector<bool>& held, std::vector<uint32_t>& sound) {
  if (!entries.namesDistinct) entries.namesDistinct = distinctNames(entries);
  for (uint32_t t = 1; t <= form.books(); ++t) {
    if (!(*entries.namesDistinct ? held[t] : chosen.has(t))) continue;
    if (t <= entries.namesBook.size() && entries.namesBook[t - 1]) continue;
    if (t > entries.size() || !namesBook(s.table(), form, entries.name(t - 1), t)) raise(kNumberTable);
    sound.push_back(t);
  }
}
}  // namespace

void searchIndex(Session& s, const ShelfSearchParameters& p, ShelfCandidates& c,
                 std::vector<std::pair<size_t, uint32_t>>& results, bool& stands, std::vector<size_t>& outside) {
  Query q;
  q.request = p.request;
  if (int code = parseQuery(q, s.symbols, s.table(), isDbcsCodePage(s.codePage), 2)) raise(code);
  stands = indexResultStands(q);
  // One search reads one index file.
  std::unique_ptr<ShelfIndex> opened;
  std::unique_ptr<IndexSearchForm> form;
  ShelfIndex* index = openIndexForSearch(s, p, c, opened, form);
  if (!index) return;
  // The book filter: the chosen books (topic numbers of the index).
  const ChosenBooks chosen(c.indexed, form->books(), outside);
  std::vector<GroupHits> groups;
  bool anyPosition = false;
  std::vector<bool> held(size_t(form->books()) + 1);  // books holding a word looked up
  for (size_t n = 0; n < q.nodes.size(); ++n) {
    const QueryNode& node = q.nodes[n];
    if (node.kind != kLeaf) continue;
    for (size_t t = 0; t < node.terms.size();) {
      size_t e = t;
      while (e < node.terms.size() && node.terms[e].group == node.terms[t].group) ++e;
      groups.push_back(groupHits(s, p, *form, chosen, int16_t(n), node, t, e, anyPosition, held));
      t = e;
    }
  }
  std::vector<uint32_t> sound;
  if (c.entries) checkEntryNames(s, *form, *c.entries, chosen, held, sound);
  // What was read is the index that was verified only while the file is
  // as its open found it.
  index->checkFile();
  // The entries were read from the file the search read (the index
  // verification kept open): what it found holds for later searches.
  if (!opened && !sound.empty()) {
    std::vector<bool>& named = c.entries->namesBook;
    if (named.size() < c.entries->size()) named.resize(c.entries->size());
    for (uint32_t t : sound) named[t - 1] = true;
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
    const uint32_t factor = searched / uint32_t(g.totals.size());
    for (const auto& [book, total] : g.totals) leafValues[size_t(g.leaf)][book] += total * factor;
  }
  BookValues ranked = combine(q, q.root, leafValues);
  if (ranked.size() > searched) raise(kTooManyIndexResults);
  for (const auto& [book, value] : ranked) results.emplace_back(chosen.at(book), value);
}

bool isPdfPath(const std::string& path) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return false;
  return compareFolded(std::string_view(path).substr(path.size() - 3), "pdf") == 0;
}

int bookshelfSearch(const ShelfSearchParameters& p, ShelfCandidates& c, std::vector<RankedBook>& ranked) {
  std::lock_guard<EngineMutex> lock(engineMutex());
  ranked.clear();
  Session* s = sessions().get(p.session);
  if (!s) return kBadSession;
  std::vector<RankedBook> results;
  // A book searched on its own, as an unindexed one: a raised error ends
  // the search with its code.
  auto searchAlone = [&](std::string_view path, uint16_t record, int* code) {
    bool opened = false;
    std::optional<uint32_t> score;
    try {
      score = searchBook(*s, path, p, opened, code);
    } catch (const EngineError& e) {
      std::fprintf(stderr, "Error processing search index %s -- addenda search  failed\n", c.indexPath.c_str());
      return e.code;
    }
    if (!opened) {
      if (code) *code = kCannotOpen;
      ++c.notSearched;
    }
    if (score) results.push_back({record, *score});
    return 0;
  };
  try {
    if (!c.indexed.empty()) {
      std::vector<std::pair<size_t, uint32_t>> hits;
      std::vector<size_t> outside;
      bool stands = true, failed = false;
      try {
        searchIndex(*s, p, c, hits, stands, outside);
        failed = c.indexCode == kIndexNotOpened;
      } catch (const EngineError& e) {
        if (e.code >= kSyntaxError && e.code <= kOpenQuotedSymbol) return e.code;  // the request itself is bad
        std::fprintf(stderr, "Error processing search index %s -- open or search failed\n", c.indexPath.c_str());
        c.indexCode = e.code;
        failed = true;
        hits.clear();
        outside.clear();
      }
      // A book whose topic the index does not have is never dropped.
      if (!outside.empty()) {
        if (c.refuseOutside) return kBadSearch;
        failed = true, hits.clear();
      }
      // An index that cannot be searched answers for none of its books:
      // each is searched alone, as when the index fails verification.
      if (failed)
        for (const ShelfCandidates::Indexed& b : c.indexed)
          if (int code = searchAlone(b.path, b.record, nullptr)) return code;
      for (const auto& [candidate, value] : hits) {
        const ShelfCandidates::Indexed& b = c.indexed[candidate];
        if (b.path.empty()) {  // no file found: never listed
          ++c.notSearched;
          continue;
        }
        std::optional<uint32_t> score = value;  // the index value stands unless searched in full
        // A PDF cannot be searched in full, and a book whose file cannot be
        // opened or read now (being rewritten, say) keeps the answer of the
        // entry that answered for it: their index results stand.
        if (!b.pdf && (!stands || p.fullSearch)) {
          try {
            bool opened = false;
            std::optional<uint32_t> own = searchBook(*s, b.path, p, opened);
            if (opened) score = own;
          } catch (const EngineError&) {
          }
        }
        if (score) results.push_back({b.record, *score});
      }
    }
    for (ShelfCandidates::Addendum& a : c.addenda)
      if (int code = searchAlone(a.path, a.record, &a.code)) return code;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  std::stable_sort(results.begin(), results.end(),
                   [](const RankedBook& a, const RankedBook& b) { return a.score > b.score; });
  ranked = std::move(results);
  return 0;
}

int requestParseCode(int session, const std::u16string& request) {
  std::lock_guard<EngineMutex> lock(engineMutex());
  Session* s = sessions().get(session);
  if (!s) return kBadSession;
  Query q;
  q.request = request;
  return parseQuery(q, s->symbols, s->table(), isDbcsCodePage(s->codePage), 2);
}

int runShelfSearch(VrkShelf& shelf, const std::string& dirs, const ShelfSearchParameters& given, int& notFound,
                   const std::vector<bool>* subset, int sortKey, int kind) {
  shelf.hitBooks = 0;
  notFound = 0;
  ShelfSearchParameters p = given;
  if (p.request.size() > kShelfRequestCut) p.request.resize(kShelfRequestCut);
  if (onlyDelimiters(p.request)) return kShelfEmptyRequest;
  try {
    if (sortShelf(shelf, sortKey) != 0) return kShelfNoMemory;
    int key = sortKey >= kByName && sortKey <= kByDocId ? sortKey : kByName;
    if (sortShelf(shelf, key) != 0) return kShelfNoMemory;
    auto chosen = [&](const VrkShelfBook& b) { return !subset || (b.record < subset->size() && (*subset)[b.record]); };
    // A request that cannot be parsed fails the search once the shelf is
    // known to have a book to search (103 before it), without its books'
    // files asked for their entries.
    if (!shelf.records.empty() && requestParseCode(p.session, p.request) != 0) {
      for (size_t i = 0; i < shelf.records.size(); ++i) {
        VrkShelfBook& b = shelf.records[(*shelf.order[size_t(key - 1)])[i]];
        if (!chosen(b)) continue;
        b.flags |= VrkShelfBook::kChosen;
        if (findBookFile(shelf, b, dirs, kind)) return kShelfNoMemory;
        ++notFound;
      }
      return kShelfNoCandidates;
    }

    ShelfCandidates c;
    c.indexPath = shelf.indexPath;
    if (shelf.keptSession == p.session) c.keptIndex = shelf.keptIndex;
    const bool haveIndex = !shelf.indexPath.empty() && (shelf.flags & VrkShelf::kSomeIndexed);
    // The records' topics come from the first verification's entries.
    if (haveIndex && !shelf.indexEntries.empty()) c.entries = shelf.indexEntries.front();
    // The chosen books in order, each an index candidate or an addendum
    // once its entry is checked; a book's path is its record's.
    struct Chosen {
      VrkShelfBook* book;
      int check;  // its entry's check, -1: an addendum; -2: a PDF the index covers
    };
    std::vector<Chosen> picked;
    picked.reserve(shelf.records.size());
    std::vector<IndexEntryCheck> checks;
    checks.reserve(shelf.records.size());
    for (size_t i = 0; i < shelf.records.size(); ++i) {
      VrkShelfBook& b = shelf.records[(*shelf.order[size_t(key - 1)])[i]];
      if (!chosen(b)) continue;
      b.flags |= VrkShelfBook::kChosen;
      if (!findBookFile(shelf, b, dirs, kind)) {
        ++notFound;
        continue;
      }
      Chosen& k = picked.emplace_back(Chosen{&b, -1});
      if (haveIndex && (b.flags & VrkShelfBook::kInIndex)) {
        // The engine cannot read a PDF, nor tell whether its entry is stale.
        if (isPdfPath(b.path)) {
          k.check = -2;
        } else {
          k.check = int(checks.size());
          checks.push_back({&b.path, &b.indexStamp, false, b.early});
        }
      }
    }
    // The index answers for a book only while its entry is current; a book
    // built since is searched on its own.
    if (!checks.empty()) {
      std::optional<llfs::FileIdentity> index;
      {
        std::lock_guard<EngineMutex> lock(engineMutex());
        if (OpenBook* kept = c.keptIndex ? books().get(c.keptIndex) : nullptr) index = kept->book->fileIdentity();
      }
      if (index) checkIndexEntries(checks, *index, shelf.codePage, shelf.earlyStamps.get());
    }
    c.indexed.reserve(picked.size());
    for (Chosen& k : picked) {
      const VrkShelfBook& b = *k.book;
      if (k.check == -2 || (k.check >= 0 && checks[size_t(k.check)].current))
        c.indexed.push_back({b.record, b.indexTopic, b.path, k.check == -2});
      else
        c.addenda.push_back({b.path, {b.pdf[0], b.pdf[1]}, b.record, 0});
    }
    if (c.indexed.empty() && c.addenda.empty() && !shelf.records.empty()) return kShelfNoCandidates;

    std::vector<RankedBook> ranked;
    if (bookshelfSearch(p, c, ranked) != 0) return kShelfNoMemory;
    notFound += c.notSearched;  // books that could not be opened are not searched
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

using namespace vmkwam;

extern "C" {

short Vrk_BookshelfSearch(int session, const VrkQuerySpec* querySpec, VrkShelfCandidates* candidates,
                          int32_t* hitCount, uint16_t* rankOrder, int32_t* notSearched, int32_t* value) {
  const llthreads::CancelOff cancelOff;
  if (hitCount) *hitCount = 0;
  if (notSearched) *notSearched = 0;
  if (value) *value = 0;
  if (!querySpec || !querySpec->request || !candidates) return kBadSearch;
  try {
    ShelfSearchParameters p;
    p.session = session;
    p.request = requestUnits(querySpec->request);
    p.queryOption = querySpec->option;
    p.focus = querySpec->focus;
    p.stopWords = querySpec->stopWords;
    p.setAlgebra = querySpec->setAlgebra;
    p.fullSearch = candidates->fullSearch != 0;
    ShelfCandidates c;
    c.refuseOutside = true;
    const VrkShelfCandidates& in = *candidates;
    if (in.indexPath) {
      // An index part whose books cannot be named is refused, not dropped.
      if (!in.records || in.indexBooks < 0) return kBadSearch;
      c.indexPath = in.indexPath;
      for (int k = 1; k <= in.indexBooks; ++k) {
        if (in.chosen && !(in.chosen[(k - 1) / 8] & (0x80 >> ((k - 1) % 8)))) continue;
        const char* path = in.paths ? in.paths[k - 1] : nullptr;
        c.indexed.push_back({in.records[k - 1], uint16_t(k), path ? path : "", path && isPdfPath(path)});
      }
    }
    // Record numbers are 16-bit: a list naming more books than a shelf
    // can hold, as one whose next leads back to an earlier entry does, is
    // refused, not walked for ever.
    std::vector<VrkShelfAddendum*> addenda;
    for (VrkShelfAddendum* a = in.addenda; a; a = a->next) {
      if (c.indexed.size() + addenda.size() >= kMaxCandidates) return kBadSearch;
      c.addenda.push_back({a->path ? a->path : "", {a->pdf[0], a->pdf[1]}, a->record, 0});
      addenda.push_back(a);
    }
    std::vector<RankedBook> ranked;
    const int r = bookshelfSearch(p, c, ranked);
    candidates->indexCode = c.indexCode;
    for (size_t i = 0; i < addenda.size(); ++i) addenda[i]->code = c.addenda[i].code;
    if (notSearched) *notSearched = c.notSearched;
    if (r) return short(r);
    if (hitCount) *hitCount = int32_t(ranked.size());
    if (rankOrder)
      for (size_t i = 0; i < ranked.size(); ++i) rankOrder[i] = ranked[i].record;
    return 0;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

short SrchBookShelf(VrkShelfSearchParms* parms, int32_t* hitCount, uint16_t* rankOrder, int32_t* notSearched,
                    int32_t* value) {
  const llthreads::CancelOff cancelOff;
  if (hitCount) *hitCount = 0;
  if (notSearched) *notSearched = 0;
  if (value) *value = 0;
  if (!parms || !parms->request) return kBadSearch;
  std::vector<VrkUnit> request;
  try {
    request.resize(std::strlen(parms->request) + 1);  // a unit per byte at most
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (short r = Vrk_Xincpy(parms->session, request.data(), parms->request)) return r;
  VrkQuerySpec q{};
  q.request = request.data();
  q.phraseCount = parms->phraseCount;
  q.phrases = parms->phrases;
  q.option = parms->option;
  q.focus = parms->focus;
  q.rank = 1;
  q.setAlgebra = parms->setAlgebra;
  q.stopWords = parms->stopWords;
  return Vrk_BookshelfSearch(parms->session, &q, &parms->candidates, hitCount, rankOrder, notSearched, value);
}

}  // extern "C"
