/*
 * Turns a verb with hyphenated pronouns into the single verb form to look up. The word is split at
 * its first hyphen, a listed ending behind the last separator is set aside, and what lies between
 * must consist of listed pronouns. The verb then gets back the z, s or r that it dropped, chosen
 * by the stem lists, its last letter and the first pronoun, and the ending is joined on again. All
 * comparisons are made on internal codes, so the word lists are converted on first use and kept.
 */
#include "portuguese.h"

#include <algorithm>
#include <string>

#include "alphabet.h"

namespace yvd {
namespace {

using Word = std::vector<uint8_t>;

Word internal(const char16_t* s) {
  Word w;
  for (; *s; ++s) w.push_back(static_cast<uint8_t>(unicodeValue(*s, Script::Western)));
  return w;
}

std::vector<Word> internalList(std::initializer_list<const char16_t*> words) {
  std::vector<Word> out;
  for (const char16_t* w : words) out.push_back(internal(w));
  return out;
}

// Future and conditional endings, which Portuguese places behind the pronoun. None of them is also
// in the pronoun list, so a last piece can be read in one way only.
const std::vector<Word>& endings() {
  static const auto l = internalList({u"á", u"ei", u"ia", u"ás", u"ão", u"eis", u"iam", u"ias", u"emos", u"íeis",
                                      u"íamos"});
  return l;
}
const std::vector<Word>& pronouns() {
  static const auto l = internalList({u"a",   u"o",   u"as",  u"la",  u"lo",  u"ma",  u"me",  u"mo",
                                      u"na",  u"no",  u"os",  u"se",  u"ta",  u"te",  u"to",  u"vo",
                                      u"las", u"lha", u"lhe", u"lho", u"los", u"mas", u"mos", u"nas",
                                      u"nos", u"tas", u"tos", u"vos", u"lhas", u"lhes", u"lhos"});
  return l;
}
// Stems whose full form ends in z, such as fá for faz. They all end in á or ê and those of plainZ
// in i or u, which is why the last letter alone tells which list to search.
const std::vector<Word>& accentedZ() {
  static const auto l = internalList({u"afê", u"aprá", u"circunjá", u"comprá", u"contrafá", u"contrafê",
                                      u"descomprá", u"desfá", u"desfê", u"estupefê", u"fá", u"fê", u"liquefá",
                                      u"liquefê", u"perfá", u"perfê", u"prá", u"putrefá", u"putrefê", u"rarefá",
                                      u"rarefê", u"refá", u"refê", u"satisfá", u"satisfê", u"torrefê", u"trá"});
  return l;
}
const std::vector<Word>& plainZ() {
  static const auto l = internalList({u"antefi", u"bendi", u"condi", u"condu", u"contradi", u"contrafi",
                                      u"contraprodu", u"dedu", u"desdi", u"desfi", u"di", u"fi", u"indu",
                                      u"interdi", u"introdu", u"liquefi", u"maldi", u"perfi", u"predi", u"produ",
                                      u"putrefi", u"rarefi", u"recondu", u"redi", u"redu", u"refi", u"relu",
                                      u"reprodu", u"satisfi", u"sedu", u"tradu"});
  return l;
}

bool in(const std::vector<Word>& list, const Word& w) { return std::find(list.begin(), list.end(), w) != list.end(); }
// The size test must come first: without it the subtraction would step before the start of a short
// word.
bool endsWith(const Word& w, const Word& tail) {
  return w.size() >= tail.size() && std::equal(tail.begin(), tail.end(), w.end() - long(tail.size()));
}
bool startsWith(const Word& w, const Word& head) {
  return w.size() >= head.size() && std::equal(head.begin(), head.end(), w.begin());
}

// The accented last letters that the rule treats specially; a verb ending in another accented
// letter, such as é, takes the path of unaccented verbs.
constexpr uint8_t kAAcute = 0x1D, kIAcute = 0x1F, kECirc = 0x29, kOCirc = 0x2B;

uint8_t plainVowel(uint8_t c) {
  switch (c) {
    case kAAcute: return 0x01;
    case kIAcute: return 0x09;
    case kECirc: return 0x05;
    case kOCirc: return 0x0F;
  }
  return c;
}

}  // namespace

// Expects lower-case codes, as the lists hold no capitals. out is written only on success and
// keeps its old content when the answer is false.
bool portugueseClitic(const uint8_t* lower, int length, bool brazilian, std::vector<uint8_t>& out) {
  Word w(lower, lower + length);
  auto sepAt = [&](size_t i) { return w[i] == kHyphen || w[i] == kApostrophe; };
  size_t h1 = std::find(w.begin(), w.end(), kHyphen) - w.begin();
  // A word without a hyphen, or with one at the start, has no verb to rebuild; past this line verb
  // is never empty, so verb.back() is valid.
  if (h1 == w.size() || h1 == 0) return false;
  Word verb(w.begin(), w.begin() + long(h1));
  if (std::find(verb.begin(), verb.end(), kApostrophe) != verb.end()) return false;
  Word rest(w.begin() + long(h1) + 1, w.end());
  size_t lastSep = std::string::npos;
  for (size_t i = h1 + 1; i < w.size(); ++i)
    if (sepAt(i)) lastSep = i;
  Word pron = rest, ending;
  if (lastSep != std::string::npos) {
    Word tail(w.begin() + long(lastSep) + 1, w.end());
    // In fá-lo-ei the tail ei is an ending, which leaves lo as the pronoun. A tail that is not
    // listed stays with the pronouns and is checked there.
    if (in(endings(), tail)) {
      ending = tail;
      pron.assign(w.begin() + long(h1) + 1, w.begin() + long(lastSep));
    }
  }
  if (pron.empty()) return false;
  // The pronouns: pieces of 1-4 letters from the list.
  std::vector<Word> pieces(1);
  // Each hyphen opens a new piece, so a doubled or trailing hyphen leaves an empty one, which the
  // check below refuses.
  for (uint8_t c : pron) {
    if (c == kApostrophe) return false;
    if (c == kHyphen) pieces.emplace_back();
    else pieces.back().push_back(c);
  }
  for (const Word& p : pieces)
    if (p.empty() || p.size() > 4 || !in(pronouns(), p)) return false;
  const Word& first = pieces.front();
  // Only the first pronoun touches the verb, so it alone shows whether a consonant was dropped:
  // la, lo, las and los stand where r, s or z was lost.
  const bool laLo = first == internal(u"la") || first == internal(u"lo") || first == internal(u"las") ||
                    first == internal(u"los");
  const uint8_t last = verb.back();
  const bool accented = last == kAAcute || last == kIAcute || last == kECirc || last == kOCirc;
  const bool listedZ = accented ? in(accentedZ(), verb) : in(plainZ(), verb);

  // A z-stem is completed only without an ending: fá-lo gives faz, but fá-lo-ei needs the r of the
  // future stem and goes on to the branches below.
  if (ending.empty() && listedZ) {
    if (last == kAAcute || (last == kECirc && brazilian)) verb.back() = plainVowel(last);
    verb.push_back(0x1A);  // z
  } else if (!accented && !in(accentedZ(), verb) && !in(plainZ(), verb)) {
    // Before nos the verb drops the s of mos: lavamo-nos is rebuilt as lavamos, while lavamos-nos
    // is refused.
    if (endsWith(verb, internal(u"mos")) && first == internal(u"nos")) return false;
    if (endsWith(verb, internal(u"mo")) && (first == internal(u"nos") || laLo)) verb.push_back(0x13);  // s
    else if (laLo) verb.push_back(last == 0x09 ? 0x12 : 0x13);                                        // r or s
  } else if (accented && laLo) {
    if (verb == internal(u"pô")) verb = internal(u"pôr");
    else {
      // amá-lo gives amar and fazê-lo gives fazer; with an ending, fá becomes far here and ends as
      // farei.
      verb.back() = plainVowel(last);
      verb.push_back(0x12);  // r
    }
  } else {
    bool dizFazTraz = startsWith(verb, internal(u"di")) || startsWith(verb, internal(u"fa")) ||
                      startsWith(verb, internal(u"fá")) || startsWith(verb, internal(u"tra")) ||
                      startsWith(verb, internal(u"trá"));
    if (dizFazTraz && first == internal(u"lhe") && ending == internal(u"ão")) return false;
    if (!ending.empty() && laLo) {
      if (endsWith(verb, internal(u"a")) || endsWith(verb, internal(u"e")) || endsWith(verb, internal(u"po")))
        return false;
      // Reached by a plain z-stem with an ending: di-lo-ei becomes dir here and then direi.
      verb.push_back(0x12);
    }
    if (verb == internal(u"por") && first == internal(u"lhe") && !ending.empty()) return false;
    if (verb == internal(u"pôr")) verb = internal(u"por");
  }
  // The ending goes on last because the repairs above look at the end of the bare verb.
  verb.insert(verb.end(), ending.begin(), ending.end());
  if (verb.empty() || verb.size() > 64) return false;
  out = verb;
  return true;
}

}  // namespace yvd
