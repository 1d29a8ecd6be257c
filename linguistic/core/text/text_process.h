// Text processing (codes 768 and 769): a whole text through the tokenizer
// and the word services, the findings written as result tokens with
// property records into the caller's token arena.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nlp.h"
#include "session.h"
#include "token_arena.h"

namespace yvd {

// Result property keys.
inline constexpr uint16_t kTxtWord = 16389, kTxtForm = 16390, kTxtGenerated = 16388, kTxtAnalysis = 16396,
                          kTxtRewrite = 16445, kTxtBoundary = 16395;
// Result token types.
inline constexpr uint16_t kTxtTypeWord = 9, kTxtTypePhrase = 5, kTxtTypeBoundary = 3;
// Kinds in the low bits of a word result's flags byte.
inline constexpr uint8_t kKindPlain = 0, kKindKnown = 1, kKindDecomposed = 2, kKindComponent = 3;
inline constexpr uint8_t kFlagSlashWord = 0x20, kFlagSlashPart = 0x80, kFlagHyphenWord = 0x10,
                         kFlagHyphenPart = 0x40;

// The per-session state, kept between the calls of one text.
// Answers of a word service kept by word: an open-addressed table over one
// byte store, so that keeping an answer costs a copy and no allocation.
class KnownForms {
 public:
  struct Answer {
    uint16_t rc = 0;
    uint32_t used = 0, bufferSize = 0;
    const uint8_t* bytes = nullptr;  // `used` bytes when rc is 73
  };
  // False also once too few words come again for keeping to pay.
  bool find(const std::string& word, Answer& out);
  // Keeps nothing once full (kMaxWords words or kMaxBytes bytes).
  void keep(const std::string& word, const Answer& answer);
  void clear();
  void release();  // clear, and give the memory back

 private:
  static constexpr uint32_t kMaxWords = 8192, kMaxBytes = 2u << 20;
  struct Slot {
    uint64_t hash;
    uint32_t at, used, bufferSize, stamp;
    uint16_t length, rc;
  };
  // Where the word is kept, or the free slot where it would go.
  size_t slotOf(const std::string& word, uint64_t hash) const;
  std::vector<Slot> slots_;
  std::vector<uint8_t> bytes_;  // each kept word, then its answer
  uint32_t stamp_ = 1, count_ = 0;
  uint32_t asked_ = 0, found_ = 0;
  bool off_ = false;
};

struct TxtState : SessionPart {
  // Options of the first call, checked on every continuation.
  uint16_t code = 768;
  uint8_t opt205 = 0, opt206 = 0, opt209 = 0, opt210 = 0, opt212 = 0, opt214 = 0, opt216 = 0, opt217 = 0,
          opt218 = 0, opt304 = 0;
  std::vector<uint8_t> slots, verifySlots;
  uint16_t languageId = 0;
  // Capabilities of the listed dictionaries.
  bool morphology = false, generation = false, analysis = false, decomposition = false, flag08 = false;
  uint8_t categoryMask = 0xFF;
  // Buffers that grow when a service reports them full.
  std::vector<uint8_t> arena;  // private token arena (arena 2)
  std::vector<uint8_t> forms, analyses, decompositions;
  // Code 17's answers within one request, by word (real text repeats its
  // words); dropped when anything but this request ran since its last call.
  KnownForms knownForms;
  uint32_t knownAt = 0;  // the session's count of changes at the last call
  // Where the text stands.
  bool tokenizing = false;     // the tokenizer has a text open
  int tokenizerResult = 0;     // 45 done, 71 or 76 more to come
  uint16_t pending = 0;        // first arena-2 token not yet processed (0: none)
  uint32_t wordCounter = 0, boundaryCounter = 0;
  // The word entry and character up to which the text is processed.
  const NlpWordEntry* doneEntry = nullptr;
  const uint8_t* doneText = nullptr;
  // Phrases of 769.
  bool phraseOpen = false;
  std::string phraseText;
  uint16_t phraseResult = 0;   // arena-1 handle of the phrase's current result

  bool verificationOnly() const {
    return opt209 && !opt206 && !opt214 && !opt217 && !opt218;
  }
};

uint16_t YvdTxtProcess(NlpRequest& rq, YvdSession& s);
// Frees the session's state; 73.
int YvdTxtFreeState(YvdSession& s);
// The value of the run of ASCII digits at the start of a text (0 when none).
uint32_t YvdTxtParseDecimal(const char* text);

// The weight of a result of 769 by its flags byte and class (1 word, 2
// generation, 3 form, 4 analysis, 5 rewrite); 0 for flags not in the table.
uint8_t txtWeight(uint8_t flags, int cls);
// Category bit of a form-list entry's general category.
uint8_t txtCategoryBit(uint8_t category);
// Category bits of a Japanese word class (0 for a class without one).
uint8_t txtJapaneseClassBit(uint32_t cls);
// The words of code 5's typed analysis records that belong to base forms
// of category 7: each such base form (a type-1 record followed by a type-2
// record of category 7) and the related words (types 6 and 7) after it up
// to the next base form. False when the records are damaged.
bool txtAnalysisWords(const uint8_t* records, uint32_t size, uint8_t separator, std::vector<std::string>& out);
// The normalised form of a result text (code-page bytes in, bytes out).
std::string txtNormalise(const YvdSession& s, const std::string& text, uint16_t languageId);

}  // namespace yvd
