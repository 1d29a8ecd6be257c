// One table of requests over the same topics written as books of formats
// 1, 2 and 3: the same hit topics, in the same order where the formats rank
// alike, and the same marks on every line of every hit topic. Single words
// and two-word sequences are also checked against a scan of the topics.
// Some topics hold a control line with the same words, which never hits.
// Records are kept small, so that topics run over several records and
// pages, and the pool small, so that pages are evicted and read again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "book_fixture.h"

using namespace enginetest;

namespace {

namespace fs = std::filesystem;

constexpr int kTopics = 90;
const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "north", "star", "comet",
                              "river", "stone", "the", "of",   "a",     "kappa", "kalmia"};

// Text lines (words only, some capitalised) of each topic.
using Topics = std::vector<std::vector<std::vector<std::string>>>;

Topics makeTopics() {
  std::mt19937 rng(18);
  Topics topics(kTopics);
  for (auto& t : topics) {
    const int lines = 4 + int(rng() % 9);
    for (int l = 0; l < lines; ++l) {
      std::vector<std::string> words;
      const int n = 2 + int(rng() % 8);
      for (int k = 0; k < n; ++k) {
        // Skewed: the first words are common, the last ones rare.
        const size_t pick = std::min<size_t>(rng() % 40, rng() % 40) % std::size(kWords);
        std::string w = kWords[(pick + size_t(l)) % std::size(kWords)];
        if (rng() % 11 == 0) w[0] = char(w[0] - 'a' + 'A');
        words.push_back(w);
      }
      t.push_back(words);
    }
  }
  return topics;
}

// `oneByteCodes`: how many of the most frequent words get one-byte codes;
// `twoByteCodes` (format 3): how many words get two-byte codes before the
// others get three-byte ones (0: all that fit).
std::string writeFormat(const Topics& topics, int format, int oneByteCodes = 192, int recordBytes = 120,
                        int twoByteCodes = 0) {
  bw::BookDescription d;
  d.format = format;
  d.codePage = format == 1 ? 500 : 1;
  d.header.push_back(line("CTITLE=Requests"));
  for (size_t n = 0; n < topics.size(); ++n) {
    bw::BookTopic t;
    t.lines.push_back(line("SHT" + std::to_string(n + 1)));
    t.lines.push_back(line("ST Topic " + std::to_string(n + 1)));
    for (size_t l = 0; l < topics[n].size(); ++l) {
      std::string text;
      for (const auto& w : topics[n][l]) text += " " + w;
      t.lines.push_back(line(text));
      // A control line (no leading blank) holds words but never a hit.
      if (n % 7 == 3 && l == 1) t.lines.push_back(line("north star the kappa alpha"));
    }
    d.topics.push_back(std::move(t));
  }
  bw::WriterLimits small;
  small.maxRecordBytes = recordBytes;
  small.maxOneByteCodes = oneByteCodes;
  small.maxTwoByteCodes = twoByteCodes;
  // Named for this process too: other trees run this test at the same time.
  const std::string path = testing::TempDir() + "/requests_" + std::to_string(::getpid()) + "_f" +
                           std::to_string(format) + "_" + std::to_string(oneByteCodes) + "_" + std::to_string(recordBytes) + "_" +
                           std::to_string(twoByteCodes) + ".boo";
  bw::writeBookFile(d, path, small);
  // Settled, so that later opens keep the book's directory and map the file
  // (setting the time is a change, which must be settled too).
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  waitForChangeToSettle(path);
  return path;
}

struct Outcome {
  std::vector<int> topics;         // in walk order
  std::vector<std::string> marks;  // "topic/line: mask" of every marked line of the hit topics
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "topics";
  for (int t : o.topics) *os << ' ' << t;
  for (const auto& m : o.marks) *os << "; " << m;
}

Outcome run(const std::string& path, const std::u16string& request, uint8_t option, uint8_t rank) {
  OpenedBook b(path, 64);
  EXPECT_EQ(b.rc, 0);
  Vrk_BooleanSym(b.session, "&", "|", "!");
  auto req = u16(request);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = option, q.focus = 0xFF, q.rank = rank, q.setAlgebra = 1;
  int32_t count = 0;
  int handle = 0;
  EXPECT_EQ(Vrk_Search(b.book, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr), 0);
  Outcome out;
  if (!handle) return out;
  for (short first = 1; Vrk_Nxtht(b.book, handle, first, 0) == 0; first = 0) out.topics.push_back(Vrk_Qrytopic(b.book));
  EXPECT_EQ(out.topics.size(), size_t(count));
  for (int t : out.topics) {
    EXPECT_EQ(Vrk_Loctopic(b.book, short(t)), 0);
    VrkUnit text[VRK_LINE_CELLS];
    for (int l = 1; Vrk_Getln(b.book, handle, text, 0) == 0; ++l) {
      unsigned char mask[VRK_MASK_BYTES] = {};
      if (Vrk_Htmsk(b.book, handle, mask, 0) != 0) continue;
      std::string m;
      for (size_t c = 0; c < text[0]; ++c) m += mask[1 + c] ? '1' : '0';
      out.marks.push_back(std::to_string(t) + "/" + std::to_string(l) + ": " + m);
    }
  }
  Vrk_Srchclose(b.book, handle);
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Topics holding the words in sequence, ignoring case: adjacent on a line,
// or the sequence going on from the end of a line onto the next line.
std::vector<int> scan(const Topics& topics, const std::vector<std::string>& seq) {
  std::vector<int> hits;
  for (size_t n = 0; n < topics.size(); ++n) {
    bool found = false;
    for (size_t l = 0; l < topics[n].size() && !found; ++l) {
      std::vector<std::string> words;  // this line, then the next
      for (size_t k = l; k < topics[n].size() && k <= l + 1; ++k)
        for (const auto& w : topics[n][k]) words.push_back(lower(w));
      for (size_t i = 0; i < topics[n][l].size() && !found; ++i)
        found = i + seq.size() <= words.size() && std::equal(seq.begin(), seq.end(), words.begin() + long(i));
    }
    if (found) hits.push_back(int(n) + 1);
  }
  return hits;
}

// Format-3 books whose later words have three-byte codes: the boundary
// between the two dictionaries among the "SH" identifiers, between "kalmia"
// and "kappa" (a prefix walk goes on into the three-byte words), and
// before every word of the text. Their header counts the three-byte words.
// One line to a record: where a longer record ends depends on the bytes of
// its codes, and ranking and the records a sequence is sought over depend
// on the records, which then stay those of a book of two-byte codes.
constexpr int kLineRecords = 1;
std::vector<std::string> threeByteBooks(const Topics& topics) {
  std::vector<std::string> books;
  for (int twoByteCodes : {200, 110, 40}) {
    books.push_back(writeFormat(topics, 3, 192, kLineRecords, twoByteCodes));
    std::ifstream in(books.back(), std::ios::binary);
    std::vector<uint8_t> head(4096 + 0x40);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    const uint8_t* h = head.data() + 4096;
    EXPECT_GT(uint32_t(h[0x08]) << 24 | h[0x09] << 16 | h[0x0A] << 8 | h[0x0B], 0u) << twoByteCodes;
    EXPECT_EQ(h[0x15], 0xFF);                                   // T3
    EXPECT_LE(uint32_t(h[0x2C] << 8 | h[0x2D]), uint32_t(twoByteCodes));  // two-byte codes
  }
  return books;
}

TEST(RequestTable, FormatsOneTwoAndThreeAgree) {
  const Topics topics = makeTopics();
  const std::string books[3] = {writeFormat(topics, 1), writeFormat(topics, 2), writeFormat(topics, 3)};
  const std::string plain = writeFormat(topics, 3, 192, kLineRecords);
  const std::vector<std::string> wide = threeByteBooks(topics);
  // Three-byte codes read back as the same lines and identifiers.
  {
    OpenedBook twoByte(plain);
    for (const auto& path : wide) {
      OpenedBook b(path);
      ASSERT_EQ(b.rc, 0) << path;
      for (short t = 0; t <= kTopics; ++t) EXPECT_EQ(b.topicLines(t), twoByte.topicLines(t)) << path << " topic " << t;
      for (int t : {1, 45, kTopics}) {
        const std::string text = "T" + std::to_string(t);
        std::vector<VrkUnit> units(text.begin(), text.end());
        units.push_back(0);
        EXPECT_EQ(Vrk_Settpcid(b.book, units.data()), 0) << path << " " << text;
        EXPECT_EQ(Vrk_Qrytopic(b.book), t) << path;
      }
    }
  }
  const std::u16string requests[] = {
      u"alpha",        u"the",           u"kappa",          u"North",         u"north star",  u"the river",
      u"of the a",     u"alpha & beta",  u"gamma | kappa",  u"the ! comet",   u"ka*",         u"a*",
      u"*a",           u"st?r",          u"(alpha | beta) & north star",     u"absent",      u"north & absent",
      // A rare word's topics limit a common one's, which is looked up in them only.
      u"kalmia & the", u"kalmia & comet ! river",      u"north ! the",   u"star & (the | kalmia)",
      u"north star & the",             u"kalmia & kappa & the",         u"kalmia kappa | gamma delta & of",
      // Two sequences: each looks for its own words in the lines.
      u"north star | the river",       u"of the & the river",           u"stone river | kappa alpha",
  };
  for (const auto& request : requests)
    for (uint8_t option : {1, 2, 3})
      for (uint8_t rank : {0, 1}) {
        SCOPED_TRACE(std::string(request.begin(), request.end()) + " option " + std::to_string(option) + " rank " +
                     std::to_string(rank));
        Outcome o[3];
        for (int f = 0; f < 3; ++f) o[f] = run(books[f], request, option, rank);
        // Three-byte codes change no hit, order or mark of format 3.
        const Outcome twoByte = run(plain, request, option, rank);
        for (const auto& path : wide) EXPECT_EQ(run(path, request, option, rank), twoByte) << path;
        // Formats 1 and 2 rank alike; format 3 ranks by its units.
        EXPECT_EQ(o[0], o[1]);
        if (rank) {
          std::sort(o[1].topics.begin(), o[1].topics.end());
          std::sort(o[2].topics.begin(), o[2].topics.end());
          std::sort(o[1].marks.begin(), o[1].marks.end());
          std::sort(o[2].marks.begin(), o[2].marks.end());
        }
        EXPECT_EQ(o[1], o[2]);
        // A second open of the same book reads its pages from the kept directory.
        EXPECT_EQ(run(books[1], request, option, rank).topics, run(books[1], request, option, rank).topics);
      }
  // Single words and sequences against the scan, ignoring case.
  const std::vector<std::vector<std::string>> sequences = {
      {"alpha"}, {"the"}, {"kappa"}, {"north"}, {"north", "star"}, {"the", "river"}, {"of", "the", "a"}, {"absent"}};
  for (const auto& seq : sequences) {
    std::string text;
    for (const auto& w : seq) text += (text.empty() ? "" : " ") + w;
    SCOPED_TRACE(text);
    const std::vector<int> expected = scan(topics, seq);
    if (seq[0] != "absent") EXPECT_FALSE(expected.empty());
    for (const auto& book : books)
      EXPECT_EQ(run(book, std::u16string(text.begin(), text.end()), 2, 0).topics, expected) << book;
  }
}

TEST(RequestTable, SequencesAtEveryPlaceOfALongLine) {
  // Topic k holds "north star" after k words of other lengths (codes of one
  // and two bytes), so that the pair starts at every byte of a line; or
  // "north" at the end of such a line and "star" first on the next; some
  // topics hold the words apart only.
  const char* const fillers[] = {"the", "river", "of", "stone", "a", "kalmia", "gamma"};
  Topics topics;
  for (int k = 0; k < 80; ++k) {
    std::vector<std::string> words, next{"the", "of", "a"};
    for (int i = 0; i < k / 2; ++i) words.push_back(fillers[(i * 3 + k) % std::size(fillers)]);
    if (k % 5 == 4) {
      words.insert(words.begin() + k / 4, "star"), words.push_back("north");
    } else if (k % 2 && k % 7 != 3) {  // (topics 7n + 4 hold a control line after this one)
      words.push_back("north"), next.insert(next.begin(), "star");
    } else {
      words.push_back("north"), words.push_back("star");
      for (int i = 0; i < k % 7; ++i) words.push_back(fillers[i % std::size(fillers)]);
    }
    topics.push_back({{"alpha", "beta"}, words, next});
  }
  const std::vector<int> expected = scan(topics, {"north", "star"});
  EXPECT_EQ(expected.size(), 64u);
  // Every one-byte code stands for a word (a few of them), or some do not.
  for (int oneByteCodes : {8, 192})
    for (int format : {1, 2, 3}) {
      SCOPED_TRACE("format " + std::to_string(format) + ", one-byte codes " + std::to_string(oneByteCodes));
      const std::string book = writeFormat(topics, format, oneByteCodes);
      EXPECT_EQ(run(book, u"north star", 2, 0).topics, expected);
      EXPECT_EQ(run(book, u"north star & the", 2, 0).topics, expected);
    }
}

// Records of many lines, each read up to its first line that may hold a
// word of the request: sequences planted on any line and at any word of
// topics of thirty lines, within a line, across a line end, or apart; with
// words of one-byte codes, and with more forms than a record is looked
// over for at once; and in format-3 books whose later words (or all but a
// few) have three-byte codes, which the look over a record compares byte
// by byte.
TEST(RequestTable, SequencesInLongRecords) {
  const char* const fillers[] = {"river", "stone", "kalmia", "gamma", "delta", "comet", "kappa", "beta",
                                 "the",   "of",    "a",      "Alpha", "Gamma", "Delta"};
  std::mt19937 rng(77);
  Topics topics(60);
  for (size_t n = 0; n < topics.size(); ++n) {
    auto& t = topics[n];
    for (int l = 0; l < 30; ++l) {
      std::vector<std::string> words;
      for (int k = 2 + int(rng() % 14); k > 0; --k) words.push_back(fillers[rng() % std::size(fillers)]);
      t.push_back(words);
    }
    const size_t l = rng() % 29, at = rng() % (t[l].size() + 1);
    auto put = [&](size_t line, size_t i, std::vector<std::string> seq) {
      t[line].insert(t[line].begin() + long(std::min(i, t[line].size())), seq.begin(), seq.end());
    };
    switch (n % 6) {
      case 0: put(l, at, {"north", "star"}); break;
      case 1: put(l, t[l].size(), {"north"}), put(l + 1, 0, {"Star"}); break;  // across the line end
      case 2: put(l, at, {"north", "the", "star"}); break;                     // apart
      case 3: put(l, at, {"of", "north", "star", "alpha", "kappa", "a"}); break;
      case 4: put(l, at, {"Star", "North"}), put(l + 1, at, {"north"}); break;
      default: put(l, at, {"a", "north"}), put(l, 0, {"star"}); break;
    }
  }
  const std::vector<std::vector<std::string>> sequences = {
      {"north", "star"}, {"of", "north"}, {"a", "north"}, {"star", "north"}, {"the", "river"},
      // Each word with its capitalised form: more codes than looked for at once.
      {"of", "north", "star", "alpha", "kappa", "a"}, {"gamma", "delta", "alpha", "kappa"}};
  struct Layout {
    int format, twoByteCodes;  // twoByteCodes 0: the writer's limit
  };
  for (int oneByteCodes : {8, 192})
    for (const Layout layout : {Layout{2, 0}, Layout{3, 0}, Layout{3, 40}, Layout{3, 16}}) {
      const int format = layout.format;
      const std::string book = writeFormat(topics, format, oneByteCodes, 4092, layout.twoByteCodes);
      for (const auto& seq : sequences) {
        std::string text;
        for (const auto& w : seq) text += (text.empty() ? "" : " ") + w;
        SCOPED_TRACE(text + ", format " + std::to_string(format) + ", one-byte codes " + std::to_string(oneByteCodes) +
                     ", two-byte codes " + std::to_string(layout.twoByteCodes));
        const std::vector<int> expected = scan(topics, seq);
        EXPECT_FALSE(expected.empty());
        const std::u16string request(text.begin(), text.end());
        EXPECT_EQ(run(book, request, 2, 0).topics, expected);
        std::vector<int> ranked = run(book, request, 2, 1).topics;
        std::sort(ranked.begin(), ranked.end());
        EXPECT_EQ(ranked, expected);
      }
    }
}

}  // namespace
