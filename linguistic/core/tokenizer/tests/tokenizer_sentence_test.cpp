// Sentence grouping (code 258) and the language rules (code 259).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tokenizer_fixture.h"

using Words = std::vector<std::string>;

// Runs the whole text through a fresh session, so no state passes from one case to the next. An
// unexpected return code is reported with the text but does not stop the helper, and the sentences
// are still compared.
Words sentencesOf(const std::string& text, uint16_t code = 258, uint16_t language = 6011) {
  TokenizerSession t;
  t.text(text);
  EXPECT_EQ(t.run(code, 0, language), 45) << text;
  return t.sentences();
}

// Several cases differ in one detail. One blank after the initial "J." keeps the sentence going
// and two blanks end it; "..." before a small letter does not end it, while "!" does. Closing
// quotes and brackets stay with the sentence they close.
TEST(Sentences, WhereTheyEnd) {
  struct Case {
    std::string text;
    Words sentences;
  } cases[] = {
      {"It is. Then", {"It is.", "Then"}},
      {"J. Smith", {"J. Smith"}},
      {"J.  Smith", {"J.", "Smith"}},
      {"Wait... then", {"Wait... then"}},
      {"Stop!\" he said", {"Stop!\"", "he said"}},
      {"Use e.g. this", {"Use e.g. this"}},
      {"Why? No! Yes.", {"Why?", "No!", "Yes."}},
      {"(He left.) Then", {"(He left.)", "Then"}},
      {"no mark at all", {"no mark at all"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentencesOf(c.text), c.sentences) << c.text;
}

TEST(Sentences, MarksAndTheirProperties) {
  TokenizerSession t;
  t.text("It is. Then");
  ASSERT_EQ(t.run(258), 45);
  EXPECT_EQ(t.ts.rq.itemCount, 2u);
  std::vector<uint16_t> marks;
  // Tokens of type 3 stand for the sentences and come in text order, so marks[0] belongs to "It
  // is." and marks[1] to "Then".
  for (uint16_t h : t.tokens())
    if (t.type(h) == 3) marks.push_back(h);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(t.prop(marks[0], 8241), -1);  // ended by its full stop
  EXPECT_EQ(t.prop(marks[1], 8241), 0);   // ended by the end of the text
  EXPECT_GT(t.prop(marks[0], 12306), 0);  // where it starts: an entry of the table
  // An initial: both the letter and the full stop are marked.
  TokenizerSession u;
  u.text("J. Smith");
  ASSERT_EQ(u.run(258), 45);
  EXPECT_EQ(u.prop(u.findWord("J"), 8193), 0);
  EXPECT_EQ(u.prop(u.findWord("."), 8193), 0);
}

TEST(Sentences, TwoLineBreaksEndASentence) {
  TokenizerSession t;
  t.text("one").mark(2).mark(2).text("two");
  ASSERT_EQ(t.run(258), 45);
  EXPECT_EQ(t.sentences(), Words({"one", "two"}));
  std::vector<uint16_t> marks;
  for (uint16_t h : t.tokens())
    if (t.type(h) == 3) marks.push_back(h);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(t.prop(marks[0], 8241), 0);
  // One line break does not.
  TokenizerSession u;
  u.text("one").mark(2).text("two");
  ASSERT_EQ(u.run(258), 45);
  // The break leaves nothing in the sentence's text, not even a blank, hence "onetwo".
  EXPECT_EQ(u.sentences(), Words({"onetwo"}));
}

TEST(Sentences, ParagraphMarkBeginsTheNextSentence) {
  TokenizerSession t;
  t.text("one").mark(4).text("two");
  ASSERT_EQ(t.run(258), 45);
  EXPECT_EQ(t.sentences(), Words({"one", "two"}));
}

TEST(Sentences, BudgetOf256Tokens) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "w ";
  // The size is large enough for all 300 words to fit in one run, so the split seen below comes
  // from the token budget and not from a full arena.
  TokenizerSession t(32768);
  t.text(text);
  ASSERT_EQ(t.run(258), 45);
  Words s = t.sentences();
  ASSERT_EQ(s.size(), 2u);
  // 257 one-letter words with 256 blanks between them make 513 bytes; the blank after the last
  // word is not part of the sentence.
  EXPECT_EQ(s[0].size(), 257u * 2 - 1);  // the first word and 256 more
  auto tok = t.tokens();
  // A sentence's token stands before the tokens of its words. Its property 8241 is 0, as for a
  // sentence that the end of the text closes, because no full stop ended this one.
  EXPECT_EQ(t.type(tok[0]), 3);
  EXPECT_EQ(t.prop(tok[0], 8241), 0);
}

TEST(Sentences, LimitOfOneSentenceReadsAheadAgain) {
  // The full stop's follower is read ahead, and read again by the next call.
  TokenizerSession t;
  t.text("It is. Then. Go");
  // With the limit at 1 a run stops after a sentence and answers 71 while text remains; 45 means
  // the text is used up.
  t.ts.rq.tokenInput = 1;
  Words all;
  uint16_t rc = t.run(258);
  // Sentences are collected before the test for 45, since the last run delivers some too. The
  // bound of five ends the loop if 45 never comes. The comparison below fails if a follower that
  // was read twice is lost or delivered twice.
  for (int i = 0; i < 5 && (rc == 71 || rc == 45); ++i) {
    for (const std::string& s : t.sentences()) all.push_back(s);
    if (rc == 45) break;
    rc = t.run(258, 1);
  }
  EXPECT_EQ(all, Words({"It is.", "Then.", "Go"}));
}

TEST(Sentences, ArenaFullKeepsEveryWord) {
  // An arena this small cannot hold the whole result, so the text takes several runs. Codes 76 and
  // 93 both mean going on with a second argument of 1.
  TokenizerSession t(300);
  t.text("Aa bb. Cc dd ee. Ff gg.");
  Words all;
  uint16_t rc = t.run(258);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(rc == 76 || rc == 45 || rc == 93) << rc;
    for (const std::string& s : t.sentences()) all.push_back(s);
    if (rc == 45) break;
    rc = t.run(258, 1);
  }
  // Joining the results of all runs must give each sentence whole and once: a full arena may not
  // cut a sentence or repeat its words.
  EXPECT_EQ(all, Words({"Aa bb.", "Cc dd ee.", "Ff gg."}));
}

TEST(Sentences, Code259WithoutCallbackAndLanguagesWithoutRules) {
  // Greek has no rules: the analysis answers 64, which counts as done.
  TokenizerSession t;
  t.text("abc def.");
  EXPECT_EQ(t.run(259, 0, 5942), 45);
  EXPECT_EQ(t.ts.rq.itemCount, 1u);
}

// ---- Language rules -----------------------------------------------------------

struct Analysed {
  // The session is a public member because tests also need its handles, flags and token lists. The
  // constructor does the whole analysis, so the tests just read results, and those can be read as
  // long as the object lives.
  TokenizerSession t;
  Analysed(const std::string& text, uint16_t language = 6011) {
    t.text(text);
    EXPECT_EQ(t.run(259, 0, language), 45) << text;
  }
  long prop(const std::string& word, uint16_t key) { return t.prop(t.findWord(word), key); }
  // A value of 0 counts as present, since some properties hold 0 as a real value, such as 12323
  // for "42". A negative value means the token lacks the property.
  bool has(const std::string& word, uint16_t key) { return prop(word, key) >= 0; }
};

TEST(Rules, RomanNumerals) {
  for (const char* w : {"XIV", "MCMXCIX", "IX", "III", "XL", "CD"}) EXPECT_TRUE(Analysed(w).has(w, 12336)) << w;
  for (const char* w : {"IIII", "VX", "IC", "ABC"}) EXPECT_FALSE(Analysed(w).has(w, 12336)) << w;
  // In capitals this would be a proper numeral, 1009, so it is the small letters that rule it out.
  EXPECT_FALSE(Analysed("mix").has("mix", 12336));
}

TEST(Rules, Numbers) {
  Analysed us("1,234.56");
  EXPECT_EQ(us.prop("1,234.56", 12323), 0);
  // Counted from 0, offset 6 is the "5" behind the decimal mark. The 3 expected for 12326 matches
  // the digit groups 1, 234 and 56; "42" has one group and gives 1.
  EXPECT_EQ(us.prop("1,234.56", 12324), 6);
  EXPECT_EQ(us.prop("1,234.56", 12326), 3);
  EXPECT_FALSE(us.has("1,234.56", 12325));
  // Property 12325 marks wrong grouping: a comma must be followed by three digits, and here two
  // follow, then four in the next case.
  EXPECT_TRUE(Analysed("1,23").has("1,23", 12325));
  EXPECT_TRUE(Analysed("12,3456").has("12,3456", 12325));
  Analysed de("1.234,56", 4841);
  EXPECT_EQ(de.prop("1.234,56", 12324), 6);
  EXPECT_FALSE(Analysed("1.234,56", 4839).has("1.234,56", 12324));  // Swiss German has no number rule
  Analysed plain("42");
  EXPECT_EQ(plain.prop("42", 12323), 0);
  EXPECT_EQ(plain.prop("42", 12326), 1);
}

TEST(Rules, Dates) {
  Analysed d("12/31/99");
  EXPECT_TRUE(d.has("12/31/99", 12301));
  EXPECT_EQ(d.prop("12/31/99", 12321), 2);
  // Positions of the parts count from 1: the day "31" starts at 4 and the year "99" at 7. In
  // "1/45" below, the year starts at 3.
  EXPECT_EQ(d.prop("12/31/99", 12302), 4);
  EXPECT_EQ(d.prop("12/31/99", 12304), 2);
  EXPECT_EQ(d.prop("12/31/99", 12345), 7);
  EXPECT_FALSE(d.has("12/31/99", 12320));
  // The first number is above 12 and cannot be a month, unlike the 12 of "12/31/99", which lacks
  // this property.
  EXPECT_TRUE(Analysed("13/12").has("13/12", 12320));
  Analysed my("1/45");
  EXPECT_TRUE(my.has("1/45", 12301));
  EXPECT_FALSE(my.has("1/45", 12302));  // month and year
  EXPECT_EQ(my.prop("1/45", 12345), 3);
  EXPECT_TRUE(Analysed("1/32/2000").has("1/32/2000", 12303));
}

TEST(Rules, PhoneNumbers) {
  EXPECT_TRUE(Analysed("555-1234").has("555-1234", 12333));
  Analysed area("call (555) 555-1234 now");
  // The bracketed area code and the number are separated by a blank, yet the rule joins them into
  // one token, so the lookup text contains that blank.
  uint16_t joined = area.t.findWord("(555) 555-1234");
  ASSERT_NE(joined, 0);
  EXPECT_GE(area.t.prop(joined, 12333), 0);
  EXPECT_GE(area.t.prop(joined, 12334), 0);
  EXPECT_TRUE(Analysed("555/555-1234").has("555/555-1234", 12334));
}

TEST(Rules, Times) {
  Analysed t1("10:75");
  EXPECT_TRUE(t1.has("10:75", 12342));
  // 75 is out of range for minutes. The token is still a time, and 12316 is added to mark the
  // misfit.
  EXPECT_TRUE(t1.has("10:75", 12316));
  Analysed t2("10:30.5");
  // A fraction shifts the reading: "10" becomes minutes and "30" seconds, so the hour property
  // 12310 is absent. Starts count from 1, giving 1, 4 and 7.
  EXPECT_EQ(t2.prop("10:30.5", 12315), 1);  // minutes
  EXPECT_EQ(t2.prop("10:30.5", 12338), 4);  // seconds
  EXPECT_EQ(t2.prop("10:30.5", 12307), 7);  // fraction
  EXPECT_FALSE(t2.has("10:30.5", 12310));
  EXPECT_FALSE(Analysed("30.5").has("30.5", 12342));
  Analysed t3("12:30:15");
  EXPECT_EQ(t3.prop("12:30:15", 12310), 1);
  EXPECT_EQ(t3.prop("12:30:15", 12312), 2);
  EXPECT_EQ(t3.prop("12:30:15", 12338), 7);
}

TEST(Rules, DollarsAndCents) {
  Analysed d("$5.00");
  EXPECT_TRUE(d.has("$5.00", 12344));
  EXPECT_TRUE(d.has("$5.00", 12318));
  EXPECT_EQ(d.prop("$5.00", 12324), 3);
  EXPECT_FALSE(d.has("$5.00", 12305));
  // One digit behind the point instead of two sets 12305; "$5.00" above does not have it.
  EXPECT_TRUE(Analysed("$5.0").has("$5.0", 12305));
  // Byte 0xBD is the cent sign in code page 850. Dollar and cent amounts share property 12318 and
  // differ in 12344 and 12343.
  Analysed c("50\xbd");
  uint16_t cents = c.t.findWord("50\xbd");
  ASSERT_NE(cents, 0);
  EXPECT_GE(c.t.prop(cents, 12343), 0);
  EXPECT_GE(c.t.prop(cents, 12318), 0);
}

TEST(Rules, Ordinals) {
  // Numbers ending in 11 to 13 take "th" whatever their last digit, so "11th" and "112th" fit
  // while "11st" below does not.
  for (const char* w : {"21st", "22nd", "23rd", "11th", "4th", "112th"}) {
    Analysed a(w);
    EXPECT_TRUE(a.has(w, 12329)) << w;
    EXPECT_FALSE(a.has(w, 12331)) << w;
  }
  for (const char* w : {"11st", "22th", "3nd"}) EXPECT_TRUE(Analysed(w).has(w, 12331)) << w;
  // A range's numbers are compared whatever their length: the first must be
  // the smaller one.
  struct Range {
    // Twenty nines exceed 64 bits and 55555555555 exceeds 32, so converting to a fixed-width
    // integer could turn the order round. Leading zeros do not count: 22 digits ending in 1 are
    // still less than 2. Equal numbers are a misfit, 0 and 0 included.
    const char* word;
    bool misfit;
  } ranges[] = {{"1-2nd", false}, {"3-2nd", true}, {"2-2nd", true},
                {"99999999999999999999-9th", true}, {"55555555555-0th", true},
                {"0000000000000000000001-2nd", false}, {"00000000000000000000-0th", true}};
  for (const Range& r : ranges) {
    Analysed a(r.word);
    EXPECT_TRUE(a.has(r.word, 12329)) << r.word;
    EXPECT_EQ(a.has(r.word, 12331), r.misfit) << r.word;
  }
  Analysed d("2d");
  EXPECT_TRUE(d.has("2d", 12330));
  EXPECT_EQ(d.prop("2d", 12332), 1);
  EXPECT_FALSE(Analysed("abc").has("abc", 12329));
}

TEST(Rules, ContractionsAndPossessives) {
  // "can't" stays one token, while "we're" and "John's" are split before the apostrophe and the
  // second part carries 12295.
  EXPECT_TRUE(Analysed("can't").has("can't", 12296));
  Analysed we("we're here");
  EXPECT_NE(we.t.findWord("we"), 0);
  EXPECT_TRUE(we.has("'re", 12295));
  Analysed john("John's dog");
  EXPECT_TRUE(john.has("'s", 12295));
  EXPECT_TRUE(john.has("John", 12314));  // initial capital
  Analysed years("the 1990's");
  EXPECT_TRUE(years.has("'s", 12295));
}

TEST(Rules, Elisions) {
  Analysed fr("l'homme", 7011);
  EXPECT_TRUE(fr.has("l'", 12335));
  EXPECT_NE(fr.t.findWord("homme"), 0);
  Analysed jusqu("jusqu'ici", 7011);
  EXPECT_TRUE(jusqu.has("jusqu'", 12335));
  Analysed auj("aujourd'hui", 7011);
  // The apostrophe here belongs to the word itself, so it must stay whole instead of giving up
  // "aujourd'" as an elided form.
  EXPECT_NE(auj.t.findWord("aujourd'hui"), 0);
  EXPECT_FALSE(auj.has("aujourd'hui", 12335));
  // "ç" sorts after the ASCII letters in the code page: the table is a set.
  Analysed cedilla("\x87'a", 7011);
  EXPECT_TRUE(cedilla.has("\x87'", 12335));
  Analysed it("dell'anno", 9771);
  EXPECT_TRUE(it.has("dell'", 12335));
  EXPECT_FALSE(Analysed("dell'anno", 3820).has("dell'", 12335));  // Catalan: one letter only
  // English does not elide.
  EXPECT_FALSE(Analysed("l'homme").has("l'", 12335));
}

TEST(Rules, Compounds) {
  // Neighbouring words merge: the compound is one token of the whole text.
  Analysed e("an e-mail today");
  uint16_t mail = e.t.findWord("e-mail");
  ASSERT_NE(mail, 0);
  EXPECT_EQ(e.t.prop(mail, 12313), 2);
  EXPECT_GE(e.t.prop(mail, 12297), 1);
  EXPECT_TRUE(e.t.flags(mail) & 0x20);
  EXPECT_EQ(e.t.wordTokens(), Words({"an", "e-mail", "today"}));
  // Across a line break without dictionaries: the hyphen is kept, the line
  // break becomes a component.
  TokenizerSession t;
  t.text("data-").mark(2).text("base now");
  ASSERT_EQ(t.run(259), 45);
  // Token 0 is the sentence, so the first word is token 1. Its three components are the two
  // written parts and the line break between them.
  uint16_t joined = t.tokens()[1];
  uint32_t comps = 0;
  NlpGetNumComponent(t.handle(), joined, &comps);
  EXPECT_EQ(comps, 3u);
  EXPECT_EQ(t.str(joined, 254), "data-base");
  EXPECT_EQ(t.prop(joined, 12313), 5);
  // No rebuilt word is asked for here, because the hyphen stays; the soft hyphen below gives a
  // value of at least 1.
  EXPECT_EQ(t.prop(joined, 12298), -1);
  // A soft hyphen at a line end is dropped from the rebuilt word.
  TokenizerSession u;
  u.text("Daten\xf0").mark(2).text("bank");
  ASSERT_EQ(u.run(259, 0, 4841), 45);
  uint16_t db = u.tokens()[1];
  EXPECT_GE(u.prop(db, 12298), 1);
  EXPECT_TRUE(u.flags(db) & 0x10);
  // Blanks between a hard hyphen and the line end ask for a rebuilt word too.
  TokenizerSession v;
  v.text("data- ").mark(2).text("base");
  ASSERT_EQ(v.run(259), 45);
  EXPECT_GE(v.prop(v.tokens()[1], 12298), 1);
}

TEST(Rules, LineCompoundsOfPortuguese) {
  TokenizerSession t;
  t.text("guarda-").mark(2).text("chuva");
  ASSERT_EQ(t.run(259, 0, 16077), 45);
  auto tok = t.tokens();
  ASSERT_GE(tok.size(), 2u);
  // The English "data-" and "base" above, broken in the same way, gave -1 for 12298. Portuguese
  // asks for the rebuilt word even without a dictionary.
  EXPECT_GE(t.prop(tok[1], 12298), 1);
}

TEST(Rules, SlashAlternatives) {
  Analysed a("and/or more");
  uint16_t alt = a.t.findWord("and/or");
  ASSERT_NE(alt, 0);
  EXPECT_EQ(a.t.prop(alt, 12341), 4);
  EXPECT_EQ(a.t.prop(alt, 12313), 4);
  EXPECT_GE(a.t.prop(alt, 12297), 1);
}

TEST(Rules, SlashBeforeACompound) {
  Analysed a("and/well-known plans");
  uint16_t alt = a.t.findWord("and/well-known");
  ASSERT_NE(alt, 0);
  // In "and/or" both properties hold the slash's position. With a compound behind the slash they
  // part: 12341 stays at 4 and 12313 moves to the hyphen at 9.
  EXPECT_EQ(a.t.prop(alt, 12341), 4);
  EXPECT_EQ(a.t.prop(alt, 12313), 4 + 5);  // the compound's hyphen, behind "and/"
  EXPECT_EQ(a.t.wordTokens(), Words({"and/well-known", "plans"}));
}

TEST(Rules, Classification) {
  Analysed a("NASA Paris x42 ?");
  EXPECT_TRUE(a.has("NASA", 12290));
  EXPECT_TRUE(a.has("Paris", 12314));
  EXPECT_FALSE(a.has("x42", 12322));
  EXPECT_TRUE(a.has("?", 12322));
  EXPECT_TRUE(a.t.flags(a.t.findWord("?")) & 0x08);
}

TEST(Sentences, AbbreviationsFromTheDictionaries) {
  const char* sys = std::getenv("LL_SYS_DIR");
  if (!sys) GTEST_SKIP() << "LL_SYS_DIR not set";
  TempDir files;
  setenv("TMPDIR", files.path.c_str(), 1);
  TokenizerSession t;
  ASSERT_EQ(NlpSetSearchPath(t.handle(), sys), 73);
  t.ts.rq.dictName = "us.dic";
  t.ts.rq.dataBuffer = t.buffer.data();
  t.ts.rq.dataLength = static_cast<uint32_t>(t.buffer.size());
  ASSERT_EQ(t.ts.call(NLP_OPEN_DICT), 73);
  // The open call puts the dictionary's number in the first byte of the buffer. It must be copied
  // out now, since creating the user dictionary writes its own number to the same place.
  const uint8_t main = t.buffer[0];
  // A user dictionary of abbreviations holding "Dr.".
  const std::string path = (files.path / "abbr").string();
  t.ts.rq.dictName = path.c_str();
  t.ts.rq.languageId = 6011;
  ASSERT_EQ(t.ts.call(NLP_CREATE_USER_DICT), 73);
  const uint8_t user = t.buffer[0];
  t.ts.rq.dictName = nullptr;
  std::string dr = "Dr.";
  NlpWordEntry e{};
  e.word = dr.data();
  // The length includes the full stop: the entry is "Dr.", although the text yields "Dr" and "."
  // as separate tokens.
  e.length = 3;
  e.processed = 1;
  t.ts.rq.wordList = &e;
  t.ts.rq.wordCount = 1;
  t.ts.rq.slotList[0] = user;
  t.ts.rq.slotCount = 1;
  t.ts.rq.listMode = 1;
  ASSERT_EQ(t.ts.call(NLP_ADD_WORDS), 73);

  // Slot 0 named the user dictionary for adding the word; for the run it must name the main one.
  // The abbreviations go in by the query list, whose array has to outlive the run because the
  // request keeps a pointer to it.
  t.ts.rq.slotList[0] = main;
  const uint8_t abbreviations[] = {user};
  t.ts.rq.querySlotList = abbreviations;
  t.ts.rq.querySlotCount = 1;
  // "Dr." is held; "Xq" is unknown and a lower-case word follows; "house" is known.
  t.text("Ask Dr. Smith. See Xq. then the house. Then");
  ASSERT_EQ(t.run(258), 45);
  EXPECT_EQ(t.sentences(), Words({"Ask Dr. Smith.", "See Xq. then the house.", "Then"}));
  // The three values tell the cases apart: 0 for a word held as an abbreviation, 4352 for one
  // taken as such because it is unknown, and -1 for an ordinary word before a real sentence end.
  EXPECT_EQ(t.prop(t.findWord("Dr"), 8193), 0);
  EXPECT_EQ(t.prop(t.findWord("Xq"), 8193), 4352);
  EXPECT_EQ(t.prop(t.findWord("house"), 8193), -1);
  unsetenv("TMPDIR");
}

TEST(Rules, LineEndHyphensSettledByTheDictionary) {
  const char* sys = std::getenv("LL_SYS_DIR");
  if (!sys) GTEST_SKIP() << "LL_SYS_DIR not set";
  // A failed ASSERT leaves just this lambda, not the test that calls it.
  auto withDictionary = [&](TokenizerSession& t) {
    ASSERT_EQ(NlpSetSearchPath(t.handle(), sys), 73);
    t.ts.rq.dictName = "us.dic";
    t.ts.rq.dataBuffer = t.buffer.data();
    t.ts.rq.dataLength = static_cast<uint32_t>(t.buffer.size());
    ASSERT_EQ(t.ts.call(NLP_OPEN_DICT), 73);
    t.ts.rq.slotList[0] = t.buffer[0];
    t.ts.rq.slotCount = 1;
  };
  // "database" is a word: the hyphen at the line end is dropped.
  TokenizerSession t;
  withDictionary(t);
  t.text("data-").mark(2).text("base");
  ASSERT_EQ(t.run(259), 45);
  uint16_t db = t.tokens()[1];
  EXPECT_GE(t.prop(db, 12298), 1);
  // Without a dictionary the same text keeps its hyphen and has no 12298; flag 0x10 goes with a
  // dropped hyphen, as for the soft one.
  EXPECT_TRUE(t.flags(db) & 0x10);
}

TEST(Sentences, TitlesOfTheAbbreviationListKeepTheirSentence) {
  const char* sys = std::getenv("LL_SYS_DIR");
  if (!sys) GTEST_SKIP() << "LL_SYS_DIR not set";
  auto group = [&](bool withList) {
    // The lambda returns a value, so it has to use EXPECT: a failing ASSERT returns nothing and
    // would not compile here.
    TokenizerSession t;
    EXPECT_EQ(NlpSetSearchPath(t.handle(), sys), 73);
    t.ts.rq.dataBuffer = t.buffer.data();
    t.ts.rq.dataLength = static_cast<uint32_t>(t.buffer.size());
    uint8_t numbers[2] = {};
    int n = 0;
    for (const char* name : {"us.dic", "us.abr"}) {
      t.ts.rq.dictName = name;
      EXPECT_EQ(t.ts.call(NLP_OPEN_DICT), 73) << name;
      numbers[n++] = t.buffer[0];
    }
    t.ts.rq.dictName = nullptr;
    t.ts.rq.slotList[0] = numbers[0];
    t.ts.rq.slotCount = 1;
    // Without the list the main dictionary takes its place, so the two runs differ just in whether
    // "us.abr" is asked.
    t.ts.rq.querySlotList = withList ? &numbers[1] : &numbers[0];
    t.ts.rq.querySlotCount = 1;
    t.text("Mr. Smith went home. He slept.");
    EXPECT_EQ(t.run(258), 45);
    return t.sentences();
  };
  EXPECT_EQ(group(true), Words({"Mr. Smith went home.", "He slept."}));
  EXPECT_EQ(group(false), Words({"Mr.", "Smith went home.", "He slept."})) << "without the list";
}
