// The morphology sections read from a hand-made fixture: word data from
// the writer (cat, dog, dogs, dot), then G, H and a class written byte by
// byte here, so that the reader is not checked against the writer alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dic_file.h"
#include "dictwriter.h"
#include "morph_stem.h"
#include "morph_tables.h"
#include "nlp.h"
#include "temp_dir.h"
#include "test_session.h"

using namespace yvd;
using namespace yvd::morph;

namespace {

constexpr size_t kBlock = 128;

// The bytes of the system folder's English dictionary (none when missing).
std::vector<uint8_t> englishImage() {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(systemFile("zuvengl.dic").c_str(), "rb");
  if (!in) return bytes;
  for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
  std::fclose(in);
  return bytes;
}

struct Fixture {
  std::vector<uint8_t> image;
  size_t g = 0, stream = 0, h = 0, classes = 0;  // byte offsets of the hand-made blocks

  Fixture() {
    std::istringstream in("blocksize 128\nskippoints 0\nsubkind 32\n[words]\ncat\ndog\ndogs\ndot\n");
    image = dictwriter::writeDictionary(dictwriter::parseDescription(in));
    const size_t first = image.size() / kBlock;
    image.resize(image.size() + 4 * kBlock, 0);
    g = first * kBlock, stream = g + kBlock, h = stream + kBlock, classes = h + kBlock;
    // Header: G = {first, 1}, H = {first + 2, 1}.
    put16(78, unsigned(first)), put16(80, 1), put16(82, unsigned(first + 2)), put16(84, 1);
    // G index: one stream block, whose first word is 2 (dog).
    set(g, {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02});
    // Stream, in 4-bit units:
    //   dog (2):  0      item: class 1, no ordinal, last
    //             C      skip: 0 + 1 word number (dogs, 3)
    //             0      end of the word
    //   dot (4):  7      item: length code 3, ordinal follows, last
    //             F 0 1  extension 15 + byte count 01: class 3 + 16 + 1 = 20
    //             2      ordinal 2
    //             4 1    sub-position 1 (step 1, a list, the last): class 2
    set(stream, {0x0C, 0x07, 0xF0, 0x12, 0x41});
    // H: one category record NOUN (byte 6 0: no values, general 2), then the
    // directory: 0 none; 1 the record at class block 1 offset 0; 2 an alias
    // of class 1 with category 0.
    set(h, {0x00, 0x00, 0x00, 0x01, 0xD5, 0xD6, 0xE4, 0xD5, 0x40, 0x40, 0x00, 0x02,
            0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01});
    // Class 1: slot lists at block 1 offset 17, category 0, 2 slots, 2
    // endings: [end-of-word] = 1 F F 0 0, "s" = 1 F F 1 3 (whole bytes);
    // slot lists {1} {2}.
    set(classes, {0x00, 0x01, 0x00, 0x11, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00,
                  0x1F, 0xF0, 0x01, 0xFF, 0x13, 0x01, 0x02});
  }
  void put16(size_t at, unsigned v) {
    image[at] = uint8_t(v >> 8);
    image[at + 1] = uint8_t(v);
  }
  void set(size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + long(at));
  }
};

TEST(MorphTables, ReadingsOfTheFixture) {
  Fixture f;
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(f.image, false, dic), 73);
  Tables t;
  ASSERT_TRUE(t.bind(dic));
  struct Case {
    uint32_t word;
    unsigned sub;
    std::vector<std::pair<int, int>> readings;  // class, ordinal
  } cases[] = {
      {1, 0, {}},          // before the stream's first word
      {2, 0, {{1, 0}}},
      {3, 0, {}},          // skipped
      {4, 0, {{20, 2}}},
      {4, 1, {{2, 0}}},    // its sub-position 1
      {4, 2, {}},
  };
  for (auto& c : cases) {
    std::vector<Reading> r;
    ASSERT_EQ(t.readings(c.word, c.sub, r), 73);
    std::vector<std::pair<int, int>> got;
    for (auto& x : r) got.push_back({x.cls, x.ordinal});
    EXPECT_EQ(got, c.readings) << c.word << "." << c.sub;
  }
}

std::vector<std::pair<int, int>> classesAndOrdinals(const std::vector<Reading>& r) {
  std::vector<std::pair<int, int>> out;
  for (const Reading& x : r) out.push_back({x.cls, x.ordinal});
  return out;
}

// What a loaded dictionary keeps (where stream entries begin, its classes)
// gives what the walk from a stream block's start and a class read from its
// record give, for the words [0, words) and their sub-positions 0-2, or for
// `sample` of them.
void expectKeptAsRead(const std::vector<uint8_t>& image, uint32_t words, bool (*sample)(uint32_t) = nullptr) {
  LoadedDic kept, read;
  ASSERT_EQ(loadMainImage(image, false, kept), 73);
  ASSERT_EQ(loadMainImage(image, false, read), 73);
  ASSERT_TRUE(kept.morphCache);
  read.morphCache.reset();
  Tables a, b;
  ASSERT_TRUE(a.bind(kept));
  ASSERT_TRUE(b.bind(read));
  for (int pass = 0; pass < 2; ++pass)  // the second reads what the first kept
    for (uint32_t w = 0; w < words; ++w) {
      if (sample && !sample(w)) continue;
      for (unsigned sub = 0; sub < 3; ++sub) {
        std::vector<Reading> ra, rb;
        ASSERT_EQ(a.readings(w, sub, ra), b.readings(w, sub, rb)) << w << "." << sub;
        ASSERT_EQ(classesAndOrdinals(ra), classesAndOrdinals(rb)) << w << "." << sub;
      }
    }
  for (unsigned c = 0; c < 600; ++c) {
    ClassData scratch, direct;
    const ClassData* k = nullptr;
    const int rc = a.classOf(c, scratch, k);
    ASSERT_EQ(rc, b.loadClass(c, direct)) << c;
    if (rc != 73) continue;
    EXPECT_EQ(k->number, direct.number);
    EXPECT_EQ(k->category, direct.category);
    EXPECT_EQ(k->endings, direct.endings);
    EXPECT_EQ(k->slots, direct.slots);
    const ClassData* again = nullptr;
    ASSERT_EQ(a.classOf(c, scratch, again), 73);
    EXPECT_EQ(again, k) << "class " << c << " is read again";
  }
}

TEST(MorphTables, KeptEntryStartsAndClassesGiveWhatTheRecordsGive) {
  {
    SCOPED_TRACE("the fixture");
    expectKeptAsRead(Fixture().image, 12);
  }
  {
    SCOPED_TRACE("a stream running off its block");
    Fixture f;
    std::memset(f.image.data() + f.stream, 0x88, kBlock);
    expectKeptAsRead(f.image, 12);
  }
  {
    // Word 2's entry skips 3 + 15 x 200 words: the block is walked, not kept
    // word by word.
    SCOPED_TRACE("a skip of thousands of words");
    Fixture f;
    f.image[f.stream] = 0x0F;
    std::memset(f.image.data() + f.stream + 1, 0xFF, 100);
    expectKeptAsRead(f.image, 3100);
  }
  {
    // Word numbers past those whose codes the dictionary keeps (4096 past
    // the last block's first) are walked to.
    SCOPED_TRACE("words past the kept codes");
    Fixture f;
    f.image[f.stream] = 0x0F;
    std::memset(f.image.data() + f.stream + 1, 0xFF, 127);
    expectKeptAsRead(f.image, 4400, [](uint32_t w) { return w < 16 || w % 97 == 0 || w > 4080; });
  }
  {
    // Two stream blocks (the second one H's bytes) whose first words fall.
    SCOPED_TRACE("an index that falls");
    Fixture f;
    f.set(f.g, {0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x05, 0x00, 0x00, 0x03});
    expectKeptAsRead(f.image, 12);
  }
  {
    // A first word in the millions: no table of that many codes is made.
    SCOPED_TRACE("an index naming millions of words");
    Fixture f;
    f.set(f.g + 8, {0xFF, 0xFF, 0x00});
    LoadedDic dic;
    ASSERT_EQ(loadMainImage(f.image, false, dic), 73);
    ASSERT_TRUE(dic.morphCache);
    EXPECT_EQ(dic.morphCache->wordCount, 0u);
    expectKeptAsRead(f.image, 12);
  }
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("random stream " + std::to_string(round));
    Fixture f;
    for (size_t i = 0; i < kBlock; ++i) f.image[f.stream + i] = uint8_t(rng() % (round % 2 ? 256 : 64));
    expectKeptAsRead(f.image, 400);
  }
  SCOPED_TRACE("the English dictionary");
  const std::vector<uint8_t> english = englishImage();
  ASSERT_FALSE(english.empty());
  expectKeptAsRead(english, 140000, [](uint32_t w) { return w < 3000 || w > 128000 || w % 61 == 0; });
}

// The block a word's entry lies in, found near where an even spread of the
// words puts it, is the last block whose first word is not above the word.
TEST(MorphTables, TheBlockNearAWordIsTheOneTheIndexGives) {
  auto lastNotAbove = [](const std::vector<uint32_t>& firsts, uint32_t w) {
    return int(std::upper_bound(firsts.begin(), firsts.end(), w) - firsts.begin()) - 1;
  };
  // Uneven blocks: three of one word each, then long ones.
  TableCache uneven({5, 6, 7, 1000, 100000}, 0);
  const struct {
    uint32_t word;
    int block;
  } cases[] = {{0, -1}, {4, -1}, {5, 0}, {6, 1}, {7, 2}, {8, 2}, {999, 2}, {1000, 3}, {99999, 3}, {100000, 4},
               {5000000, 4}};
  for (const auto& c : cases) EXPECT_EQ(uneven.blockNear(c.word), c.block) << c.word;
  EXPECT_EQ(TableCache({}, 0).blockNear(3), -1);

  const std::vector<uint8_t> english = englishImage();
  ASSERT_FALSE(english.empty());
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(english, false, dic), 73);
  ASSERT_TRUE(dic.morphCache);
  const TableCache& kept = *dic.morphCache;
  ASSERT_GT(kept.wordCount, 100000u);
  for (uint32_t w = 0; w < kept.wordCount; ++w)
    ASSERT_EQ(kept.blockNear(w), lastNotAbove(kept.blockFirst, w)) << w;
}

// Two threads asking one dictionary at once fill what it keeps once each
// and read what the other filled.
TEST(MorphTables, TwoThreadsShareWhatTheDictionaryKeeps) {
  const std::vector<uint8_t> english = englishImage();
  ASSERT_FALSE(english.empty());
  LoadedDic shared, alone;
  ASSERT_EQ(loadMainImage(english, false, shared), 73);
  ASSERT_EQ(loadMainImage(english, false, alone), 73);
  alone.morphCache.reset();
  auto gather = [](const LoadedDic& dic, uint32_t from, std::vector<std::vector<std::pair<int, int>>>& out) {
    Tables t;
    if (!t.bind(dic)) return;
    for (uint32_t w = from; w < from + 4000; ++w) {
      std::vector<Reading> r;
      const int rc = t.readings(w, 0, r);
      out.push_back(classesAndOrdinals(r));
      out.back().push_back({rc, -1});
      ClassData scratch;
      const ClassData* c;
      for (const Reading& x : r)
        if (t.classOf(x.cls, scratch, c) == 73) out.back().push_back({int(c->number), int(c->endings.size())});
    }
  };
  std::vector<std::vector<std::pair<int, int>>> a, b, want;
  std::thread one([&] { gather(shared, 20000, a); });
  std::thread two([&] { gather(shared, 20000, b); });
  one.join();
  two.join();
  gather(alone, 20000, want);
  EXPECT_EQ(a, want);
  EXPECT_EQ(b, want);
}

// Every class of the English dictionary keeps the parse of each ending;
// form building and stem search read it as they read a parse made where
// the ending is used.
TEST(MorphTables, KeptEndingParsesGiveWhatParsesMadeWhereUsedGive) {
  const std::vector<uint8_t> english = englishImage();
  ASSERT_FALSE(english.empty());
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(english, false, dic), 73);
  Tables t;
  ASSERT_TRUE(t.bind(dic));
  Letters stem;
  for (uint8_t c : {3, 1, 20, 3, 8}) stem.push(c);  // five letters of the alphabet's codes
  int forms = 0;
  for (unsigned c = 0; c < 600; ++c) {
    ClassData kept;
    if (t.loadClass(c, kept) != 73) continue;
    ASSERT_EQ(kept.parses.size(), kept.endings.size()) << "class " << c;
    ClassData bare = kept;
    bare.parses.clear();
    for (unsigned k = 1; k <= kept.slots.size(); ++k) {
      ClassArea a, b;
      a.stem = b.stem = stem;
      ASSERT_EQ(buildForms(kept, a, k, SubstitutionPairs{}), buildForms(bare, b, k, SubstitutionPairs{}));
      ASSERT_EQ(a.forms.size(), b.forms.size()) << "class " << c << " slot " << k;
      for (size_t i = 0; i < a.forms.size(); ++i) {
        EXPECT_TRUE(a.forms[i] == b.forms[i]) << "class " << c << " slot " << k;
        for (uint16_t ordinal = 0; ordinal < 3; ++ordinal) {
          ClassArea ma, mb;
          ma.match = mb.match = a.forms[i];
          ma.ordinal = mb.ordinal = ordinal;
          ASSERT_EQ(matchEndings(kept, ma, SubstitutionPairs{}), matchEndings(bare, mb, SubstitutionPairs{}));
          ASSERT_EQ(ma.found, mb.found) << "class " << c << " slot " << k << " ordinal " << ordinal;
          if (ma.found) {
            EXPECT_TRUE(ma.stem == mb.stem) << "class " << c << " slot " << k;
          }
        }
        ++forms;
      }
    }
  }
  EXPECT_GT(forms, 100);
}

TEST(MorphTables, ClassesAndAliases) {
  Fixture f;
  LoadedDic dic;
  ASSERT_EQ(loadMainImage(f.image, false, dic), 73);
  Tables t;
  ASSERT_TRUE(t.bind(dic));
  ClassData c;
  ASSERT_EQ(t.loadClass(1, c), 73);
  EXPECT_EQ(c.endings, (std::vector<std::vector<uint8_t>>{{0}, {0x13}}));
  EXPECT_EQ(c.slots, (std::vector<std::vector<uint16_t>>{{1}, {2}}));
  Category cat;
  ASSERT_TRUE(t.category(c.category, cat));
  EXPECT_EQ(cat.general, 2);
  ASSERT_EQ(t.loadClass(2, c), 73);  // the alias reads class 1's record
  EXPECT_EQ(c.endings.size(), 2u);
  EXPECT_EQ(t.loadClass(0, c), 62);  // entry 0 names no class
  EXPECT_EQ(t.loadClass(900, c), 62);
  std::vector<uint32_t> values;
  EXPECT_EQ(t.values(0, 1, values), 101);
}

// Damage in each part of the sections: refused at open (9), or found in
// use (86), never a read outside the image.
TEST(MorphTables, DamagedSections) {
  struct Case {
    const char* what;
    void (*spoil)(Fixture&);
    int open, use;
  } cases[] = {
      {"stream count past the index", [](Fixture& f) { f.put16(f.g, 0xFFFF); }, 9, 0},
      {"category count past H", [](Fixture& f) { f.put16(f.h + 2, 0x4000); }, 9, 0},
      {"H past the file", [](Fixture& f) { f.put16(84, 0x7FFF); }, 9, 0},
      {"class record past the file", [](Fixture& f) { f.put16(f.h + 16, 0x7FFF); }, 73, 86},
      {"an ending of length 0", [](Fixture& f) { f.image[f.classes + 12] = 0x0F; }, 73, 86},
      {"slot lists past the file", [](Fixture& f) { f.put16(f.classes, 0x7FFF); }, 73, 86},
      {"a slot byte between 64 and 191", [](Fixture& f) { f.image[f.classes + 17] = 0x41; }, 73, 86},
      {"an alias of an alias", [](Fixture& f) { f.image[f.h + 16] = 0xFF, f.put16(f.h + 18, 2); }, 73, 86},
      {"a stream running off its block", [](Fixture& f) {
         std::memset(f.image.data() + f.stream, 0x88, kBlock);  // items that always go on
       }, 73, 86},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.spoil(f);
    LoadedDic dic;
    ASSERT_EQ(loadMainImage(f.image, false, dic), c.open);
    if (c.open != 73) continue;
    // Through the request entry: code 17 on dog (class 1).
    TempDir d;
    const std::string path = d.file("m.dic", std::string(f.image.begin(), f.image.end()));
    NlpRequest rq{};
    rq.functionCode = 512;
    rq.ccsid = 850;
    NlpEntry(&rq);
    uint8_t buffer[4096];
    rq.functionCode = 9;
    rq.dictName = path.c_str();
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    NlpEntry(&rq);
    ASSERT_EQ(rq.returnCode, 73);
    NlpWordEntry w{};
    w.word = "dog";
    w.length = 3;
    rq.functionCode = 17;
    rq.wordList = &w;
    rq.wordCount = 1;
    rq.slotCount = 1;
    rq.slotList[0] = buffer[0];
    rq.listMode = 1;
    NlpEntry(&rq);
    EXPECT_EQ(rq.returnCode, c.use);
    rq.functionCode = 513;
    NlpEntry(&rq);
  }
}

TEST(MorphTables, TheFixtureExpandsThroughTheRequestEntry) {
  Fixture f;
  TempDir d;
  const std::string path = d.file("m.dic", std::string(f.image.begin(), f.image.end()));
  NlpRequest rq{};
  rq.functionCode = 512;
  rq.ccsid = 850;
  NlpEntry(&rq);
  uint8_t buffer[4096];
  rq.functionCode = 9;
  rq.dictName = path.c_str();
  rq.dataBuffer = buffer;
  rq.dataLength = sizeof buffer;
  NlpEntry(&rq);
  ASSERT_EQ(rq.returnCode, 73);
  const uint8_t slot = buffer[0];
  NlpWordEntry w{};
  w.word = "dog";
  w.length = 3;
  rq.functionCode = 17;
  rq.wordList = &w;
  rq.wordCount = 1;
  rq.slotCount = 1;
  rq.slotList[0] = slot;
  rq.listMode = 1;
  NlpEntry(&rq);
  ASSERT_EQ(rq.returnCode, 73);
  // dog, 1 entry: NOUN tag, category 2, 0, class 1, 2 forms dog dogs, no values.
  const uint8_t want[] = {3, 'd', 'o', 'g', 1, 0xD5, 0xD6, 0xE4, 0xD5, 0x40, 0x40, 0x00, 2, 0, 0, 1, 0,
                          2, 3, 'd', 'o', 'g', 4, 'd', 'o', 'g', 's', 0};
  ASSERT_EQ(rq.bytesUsed, sizeof want);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + sizeof want), std::vector<uint8_t>(want, want + sizeof want));
  w.word = "dogs";  // a skipped word: found, without readings
  w.length = 4;
  NlpEntry(&rq);
  EXPECT_EQ(rq.returnCode, 73);
  EXPECT_EQ(rq.bytesUsed, 6u);
  EXPECT_EQ(buffer[5], 0);
  rq.functionCode = 513;
  NlpEntry(&rq);
}

}  // namespace
