// The tokenizer through the request entry: the scanner's words, word lists
// (codes 256, 1), token lists (257) with their continuation, and the
// delimiter-table exports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tokenizer_fixture.h"

using Words = std::vector<std::string>;

// One text, scanned with code 257: the words (trails dropped).
Words scan(const std::string& text) {
  TokenizerSession t;
  t.text(text);
  // Code 45 means the whole text was tokenized in one call. After 71 or 76 words would still be
  // pending and the list below would be short.
  EXPECT_EQ(t.run(257), 45) << text;
  Words out;
  for (uint16_t h : t.tokens()) out.push_back(t.str(h));
  return out;
}

// The neighbours decide: a full stop or hyphen between digits stays in the word (3.14, 1-3),
// between letters it becomes a token of its own (U.S., well-known). Repeated full stops or hyphens
// stay together as one token, while ?! gives two.
TEST(Scanner, WordsOfTheDefaultTable) {
  struct Case {
    std::string text;
    Words words;
  } cases[] = {
      {"don't", {"don't"}},
      {"3.14", {"3.14"}},
      {"1,000", {"1,000"}},
      {"12:30", {"12:30"}},
      {"07/04", {"07/04"}},
      // The start of the text counts as a blank.
      {".5", {".5"}},
      {"$5", {"$5"}},
      {"x .5", {"x", ".5"}},
      {"U.S.", {"U", ".", "S", "."}},
      {"a..b", {"a", "..", "b"}},
      {"...", {"..."}},
      {"-5", {"-", "5"}},
      {"well-known", {"well", "-", "known"}},
      {"1-3", {"1-3"}},
      {"it.", {"it", "."}},
      {"(a)", {"(", "a", ")"}},
      {"a--b", {"a", "--", "b"}},
      {"caf\x82 na\x8bve", {"caf\x82", "na\x8bve"}},
      {"x\xbd", {"x", "\xbd"}},
      {"?!", {"?", "!"}},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.words) << c.text;
}

TEST(Scanner, TrailsAndLeadingBlanks) {
  TokenizerSession t;
  t.text("  ab  c");
  ASSERT_EQ(t.run(257), 45);
  auto tok = t.tokens();
  ASSERT_EQ(tok.size(), 3u);
  // Preset to a value the call cannot leave by chance, so the 0 below proves that the length was
  // written.
  uint16_t len = 99;
  NlpGetTokenLen(t.handle(), tok[0], 255, &len);
  EXPECT_EQ(len, 0);  // blanks at the start: a token of length 0 with the blanks as trail
  EXPECT_EQ(t.trail(tok[0]), 2);
  EXPECT_EQ(t.str(tok[1]), "ab");
  EXPECT_EQ(t.trail(tok[1]), 2);
  EXPECT_EQ(t.trail(tok[2]), 0);
}

TEST(Scanner, DelimitersOnlyGiveNoWords) {
  TokenizerSession t;
  t.text("   ");
  EXPECT_EQ(t.run(256), 73);
  EXPECT_EQ(t.ts.rq.itemCount, 0u);
  EXPECT_EQ(t.ts.rq.moreData, 0);
  // Texts and word list are emptied together, so that the next run sees only the new text.
  t.texts.clear();
  t.list.clear();
  t.text(".,;:");
  // Punctuation is a token under code 257 but no word under code 256, so a text of marks alone
  // ends normally with no items.
  EXPECT_EQ(t.run(256), 73);
  EXPECT_EQ(t.ts.rq.itemCount, 0u);
}

TEST(Scanner, WordAcrossTwoEntriesIsOneCompositeToken) {
  TokenizerSession t;
  // No blank stands at the border of the entries, so the word runs on. "hel" and "lo" become the
  // two components of one token, which carries flag 0x04.
  t.text("hel").text("lo world");
  ASSERT_EQ(t.run(257), 45);
  auto tok = t.tokens();
  ASSERT_EQ(tok.size(), 2u);
  EXPECT_EQ(t.str(tok[0]), "hello");
  uint32_t n = 0;
  NlpGetNumComponent(t.handle(), tok[0], &n);
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(t.flags(tok[0]) & 0x04);
}

TEST(Delimiter, IsDelimiterDecisions) {
  TestSession ts;
  const uint16_t h = ts.rq.handle;
  uint32_t state = 0;
  // The three characters are the one before, the one asked about and the one after. 97 answers
  // that the middle one delimits and 98 that it does not; 108 is the separate answer for a hyphen
  // between letters.
  EXPECT_EQ(NlpIsDelimiter(h, 'l', '-', 'k', 0, &state), 108);
  EXPECT_EQ(NlpIsDelimiter(h, '3', '.', '1', 0, &state), 98);
  EXPECT_EQ(state, 1u);  // a full stop kept between digits starts a new run
  // The order of these calls matters: this one starts from the state 1 left by the full stop, and
  // the digit sets it back to 0.
  EXPECT_EQ(NlpIsDelimiter(h, '.', '1', '4', 0, &state), 98);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(NlpIsDelimiter(h, 'a', ' ', 'b', 0, &state), 97);
  EXPECT_EQ(NlpIsDelimiter(h, 'a', '.', 'b', 0, &state), 97);
  EXPECT_EQ(NlpIsDelimiter(h, 'n', '\'', 't', 0, &state), 98);
  EXPECT_EQ(NlpIsDelimiter(h, '1', '-', '2', 0, &state), 98);  // digits: the hyphen joins
  EXPECT_EQ(NlpIsDelimiter(h, '.', '.', '.', 0, &state), 98);  // a run of full stops
  EXPECT_EQ(NlpIsDelimiter(0, 'a', 'b', 'c', 0, &state), 28);
}

TEST(Delimiter, SetAndQueryTheTable) {
  TestSession ts;
  const uint16_t h = ts.rq.handle;
  // Larger than the table and filled with a marker, so that a copy going past 256 bytes would
  // show.
  uint8_t table[300];
  std::fill(std::begin(table), std::end(table), 0x77);
  EXPECT_EQ(NlpQryDelimTable(h, table, 300), 73);
  // The index is an internal character code, not ASCII: the letter a is 0x61 in ASCII but has its
  // entry at 0x01.
  EXPECT_EQ(table[0x01], 0x01);  // a
  EXPECT_EQ(table[0x1C], 0xA8);  // hyphen
  EXPECT_EQ(table[0xBF], 0x09);  // blank
  EXPECT_EQ(table[256], 0x77);   // only 256 bytes copied
  uint8_t ten[12];
  std::fill(std::begin(ten), std::end(ten), 0x77);
  // A length below 256 cuts the copy short: ten bytes are written and the marker at index 10
  // survives.
  EXPECT_EQ(NlpQryDelimTable(h, ten, 10), 73);
  EXPECT_EQ(ten[10], 0x77);
  EXPECT_EQ(NlpQryDelimTable(h, nullptr, 10), 5);
  EXPECT_EQ(NlpQryDelimTable(0, ten, 10), 28);
  EXPECT_EQ(NlpSetDelimTable(h, nullptr, 256), 5);

  // The hyphen made a letter: "well-known" becomes one word.
  uint8_t own[256];
  NlpQryDelimTable(h, own, 256);
  // 0x01 is the value read for the letter a above, so the hyphen now counts as a letter.
  own[0x1C] = 0x01;
  EXPECT_EQ(NlpSetDelimTable(h, own, 256), 73);
  uint8_t back[256];
  NlpQryDelimTable(h, back, 256);
  EXPECT_EQ(back[0x1C], 0x01);
  uint32_t state = 0;
  EXPECT_EQ(NlpIsDelimiter(h, 'l', '-', 'k', 0, &state), 108);  // the hyphen rule comes first
  // Between blanks the hyphen rule does not apply, so the changed table decides and the hyphen is
  // no delimiter.
  EXPECT_EQ(NlpIsDelimiter(h, ' ', '-', ' ', 0, &state), 98);
}

TEST(Delimiter, OwnTableChangesTheScanner) {
  TokenizerSession t;
  uint8_t own[256];
  NlpQryDelimTable(t.handle(), own, 256);
  own[0x1C] = 0x01;
  // The table is set before the run because the scan works from it. The default table would cut
  // the same text into three tokens.
  ASSERT_EQ(NlpSetDelimTable(t.handle(), own, 256), 73);
  t.text("well-known");
  ASSERT_EQ(t.run(257), 45);
  EXPECT_EQ(t.wordTokens(), Words({"well-known"}));
}

// ---- Word lists -------------------------------------------------------------

TEST(WordList, HardHyphenJoinsTheParts) {
  TokenizerSession t;
  t.text("well-known");
  ASSERT_EQ(t.run(256), 73);
  ASSERT_EQ(t.words(), Words({"well", "known"}));
  // The first part of a joined pair has 0x80 set. A written hyphen adds 0x20, giving 0xA0 here,
  // and a line break after it adds 0x40, giving 0xE0 in the next test. The second part has 0x10.
  EXPECT_EQ(t.entry(0).joining, 0xA0);
  EXPECT_EQ(t.entry(1).joining, 0x10);
  EXPECT_EQ(t.entry(0).following, '-');
  // Two entries of 16 bytes each. The buffer sizes 32 and 8 in the tests below follow from this:
  // room for two words, or for none.
  EXPECT_EQ(t.ts.rq.bytesUsed, 32u);
}

TEST(WordList, SoftHyphenAndLineBreak) {
  TokenizerSession t;
  // The literal is split because a hexadecimal escape takes every hex digit that follows, and the
  // b and a of "bank" are such digits.
  t.text("Daten\xf0" "bank");
  ASSERT_EQ(t.run(256), 73);
  ASSERT_EQ(t.words(), Words({"Daten", "bank"}));
  EXPECT_EQ(t.entry(0).joining, 0x80);
  EXPECT_EQ(t.entry(1).joining, 0x10);

  TokenizerSession u;
  u.text("data-").mark(2).text("base");
  ASSERT_EQ(u.run(256), 73);
  ASSERT_EQ(u.words(), Words({"data", "base"}));
  EXPECT_EQ(u.entry(0).joining, 0xE0);

  // A blank after the hyphen: no join.
  TokenizerSession v;
  v.text("well - known");
  ASSERT_EQ(v.run(256), 73);
  EXPECT_EQ(v.entry(0).joining, 0);
}

TEST(WordList, ContinuesWhenTheBufferIsFull) {
  TokenizerSession t(32);
  t.text("one two three");
  ASSERT_EQ(t.run(256), 73);
  EXPECT_EQ(t.words(), Words({"one", "two"}));
  EXPECT_EQ(t.ts.rq.moreData, 1);
  // The second argument asks for the rest of the pending request. The text is not given again; the
  // scan goes on at "three".
  ASSERT_EQ(t.run(256, 1), 73);
  EXPECT_EQ(t.words(), Words({"three"}));
  EXPECT_EQ(t.ts.rq.moreData, 0);
  // Nothing pending any more.
  EXPECT_EQ(t.run(256, 1), 27);
}

TEST(WordList, NothingFitsGives93) {
  TokenizerSession t(8);
  t.text("word");
  EXPECT_EQ(t.run(256), 93);
  EXPECT_EQ(t.ts.rq.moreData, 1);
}

TEST(WordList, ContinuationNeverSplitsAHyphenatedWord) {
  TokenizerSession t(32);
  t.text("ab cd-ef gh");
  ASSERT_EQ(t.run(256), 73);
  // "cd-ef" would not fit beside "ab": it waits for the next call whole.
  EXPECT_EQ(t.words(), Words({"ab"}));
  EXPECT_EQ(t.ts.rq.moreData, 1);
  ASSERT_EQ(t.run(256, 1), 73);
  EXPECT_EQ(t.words(), Words({"cd", "ef"}));
  EXPECT_EQ(t.entry(0).joining, 0xA0);
  // The two parts of "cd-ef" filled all 32 bytes, so "gh" needs a third call.
  ASSERT_EQ(t.run(256, 1), 73);
  EXPECT_EQ(t.words(), Words({"gh"}));
}

TEST(WordList, Errors) {
  TokenizerSession t;
  EXPECT_EQ(t.run(256), 13);  // no words
  t.text("x");
  // The request is filled field by field and sent with call instead of run, so that the null
  // buffer reaches the entry as it is.
  t.ts.rq.dataBuffer = nullptr;
  t.ts.rq.wordList = t.list.data();
  t.ts.rq.wordCount = 1;
  t.ts.rq.dataLength = 0;
  t.ts.rq.continueFlag = 0;
  EXPECT_EQ(t.ts.call(256), 69);
  TokenizerSession u;
  // An entry type the tokenizer does not accept is refused with 15, unlike the marks 2 and 4 used
  // elsewhere in these tests.
  u.text("x").mark(9);
  EXPECT_EQ(u.run(256), 15);
  TokenizerSession v;
  v.text("x");
  v.ts.rq.listMode = 1;
  v.ts.rq.wordList = v.list.data();
  v.ts.rq.wordCount = 1;
  EXPECT_EQ(v.ts.call(257), 14);
}

TEST(WordList, ChangedOptionsOnContinuation) {
  TokenizerSession t(32);
  t.text("aa bb cc dd");
  t.ts.rq.verifyOption2 = 1;
  // No dictionaries: verification answers, but the scan stops after two words.
  t.run(1);
  ASSERT_EQ(t.ts.rq.moreData, 1);
  // A continuation has to carry the options its request began with. Going from 1 to 0 here is
  // refused with 83, while a changed verifyOption1 below answers 2.
  t.ts.rq.verifyOption2 = 0;
  EXPECT_EQ(t.run(1, 1), 83);
  TokenizerSession u(32);
  u.text("aa bb cc dd");
  u.run(1);
  ASSERT_EQ(u.ts.rq.moreData, 1);
  u.ts.rq.verifyOption1 = 1;
  EXPECT_EQ(u.run(1, 1), 2);
}

// ---- Token lists ------------------------------------------------------------

TEST(TokenList, TwoWordsWithTrail) {
  TokenizerSession t;
  t.text("a b");
  ASSERT_EQ(t.run(257), 45);
  EXPECT_EQ(t.ts.rq.moreData, 0);
  EXPECT_EQ(t.ts.rq.itemCount, 2u);
  auto tok = t.tokens();
  ASSERT_EQ(tok.size(), 2u);
  EXPECT_EQ(t.trail(tok[0]), 1);
  EXPECT_EQ(tok[0], 64);  // the first record after the arena's header
}

TEST(TokenList, LimitStopsAndContinues) {
  TokenizerSession t;
  t.text("a b");
  // The limit is one token a call; 71 reports that the scan stopped because of it.
  t.ts.rq.tokenInput = 1;
  ASSERT_EQ(t.run(257), 71);
  EXPECT_EQ(t.ts.rq.moreData, 1);
  EXPECT_EQ(t.ts.rq.itemCount, 1u);
  EXPECT_EQ(t.wordTokens(), Words({"a"}));
  EXPECT_EQ(t.ts.rq.tokenOut1, &t.list[0]);
  // The two outputs name the place where the scan goes on: the list entry and the byte in its
  // text. Offset 2 is the "b", past the "a" and its blank.
  EXPECT_EQ(t.ts.rq.tokenOut2, t.texts[0].data() + 2);
  ASSERT_EQ(t.run(257, 1), 71);
  EXPECT_EQ(t.wordTokens(), Words({"b"}));
  // The call that returned "b" also stopped at the limit, so the end of the text is only found
  // now: 45 with no tokens and a zero handle. After that nothing is pending and 27 follows.
  EXPECT_EQ(t.run(257, 1), 45);
  EXPECT_EQ(t.ts.rq.itemCount, 0u);
  EXPECT_EQ(t.ts.rq.tokenHandle, 0);
  EXPECT_EQ(t.run(257, 1), 27);
}

TEST(TokenList, ArenaFullContinuesOverCalls) {
  // Room for two tokens after the header and sentinel.
  TokenizerSession t(104);
  t.text("aa bb cc dd ee");
  Words all;
  uint16_t rc = t.run(257);
  // The bound of ten ends the loop should the scan make no progress. At two tokens a call the five
  // words need three calls.
  for (int calls = 0; calls < 10; ++calls) {
    ASSERT_TRUE(rc == 76 || rc == 45) << rc;
    for (const std::string& w : t.wordTokens()) all.push_back(w);
    if (rc == 45) break;
    EXPECT_EQ(t.ts.rq.moreData, 1);
    rc = t.run(257, 1);
  }
  EXPECT_EQ(all, Words({"aa", "bb", "cc", "dd", "ee"}));
}

TEST(TokenList, ArenaTooSmall) {
  // Four bytes less than in the test above, and not even one token is delivered. The code is the
  // one a word list gives when its buffer holds no entry.
  TokenizerSession t(100);
  t.text("a");
  EXPECT_EQ(t.run(257), 93);
  EXPECT_EQ(t.ts.rq.moreData, 1);
}

TEST(TokenList, NewRequestClearsTheOldOne) {
  TokenizerSession t(104);
  t.text("aa bb cc dd");
  ASSERT_EQ(t.run(257), 76);
  t.texts.clear();
  t.list.clear();
  t.text("zz");
  // Without the continue flag the pending "cc dd" is dropped, so only the new text comes back.
  ASSERT_EQ(t.run(257), 45);
  EXPECT_EQ(t.wordTokens(), Words({"zz"}));
}

TEST(TokenList, NonTextEntriesPassThrough) {
  TokenizerSession t;
  t.text("a").mark(2).text(" b").mark(4).text("c");
  ASSERT_EQ(t.run(257), 45);
  std::vector<uint16_t> types;
  for (uint16_t h : t.tokens()) types.push_back(t.type(h));
  // A mark keeps its entry type as its token type. The blank before "b" becomes the trail of the
  // line break, not a token of length 0 as at the start of a text.
  EXPECT_EQ(types, (std::vector<uint16_t>{1, 2, 1, 4, 1}));
  EXPECT_EQ(t.trail(t.tokens()[1]), 1);  // the blank after the line break
}

TEST(TokenList, ShiftBytesAreTokensOfTheirOwn) {
  // Code page 930: EBCDIC with shift-out (14) and shift-in (15).
  TokenizerSession t;
  t.text(std::string("\xc1\x0e\x44\x81\x44\x82\x0f\xc2", 8));
  uint16_t rc = t.run(257, 0, 10564, 930);
  if (rc == 109) GTEST_SKIP() << "code page 930 not in this build";
  ASSERT_EQ(rc, 45);
  std::vector<uint16_t> types;
  for (uint16_t h : t.tokens()) types.push_back(t.type(h));
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[1], 8);
  auto tok = t.tokens();
  // 0x02 is the bit the UCS-2 test below also finds on double-byte text. Masking with 0x42 leaves
  // the other flags open.
  EXPECT_EQ(t.flags(tok[2]) & 0x42, 0x42);
}

TEST(TokenList, ShiftOutWithoutShiftInStaysInsideTheText) {
  TokenizerSession t;
  // The odd byte count leaves half a double-byte character at the end.
  t.text(std::string("\x0e\x44\x81\x44", 4));
  uint16_t rc = t.run(257, 0, 10564, 930);
  if (rc == 109) GTEST_SKIP() << "code page 930 not in this build";
  ASSERT_EQ(rc, 45);
  // Lengths and trails together must give the four bytes of the text, however it is cut: the
  // shift-out, one whole character and the odd byte.
  uint32_t total = 0;
  for (uint16_t h : t.tokens()) {
    uint16_t len = 0;
    NlpGetTokenLen(t.handle(), h, 255, &len);
    total += len + t.trail(h);
  }
  EXPECT_EQ(total, 4u);
}

TEST(TokenList, EmptyAndMissingTexts) {
  // An empty text entry is stepped over.
  TokenizerSession t;
  t.text("").text("a").text("");
  ASSERT_EQ(t.run(257), 45);
  EXPECT_EQ(t.wordTokens(), Words({"a"}));
  ASSERT_EQ(t.run(256), 73);
  EXPECT_EQ(t.words(), Words({"a"}));
  // A text entry without text stops the request with 31.
  TokenizerSession u;
  u.text("a b");
  NlpWordEntry hole{};
  // The braces zero the entry, so it claims five bytes but has no text address.
  hole.processed = 1;
  hole.length = 5;
  u.list.push_back(hole);
  EXPECT_EQ(u.run(257), 31);
  // Unlike a full buffer, this error leaves nothing to continue, although "a b" stood before the
  // bad entry.
  EXPECT_EQ(u.ts.rq.moreData, 0);
  EXPECT_EQ(u.run(256), 31);
}

TEST(TokenList, Ucs2TextIsReadTwoBytesACharacter) {
  // The explicit length is needed because the text holds zero bytes; without it the string would
  // end at the first one and be empty.
  const std::string text("\0a\0b\0 \0c\x30\x42\x30\x44\0.", 14);
  TokenizerSession t;
  t.text(text);
  ASSERT_EQ(t.run(257, 0, 4029, 13488), 45);
  std::vector<std::string> words;
  for (uint16_t h : t.tokens()) {
    uint16_t len = 0;
    NlpGetTokenLen(t.handle(), h, 255, &len);
    const char* at = nullptr;
    NlpGetStringAddr(t.handle(), h, &at);
    words.emplace_back(at, len);
    EXPECT_EQ(t.flags(h) & 0x02, 0x02);
  }
  // Simplified Chinese: the text is cut where it leaves the alphabet.
  EXPECT_EQ(words, Words({std::string("\0a\0b", 4), std::string("\0c", 2), std::string("\x30\x42\x30\x44", 4),
                          std::string("\0.", 2)}));
  // Trails count bytes, not characters: one UCS-2 blank gives 2.
  EXPECT_EQ(t.trail(t.tokens()[0]), 2);
}
