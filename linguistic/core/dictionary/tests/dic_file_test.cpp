// Loading and identifying main dictionaries; decoding their word data.
#include "dic_file.h"
#include "dic_fixtures.h"
#include "dictwriter.h"
#include "word_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

using namespace yvd;
using Bytes = std::vector<uint8_t>;

namespace {

// Every word of a word list, in file order, with the derived forms after
// their word.
std::vector<Bytes> decodeAll(const WordData& wd, size_t limit = 1000000) {
  std::vector<Bytes> out;
  // The letter table closes with an end mark: each letter runs from its own entry to where the
  // next one begins, so the final entry only bounds the one before it and a table of zero or one
  // entries gives no words. Writing the test as k + 1 < letterCount also keeps a count of 0 from
  // wrapping around.
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    LetterEntry e = wd.letter(k), next = wd.letter(k + 1);
    // When the next letter starts at the very beginning of its block, that block holds nothing of
    // this letter and the walk ends one block earlier; otherwise the two letters share the block.
    // The test for block 0 keeps the unsigned subtraction from wrapping.
    unsigned last = next.position <= kEntryStart && next.block > 0 ? next.block - 1 : next.block;
    for (unsigned b = e.block; b <= last && b < wd.blockCount; ++b) {
      const uint8_t* blk = wd.block(b);
      if (!blk) break;
      BlockReader r(wd, blk, b == e.block ? e.position : kEntryStart, wd.blockSize * 2);
      // The word and its length live outside the loop because an entry may store only what differs
      // from the word before it. They start empty again in each block, whose first entry must
      // therefore be complete.
      uint8_t word[kMaxWord] = {};
      unsigned len = 0;
      Entry en;
      while (r.next(word, len, en) == EntryKind::Word) {
        // The limit is tested before a word is added, not before its derived forms, so the result
        // can exceed it by the forms of the last word.
        if (out.size() >= limit) return out;
        out.emplace_back(word, word + len);
        unsigned n, least, greatest;
        const uint8_t* nums;
        if (en.formSet >= 0 && wd.formSet(unsigned(en.formSet), n, least, greatest, nums)) {
          for (unsigned f = 0; f < n; ++f) {
            uint8_t form[kMaxWord];
            // Each form starts from a fresh copy of the word, because applySuffix changes the
            // buffer and the length it is given; working on the word itself would spoil both the
            // next form and the next entry's prefix.
            std::copy(word, word + len, form);
            unsigned fl = len, step, cnt;
            const uint8_t* chars;
            if (wd.storedSuffix(nums[f], step, chars, cnt) && applySuffix(form, fl, step, chars, cnt))
              out.emplace_back(form, form + fl);
          }
        }
        // In a block shared by two letters the walk must stop at the next letter's first entry, or
        // its words would be decoded here and again on the next turn of the outer loop.
        if (b == next.block && r.position() >= next.position && next.position > kEntryStart) break;
      }
    }
  }
  return out;
}

Bytes codes(const char* s) { return dictwriter::toInternal(s); }

}  // namespace

TEST(DicLoad, HandMadeDictionaryLoadsWithItsFlagsAndFirstLetterTable) {
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(yvdtest::tinyDictionary(), false, dic), kRcOk);
  EXPECT_EQ(dic.kind, 0);
  EXPECT_EQ(dic.version, 23);
  EXPECT_EQ(dic.languageNumber, 1);
  EXPECT_EQ(dic.slotFlags, kSlotFirstLetterIndex | kSlotWordIndex | kSlotDated);
  EXPECT_EQ(dic.year, 2026);
  EXPECT_EQ(dic.month, 12);
  EXPECT_EQ(dic.day, 13);
  // One entry of class 1 (a): classes 2-31 point past it (n + 32).
  ASSERT_EQ(dic.data.firstLetterTable.size(), 33u);
  // Class 1 begins at 32 and has one entry, so class 2 and the empty classes after it all begin at
  // 33.
  EXPECT_EQ(dic.data.firstLetterTable[0], 1);
  EXPECT_EQ(dic.data.firstLetterTable[1], 32);
  EXPECT_EQ(dic.data.firstLetterTable[2], 33);
  EXPECT_EQ(dic.data.firstLetterTable[31], 33);
  EXPECT_EQ(dic.data.firstLetterTable[32], 484);
  EXPECT_EQ(dic.longestIndexRun, 4u);
  EXPECT_EQ(dic.image[72], 4);  // low byte first
  EXPECT_EQ(dic.image[73], 0);
  EXPECT_TRUE(dic.workBuffer.empty());
}

TEST(DicLoad, HandMadeWordDataDecodesToItsWordsAndDerivedForms) {
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(yvdtest::tinyDictionary(), false, dic), kRcOk);
  auto words = decodeAll(dic.words);
  // Here the order counts as well as the content: a derived form comes directly after its word, so
  // "stopped" follows "stop".
  std::vector<Bytes> expected = {codes("abc"), codes("abd"), codes("stop"), codes("stopped")};
  EXPECT_EQ(words, expected);
  // Letter 1 is the second entry of the table. Its code 0x13 is 19, the place of s in the
  // alphabet, and its first word has number 3 because abc and abd come before it.
  LetterEntry s = dic.words.letter(1);
  EXPECT_EQ(s.letter, 0x13);
  EXPECT_EQ(s.block, 9u);
  EXPECT_EQ(s.wordNumber, 3u);
  ASSERT_NE(dic.words.key(9), nullptr);
  EXPECT_EQ(*dic.words.key(9), 0x14);
  EXPECT_EQ(dic.words.key(10), nullptr);  // past the key table
}

TEST(DicLoad, DamagedOrForeignHeadersAreRefusedWithTheirCodes) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    int rc;
  } cases[] = {
      {"signature", 133, 0x40, kRcNotDictionary},
      {"version 24", 2, 24, kRcBadVersion},
      {"version 20", 2, 20, kRcBadVersion},
      {"kind 4 is not a main dictionary", 0, 4, kRcNotDictionary},
      {"section A beyond the file", 77, 5, kRcNotDictionary},  // blocks 0..4 of 10: fine, so move start
      {"module data present (bound later by the session)", 107, 9, kRcOk},
      {"first-letter index beyond the file", 68, 0xF0, kRcNotDictionary},
      {"letter index beyond the index area", 28, 0x03, kRcNotDictionary},
      {"block size below 16", 15, 8, kRcNotDictionary},
  };
  for (auto& c : cases) {
    // Every case damages a fresh copy, so no damage carries over into the next one.
    Bytes img = yvdtest::tinyDictionary();
    img[c.at] = c.value;
    // The extra changes are chosen by the case's text. Renaming a case without changing the string
    // here would drop its second change.
    if (std::string(c.what) == "section A beyond the file") yvdtest::put16(img, 74, 8);  // blocks 8..12
    if (std::string(c.what).rfind("module data present", 0) == 0) {
      img[600] = 0; img[601] = 0;  // module header at block 9 is {.. bytes 24-25 nonzero}
      // Block 9 begins at 9 x 64 = 576, so these are bytes 600 and 601 of the image. They end as 0
      // and 1, which makes the field nonzero.
      img[576 + 24] = 0; img[576 + 25] = 1;
    }
    LoadedDic dic;
    EXPECT_EQ(loadMainImage(img, false, dic), c.rc) << c.what;
  }
  LoadedDic dic;
  // An image of 100 bytes ends before the signature byte at 133, and that counts as a failed read
  // rather than as a foreign file.
  EXPECT_EQ(loadMainImage(Bytes(100, 0), false, dic), kRcReadFailed);
  EXPECT_EQ(loadMainFile("/nonexistent/x.dic", false, dic), kRcCannotOpen);
}

TEST(DicLoad, ModuleHeaderWithoutDataButWithBlocksIsNotADictionary) {
  Bytes img = yvdtest::tinyDictionary();
  yvdtest::put16(img, 106, 9);     // module header at block 9
  yvdtest::put16(img, 576 + 8, 2); // a block count, no module data
  LoadedDic dic;
  EXPECT_EQ(loadMainImage(img, false, dic), kRcNotDictionary);
  // Clearing only the block count makes the same image load, which shows that the count caused the
  // refusal. The LoadedDic of the failed load is used again on purpose of no extra setup: a later
  // load fills it.
  yvdtest::put16(img, 576 + 8, 0);
  EXPECT_EQ(loadMainImage(img, false, dic), kRcOk);
  EXPECT_NE(dic.data.moduleHeader, nullptr);
}

TEST(DicLoad, OlderVersionsClearTheFieldsTheyDoNotHave) {
  for (int version : {21, 22}) {
    Bytes img = yvdtest::tinyDictionary();
    img[2] = uint8_t(version);
    // The bytes are given a nonzero value first, so that a cleared field can be told from one that
    // was zero in the fixture. Version 21 clears from byte 96 on, while version 22 keeps byte 96
    // and clears byte 100.
    for (size_t i = 96; i < 104; ++i) img[i] = 0x33;
    LoadedDic dic;
    ASSERT_EQ(loadMainImage(img, false, dic), kRcOk) << version;
    EXPECT_EQ(dic.image[96], version == 21 ? 0 : 0x33);
    EXPECT_EQ(dic.image[100], 0);
    EXPECT_EQ(dic.slotFlags & kSlotDated, 0u);  // only version 23 reads its date
  }
}

TEST(DicLoad, DateDecidesTheSkipPointFlag) {
  struct Case {
    const char* date;  // as EBCDIC digits below
    bool dated;
  } cases[] = {{"06161991", false}, {"06171991", true}, {"07011991", true}, {"12311990", false},
               {"06/17/91", true},  {"06/16/91", false}, {"01/01/92", true}};
  for (auto& c : cases) {
    Bytes img = yvdtest::tinyDictionary();
    // EBCDIC digits run from 0xF0 to 0xF9 and the slash is 0x61, so '6' is stored as 0xF6. The
    // eight characters fill bytes 112 to 119.
    for (int i = 0; i < 8; ++i) img[112 + size_t(i)] = c.date[i] == '/' ? 0x61 : uint8_t(0xF0 + (c.date[i] - '0'));
    LoadedDic dic;
    ASSERT_EQ(loadMainImage(img, false, dic), kRcOk) << c.date;
    EXPECT_EQ((dic.slotFlags & kSlotDated) != 0, c.dated) << c.date;
  }
}

TEST(DicProbe, BinaryHeaderGivesKindSubKindVersionAndLanguage) {
  struct Case {
    uint8_t kind, version, language;
    int rc, languageId;
  } cases[] = {{0x00, 23, 1, kRcOk, 6011}, {0xF2, 21, 3, kRcOk, 4841}, {0x06, 23, 1, kRcOk, 10564},
               {0x00, 24, 1, kRcNotDictionary, 0}, {0x03, 23, 1, kRcNotDictionary, 0},
               {0x01, 22, 40, kRcOk, 0}};
  // Only the low four bits of the first byte are the kind, so 0xF2 gives 2. The language id
  // depends on the kind too: number 1 is 6011 for kind 0 but 10564 for kind 6. An unlisted number
  // such as 40 still succeeds, with id 0.
  for (auto& c : cases) {
    Bytes h(120, 0);
    h[0] = c.kind;
    h[1] = 0x12;
    h[2] = c.version;
    h[3] = c.language;
    ProbeResult r = probeBinaryHeader(h.data(), h.size());
    EXPECT_EQ(r.rc, c.rc);
    if (r.rc == kRcOk) {
      EXPECT_EQ(r.kind, c.kind & 15);
      EXPECT_EQ(r.subKind, 0x12);
      EXPECT_EQ(r.languageId, c.languageId);
    }
  }
  // One byte less than the 120 accepted above, with a version that is otherwise accepted, so the
  // length alone causes the refusal.
  Bytes shortHeader(119, 0);
  shortHeader[2] = 23;
  EXPECT_EQ(probeBinaryHeader(shortHeader.data(), shortHeader.size()).rc, kRcNotDictionary);
}

TEST(DicNames, LanguageNumbersAndLockNames) {
  struct Case {
    int id, number;
  } cases[] = {{6011, 1}, {6009, 2}, {6153, 8}, {1234, 37}, {4841, 3}, {14034, 4}, {7029, 5}, {14138, 12}};
  for (auto& c : cases) EXPECT_EQ(languageNumberOfId(c.id), c.number) << c.id;
  EXPECT_EQ(languageIdOfNumber(24), 5991);
  // An unlisted id such as 1234 becomes number 37, and 37 becomes id 0, so the two functions do
  // not undo each other there.
  EXPECT_EQ(languageIdOfNumber(37), 0);
  // Colon, backslash and full stop each become an underscore, which is why "c:\" turns into "c__".
  EXPECT_EQ(loadLockName("c:\\dicts\\us.dic"), "_SEM32_c__dicts_us_dic");
}

TEST(DicWriterRoundTrip, WrittenWordsDecodeBackInOrderWithSkipPoints) {
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.keyLength = 2;
  desc.indexMaxLength = 3;
  // A fixed seed gives the same words on every run, since the standard fixes the output of this
  // generator; a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<Bytes> input;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    int len = 1 + int(rng() % 12);
    for (int k = 0; k < len; ++k) w += char('a' + rng() % 26);
    if (rng() % 10 == 0) w[0] = char(w[0] - 32);
    if (rng() % 15 == 0) w += "'s";
    desc.words.push_back({codes(w.c_str()), {}});
  }
  auto file = dictwriter::writeDictionary(desc);
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(file, false, dic), kRcOk);
  auto words = decodeAll(dic.words);
  std::vector<Bytes> expected;
  for (auto& w : desc.words) expected.push_back(w.codes);
  std::sort(expected.begin(), expected.end());
  // Among 3000 words of 1 to 12 letters the one-letter words are bound to repeat, and the writer
  // keeps one of each. The decoded list is sorted but not made unique, so a word decoded twice
  // fails the comparison.
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  auto sortedWords = words;
  std::sort(sortedWords.begin(), sortedWords.end());
  EXPECT_EQ(sortedWords, expected);
  // Every skip point's entry holds its whole word.
  int skipPoints = 0;
  // The index blocks come first and hold no entries, so the search for skip points begins after
  // them.
  for (unsigned b = dic.words.indexBlocks; b < dic.words.blockCount; ++b) {
    SkipPoint sp[3];
    unsigned n = readSkipPoints(dic.words.block(b), dic.words.blockSize, sp);
    for (unsigned i = 0; i < n; ++i) {
      BlockReader r(dic.words, dic.words.block(b), sp[i].position, dic.words.blockSize * 2);
      // The buffer can stay unset because a skip point's entry takes no prefix from an earlier
      // word.
      uint8_t word[kMaxWord];
      unsigned len = 0;
      Entry e;
      ASSERT_EQ(r.next(word, len, e), EntryKind::Word);
      EXPECT_EQ(e.prefix, 0u);
      ++skipPoints;
    }
  }
  // Without a lower bound the loop above would also pass if no skip point had been written at all.
  EXPECT_GT(skipPoints, 100);
  EXPECT_GT(dic.data.firstLetterTable.size(), 32u);
}

// A reader whose end falls inside an entry stops there, whatever table its
// letters come from (capitals are whole bytes here); ending just after the
// entry, it gives the word the walk from the block's start gives.
TEST(DicWriterRoundTrip, AnEntryCutByTheReadersEndIsNotRead) {
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.keyLength = 2;
  std::mt19937 rng(23);
  for (int i = 0; i < 1500; ++i) {
    std::string w;
    const int len = 1 + int(rng() % 14);
    for (int k = 0; k < len; ++k) w += char((rng() % 4 == 0 ? 'A' : 'a') + rng() % 26);
    desc.words.push_back({codes(w.c_str()), {}});
  }
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(dictwriter::writeDictionary(desc), false, dic), kRcOk);
  const WordData& wd = dic.words;
  int cut = 0;
  for (unsigned b = wd.indexBlocks; b < wd.blockCount; ++b) {
    BlockReader walk(wd, wd.block(b), kEntryStart, wd.blockSize * 2);
    uint8_t before[kMaxWord] = {}, word[kMaxWord] = {};
    unsigned beforeLen = 0, len = 0;
    Entry e;
    // The position is taken before each call of next, both at the start and in the step of the
    // loop, so "at" is where the current entry begins and "after" where it ends.
    for (unsigned at = walk.position(); walk.next(word, len, e) == EntryKind::Word; at = walk.position()) {
      const unsigned after = walk.position();
      for (const unsigned end : {after - 1, after}) {
        BlockReader r(wd, wd.block(b), at, end);
        uint8_t w[kMaxWord];
        // A reader that starts in the middle of a block needs the word before its entry for the
        // shared prefix. Each of the two readers gets its own copy, because next writes over it.
        std::copy(before, before + kMaxWord, w);
        unsigned n = beforeLen;
        Entry x;
        const EntryKind kind = r.next(w, n, x);
        if (end < after) {
          EXPECT_EQ(kind, EntryKind::End) << "block " << b << " at " << at;
          ++cut;
        } else {
          ASSERT_EQ(kind, EntryKind::Word);
          EXPECT_EQ(Bytes(w, w + n), Bytes(word, word + len));
          EXPECT_EQ(r.position(), after);
        }
      }
      // The previous word moves on only after both readers have used it.
      std::copy(word, word + kMaxWord, before);
      beforeLen = len;
    }
  }
  EXPECT_GT(cut, 1000);
}

// Randomly damaged dictionaries load with a code or decode without reading
// outside the image (run under the sanitizers).
TEST(DicFuzz, DamagedDictionariesNeverReadOutsideTheImage) {
  dictwriter::DictDescription desc;
  desc.blockSize = 128;
  desc.indexMaxLength = 4;
  for (const char* w : {"a", "an", "and", "ant", "apple", "be", "bee", "been", "cat", "cater", "dog", "zebra"})
    desc.words.push_back({codes(w), {}});
  desc.words.push_back({codes("stop"), {{16, codes("ed")}, {0, codes("s")}}});
  desc.stopWords.push_back({codes("the"), {}});
  const Bytes good = dictwriter::writeDictionary(desc);
  std::mt19937 rng(19);
  for (int round = 0; round < 3000; ++round) {
    Bytes img = good;
    int hits = 1 + int(rng() % 8);
    for (int h = 0; h < hits; ++h) {
      // Every third round aims all its changes at the first 160 bytes, where the header fields
      // lie; the other rounds hit any part of the image.
      size_t at = rng() % (round % 3 == 0 ? 160 : img.size());
      img[at] = uint8_t(rng());
    }
    // Every fiftieth image is also cut to a random length, which may be 0.
    if (round % 50 == 0) img.resize(rng() % img.size());
    LoadedDic dic;
    int rc = loadMainImage(img, round % 2 == 0, dic);
    // Damaged tables can make the walk return to the same entries many times, so the limit keeps a
    // round short. No result is compared: any code is accepted.
    if (rc == kRcOk && dic.words.letterCount) decodeAll(dic.words, 5000);
  }
}

// A node keeps the first list given for it; a later one is freed, and so is
// every block kept, when the cache goes (the sanitizer build sees a leak or a
// second free), without the cache walking its table of nodes.
TEST(DbcsValueCache, ANodeKeepsItsFirstListAndEveryBlockIsFreedOnce) {
  constexpr size_t kNodes = size_t(1) << 20;
  auto cache = std::make_unique<yvd::DbcsValueCache>();
  cache->byNode = yvd::ZeroedArray<uint64_t>(kNodes);
  const uint32_t values[] = {1, 2, 3, 4, 70000};
  struct Case {
    // Node 9 is given an empty list first. It must count as kept, and so differ from the zero of
    // an untouched node, or the second keep would succeed.
    size_t node, firstCount, laterCount;
  } cases[] = {{7, 5, 4}, {8, 2, 5}, {kNodes - 1, 4, 1}, {9, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    const uint64_t first = yvd::DbcsValueCache::makeValues(values, c.firstCount);
    EXPECT_TRUE(cache->keep(c.node, first));
    EXPECT_FALSE(cache->keep(c.node, yvd::DbcsValueCache::makeValues(values, c.laterCount)));
    EXPECT_EQ(cache->kept(c.node).load(), first);
  }
  // Two threads keep lists for the same nodes at once: each node has one.
  auto keepAll = [&](uint32_t offset) {
    for (size_t node = 100; node < 1100; ++node) {
      const uint32_t mine[] = {offset, uint32_t(node), 5, 6};
      cache->keep(node, yvd::DbcsValueCache::makeValues(mine, 4));
    }
  };
  // Either thread may win a node, so the check after the join reads only the value both would
  // store there, the node number, and not the offset that tells them apart.
  std::thread other(keepAll, 1);
  keepAll(2);
  other.join();
  for (size_t node = 100; node < 1100; ++node) {
    const uint64_t list = cache->kept(node).load();
    ASSERT_TRUE(list && !(list & yvd::DbcsValueCache::kInline));
    // The node is the second value of the list but stands at index 2 of the block, since one
    // 32-bit number comes before the values.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(uintptr_t(list))[2], uint32_t(node));
  }
  cache.reset();
}
