// A shelf index whose search form has one byte changed: every byte of the
// occurrence entry page, of the code-list page and of the dictionary's
// nodes of a small index, and of the code list and entries of a hand-made
// one whose entries lie on two pages, each non-zero byte to each other
// value and each zero byte to 01, 80 and FF. No case may crash the
// process, and none may answer another list with result 0 than the index
// as written or each book's own search, except where the change is one the
// format cannot show: occurrence data and a dictionary's words are trusted
// as written, and an entry code moved within its page's order or a lowered
// count leave a sound structure whose codes without an entry have no
// occurrences.
//
// The search's list is made from what the search form answers for the
// words the request names (their codes, occurrences and the books' names).
// So each case asks the form for every word of the index, every book's
// name and a leading wildcard, each answer on its own: the form either
// refuses (the search then fails the index and searches every book alone)
// or answers as it did for the index as written. For the first refused
// and the first changed case of each byte, the shelf-search entry also
// runs the requests, and where the form refused it lists the index's
// answer as written or each book's own. Cases run many to a forked child;
// a child that dies fails the case it was on, and a new one goes on after
// it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "handmade_index.h"
#include "linguistic_entry.h"
#include "session/errors.h"
#include "shelf/shelf_searchform.h"
#include "shelf_fixture.h"

using namespace shelftest;
using namespace enginetest;

namespace {

constexpr uint32_t kPage = 4096;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0] << 8 | p[1]); }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// Six books without titles, each named in the index by its topic: "kofrin"
// in books 1, 2, 4 and 6, "tenvik" in 3 and 6, "zorblat" in all. B5's entry
// in the index also holds "plantedword", which its book does not: listed
// only while the index answers. Few and short words: every byte of their
// structures is swept.
std::vector<TestBook> books() {
  std::vector<TestBook> v;
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "B" + std::to_string(i);
    std::string text = "zorblat";
    if (i == 1 || i == 2 || i == 4 || i == 6) text += " kofrin";
    if (i % 3 == 0) text += " tenvik";
    v.push_back({name, "DOC-" + name, "", "01/02/05 10:00:00", {text}});
  }
  return v;
}

// One term (its index result stands), the planted word, and an operator
// (its books are searched in full).
const char* const kRequests[] = {"kofrin", "plantedword", "kofrin & tenvik"};

// What the search form is asked in each case: every word of an index
// (its code, and the books and positions of its occurrences), whether a
// book holds a word at a position (the check of the books' names), and
// every word through a leading wildcard.
struct Questions {
  std::vector<std::u16string> words;
  struct Held {
    std::u16string word;
    uint32_t book, position;
  };
  std::vector<Held> held;
};

// The shelf's questions: every word of its index (the books' names, their
// text and the planted word); each book's name in its own book and in the
// next one.
Questions shelfQuestions() {
  Questions q;
  q.words = {u"b1", u"b2", u"b3", u"b4", u"b5", u"b6", u"zorblat", u"kofrin", u"tenvik", u"plantedword"};
  for (uint32_t b = 1; b <= 6; ++b)
    for (uint32_t in : {b, b % 6 + 1}) q.held.push_back({q.words[b - 1], in, 2});
  return q;
}

// What the search form answers, each answer on its own: nullopt where it
// refused.
using Occurrences = std::map<uint32_t, std::vector<uint32_t>>;
struct Answers {
  std::vector<std::optional<std::optional<uint32_t>>> codes;  // by word
  std::vector<std::optional<Occurrences>> words;             // by word
  std::vector<std::optional<bool>> held;
  std::optional<std::vector<uint32_t>> wildcard;
};

template <class T, class F>
std::optional<T> asked(F f) {
  try {
    return f();
  } catch (const vmkwam::EngineError&) {
    return std::nullopt;
  }
}

Answers answersOf(int fd, const Questions& q) {
  Answers a;
  std::optional<vmkwam::IndexSearchForm> form;
  try {
    form.emplace(fd, 1, 1);
  } catch (const vmkwam::EngineError&) {
  }
  for (const std::u16string& w : q.words) {
    a.codes.push_back(form ? asked<std::optional<uint32_t>>([&] { return form->codeOf(w); }) : std::nullopt);
    const std::optional<uint32_t> code = a.codes.back() ? *a.codes.back() : std::nullopt;
    a.words.push_back(form && a.codes.back()
                          ? asked<Occurrences>([&] { return code ? form->occurrences(*code) : Occurrences{}; })
                          : std::nullopt);
  }
  for (const Questions::Held& h : q.held)
    a.held.push_back(form ? asked<bool>([&] { return form->holds(h.word, h.book, h.position); }) : std::nullopt);
  if (form) a.wildcard = asked<std::vector<uint32_t>>([&] { return form->matchPattern(u"\uE800"); });
  return a;
}

enum Outcome : uint8_t { kSame, kRefused, kChanged, kDied };

// kChanged when an answer differs from the sound one; kRefused when none
// does and some were refused.
Outcome compare(const Answers& got, const Answers& sound) {
  bool refused = false;
  auto item = [&](const auto& g, const auto& s) {
    if (!g) return refused = true, false;
    return *g != *s;
  };
  for (size_t i = 0; i < sound.words.size(); ++i)
    if (item(got.codes[i], sound.codes[i]) || item(got.words[i], sound.words[i])) return kChanged;
  for (size_t i = 0; i < sound.held.size(); ++i)
    if (item(got.held[i], sound.held[i])) return kChanged;
  if (item(got.wildcard, sound.wildcard)) return kChanged;
  return refused ? kRefused : kSame;
}

// Where the structures lie in the index file (N = 1: index page k at file
// page k).
struct Layout {
  uint32_t entryPage = 0, codeListPage = 0, leafPage = 0, nodePage = 0;  // file offsets
  uint32_t root = 0, rootLength = 0;                                     // in the header page
  uint32_t pages = 0;                                                    // M
};

Layout layoutOf(const std::vector<uint8_t>& f) {
  const uint8_t* h = f.data() + kPage;
  Layout l;
  l.pages = be16(h + 0x1A);
  l.entryPage = be16(h + 0x74) * kPage;
  l.codeListPage = be16(h + be16(h + 0x70) + 2) * kPage;
  l.root = kPage + be16(h + 0x40);
  l.rootLength = be16(f.data() + l.root + 2);
  // The root's one entry {length, code, key of the first word, page}
  // names the index node's page, whose first entry names the leaf's.
  auto child = [](const uint8_t* node) { return be16(node + 9 + 2 * node[8]) * kPage; };
  l.nodePage = child(f.data() + l.root);
  l.leafPage = child(f.data() + l.nodePage);
  return l;
}

// The shelf of this test program, written once.
struct Shelf {
  std::string dir, path, index;
  std::vector<uint8_t> bytes;  // the index as written
  Layout layout;
  Questions questions = shelfQuestions();
  Answers sound;
  std::vector<std::vector<std::string>> found;    // by request: each book's own search
  std::vector<std::vector<std::string>> written;  // by request: through the index as written
};

const Shelf& shelf() {
  static const Shelf s = [] {
    Shelf s;
    s.dir = freshDir("damage");
    const std::vector<TestBook> bs = books();
    s.path = writePlantedShelf(s.dir, "SHELF", bs, "B5", s.index);
    s.bytes = readFile(s.index);
    s.layout = layoutOf(s.bytes);
    const OpenFile file(s.index);
    s.sound = answersOf(file.fd, s.questions);
    for (const char* r : kRequests) {
      s.found.push_back(eachBookSearch(bs, s.dir, r));
      int rc = -1;
      s.written.push_back(listedBooks(s.path, s.dir, r, rc));
      EXPECT_EQ(rc, 0) << r;
    }
    return s;
  }();
  return s;
}

// One case: `length` bytes at file offset `at` set to `value`.
struct Change {
  uint32_t at;
  uint8_t value;
  uint16_t length = 1;
};

// Every byte of [from, to): each non-zero byte to each other value, each
// zero byte to 01, 80 and FF.
void addEveryByte(std::vector<Change>& out, const std::vector<uint8_t>& f, uint32_t from, uint32_t to) {
  for (uint32_t at = from; at < to; ++at) {
    if (f[at] == 0) {
      for (uint8_t v : {0x01, 0x80, 0xFF}) out.push_back({at, v});
      continue;
    }
    for (int v = 0; v < 256; ++v)
      if (v != f[at]) out.push_back({at, uint8_t(v)});
  }
}

struct Result {
  Outcome outcome = kSame;
  bool searched = false;   // the shelf-search entry ran the requests
  bool listedOwn = false;  // and listed, with result 0, the index's answer as written or each book's own
};

// Writes the change's bytes, or with `undo` the index's own.
void apply(int fd, const Change& c, const std::vector<uint8_t>& written, bool undo) {
  std::vector<uint8_t> bytes(c.length, c.value);
  if (undo) bytes.assign(written.begin() + c.at, written.begin() + c.at + c.length);
  if (::pwrite(fd, bytes.data(), bytes.size(), c.at) != ssize_t(bytes.size())) std::_Exit(3);
}

// What the children share with the sweep, in memory mapped before the
// forks: the case in progress and, after it, a result for every case,
// written in place so that a case costs no call.
struct Shared {
  size_t at;
  Result* results() { return reinterpret_cast<Result*>(this + 1); }
};

// A child's cases from `from` on, each written into the file `path`
// (whose bytes as written are `bytes`), asked (`ask(fd, case)` with the
// file open for reading) and its result kept; the bytes go back before the
// next case changes others.
template <class Ask>
[[noreturn]] void runCases(const std::string& path, const std::vector<uint8_t>& bytes,
                           const std::vector<Change>& changes, size_t from, Shared& shared, Ask& ask) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  ::dup2(null, 2);
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const OpenFile reader(path);
  for (size_t i = from; i < changes.size(); ++i) {
    const Change& c = changes[i];
    shared.at = i;
    apply(writer, c, bytes, false);
    shared.results()[i] = ask(reader.fd, c);
    if (i + 1 == changes.size() || changes[i + 1].at != c.at || changes[i + 1].length != c.length)
      apply(writer, c, bytes, true);
  }
  std::_Exit(0);
}

// Runs every case, many to a forked child; a case whose child died is
// kDied, and a new child goes on after it.
template <class Ask>
std::vector<Result> sweep(const std::string& path, const std::vector<uint8_t>& bytes, const std::vector<Change>& changes,
                          Ask ask) {
  const size_t size = sizeof(Shared) + changes.size() * sizeof(Result);
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    ADD_FAILURE() << "no shared memory";
    return {};
  }
  Shared& shared = *new (map) Shared{};
  std::uninitialized_default_construct_n(shared.results(), changes.size());
  writeFile(path, bytes);
  std::fflush(nullptr);
  for (size_t next = 0; next < changes.size();) {
    const pid_t pid = ::fork();
    if (pid == 0) runCases(path, bytes, changes, next, shared, ask);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    // The case the child was on.
    shared.results()[shared.at].outcome = kDied;
    writeFile(path, bytes);
    next = shared.at + 1;
  }
  std::vector<Result> results(shared.results(), shared.results() + changes.size());
  ::munmap(map, size);
  writeFile(path, bytes);
  return results;
}

// The shelf's cases: the form asked, and for the first case of a byte
// that the form refuses or answers otherwise, the requests searched
// through the shelf-search entry.
std::vector<Result> sweep(const Shelf& s, const std::vector<Change>& changes) {
  std::set<std::pair<uint32_t, Outcome>> searched;  // (byte, outcome) run through the entry, in a child
  return sweep(s.index, s.bytes, changes, [&](int fd, const Change& c) {
    Result r;
    r.outcome = compare(answersOf(fd, s.questions), s.sound);
    if (r.outcome == kSame || !searched.insert({c.at, r.outcome}).second) return r;
    r.searched = r.listedOwn = true;
    for (size_t q = 0; q < std::size(kRequests); ++q) {
      int rc = -1;
      const auto listed = listedBooks(s.path, s.dir, kRequests[q], rc);
      r.listedOwn = r.listedOwn && rc == 0 && (listed == s.found[q] || listed == s.written[q]);
    }
    return r;
  });
}

// The cases' verdicts: no child died, an entry run listed the index's
// answer as written or each book's own wherever the form refused, and an
// answer changed only where `mayChange` allows. Failures are reported for
// the first few cases.
template <class MayChange>
void judge(const std::vector<Change>& changes, const std::vector<Result>& results, MayChange mayChange) {
  int reported = 0, failed = 0;
  std::map<Outcome, size_t> counts;
  size_t searched = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    const Result& r = results[i];
    ++counts[r.outcome];
    searched += r.searched;
    std::string why;
    if (r.outcome == kDied) why = "the process died";
    if (r.outcome == kChanged && !mayChange(c)) why = "answered otherwise than the index as written";
    if (r.outcome == kRefused && r.searched && !r.listedOwn) why = "refused, and the search listed another answer";
    if (why.empty()) continue;
    ++failed;
    if (++reported <= 20)
      ADD_FAILURE() << "file offset 0x" << std::hex << c.at << " (" << c.length << " bytes) = 0x" << int(c.value)
                    << ": " << why;
  }
  EXPECT_EQ(failed, 0) << "cases failed of " << changes.size();
  std::printf("%zu cases: %zu answered as written, %zu refused, %zu changed, %zu died; %zu searched\n", changes.size(),
              counts[kSame], counts[kRefused], counts[kChanged], counts[kDied], searched);
}

// Whether change `c` leaves the entry page at file offset `page` of the
// index `f` (of `pages` pages) sound with other answers, which the format
// cannot tell: its count lowered but not to 0, an entry's data moved within
// the index, or an entry's code moved within its page's order (the first
// is the list's), below the next page's first code when there is a next.
bool soundEntryChange(const std::vector<uint8_t>& f, uint32_t page, const Change& c, uint32_t pages,
                      std::optional<uint32_t> nextFirst) {
  std::vector<uint8_t> p(f.begin() + page, f.begin() + page + kPage);
  const uint32_t at = c.at - page, count = be16(p.data());
  p[at] = c.value;
  if (at < 2) return be16(p.data()) < count && be16(p.data()) > 0;
  if (at < 4 || at >= 4 + 8 * count) return false;
  const uint32_t entry = (at - 4) / 8, field = (at - 4) % 8;
  const uint8_t* e = p.data() + 4 + 8 * entry;
  if (field == 4 || field == 5) return be16(e + 4) >= 1 && be16(e + 4) <= pages;
  if (field >= 6) return be16(e + 6) < kPage;
  if (field == 3 || entry == 0) return false;
  const uint32_t below = entry + 1 < count ? be24(e + 8) : nextFirst.value_or(0x1000000);
  return be24(e) > be24(e - 8) && be24(e) < below;
}

// The index as written answers for its books, every word of it found.
TEST(ShelfIndexDamage, TheIndexAsWrittenAnswers) {
  const Shelf& s = shelf();
  std::set<uint32_t> codes;
  const std::vector<std::u16string>& words = s.questions.words;
  for (size_t i = 0; i < words.size(); ++i) {
    ASSERT_TRUE(s.sound.codes[i] && *s.sound.codes[i]) << "word " << i;
    codes.insert(**s.sound.codes[i]);
    ASSERT_TRUE(s.sound.words[i] && !s.sound.words[i]->empty()) << "word " << i;
  }
  EXPECT_EQ(codes.size(), words.size());
  ASSERT_TRUE(s.sound.wildcard);
  EXPECT_EQ(s.sound.wildcard->size(), words.size());
  for (size_t i = 0; i < s.sound.held.size(); ++i) EXPECT_EQ(s.sound.held[i], i % 2 == 0) << i;
  // One entry page of every word, one code-list page naming it.
  EXPECT_EQ(be16(s.bytes.data() + s.layout.entryPage), words.size());
  EXPECT_EQ(be16(s.bytes.data() + s.layout.codeListPage), 1u);
  // Each request lists what the books hold, but the planted word, which
  // only the index holds.
  EXPECT_EQ(s.written[1], std::vector<std::string>{"B5"});
  EXPECT_EQ(s.found[1], std::vector<std::string>{});
  EXPECT_EQ(s.written[0], s.found[0]);
  EXPECT_EQ(s.written[2], s.found[2]);
  EXPECT_EQ(s.found[0], (std::vector<std::string>{"B1", "B2", "B4", "B6"}));
}

// An entry's data page made 0 (a page 0x0007 made 0x0000 ended the
// process where the word was a book name's, which the check of the books'
// names reads through the pages it does not keep): each request lists
// its books as the index was written where the search does not read that
// entry, and as each book alone where it does. The planted word's request
// reads the planted word's entry and, for the check of B5's name, that
// of "b5"; the first entry's data page is checked at every look-up on
// its page.
TEST(ShelfIndexDamage, AnEntryWithNoDataPage) {
  const Shelf& s = shelf();
  const struct Restore {
    const Shelf& s;
    ~Restore() { writeFile(s.index, s.bytes); }
  } restore{s};
  const std::vector<std::u16string>& words = s.questions.words;
  for (size_t w = 0; w < words.size(); ++w) {
    const size_t entry = **s.sound.codes[w] - 0x800000;
    std::vector<uint8_t> bytes = s.bytes;
    const size_t page = s.layout.entryPage + 4 + 8 * entry + 4;
    ASSERT_NE(be16(bytes.data() + page), 0u);
    bytes[page] = bytes[page + 1] = 0;
    writeFile(s.index, bytes);
    // The requests in one child; bit q set where request q listed another
    // list than it should.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      int wrong = 0;
      for (size_t q = 0; q < std::size(kRequests); ++q) {
        const bool refused = q == 1 && (words[w] == u"plantedword" || words[w] == u"b5" || entry == 0);
        int r = -1;
        if (listedBooks(s.path, s.dir, kRequests[q], r) != (refused ? s.found[q] : s.written[q]) || r != 0)
          wrong |= 1 << q;
      }
      std::_Exit(wrong);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "entry " << entry << ": died";
    for (size_t q = 0; q < std::size(kRequests); ++q)
      EXPECT_FALSE(WEXITSTATUS(status) & (1 << q)) << "entry " << entry << ", " << kRequests[q] << ": another list";
  }
}

// Every byte of the entry page: an entry's data place (page and offset)
// is occurrence data, trusted while it lies in the index; an entry's code
// may move within its page's order (the last one up to any code, the list
// naming no next page), and the count may be lowered.
TEST(ShelfIndexDamage, EveryByteOfTheEntryPage) {
  const Shelf& s = shelf();
  const uint32_t page = s.layout.entryPage;
  std::vector<Change> changes;
  addEveryByte(changes, s.bytes, page, page + kPage);
  const std::vector<Result> results = sweep(s, changes);
  judge(changes, results,
        [&](const Change& c) { return soundEntryChange(s.bytes, page, c, s.layout.pages, std::nullopt); });
}

// Every byte of the code-list page: no change leaves the list sound
// with other answers.
TEST(ShelfIndexDamage, EveryByteOfTheCodeListPage) {
  const Shelf& s = shelf();
  std::vector<Change> changes;
  addEveryByte(changes, s.bytes, s.layout.codeListPage, s.layout.codeListPage + kPage);
  const std::vector<Result> results = sweep(s, changes);
  judge(changes, results, [](const Change&) { return false; });
}

// Zeroed runs of 8 and 32 bytes from every 8-byte place of the entries.
TEST(ShelfIndexDamage, ZeroedRunsOfTheEntryPage) {
  const Shelf& s = shelf();
  const uint32_t page = s.layout.entryPage, count = be16(s.bytes.data() + page);
  std::vector<Change> changes;
  for (uint16_t length : {8, 32})
    for (uint32_t at = page; at < page + 4 + 8 * count; at += 8) changes.push_back({at, 0, length});
  const std::vector<Result> results = sweep(s, changes);
  // A run that ends in the zero bytes after the last entry lowers nothing
  // but the entries it covers: only a run over the count lowers it.
  judge(changes, results, [](const Change&) { return false; });
}

// Every byte of the dictionary's nodes: the root in the header page, the
// index node over the leaves and the leaf. A node left with no entry
// while the code list names codes is refused. The leaf's entry (its code
// and words) is trusted as written: a changed word is a word no book
// holds, and a changed code gives its words other words' occurrences.
TEST(ShelfIndexDamage, EveryByteOfTheDictionary) {
  const Shelf& s = shelf();
  const Layout& l = s.layout;
  std::vector<Change> changes;
  addEveryByte(changes, s.bytes, l.root, l.root + l.rootLength);
  addEveryByte(changes, s.bytes, l.nodePage, l.nodePage + be16(s.bytes.data() + l.nodePage + 2));
  addEveryByte(changes, s.bytes, l.leafPage, l.leafPage + be16(s.bytes.data() + l.leafPage + 2));
  const std::vector<Result> results = sweep(s, changes);
  const uint32_t leafLength = be16(s.bytes.data() + l.leafPage + 2);
  judge(changes, results, [&](const Change& c) { return c.at >= l.leafPage + 4 && c.at < l.leafPage + leafLength; });
}

// The hand-made index with its entries on two pages (handmade_index.h):
// every byte of its code list and of both pages' entries. The last entry
// of the first page must lie below the second page's first code. A code
// list whose count is lowered leaves the second page's codes without an
// entry, as a lowered entry count does.
TEST(ShelfIndexDamage, EveryByteOfTwoEntryPages) {
  const std::string path = freshDir("twopages") + "/TWO.BKI";
  const std::vector<uint8_t> bytes = handmade::twoEntryPages();
  const uint32_t list = kPage + 0x140, first = 3 * kPage, second = 4 * kPage, pages = 5;
  Questions q;
  q.words = {u"apple", u"apples", u"pear"};
  q.held = {{u"apple", 1, 1}, {u"apples", 1, 3}, {u"apples", 2, 1}, {u"pear", 1, 2}, {u"pear", 2, 1}};
  writeFile(path, bytes);
  Answers sound;
  {
    const OpenFile file(path);
    sound = answersOf(file.fd, q);
  }
  ASSERT_EQ(sound.words[2], (Occurrences{{1, {2, 4}}}));
  ASSERT_EQ(sound.held, (std::vector<std::optional<bool>>{true, true, true, true, false}));
  std::vector<Change> changes;
  addEveryByte(changes, bytes, list, list + 10);
  addEveryByte(changes, bytes, first, first + 4 + 2 * 8);
  addEveryByte(changes, bytes, second, second + 4 + 8);
  const std::vector<Result> results =
      sweep(path, bytes, changes, [&](int fd, const Change&) { return Result{compare(answersOf(fd, q), sound)}; });
  judge(changes, results, [&](const Change& c) {
    if (c.at == list + 1) return c.value == 1;  // the list's count lowered
    if (c.at >= first && c.at < second) return soundEntryChange(bytes, first, c, pages, be24(&bytes[list + 7]));
    return c.at >= second && soundEntryChange(bytes, second, c, pages, std::nullopt);
  });
}

}  // namespace
