// The Chinese module's own entries over sub-dictionaries the project's
// writer makes: opening and its refusals, checking, segmentation,
// suggestions and related words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chinese/cdb_module.h"
#include "chinese/cdb_state.h"
#include "chn_fixture.h"

using namespace yvd::cdb;
using dictwriter::Bytes;
using modtest::gb;

namespace {

// Drives the module's open, check, segment, suggest, related-words and close calls over sections
// written in memory, and compares statuses and pieces of text. The open dictionary is state shared
// by the whole process, so TearDown closes whatever a test leaves open; otherwise the next test's
// open would be refused. The bytes handed to the open call stay in the fixture and outlive the
// call. Open, further down, builds on this fixture for tests that start with the simplified words
// already open, while tests on Module itself choose their own section and open it themselves.
struct Module : ::testing::Test {
  Bytes section;
  void TearDown() override {
    if (cdbIsOpen()) YvdCdbFree();
  }
  // Replaces the stored bytes first, so it suits a closed module. For the simplified words the
  // masks -1 and 0 both open, and 0x1 is refused with kCdbLacksFeature.
  int open(const Bytes& b, int32_t mask = -1) {
    section = b;
    return YvdCdbOpen(section.data(), section.size(), mask);
  }
  int open(const dictwriter::CdbDescription& d) { return open(dictwriter::writeCdbSection(d)); }
};

// The pointer is valid only while the string lives. A temporary, as in u(gb(...)), lasts to the
// end of the full expression, which covers the call itself; a test that afterwards reads results
// pointing into the text must keep the string in a variable.
const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

// Builds the value byte by byte, so neither the host's byte order nor alignment matters. There is
// no bounds check: at + 4 must not exceed the size.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The counterpart of le32: 1 | 4 << 18 is 0x100001 and is stored as 01 00 10 00.
void setLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_F(Module, OpensOnceInTheProcessAndCloses) {
  const Bytes b = dictwriter::writeCdbSection(modtest::simplified());
  ASSERT_EQ(open(b), kCdbOk);
  EXPECT_TRUE(cdbIsOpen());
  // A second one, of either form, while one is open.
  auto traditional = modtest::simplified();
  traditional.words.resize(3);
  // This section must be valid without any relation sets, because the last line of the test
  // expects it to open. That success shows the earlier refusal came from the dictionary already
  // open and not from these bytes.
  traditional.sets = {};
  Bytes t = dictwriter::writeCdbSection(traditional);
  // Calls the module directly because the fixture's open would overwrite section, the bytes of the
  // dictionary that is still open.
  EXPECT_EQ(YvdCdbOpen(t.data(), t.size(), -1), kCdbNotOpen);
  EXPECT_TRUE(cdbIsOpen());
  EXPECT_EQ(YvdCdbFree(), kCdbOk);
  EXPECT_FALSE(cdbIsOpen());
  EXPECT_EQ(YvdCdbFree(), kCdbNotOpen);
  EXPECT_EQ(YvdCdbOpen(t.data(), t.size(), -1), kCdbOk);
}

TEST_F(Module, EveryRequestWhileClosedIsRefused) {
  CdbCheckResult* r = nullptr;
  CdbSegmentResult seg;
  uint8_t block[kMaxCandidates * kCandidateSize];
  uint32_t count = 0;
  const uint8_t* const* list = nullptr;
  EXPECT_EQ(YvdCdbCheckText(u(gb("我们")), 30, &r), kCdbNotOpen);
  EXPECT_EQ(YvdCdbSegment(u(gb("我们")), 0x4000, &seg), kCdbNotOpen);
  EXPECT_EQ(YvdCdbSuggest(u(gb("我们")), 0, 4, block, &count), kCdbNotOpen);
  // Related words answer a closed module with kCdbNoData, unlike the three requests above.
  EXPECT_EQ(YvdCdbRelatedWords(u(gb("我们")), 0, &list), kCdbNoData);
  // A missing argument is reported even though the module is closed, so this check comes before
  // the one for an open dictionary; the segment call below behaves the same way.
  EXPECT_EQ(YvdCdbRelatedWords(nullptr, 0, &list), kCdbMissingArgument);
  EXPECT_EQ(YvdCdbSegment(u(gb("我们")), 0x4000, nullptr), kCdbMissingArgument);
}

TEST_F(Module, ScrambledAndPlainDataOpenAlike) {
  auto d = modtest::simplified();
  const Bytes scrambled = dictwriter::writeCdbSection(d);
  d.plain = true;
  const Bytes plain = dictwriter::writeCdbSection(d);
  ASSERT_EQ(scrambled.size(), plain.size());
  EXPECT_EQ(le32(plain, 0x140) & 0x100000, 0x100000u);
  // The data block differs by the key, repeated from its first byte.
  for (size_t i = 512; i < plain.size(); ++i)
    ASSERT_EQ(uint8_t(scrambled[i] ^ plain[i]), kScrambleKey[(i - 512) % kKeySize]) << i;
  for (const Bytes* b : {&scrambled, &plain}) {
    ASSERT_EQ(open(*b), kCdbOk);
    CdbCheckResult* r = nullptr;
    EXPECT_EQ(YvdCdbCheckText(u(gb("我们是学生")), 30, &r), kCdbAllKnown);
    YvdCdbFree();
  }
}

TEST_F(Module, DamagedHeadersAndDataAreRefused) {
  auto d = modtest::simplified();
  d.plain = true;  // data bytes can be changed as they stand
  const Bytes good = dictwriter::writeCdbSection(d);
  // The word count. The offset table starts at byte 512 with 4 bytes an entry, and its closing
  // entry has index W, at 512 + 4 * W.
  const uint32_t W = le32(good, 0x120);
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the word count is passed in
    // as an argument. Null means the bytes stay as they are and the mask is what gets refused.
    void (*change)(Bytes&, uint32_t);
    int status;
  } cases[] = {
      {"tag", [](Bytes& b, uint32_t) { b[0] = 'X'; }, kCdbInvalid},
      {"older tag, consistent", [](Bytes& b, uint32_t) { std::memcpy(b.data(), "3380", 4); }, kCdbInvalid},
      {"code set", [](Bytes& b, uint32_t) { setLe32(b, 0x104, 3); }, kCdbInvalid},
      {"total size", [](Bytes& b, uint32_t) { setLe32(b, 0x108, le32(b, 0x108) + 1); }, kCdbInvalid},
      {"data size", [](Bytes& b, uint32_t) { setLe32(b, 0x10C, le32(b, 0x10C) - 4); }, kCdbInvalid},
      {"character count", [](Bytes& b, uint32_t) { setLe32(b, 0x128, 126); }, kCdbInvalid},
      {"word count", [](Bytes& b, uint32_t) { setLe32(b, 0x120, 0); }, kCdbInvalid},
      {"extra text", [](Bytes& b, uint32_t) { setLe32(b, 0x118, 3); }, kCdbInvalid},
      {"flags 0x2 without 0x200000", [](Bytes& b, uint32_t) { setLe32(b, 0x140, le32(b, 0x140) | 0x2); },
       kCdbInvalid},
      {"set flag without counts", [](Bytes& b, uint32_t) { setLe32(b, 0x140, le32(b, 0x140) | 0x10); },
       kCdbInvalid},
      {"set entries without index", [](Bytes& b, uint32_t) { setLe32(b, 0x1C0, 0); }, kCdbInvalid},
      {"tail tables", [](Bytes& b, uint32_t) { setLe32(b, 0x174, 1 | 4 << 18); }, kCdbInvalid},
      {"first word offset", [](Bytes& b, uint32_t) { setLe32(b, 512, 1); }, kCdbInvalid},
      {"offsets not increasing", [](Bytes& b, uint32_t) { setLe32(b, 512 + 8, le32(b, 512 + 4)); }, kCdbInvalid},
      {"last offset", [](Bytes& b, uint32_t w) { setLe32(b, 512 + 4 * w, le32(b, 512 + 4 * w) - 1); },
       kCdbInvalid},
      {"feature mask", nullptr, kCdbLacksFeature},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so a refusal can be put down to that one change.
    Bytes b = good;
    if (c.change) c.change(b, W);
    EXPECT_EQ(open(b, c.change ? -1 : 0x1), c.status) << c.what;
    EXPECT_FALSE(cdbIsOpen()) << c.what;
  }
  // The undamaged bytes still open, so the refusals above come from the changes and not from the
  // base section.
  EXPECT_EQ(open(good, 0), kCdbOk);
}

// Relation numbers count from 0, so a set of one entry has only number 0 and 1 is the first beyond
// it. The open call itself must notice this, before any related words are asked for.
TEST_F(Module, ARelationNumberBeyondItsSetIsRefused) {
  auto d = modtest::simplified();
  for (auto& w : d.words)
    if (w.text == modtest::bytesOf(gb("北京大学"))) w.set2 = {1};  // the set has one entry
  EXPECT_EQ(open(d), kCdbInvalid);
  EXPECT_FALSE(cdbIsOpen());
}

TEST_F(Module, CutsAndDamageNeverReadOutside) {
  const Bytes good = dictwriter::writeCdbSection(modtest::simplified());
  // The step of 37 is odd, so the cuts fall at every alignment within a 4-byte field. The loop
  // ends before the full size, so every cut must be refused, the empty one included.
  for (size_t n = 0; n < good.size(); n += 37) {
    Bytes b(good.begin(), good.begin() + long(n));
    EXPECT_EQ(open(b), kCdbInvalid) << n;
  }
  // Every header field byte, and bytes spread over the data block.
  for (size_t at = 0x100; at < good.size(); at += at < 0x1C8 ? 1 : 97) {
    Bytes b = good;
    // Exclusive-or with a value other than zero always changes the byte, so no round repeats the
    // good section.
    b[at] ^= 0x5A;
    // The status is not asserted, because some changes leave a section that still opens. In that
    // case a check walks the damaged data, and the module is closed again so that the next round's
    // open is not refused for that reason.
    if (open(b) == kCdbOk) {
      CdbCheckResult* r = nullptr;
      YvdCdbCheckText(u(gb("北京大学的中国人")), 30, &r);
      YvdCdbFree();
    }
  }
}

struct Open : Module {
  void SetUp() override { ASSERT_EQ(open(modtest::simplified()), kCdbOk); }
  // Runs a check and returns the unknown pieces in order. The records point into the text and
  // carry a length, so the pieces are copied out while t still exists. The linked list must also
  // be as long as the reported count.
  std::vector<std::string> unknown(const std::string& text, int expect, uint32_t options = 30) {
    CdbCheckResult* r = nullptr;
    const std::string t = text;
    EXPECT_EQ(YvdCdbCheckText(u(t), options, &r), expect) << text;
    std::vector<std::string> out;
    if (!r) return out;
    for (CdbSegmentRecord* s = r->first; s; s = s->next) out.emplace_back(reinterpret_cast<const char*>(s->text), s->length);
    EXPECT_EQ(out.size(), r->count);
    return out;
  }
  // The result gives only the byte offset where each piece starts, so a piece ends where the next
  // begins and the last one at the end of the text. For 我们是学生, 10 bytes in GB, the starts 0, 4 and
  // 6 give pieces of 4, 2 and 4 bytes.
  std::vector<std::string> segments(const std::string& text, uint32_t options = 0x4000) {
    CdbSegmentResult r;
    EXPECT_EQ(YvdCdbSegment(u(text), options, &r), kCdbOk);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < r.count; ++i) {
      const uint32_t end = i + 1 < r.count ? r.starts[i + 1] : uint32_t(text.size());
      out.push_back(text.substr(r.starts[i], end - r.starts[i]));
    }
    return out;
  }
  std::vector<std::string> gbs(std::initializer_list<const char*> words) {
    std::vector<std::string> out;
    for (const char* w : words) out.push_back(gb(w));
    return out;
  }
};

TEST_F(Open, CheckFindsTheUnknownCharacters) {
  EXPECT_TRUE(unknown(gb("我们是学生"), kCdbAllKnown).empty());
  EXPECT_EQ(unknown(gb("我们是猫"), kCdbUnknownFound), gbs({"猫"}));
  // A bound character (property 0x8) is not unknown; nor are single bytes.
  EXPECT_TRUE(unknown(gb("生"), kCdbAllKnown).empty());
  EXPECT_TRUE(unknown("abc, 12", kCdbAllKnown).empty());
  // The unknown piece points into the caller's text.
  const std::string t = gb("我猫们");
  CdbCheckResult* r = nullptr;
  ASSERT_EQ(YvdCdbCheckText(u(t), 30, &r), kCdbUnknownFound);
  ASSERT_EQ(r->count, 3u);  // 我 and 们 are no words alone either
  EXPECT_EQ(r->first->text, u(t) + 0);
}

TEST_F(Open, CheckTakesAtMost512Units) {
  std::string t;
  for (int i = 0; i < 300; ++i) t += gb("猫狗");  // no doubled characters
  // The text has 600 characters. The status says it is too long, yet the first 512 unknown pieces
  // are still delivered. A doubled character could count as one piece, as 看看 does in segmentation,
  // and would upset the count.
  EXPECT_EQ(unknown(t, kCdbTooLong).size(), 512u);
}

TEST_F(Open, DoubleLineBreaksEndThePieceUnlessLineByLine) {
  const std::string t = gb("猫") + "\r\n\n" + gb("狗") + "\n" + gb("鸟");
  EXPECT_EQ(unknown(t, kCdbUnknownFound, 0x10), gbs({"猫", "狗", "鸟"}));
  // Without 0x10 the check stops at the double break after 猫, so 狗 and 鸟 are not reached.
  EXPECT_EQ(unknown(t, kCdbUnknownFound, 0), gbs({"猫"}));
}

// 北京大学 must come out whole and not as 北京 and 大学. Adding 0x8 to the options joins year, month and
// day into one piece; without it the same text gives three.
TEST_F(Open, SegmentationTakesTheCheapestPath) {
  struct Case {
    const char* text;
    std::vector<const char*> words;
    uint32_t options;
  } cases[] = {
      {"我们是学生", {"我们", "是", "学生"}, 0x4000},
      {"北京大学", {"北京大学"}, 0x4000},
      {"中国人民", {"中国", "人民"}, 0x4000},
      {"中国　人民", {"中国", "　", "人民"}, 0x4000},
      {"看看", {"看看"}, 0x4000},  // a doubled character
      {"ＡＢＣ学习", {"ＡＢＣ", "学习"}, 0x4000},
      {"，。！学习", {"，。！", "学习"}, 0x4000},
      {"２００９年１２月３１日", {"２００９年", "１２月", "３１日"}, 0x4000},
      {"２００９年１２月３１日", {"２００９年１２月３１日"}, 0x4008},  // a date
      {"１２月３１日", {"１２月３１日"}, 0x4008},
      {"二十三年", {"二十三年"}, 0x4000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> want;
    for (const char* w : c.words) want.push_back(gb(w));
    EXPECT_EQ(segments(gb(c.text), c.options), want) << c.text;
  }
}

TEST_F(Open, SegmentsCarryTypesAndKinds) {
  CdbSegmentResult r;
  ASSERT_EQ(YvdCdbSegment(u(gb("我们猫")), 0x4000 | 0x1000 | 0x8000, &r), kCdbOk);
  ASSERT_EQ(r.count, 2u);
  ASSERT_NE(r.partOfSpeech, nullptr);
  ASSERT_NE(r.kinds, nullptr);
  EXPECT_EQ(r.partOfSpeech[0], 3u);   // the word's type
  EXPECT_EQ(r.partOfSpeech[1], 18u);  // no word
  EXPECT_EQ(r.kinds[0], 5);           // the record's kind
  EXPECT_EQ(r.kinds[1], 0);           // an unknown piece
  EXPECT_EQ(r.tags, nullptr);         // the dictionary has no tag blocks
  // The same result object is used again, so the null pointers below show that a call without
  // 0x1000 and 0x8000 clears what the earlier one set.
  ASSERT_EQ(YvdCdbSegment(u(gb("我们")), 0x4000, &r), kCdbOk);
  EXPECT_EQ(r.partOfSpeech, nullptr);
  EXPECT_EQ(r.kinds, nullptr);
}

TEST_F(Open, ALongStringIsSegmentedWholeWithoutCuttingWords) {
  std::string t;
  // That makes 600 characters, more than the 512 a check takes. A cut inside a 我们 would show up as
  // extra pieces.
  for (int i = 0; i < 300; ++i) t += gb("我们");
  const auto s = segments(t);
  ASSERT_EQ(s.size(), 300u);
  for (const auto& w : s) ASSERT_EQ(w, gb("我们"));
}

TEST_F(Open, SuggestRefusesWhatIsNoWord) {
  uint8_t block[kMaxCandidates * kCandidateSize];
  // Starts at a value other than zero, so the final comparison proves that the count is written on
  // refusal.
  uint32_t count = 9;
  const std::string long49(49, 'a');
  // The length is judged before the characters: these letters would otherwise get kCdbNotChinese,
  // as abc does below.
  EXPECT_EQ(YvdCdbSuggest(u(long49), 0, 49, block, &count), kCdbWordTooLong);
  // Offset 2 plus length 4 reaches byte 6 of a 4-byte text.
  EXPECT_EQ(YvdCdbSuggest(u(gb("我们")), 2, 4, block, &count), kCdbOutsideText);
  EXPECT_EQ(YvdCdbSuggest(u("abc"), 0, 3, block, &count), kCdbNotChinese);
  // 0xB1 opens a double-byte character, but 0x20 cannot be its second byte.
  EXPECT_EQ(YvdCdbSuggest(u("\xB1\x20"), 0, 2, block, &count), kCdbInvalidChars);
  EXPECT_EQ(count, 0u);
}

// Needs an open dictionary but no fixture, so the Big5 test can use it too. Each candidate fills a
// slot of kCandidateSize bytes and is read up to its terminating zero. The callers compare whole
// vectors, so the order of the candidates counts as well.
std::vector<std::string> suggest(const std::string& w, int expect = kCdbCandidates) {
  uint8_t block[kMaxCandidates * kCandidateSize];
  uint32_t count = 0;
  EXPECT_EQ(YvdCdbSuggest(u(w), 0, uint32_t(w.size()), block, &count), expect) << w;
  std::vector<std::string> out;
  for (uint32_t i = 0; i < count; ++i) out.emplace_back(reinterpret_cast<const char*>(block + i * kCandidateSize));
  return out;
}

TEST_F(Open, SuggestsChineseWords) {
  EXPECT_EQ(suggest(gb("习")), gbs({"席", "洗"}));          // the character's list
  EXPECT_EQ(suggest(gb("北惊")), gbs({"北京"}));            // the stored correction
  EXPECT_EQ(suggest(gb("北大学")), gbs({"北京大学"}));      // a character inserted
  EXPECT_EQ(suggest(gb("中国民")), gbs({"中国人"}));        // one character different
  EXPECT_EQ(suggest(gb("学席")), gbs({"学习"}));            // replaced from the list
  EXPECT_TRUE(suggest(gb("猫狗"), kCdbNoCandidates).empty());
  // Line breaks inside the word are dropped.
  const std::string broken = gb("北") + "\r\n" + gb("惊");
  EXPECT_EQ(suggest(broken), gbs({"北京"}));
}

TEST_F(Open, SuggestsLatinWords) {
  EXPECT_EQ(suggest(gb("ｔｅｈ")), gbs({"ｔｈｅ"}));  // a listed misspelling
  EXPECT_EQ(suggest(gb("ａｐｐｌｅ")), gbs({"ａｐｐｌｅ"}));  // a known word is its own candidate
  EXPECT_EQ(suggest(gb("ａｐｐｌｘ")), gbs({"ａｐｐｌｅ", "ａｐｐｌｙ"}));
  EXPECT_EQ(suggest(gb("ｂａｎａｎｘ")), gbs({"ｂａｎａｎａ"}));
  EXPECT_EQ(suggest(gb("ｘａｎａｎａ")), gbs({"ｂａｎａｎａ"}));  // first letter replaced
  std::string letters25;
  // 25 full-width letters are 50 bytes, more than the 49 already refused above.
  for (int i = 0; i < 25; ++i) letters25 += gb("ａ");
  EXPECT_TRUE(suggest(letters25, kCdbWordTooLong).empty());
}

TEST_F(Open, RelatedWords) {
  const uint8_t* const* list = nullptr;
  // The answer is an array of strings ended by a null pointer, or a null list. The variable list
  // is shared between the calls, so the empty result for 猫 right after a filled one shows that the
  // call replaces the old answer.
  auto words = [&](const std::string& w, uint32_t options) {
    EXPECT_EQ(YvdCdbRelatedWords(u(w), options, &list), kCdbOk);
    std::vector<std::string> out;
    for (size_t i = 0; list && list[i]; ++i) out.emplace_back(reinterpret_cast<const char*>(list[i]));
    return out;
  };
  EXPECT_EQ(words(gb("北京大学"), 0), gbs({"北京", "大学"}));
  EXPECT_EQ(words(gb("北京大学"), 0x100), gbs({"北京大学", "北京", "大学"}));
  EXPECT_TRUE(words(gb("猫"), 0).empty());
  EXPECT_TRUE(words(gb("我们"), 0x100).empty() == false);  // the word itself, nothing related
  EXPECT_TRUE(words(gb("我们"), 0).empty());
}

// The lattice looks a place's words up as the text grows a character at a
// time, narrowing to the words that start with it: each look-up must give
// what a look-up of the whole text gives, and the narrowing must empty
// exactly when no word starts with the text.
TEST_F(Module, GrowingLookUpsFindWhatWholeLookUpsFind) {
  dictwriter::CdbDescription d;
  d.codeSet = 1;
  const std::vector<const char*> words = {"中", "中国", "中国人", "中国人民", "中华", "中间", "国", "国人", "人民",
                                          "人", "北京", "北京大学", "大学", "大学生", "学生", "民"};
  for (const char* w : words) d.words.push_back(modtest::cword(gb(w)));
  // The same word twice, the second with properties: the look-up prefers it.
  d.words.push_back(modtest::cword(gb("中国"), 3));
  ASSERT_EQ(open(d), kCdbOk);
  // Refers to the module's own state, so it may be used only while the dictionary stays open.
  const CdbDictionary& dict = cdbState().dict;
  // The plain reference for the narrowing: it tries every word. A word shorter than the text
  // compares unequal, so 中 does not count as starting with 中国.
  auto startsSomeWord = [&](const std::string& text) {
    for (const char* w : words)
      if (gb(w).compare(0, text.size(), text) == 0) return true;
    return false;
  };
  for (const char* t : {"中国人民大学生", "北京大学学生", "中华人民", "国人民", "学中国", "猫中国", "中间人"}) {
    const std::string text = gb(t);
    // Carries the narrowed range from one look-up to the next, so it must start fresh for each
    // text and see that text's prefixes in growing order.
    WordPrefix prefix;
    for (uint32_t bytes = 2; bytes <= text.size(); bytes += 2) {
      SCOPED_TRACE(std::string(t) + " " + std::to_string(bytes));
      EXPECT_EQ(findWordGrowing(dict, u(text), bytes, prefix), findWord(dict, u(text), bytes));
      const bool some = startsSomeWord(text.substr(0, bytes));
      // The range is half open, so it is empty when both ends meet. For 学中国, 学 still leaves 学生,
      // while 学中 leaves nothing and the loop ends at 4 bytes.
      EXPECT_EQ(prefix.first != prefix.end, some);
      if (!some) break;  // the lattice stops here
    }
  }
}

// The mapping needs no open dictionary, hence no fixture. The values 0 and 99, far from the 16000
// range, come out as 86.
TEST(ModuleStatus, MapsToReturnCodes) {
  struct Case {
    int status, rc;
  } cases[] = {{16000, 73}, {16017, 73}, {16021, 73}, {16001, 50}, {16002, 50}, {16003, 50}, {16004, 60},
               {16016, 87}, {16020, 87}, {16018, 37}, {16019, 37}, {16022, 37}, {16023, 37}, {16005, 86},
               {16015, 86}, {16024, 86}, {16026, 86}, {16027, 86}, {16033, 86}, {0, 86},     {99, 86}};
  for (const Case& c : cases) EXPECT_EQ(YvdCdbMapStatus(c.status), c.rc) << c.status;
}

}  // namespace

namespace {

using modtest::big5;

// A traditional sub-dictionary in Big5: symbols below the first ideograph
// index, full-width letters in rows A2 and A3.
dictwriter::CdbDescription traditional() {
  dictwriter::CdbDescription d;
  d.codeSet = 0;
  d.charCount = 13973;
  // Big5 has 157 positions to a row, so the three symbol rows A1 to A3 take indices 0 to 470 and
  // ideographs start at 471. The character count above is 89 such rows.
  d.firstIdeograph = 471;
  for (const char* w : {"我們", "是", "學生", "北京", "大學", "北京大學", "中國人"}) d.words.push_back(modtest::cword(big5(w)));
  d.charLists[modtest::code(big5("習"))] = {modtest::code(big5("席"))};
  // The Latin words are stored in single-byte letters, while the texts below spell them in
  // full-width ones.
  d.latin = {{"apple", ""}, {"wxyz", ""}};
  return d;
}

TEST_F(Module, Big5SubDictionariesSegmentAndSuggest) {
  ASSERT_EQ(open(traditional()), kCdbOk);
  CdbSegmentResult r;
  const std::string text = big5("我們是學生，北京大學ａｐｐｌｅ");
  ASSERT_EQ(YvdCdbSegment(u(text), 0x4000, &r), kCdbOk);
  std::vector<std::string> got;
  // Cuts the text as Open::segments does; that helper belongs to a fixture which opens the
  // simplified words, and only one dictionary can be open.
  for (uint32_t i = 0; i < r.count; ++i) {
    const uint32_t end = i + 1 < r.count ? r.starts[i + 1] : uint32_t(text.size());
    got.push_back(text.substr(r.starts[i], end - r.starts[i]));
  }
  std::vector<std::string> want;
  for (const char* w : {"我們", "是", "學生", "，", "北京大學", "ａｐｐｌｅ"}) want.push_back(big5(w));
  EXPECT_EQ(got, want);
  // The punctuation mark lies below the first ideograph: never unknown.
  CdbCheckResult* c = nullptr;
  const std::string checked = big5("學生，貓");
  EXPECT_EQ(YvdCdbCheckText(u(checked), 30, &c), kCdbUnknownFound);
  // Must stop the test on failure, since the next line reads the first record.
  ASSERT_EQ(c->count, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->first->text), 2), big5("貓"));
  // Letters w-z are in row A3 of Big5.
  EXPECT_EQ(suggest(big5("ｗｘｙｚ")), std::vector<std::string>{big5("ｗｘｙｚ")});
  EXPECT_EQ(suggest(big5("ａｐｐｌｘ")), std::vector<std::string>{big5("ａｐｐｌｅ")});
  EXPECT_EQ(suggest(big5("習")), std::vector<std::string>{big5("席")});
}

}  // namespace
