// Related words (function code 25): the second word of the request
// inflected like each analysis of the first, through codes 17 and 18.
#include <cstring>
#include <string>
#include <vector>

#include "morph_expand.h"
#include "nlp.h"
#include "session.h"

namespace yvd {
namespace {

constexpr uint16_t kOk = 73, kNothingRelated = 62, kNoForms = 106, kFull = 76;
constexpr size_t kMaxValues = 20;

struct Analysis {
  uint8_t category = 255;
  std::vector<uint32_t> values;
};

// The number of entries that make up the word at `first`: the entry and
// the pieces its continuation flags (0x80) join to it.
int pieces(const NlpWordEntry* list, int count, int first) {
  int n = 1;
  while (first + n < count && (list[first + n - 1].joining & 0x80)) ++n;
  return n;
}

std::string joined(const NlpWordEntry* list, int first, int n) {
  std::string s;
  for (int i = first; i < first + n; ++i)
    if (list[i].word) s.append(list[i].word, list[i].length);
  return s;
}

// The analyses of a form list: per entry its category and at most 20
// values. False when the list runs past what was written.
bool readAnalyses(const uint8_t* p, size_t used, std::vector<Analysis>& out) {
  std::vector<morph::FormEntry> entries;
  if (!morph::readFormList(p, uint32_t(used), entries)) return false;
  for (morph::FormEntry& e : entries) {
    if (e.values.size() > kMaxValues) e.values.resize(kMaxValues);
    out.push_back({e.category, std::move(e.values)});
  }
  return true;
}

}  // namespace

uint16_t YvdMorRelatedWords(NlpRequest& rq, YvdSession& s) {
  if (!rq.dataBuffer) return 69;
  if (rq.wordCount < 2) return 25;
  if (!rq.wordList) return 44;
  NlpWordEntry* const list = rq.wordList;
  const int count = rq.wordCount;
  const int firstPieces = pieces(list, count, 0);
  if (firstPieces >= count) return 25;
  const int secondPieces = pieces(list, count, firstPieces);
  const uint8_t capitals = rq.morphOption;
  uint8_t* const buffer = static_cast<uint8_t*>(rq.dataBuffer);
  const uint32_t size = rq.dataLength;
  const void* const savedFilter = rq.genFilter;
  const uint8_t savedCategory = rq.genCategory;
  auto restore = [&] {
    rq.wordList = list;
    rq.wordCount = uint16_t(count);
    rq.genFilter = savedFilter;
    rq.genCategory = savedCategory;
    rq.morphOption = capitals;
  };

  // The analyses of the first word.
  rq.wordCount = uint16_t(firstPieces);
  uint16_t rc = YvdMorExpandForms(rq, s, capitals);
  std::vector<Analysis> analyses;
  if (rc == kOk && !readAnalyses(buffer, rq.bytesUsed < size ? rq.bytesUsed : size, analyses)) rc = 86;
  if (rc == kOk && analyses.empty()) rc = kNothingRelated;

  // The second word generated with each analysis's features and category.
  std::vector<std::vector<uint8_t>> forms;
  rq.wordList = list + firstPieces;
  rq.wordCount = uint16_t(secondPieces);
  rq.morphOption = 0;
  for (size_t k = 0; k < analyses.size() && rc == kOk; ++k) {
    std::vector<uint8_t> filter(4 * (analyses[k].values.size() + 1), 0);
    for (size_t v = 0; v < analyses[k].values.size(); ++v)
      for (int b = 0; b < 4; ++b) filter[4 * v + size_t(b)] = uint8_t(analyses[k].values[v] >> (8 * b));
    rq.genFilter = filter.data();
    rq.genCategory = analyses[k].category;
    const uint16_t g = YvdMorGenerateWords(rq, s, 0);
    if (g == kNothingRelated || g == kNoForms) continue;
    rc = g;
    if (g == kOk && !morph::readGenerationForms(buffer, rq.bytesUsed < size ? rq.bytesUsed : size, forms)) rc = 86;
  }
  rq.genFilter = nullptr;
  restore();
  rq.bytesUsed = 0;
  if (rc != kOk) return rc;
  if (forms.empty()) return kNothingRelated;

  // u8 + the first word, u8 + the second word, u8 count, the counted forms.
  const std::string first = joined(list, 0, firstPieces), second = joined(list, firstPieces, secondPieces);
  std::vector<uint8_t> out;
  for (const std::string* w : {&first, &second}) {
    if (w->size() > 255) return kFull;
    out.push_back(uint8_t(w->size()));
    out.insert(out.end(), w->begin(), w->end());
  }
  const size_t n = forms.size() > 255 ? 255 : forms.size();
  out.push_back(uint8_t(n));
  for (size_t i = 0; i < n; ++i) {
    out.push_back(uint8_t(forms[i].size()));
    out.insert(out.end(), forms[i].begin(), forms[i].end());
  }
  if (out.size() > size) return kFull;
  std::memcpy(buffer, out.data(), out.size());
  rq.bytesUsed = uint32_t(out.size());
  return kOk;
}

}  // namespace yvd
