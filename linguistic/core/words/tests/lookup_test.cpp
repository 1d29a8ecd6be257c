// Word preparation and dictionary lookup outside a request: the services
// that the morphology, the tokenizer and the user dictionaries call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codepage.h"
#include "dictwriter.h"
#include "session.h"
#include "temp_dir.h"
#include "test_session.h"
#include "token_fixture.h"
#include "word_services.h"

using namespace yvd;

namespace {

// A session with dictionaries written on the spot. The order of the members matters: s is found
// through the handle of t, so t must be built first.
struct Lookup {
  TempDir d;
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  uint8_t buffer[64] = {};

  // Opens a dictionary of words (UTF-8) written by the project's writer: its slot.
  uint8_t open(const std::string& name, std::vector<std::string> words, int language) {
    dictwriter::DictDescription desc;
    desc.language = language;
    std::sort(words.begin(), words.end());
    for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
    auto bytes = dictwriter::writeDictionary(desc);
    // path is local to this function, so dictName is cleared again after the call; buffer is a
    // member and may stay in the request.
    std::string path = d.file(name, std::string(bytes.begin(), bytes.end()));
    t.rq.dictName = path.c_str();
    t.rq.dataBuffer = buffer;
    t.rq.dataLength = sizeof buffer;
    EXPECT_EQ(t.call(9, 1252), 73);
    t.rq.dictName = nullptr;
    return buffer[0];
  }
  // Prepares a word typed in 1252.
  uint16_t prepare(const std::string& latin1, int* length, uint8_t* typed, uint8_t* lower, uint8_t slot = 0) {
    // The code page is set on every call, so a test may prepare words after it has switched the
    // session to another one.
    EXPECT_EQ(cpActivate(s, 1252), 73);
    YvdWordRef ref{reinterpret_cast<const uint8_t*>(latin1.data()), uint16_t(latin1.size()), 0, 0, 0, 0, 0};
    uint8_t third[kMaxWord + 1];
    // Slot 0 stands for no dictionary and is passed as an empty slot list. The third form is
    // required by the call but not handed on to the test.
    return YvdWrdToInternal(s, length, typed, lower, third, &ref, 1, &slot, slot ? 1 : 0);
  }
};

// Takes the length from the caller, so zero codes can be compared too.
std::string codes(const uint8_t* w, int n) { return std::string(reinterpret_cast<const char*>(w), size_t(n)); }

}  // namespace

// Covers the codes, the case flags, the break marks, the length limit and a second code page.
TEST(Lookup, ToInternalPreparesTheFirstWord) {
  Lookup l;
  int n = 0;
  uint8_t typed[kMaxWord + 1], lower[kMaxWord + 1];
  ASSERT_EQ(l.prepare("Hello", &n, typed, lower), 73);
  EXPECT_EQ(n, 5);
  // A capital is its small letter plus 0x80, so H is 0x88 and h is 0x08. Six codes are compared
  // for five letters to pin the closing zero as well.
  EXPECT_EQ(codes(typed, 6), std::string("\x88\x05\x0C\x0C\x0F\0", 6));
  EXPECT_EQ(codes(lower, 6), std::string("\x08\x05\x0C\x0C\x0F\0", 6));
  EXPECT_EQ(l.s.engine->area.caseFlags, kCaseLower | kCaseFirstCapital | kCaseAnyCapital);
  // Break marks of user-dictionary words are recorded, not stored.
  ASSERT_EQ(l.prepare("data+base", &n, typed, nullptr), 73);
  // Nine characters give eight codes; the mark is kept as position 4, the number of letters in
  // front of it.
  EXPECT_EQ(n, 8);
  EXPECT_EQ(l.s.engine->area.breakCount, 1);
  EXPECT_EQ(l.s.engine->area.breaks[0], 4);
  // 64 letters are the longest word accepted. One more is refused with 37, and so is text that
  // holds a second word.
  ASSERT_EQ(l.prepare(std::string(64, 'a'), &n, nullptr, nullptr), 73);
  EXPECT_EQ(n, 64);
  EXPECT_EQ(l.prepare(std::string(65, 'a'), &n, nullptr, nullptr), 37);
  EXPECT_EQ(l.prepare("two words", &n, nullptr, nullptr), 37);
  // UCS-2 words go through the converter.
  l.t.rq.languageId = 6011;
  ASSERT_EQ(l.t.call(6, kCcsidUcs2), 19);
  // Two bytes for each letter, high byte first. The zero bytes rule out a length taken from the
  // text, so the reference states 8.
  const char ucs2[] = {0, 'C', 0, 'a', 0, 'f', 0, char(0xE9)};
  YvdWordRef ref{reinterpret_cast<const uint8_t*>(ucs2), 8, 0, 0, 0, 0, 0};
  ASSERT_EQ(YvdWrdToInternal(l.s, &n, typed, nullptr, nullptr, &ref, 1, nullptr, 0), 73);
  EXPECT_EQ(codes(typed, n), "\x83\x01\x06\x1E");
}

TEST(Lookup, SelectDictsChecksTheSlots) {
  Lookup l;
  const uint8_t en = l.open("en.dic", {"dog"}, 1);
  YvdEngineState& e = *l.s.engine;
  // Slot 7 was never opened: one bad slot refuses the whole list with 11, even behind a good one.
  // Slot 0 is refused in the same way, and an empty list has its own answer, 12.
  const uint8_t good[] = {en}, bad[] = {en, 7}, zero[] = {0};
  EXPECT_EQ(YvdWrdSelectDicts(e, l.s, good, 1), 73);
  EXPECT_EQ(YvdWrdSelectDicts(e, l.s, bad, 2), 11);
  EXPECT_EQ(YvdWrdSelectDicts(e, l.s, zero, 1), 11);
  EXPECT_EQ(YvdWrdSelectDicts(e, l.s, good, 0), 12);
  // With the selection kept the list is not checked at all, so the same bad slots now give 73.
  e.selectionKept = true;
  EXPECT_EQ(YvdWrdSelectDicts(e, l.s, bad, 2), 73);
  e.selectionKept = false;
}

// Small dictionary words are found in any of the typed cases here, but a capital in the dictionary
// is binding: paris does not find Paris. An article is split off for the French slot, and slot 21,
// which is not open, gives 11.
TEST(Lookup, LookupWordFindsFormsAndElidedArticles) {
  Lookup l;
  const uint8_t en = l.open("en.dic", {"dog", "dogs", "walk", "Paris"}, 1);
  const uint8_t fr = l.open("fr.dic", {"avion", "homme"}, 5);
  struct Case {
    uint8_t slot;
    const char* word;
    uint16_t rc;
  } cases[] = {{en, "dog", 73},   {en, "Dog", 73},   {en, "DOGS", 73},    {en, "Paris", 73},
               {en, "paris", 87}, {en, "cat", 87},   {fr, "l'avion", 73}, {fr, "L'Homme", 73},
               {fr, "l'zèbre", 87}, {en, "l'avion", 87}, {21, "dog", 11}};
  for (const auto& c : cases) {
    auto w = dictwriter::toInternal(c.word);
    // Start values that a hit must replace: a word number above 0 and form 0 show that the call
    // filled both.
    uint32_t number = 0;
    uint16_t form = 9;
    EXPECT_EQ(YvdWrdLookupWord(l.s, c.slot, w.data(), int(w.size()), &number, &form), c.rc) << c.word;
    if (c.rc == 73) {
      EXPECT_GT(number, 0u) << c.word;
      EXPECT_EQ(form, 0) << c.word;
    }
  }
  // An empty word is refused with 37, and the null outputs are accepted along with it.
  EXPECT_EQ(YvdWrdLookupWord(l.s, en, nullptr, 0, nullptr, nullptr), 37);
}

// found is the number of codes cut off, 2 for l', and both word buffers come back holding the
// rest. L'Avion returns avion in small letters even in the typed buffer. Plain avion gives 87
// although the dictionary has it, because this service answers for elided words only.
TEST(Lookup, LookupElidedHandsBackTheRest) {
  Lookup l;
  const uint8_t fr = l.open("fr.dic", {"avion", "homme"}, 5);
  struct Case {
    const char* typed;  // 1252
    int found;
    const char* rest;   // the word that comes back
  } cases[] = {{"l'avion", 2, "avion"}, {"L'Avion", 2, "avion"}, {"l'huit", 0, "l'huit"},
               {"avion", 0, "avion"},   {"l'arbre", 0, "l'arbre"}};
  for (const auto& c : cases) {
    int n = 0;
    uint8_t typed[kMaxWord + 1], lower[kMaxWord + 1];
    ASSERT_EQ(l.prepare(c.typed, &n, typed, lower, fr), 73) << c.typed;
    int found = 9;
    uint16_t form = 9;
    uint32_t number = 0;
    const uint8_t list[] = {fr};
    // n goes in as the length of the whole word and comes back as that of the rest, 7 and then 5
    // for l'avion.
    uint16_t rc = YvdWrdLookupElided(*l.s.engine, list, 1, typed, lower, nullptr, n, found, form, number);
    EXPECT_EQ(found, c.found) << c.typed;
    EXPECT_EQ(rc, c.found ? 73 : 87) << c.typed;
    auto want = dictwriter::toInternal(c.rest);
    // After a miss only found and the answer are checked; the rest column is not compared.
    if (c.found) {
      EXPECT_EQ(codes(typed, n), codes(want.data(), int(want.size()))) << c.typed;
      EXPECT_EQ(codes(lower, n), codes(want.data(), int(want.size()))) << c.typed;
      EXPECT_GT(number, 0u);
    }
  }
}

// The table turns a property's value into mask bits, here 3 into 0x01 and 7 into 0x10. A token
// without a word-class property gives 46 and leaves the mask at 0.
TEST(Lookup, WordClassMaskOfTheSegmentersProperties) {
  TokenArena a(4096, "word");
  NlpToken* t = a.word(0, 4);
  ASSERT_NE(t, nullptr);
  uint8_t table[256] = {};
  table[3] = 0x01;
  table[7] = 0x10;
  uint32_t mask = 0;
  EXPECT_EQ(cpWordClassMask(*a.s, t, table, mask), 46);  // no word-class property
  EXPECT_EQ(mask, 0u);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t, 12356, 3, 2), 73);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t, 500, 7, 2), 73);  // another key counts for nothing
  ASSERT_EQ(YvdTokAddProperty(*a.s, t, 12356, 7, 2), 73);
  EXPECT_EQ(cpWordClassMask(*a.s, t, table, mask), 73);
  // The bits of both values under key 12356 are combined: 0x01 and 0x10 make 0x11.
  EXPECT_EQ(mask, 0x11u);
}
