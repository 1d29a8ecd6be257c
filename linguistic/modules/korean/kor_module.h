// The Korean analyser: splits a Korean word (double-byte codes of the
// Korean base page, Hangul in Johab composition) into a stem the session's
// dictionaries know and the particles or endings after it. It has no
// dictionary section: its particle, ending and contraction lists are built
// in, and stems are looked up through the core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace yvd::kor {

// One reading of a dictionary word, as the core's double-byte lookup gives it.
struct KorReading {
  uint16_t cls = 0;         // the class code (the Korean tag's number, 1-45)
  char tag[8] = {};         // the tag text (EBCDIC), zero-filled
  uint16_t identifier = 0;  // the reading's identifier
  uint8_t wordClass = 255;  // general category from the tag's last letter (255 none)
};

// The core's look-up over the request's slots: 73 with the readings of the
// first slot that knows the word (double-byte codes, NUL-terminated), else
// another code (87 not found).
class KorLookup {
 public:
  virtual int find(const std::string& word, std::vector<KorReading>& readings) = 0;
  virtual ~KorLookup() = default;
};

// One analysis (`YvdKorAnalysis`).
struct YvdKorAnalysis {
  std::string stem;        // double-byte codes
  int16_t stemKind = 0;    // 102 Latin, 12 Latin prefix, 107 Hanja; rules: 1, 4, 11, 14, 101, 104, 105 or a class code
  int16_t classValue = 0;  // the reading's identifier
  char tag[24] = {};
  int16_t kind = 0;        // the rule that made it
  std::string prefix;      // a Latin prefix, or the negation 안/못
  std::string ending;      // the particle or ending
  std::string extra;       // a further part (the base of a derived stem, the second noun of a compound)
  uint8_t finalByte = 255; // the reading's general category; 255 none
};

constexpr size_t kMaxAnalyses = 100;
constexpr size_t kMaxWordBytes = 66;  // the record's copy holds 68 bytes, the retry adds 2

// The analysis record (`YvdKorResult`): kept by the session, reused by every call.
struct YvdKorResult {
  int16_t length = 0;
  uint16_t count = 0;
  std::array<std::unique_ptr<YvdKorAnalysis>, kMaxAnalyses> entries;
  std::string word;
};

// Results.
constexpr int kAnalysed = 73, kHanja = 75, kUnknown = 87;

// YvdKorAnalyse: the core passes mode 1 and limit 3. 73 analysed, 75 a
// word beginning with Hanja, 87 none (a wholly Latin word still gets one
// entry). Analyses beyond 100 are dropped.
int YvdKorAnalyse(KorLookup& core, int mode, int limit, const uint8_t* word, size_t length, YvdKorResult& record);

// The 25 class sets of the rules.
bool inClassSet(uint16_t cls, int set);

// The built-in lists, in double-byte codes (for tests and the writer's notes).
bool isParticle(const std::string& codes);
bool isEnding(const std::string& codes);
// The contracted pronoun form: pronoun and particle, or false.
bool contraction(const std::string& codes, std::string& pronoun, std::string& particle);

// Hangul syllables and compatibility consonants of UTF-8 text as Johab
// codes (big-endian); other characters are left out. For the built-in lists.
std::string johabOf(const std::string& utf8);

}  // namespace yvd::kor
