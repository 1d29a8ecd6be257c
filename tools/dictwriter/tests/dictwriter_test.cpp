// The writer's bytes, checked against layouts worked out by hand (not
// against the library's reader).
#include "dictwriter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace dictwriter;

namespace {
unsigned u16(const Bytes& b, size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; }
}  // namespace

TEST(DictWriter, TwoWordsLayOutAsWorkedOutByHand) {
  std::istringstream in(
      "blocksize 128\nkeylength 1\nskippoints 0\ndate 12132026\n[words]\nabd\nabc\n");
  Bytes d = writeDictionary(parseDescription(in));
  // Header: kind 0, sub-kind 0, version 23, language 1, key length 1,
  // longest word 3, block size 128.
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[2], 23);
  EXPECT_EQ(d[3], 1);
  EXPECT_EQ(u16(d, 4), 1u);
  EXPECT_EQ(u16(d, 10), 3u);
  EXPECT_EQ(u16(d, 14), 128u);
  // Index area: 160 header + 30 tables + 256 collation + 2 letter entries
  // (16) + 1 key = 463 bytes: 4 blocks of 128.
  EXPECT_EQ(u16(d, 16), 4u);
  EXPECT_EQ(u16(d, 20), 160u);
  EXPECT_EQ(u16(d, 22), 190u);
  EXPECT_EQ(u16(d, 28), 446u);
  EXPECT_EQ(u16(d, 30), 2u);
  EXPECT_EQ(u16(d, 32), 462u);
  EXPECT_EQ(d.size(), 5u * 128);
  // Character table: a and b (twice each) then c and d.
  EXPECT_EQ(d[160], 0x01);
  EXPECT_EQ(d[161], 0x02);
  EXPECT_EQ(d[162], 0x03);
  EXPECT_EQ(d[163], 0x04);
  // Letter index: a at block 4, position 6, word 1; end mark at block 5.
  const uint8_t letters[16] = {0x01, 0, 4, 0, 6, 0, 0, 1, 0x00, 0, 5, 0, 6, 0, 0, 3};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[446 + size_t(i)], letters[i]) << i;
  // Block 4: word number 1; abc = 0 B 0 1 2, abd = 2 9 3, then 0 0.
  const uint8_t block[8] = {0, 0, 1, 0x0B, 0x01, 0x22, 0x93, 0x00};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[512 + size_t(i)], block[i]) << i;
  // Signature and date in EBCDIC.
  EXPECT_EQ(d[132], 0xD3);  // L
  EXPECT_EQ(d[154], 0xF0);  // 0 of V1.0
  EXPECT_EQ(d[112], 0xF1);
  EXPECT_EQ(d[119], 0xF6);
}

// Accented letters sort with their base letter: école, efg and elle are one
// letter's words, in the order of their sort values (c before f before l),
// and the letter index has one entry for them, named e.
TEST(DictWriter, AccentedLettersSortAndIndexWithTheirBaseLetter) {
  std::istringstream in(
      "language 5\nblocksize 128\nkeylength 1\nskippoints 0\n[words]\nelle\n\xC3\xA9" "cole\nefg\n");
  Bytes d = writeDictionary(parseDescription(in));
  ASSERT_EQ(u16(d, 22), 190u);
  EXPECT_EQ(d[190 + 0x1E], d[190 + 0x05]) << "é sorts as e";
  EXPECT_EQ(d[190 + 0x9E], d[190 + 0x05]) << "É sorts as e";
  EXPECT_LT(d[190 + 0x05], d[190 + 0x06]) << "e before f";
  EXPECT_NE(d[190 + 0x38], d[190 + 0x01]) << "æ is a letter of its own";
  ASSERT_EQ(u16(d, 30), 2u);
  // Letter index: e at block 4, position 6, word 1; end mark after word 3.
  const uint8_t letters[16] = {0x05, 0, 4, 0, 6, 0, 0, 1, 0x00, 0, 5, 0, 6, 0, 0, 4};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[446 + size_t(i)], letters[i]) << i;
  // Character table by frequency: e l c f g o é. Block 4: école = 0 D 6 2 5
  // 1 0, efg = 0 B 0 3 4 (é and e differ), elle = 1 B 1 1 0, then 0 0.
  const uint8_t table[7] = {0x05, 0x0C, 0x03, 0x06, 0x07, 0x0F, 0x1E};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(d[160 + size_t(i)], table[i]) << i;
  const uint8_t block[13] = {0, 0, 1, 0x0D, 0x62, 0x51, 0x00, 0xB0, 0x34, 0x1B, 0x11, 0x00, 0x00};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(d[512 + size_t(i)], block[i]) << i;
}

// Letters of the shared script range sort with their plain letter only in
// the language whose script they are: Greek ά with α, Russian ё with е.
TEST(DictWriter, ScriptLettersSortByTheDictionarysLanguage) {
  struct Case {
    int language;
    uint8_t letter, plain;
    bool same;
  } cases[] = {{15, 0x6A, 0x51, true}, {15, 0x7C, 0x69, true}, {15, 0x6E, 0x59, true}, {1, 0x6A, 0x51, false},
               {25, 0x57, 0x56, true}, {15, 0x57, 0x56, false}, {25, 0x6A, 0x51, false}};
  for (const auto& c : cases) {
    DictDescription desc;
    desc.language = c.language;
    desc.words.push_back({{0x51}, {}, {}});
    Bytes d = writeDictionary(desc);
    const unsigned coll = u16(d, 22);
    EXPECT_EQ(d[coll + c.letter] == d[coll + c.plain], c.same) << c.language << " " << int(c.letter);
    EXPECT_EQ(d[coll + c.letter + 0x80] == d[coll + c.plain], c.same) << "the capital sorts as its letter";
  }
}

TEST(DictWriter, RefusesWhatTheFormatCannotHold) {
  const char* bad[] = {
      "[words]\nna\xC3\xAFve\xE2\x82\xAC\n",          // a character outside the alphabet
      "version 24\n[words]\na\n",
      "blocksize 4096\n[words]\na\n",
      "colour 3\n[words]\na\n",
      "[words]\nstop/16\n",                             // a form without its letters
      "[words]\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",  // 65 letters
  };
  for (const char* text : bad) {
    std::istringstream in(text);
    EXPECT_THROW(writeDictionary(parseDescription(in)), WriteError) << text;
  }
}

TEST(DictWriter, LongCountsUseExtensionUnits) {
  // A 20-letter word: prefix 0, inline count 20 = 8+7, then 13.
  std::istringstream in("blocksize 128\nskippoints 0\n[words]\nabcdefghijklmnopqrst\n");
  Bytes d = writeDictionary(parseDescription(in));
  size_t block = size_t(u16(d, 16)) * 128;
  EXPECT_EQ(d[block + 3], 0x0F);  // units 0, F
  EXPECT_EQ(d[block + 4] >> 4, 13);
}

TEST(DictWriter, MorphologySectionsLayOutAsWorkedOutByHand) {
  // Two families: the verb ab (ab, abs, no third form) and the noun ab.
  std::istringstream in(
      "blocksize 128\nkeylength 1\nskippoints 0\nsubkind 32\n"
      "[categories]\nVERB 1\nNOUN 2\n[families]\nVERB ab abs -\nNOUN ab\n");
  Bytes d = writeDictionary(parseDescription(in));
  EXPECT_EQ(d[1], 32);
  // Word data: index area blocks 0-3, words ab (1) and abs (2) in block 4;
  // then G (index block 5, stream block 6), H (block 7), classes (block 8).
  ASSERT_EQ(d.size(), 9u * 128);
  EXPECT_EQ(u16(d, 78), 5u);
  EXPECT_EQ(u16(d, 80), 1u);
  EXPECT_EQ(u16(d, 82), 7u);
  EXPECT_EQ(u16(d, 84), 1u);
  // Letter table: a, b, s (by frequency, then code).
  EXPECT_EQ(d[160], 0x01);
  EXPECT_EQ(d[161], 0x02);
  EXPECT_EQ(d[162], 0x13);
  // G index: one stream block whose first word is 1.
  const uint8_t index[11] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d[5 * 128 + size_t(i)], index[i]) << i;
  // Stream: ab = item (class 1, another follows: 8), item (class 2: 1),
  // end 0; abs = item (class 1, ordinal follows: 4), ordinal 1, end 0.
  const uint8_t stream[4] = {0x81, 0x04, 0x10, 0x00};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d[6 * 128 + size_t(i)], stream[i]) << i;
  // H: 2 category records (EBCDIC tag, byte 6 0, general category), then
  // the directory: entry 0 none, class 1 at block 1 offset 0, class 2 at 19.
  const uint8_t h[36] = {0, 0, 0, 2,
                         0xE5, 0xC5, 0xD9, 0xC2, 0x40, 0x40, 0, 1,
                         0xD5, 0xD6, 0xE4, 0xD5, 0x40, 0x40, 0, 2,
                         0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 19, 0, 0, 0, 0};
  for (int i = 0; i < 36; ++i) EXPECT_EQ(d[7 * 128 + size_t(i)], h[i]) << i;
  // Class 1: slot lists at block 1 offset 16, category 0, 3 slots, 2
  // endings; endings [end-of-word] = 1 F F 0 0 and "s" = 1 2; slot lists
  // {1} {2} {} = 01 02 00. Class 2: lists at 34, category 1, 1 slot, 1
  // ending [end-of-word]; list {1}.
  const uint8_t classes[35] = {0, 1, 0, 16, 0, 0, 0, 3, 0, 2, 0, 0, 0x1F, 0xF0, 0x01, 0x20, 1, 2, 0,
                               0, 1, 0, 34, 0, 1, 0, 1, 0, 1, 0, 0, 0x1F, 0xF0, 0x00, 1};
  for (int i = 0; i < 35; ++i) EXPECT_EQ(d[8 * 128 + size_t(i)], classes[i]) << i;
}

TEST(DictWriter, WordsWithoutReadingsAreSkippedInTheStream) {
  // aa has no family: the stream starts at word 2 (ab); the words after ab
  // (ac, ad, ae, af, ag: five numbers) are passed by a skip of 3 + 1 + 1.
  std::istringstream in(
      "blocksize 128\nskippoints 0\n[words]\naa\nac\nad\nae\naf\nag\n"
      "[categories]\nWORD 255\n[families]\nWORD ab\n");
  Bytes d = writeDictionary(parseDescription(in));
  const size_t g = size_t(u16(d, 78)) * 128;
  EXPECT_EQ(d[g + 10], 2);  // first word number of the stream block
  // ab: item (class 1) 0; skip: C|3, counted 1; end 0.
  const size_t s = g + 128;
  EXPECT_EQ(d[s], 0x0F);
  EXPECT_EQ(d[s + 1], 0x10);
  EXPECT_EQ(d[s + 2], 0x00);
}

TEST(DictWriter, AnalysisSectionLaysOutAsWorkedOutByHand) {
  // ac (word 2) has one entry of category 7: a class reference to ab, the
  // letter string "b" and a group end.
  std::istringstream in(
      "blocksize 128\nkeylength 1\nskippoints 0\n[words]\nab\nac\nad\n[analyses]\nac 7 =ab ~b |\n");
  Bytes d = writeDictionary(parseDescription(in));
  // Word data in blocks 0-4; section E: index block 5, stream block 6.
  ASSERT_EQ(d.size(), 7u * 128);
  EXPECT_EQ(d[1], 0x04);
  EXPECT_EQ(u16(d, 58), 5u);
  EXPECT_EQ(u16(d, 60), 1u);
  // Index: the first list empty; the second (count at 30, entries from 38)
  // names one stream block whose first word is 2.
  EXPECT_EQ(u16(d, 5 * 128), 0u);
  EXPECT_EQ(u16(d, 5 * 128 + 30), 1u);
  const uint8_t index[3] = {0, 0, 2};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d[5 * 128 + 38 + size_t(i)], index[i]) << i;
  // Stream block: u16 4 (the first word's units start at byte 2); ac: last
  // form 0; sub-entry: 3 items, last + category 7 = F then 7 - 7 = 0;
  // class reference: kind 0, block 00 00, entry 0; letters: 7 8, count 1,
  // b (letter 1); group end, the last item: F announces F, then C; then a
  // skip of 1 (ad).
  const uint8_t stream[11] = {0x00, 0x04, 0x03, 0xF0, 0x00, 0x00, 0x00, 0x78, 0x11, 0xFF, 0xC1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d[6 * 128 + size_t(i)], stream[i]) << i;
  EXPECT_EQ(d[6 * 128 + 11], 0);
}

TEST(DictWriter, RefusesAnalysesTheFormatCannotHold) {
  const char* bad[] = {
      "[words]\nab\n[analyses]\nab 23 ~x\n",   // category above 22
      "[words]\nab\n[analyses]\nab 1\n",       // no items
      "[words]\nab\n[analyses]\nab 1 =zz\n",   // a word the dictionary lacks
      "[words]\nab\n[analyses]\nab 1 =ab/4\n", // a class code above 3
      "[words]\nab\n[analyses]\nab 1 ?x\n",    // an unknown item
  };
  for (const char* text : bad) {
    std::istringstream in(text);
    EXPECT_THROW(writeDictionary(parseDescription(in)), WriteError) << text;
  }
}

TEST(DictWriter, DoubleByteWordsAreWrittenAsKeys) {
  // か is 82 A9 in Shift JIS: letters 9 3 11 10 (each 4 bits + 1), the
  // first two exchanged: 3 9 11 10, as the letters c i k j.
  EXPECT_EQ(dbcsKeyText("\xE3\x81\x8B", "CP932"), "cikj");
  // かな: 82 A9 82 C8.
  EXPECT_EQ(dbcsKeyText("\xE3\x81\x8B\xE3\x81\xAA", "CP932"), "cikjicmi");
  EXPECT_THROW(dbcsKeyText("a", "CP932"), WriteError);  // one byte: no double-byte code
  EXPECT_THROW(dbcsKeyText(std::string(10 * 3, '\0').replace(0, 30, "\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B"
                                                                    "\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B"
                                                                    "\xE3\x81\x8B\xE3\x81\x8B\xE3\x81\x8B"
                                                                    "\xE3\x81\x8B"),
                           "CP932"),
               WriteError);  // ten characters: a key of 40 letters
  // Korean words are stored in the double-byte codes of IBM933 without its
  // shift codes: 한 is D0 65, letters 14 1 7 6, exchanged: a n g f; 가 is
  // 88 61: i i g b; a full-width Ａ is 42 C1: e c m b.
  EXPECT_EQ(dbcsKeyText("\xED\x95\x9C", "IBM933"), "angf");
  EXPECT_EQ(dbcsKeyText("\xED\x95\x9C\xEA\xB0\x80", "IBM933"), "angfiigb");
  EXPECT_EQ(dbcsKeyText("\xEF\xBC\xA1", "IBM933"), "cemb");
  EXPECT_THROW(dbcsKeyText("A", "IBM933"), WriteError);  // a single byte between no shift codes
  // The words of a double-byte dictionary are its keys.
  std::istringstream in("blocksize 128\nkeylength 1\nskippoints 0\ndbcs CP932\n[words]\n\xE3\x81\x8B\n");
  Bytes d = writeDictionary(parseDescription(in));
  const size_t block = size_t(u16(d, 16)) * 128;
  // Prefix 0, four inline letters (8 + 4), then c i k j from the table
  // (c 0, i 1, j 2, k 3 by frequency, then code).
  EXPECT_EQ(d[block + 3], 0x0C);
  EXPECT_EQ(d[block + 4], 0x01);
  EXPECT_EQ(d[block + 5], 0x32);
}

TEST(DictWriter, RefusesFamiliesTheFormatCannotHold) {
  const char* bad[] = {
      "[categories]\nVERB 1\n[families]\nNOUN dog\n",            // an unknown class tag
      "[categories]\nTOOLONGTAG 1\n",
      "[categories]\nVERB 1\n[families]\nVERB a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\n",  // 16 forms in a slot
  };
  for (const char* text : bad) {
    std::istringstream in(text);
    EXPECT_THROW(writeDictionary(parseDescription(in)), WriteError) << text;
  }
}

TEST(DictWriter, ClassSectionsLayOutAsWorkedOutByHand) {
  // ab: compound class 2, word classes 4 and 5; cd: the default class 3 and
  // word class 2.
  std::istringstream in(
      "blocksize 128\nskippoints 0\nsubkind 18\n[words]\nab\ncd\n"
      "[compoundclasses]\nab 2\n[wordclasses]\nab 4 5\ncd 2\n");
  Bytes d = writeDictionary(parseDescription(in));
  EXPECT_EQ(d[1], 0x12);
  const size_t a = size_t(u16(d, 74)) * 128;
  EXPECT_EQ(u16(d, 76), 1u);
  // Index: one code block, reading table at 11, no sub-index, the block's
  // first word 1, then the reading table (default 3 in both halves).
  const uint8_t index[12] = {0, 1, 0, 11, 0, 0, 0, 0, 0, 0, 1, 0x33};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(d[a + size_t(i)], index[i]) << i;
  // Code block: ab 8+2, cd 8+3.
  EXPECT_EQ(d[a + 128], 0xAB);
  EXPECT_EQ(d[a + 129], 0x00);
  // Section F right behind A's code block.
  const size_t f = size_t(u16(d, 62)) * 128;
  EXPECT_EQ(f, a + 256);
  EXPECT_EQ(u16(d, 64), 1u);
  const uint8_t findex[11] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(d[f + size_t(i)], findex[i]) << i;
  // ab: 0, one more reading, 4, 5; cd: 2.
  const uint8_t fblock[3] = {0x01, 0x45, 0x20};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d[f + 128 + size_t(i)], fblock[i]) << i;
  EXPECT_EQ(d.size(), f + 256);
}

TEST(DictWriter, RefusesClassesOutsideTheirRange) {
  for (const char* text : {"subkind 16\n[words]\nab\n[compoundclasses]\nab 8\n",
                           "subkind 16\ndefaultclass 9\n[words]\nab\n",
                           "subkind 2\n[words]\nab\n[wordclasses]\nab 16\n",
                           "subkind 2\n[words]\nab\n[wordclasses]\nab\n"}) {
    std::istringstream in(text);
    EXPECT_THROW(writeDictionary(parseDescription(in)), WriteError) << text;
  }
}

TEST(DictWriter, BreakSectionsLayOutAsWorkedOutByHand) {
  std::istringstream in("blocksize 128\nskippoints 0\nbreaks 1\n[words]\nhou_se\nkin=der\nzoo\n");
  Bytes d = writeDictionary(parseDescription(in));
  // Words 1 house, 2 kinder, 3 zoo. Both breaks follow the third letter:
  // one letter that is not a vowel (h, k) comes before the first vowel, so
  // the code is 3 - 1 = 2.
  const size_t b = u16(d, 50);
  EXPECT_EQ(u16(d, 52), 1u);
  ASSERT_EQ(d.size(), (b + 4) * 128);
  // Section B index: count 1, no exception table, first word 1.
  EXPECT_EQ(u16(d, b * 128), 1u);
  EXPECT_EQ(u16(d, b * 128 + 2), 0u);
  EXPECT_EQ(d[b * 128 + 10], 1);
  // Data: house {cleared 0, one code 1, code 2}, kinder {unchanged 1}, zoo
  // {cleared 0, no codes 0}: 00 01 10 01 | 00 00 .. ..
  EXPECT_EQ(d[(b + 1) * 128], 0x19);
  EXPECT_EQ(d[(b + 1) * 128 + 1], 0x00);
  // Section J: only kinder has a kind (1, '='): index first word 2; data
  // byte 0, then {cleared 0, one kind 1, kind 1}: 00 01 01 ..
  EXPECT_EQ(u16(d, 100), b + 2);
  EXPECT_EQ(u16(d, 102), 1u);
  EXPECT_EQ(d[(b + 2) * 128 + 10], 2);
  EXPECT_EQ(d[(b + 3) * 128], 0x00);
  EXPECT_EQ(d[(b + 3) * 128 + 1], 0x14);
  // Kinds need version 23; a mark needs a letter on each side.
  std::istringstream v22("version 22\nbreaks 1\n[words]\nkin=der\n");
  EXPECT_THROW(writeDictionary(parseDescription(v22)), WriteError);
  std::istringstream edge("breaks 1\n[words]\n_kinder\n");
  EXPECT_THROW(parseDescription(edge), WriteError);
  std::istringstream end("breaks 1\n[words]\nkinder_\n");
  EXPECT_THROW(parseDescription(end), WriteError);
  // Without the setting the marks are letters the alphabet lacks.
  std::istringstream off("[words]\nhou_se\n");
  EXPECT_THROW(parseDescription(off), WriteError);
}

TEST(DictWriter, FirstLetterAlternativesLayOutAsWorkedOutByHand) {
  // Listed out of order: section I sorts by the letter; a (internal 1) has
  // e (5) and s (19), q (17) has a, w (23) and k (11).
  std::istringstream in("blocksize 128\nskippoints 0\n[words]\nab\n[firstletters]\nq awk\na es\n");
  Bytes d = writeDictionary(parseDescription(in));
  const size_t i = size_t(u16(d, 88)) * 128;
  EXPECT_EQ(u16(d, 90), 1u);
  const uint8_t table[12] = {1, 5, 19, 0, 17, 1, 23, 11, 0, 0, 0, 0};
  for (size_t k = 0; k < 12; ++k) EXPECT_EQ(d[i + k], table[k]) << k;
  EXPECT_EQ(d.size(), i + 128);
  for (const char* text : {"[firstletters]\nab cdef\n", "[firstletters]\na\n", "[firstletters]\na b\na c\n"}) {
    std::istringstream bad(std::string("[words]\nab\n") + text);
    EXPECT_THROW(writeDictionary(parseDescription(bad)), WriteError) << text;
  }
}

TEST(DictWriter, ABreakBeforeTheNextVowelIsLeftOutAndNamed) {
  // s_ta_mps: the break after "s" lies before the vowel a and has no code;
  // the word keeps its other break, written as for sta_mps.
  std::istringstream cut("blocksize 128\nskippoints 0\nbreaks 1\n[words]\ns_ta_mps\nzebra\n");
  std::istringstream plain("blocksize 128\nskippoints 0\nbreaks 1\n[words]\nsta_mps\nzebra\n");
  std::vector<std::string> notes;
  EXPECT_EQ(writeDictionary(parseDescription(cut), &notes), writeDictionary(parseDescription(plain)));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("\"stamps\""), std::string::npos) << notes[0];
  // Breaks given apart from the words go to the word of the same letters.
  std::istringstream apart("blocksize 128\nskippoints 0\n[words]\nstamps\nzebra\n[breaks]\nsta_mps\nzeb_ra_s\n");
  std::istringstream together("blocksize 128\nskippoints 0\nbreaks 1\n[words]\nsta_mps\nzebra\n");
  EXPECT_EQ(writeDictionary(parseDescription(apart)), writeDictionary(parseDescription(together)));
}
