// Checking, analysing and splitting words with a table dictionary.
#include <cstring>
#include <string>

#include "tab_search.h"

namespace yvd::tab {
namespace {

const TabDictionary* dictOf(const ModuleObject* m) { return dynamic_cast<const TabDictionary*>(m); }

// The output string of a recorded arc: the second string of a two-string
// label, the one string of a single-string label.
uint32_t outputString(const TabDictionary& d, uint32_t label, uint8_t flags) {
  if (flags & kArcSingle) return label;
  while (d.poolAt(label) != kCodeEnd) ++label;
  return label + 1;
}

// A symbol's name (up to the width or its first NUL).
std::string_view nameOf(const TabDictionary& d, uint8_t c) {
  const uint32_t w = d.count(kNameWidth);
  if (w == 0 || size_t(c + 1) * w > d.names.size()) return {};
  const char* p = reinterpret_cast<const char*>(d.names.data() + size_t(c) * w);
  return std::string_view(p, strnlen(p, w));
}

// Writes one analysis at `at`: false when it does not fit.
bool writeAnalysis(const TabDictionary& d, const TabPath& path, uint8_t* buf, size_t size, size_t& at) {
  const size_t start = at;
  if (at + 2 > size) return false;
  uint8_t category = 0;
  std::string text;
  std::string features;
  for (size_t i = 0; i < path.labels.size(); ++i) {
    for (uint32_t p = outputString(d, path.labels[i], path.flags[i]);; ++p) {
      const uint8_t c = d.poolAt(p);
      if (c == kCodeEnd) break;
      if (c == kCodeBoundary) {
        features.clear();
        continue;
      }
      if (c == kCodeInputEnd || c == kCodeSilent) continue;
      const uint8_t cls = d.classes[c];
      if (cls & kClsCategory) category = d.categories[c];
      if ((cls & kClsFeature) && features.size() < 255) features.push_back(char(d.features[c]));
      if (cls & kClsNamed) {
        std::string_view name = nameOf(d, c);
        if (start + 2 + text.size() + name.size() > size_t(kMaxText) || text.size() + name.size() > 255)
          return false;
        text.append(name);
      }
    }
  }
  if (at + 2 + text.size() + 1 + features.size() > size) return false;
  buf[at++] = category;
  buf[at++] = uint8_t(text.size());
  for (char ch : text) buf[at++] = d.outputMap[uint8_t(ch)];
  buf[at++] = uint8_t(features.size());
  for (char f : features) buf[at++] = uint8_t(f);
  return true;
}

// The analyses a split writes: those of the whole word, else the one of
// its longest known prefix (`prefix` its length); 0 when the word is
// copied unchanged.
uint32_t splitAnalyses(const TabDictionary& d, TabWorkArea& area, const uint8_t* word, int largest, size_t& prefix) {
  prefix = 0;
  if (!encodeWord(d, area, word)) return 0;
  const uint32_t found = search(d, area, largest);
  if (found != 0 || area.farthest == 0) return found;
  prefix = area.farthest;
  cutInput(area, area.farthest);
  return search(d, area, 1);
}

}  // namespace

uint32_t YvdTabCheckWord(const ModuleObject* m, TabWorkArea* area, const uint8_t* word) {
  const TabDictionary* d = dictOf(m);
  if (!d || !area || !word || !encodeWord(*d, *area, word)) return 0;
  return search(*d, *area, 1);
}

int YvdTabAnalyse(const ModuleObject* m, TabWorkArea* area, const uint8_t* word, int largest, uint8_t* buffer,
                  size_t bufferSize) {
  const TabDictionary* d = dictOf(m);
  if (!d || !area || !word || !buffer || bufferSize == 0) return 0;
  buffer[0] = 0;
  if (!encodeWord(*d, *area, word)) return 0;
  int result = 2;
  uint32_t found = search(*d, *area, largest);
  buffer[0] = uint8_t(found);
  if (found == 0) {
    if (area->farthest == 0) return 0;
    cutInput(*area, area->farthest);
    found = search(*d, *area, largest);
    if (found == 0) return 0;
    result = 1;  // the count byte stays 0: only a prefix is analysed
  }
  size_t at = 1;
  for (uint32_t i = 0; i < found; ++i)
    if (!writeAnalysis(*d, area->results[i], buffer, bufferSize, at)) {
      buffer[0] = 0;
      return 0;
    }
  return result;
}

int YvdTabSplitWord(const ModuleObject* m, TabWorkArea* area, const uint8_t* word, int largest, uint8_t* out,
                    size_t outSize, size_t* written) {
  if (written) *written = 0;
  const TabDictionary* d = dictOf(m);
  if (!d || !area || !word || !out || largest > kMaxResults) return 0;
  const size_t wordLength = std::strlen(reinterpret_cast<const char*>(word));
  size_t n = 0;
  auto copyWord = [&] {
    if (wordLength > outSize) return 0;
    std::memcpy(out, word, wordLength);
    if (written) *written = wordLength;
    return 0;
  };
  size_t prefix = 0;
  const uint32_t found = splitAnalyses(*d, *area, word, largest, prefix);
  if (found == 0) return copyWord();
  // The parts, mapped for output as they are written.
  std::string& text = area->splitText;
  text.assign(size_t(found) * 2 * (wordLength + 1) + 16, '\0');
  size_t used = 0;
  const auto put = [&](char ch) {
    if (used == text.size()) text.resize(2 * text.size());
    text[used++] = char(d->outputMap[uint8_t(ch)]);
  };
  const bool oneByteNames = d->count(kNameWidth) == 1;
  for (uint32_t r = 0; r < found; ++r) {
    const TabPath& path = area->results[r];
    for (size_t i = 0; i < path.labels.size(); ++i)
      for (uint32_t p = outputString(*d, path.labels[i], path.flags[i]);; ++p) {
        const uint8_t c = d->poolAt(p);
        if (c == kCodeEnd) break;
        if (c == kCodeBoundary) {
          put(' ');
        } else if ((d->classes[c] & kClsSplit) && !(d->classes[c] & kClsFeature) && c != kCodeInputEnd &&
                   c != kCodeSilent) {
          if (!oneByteNames) {
            for (char ch : nameOf(*d, c)) put(ch);
          } else if (c < d->names.size() && d->names[c] != 0) {  // the letters of a lexicon the writer built
            put(char(d->names[c]));
          }
        }
      }
    put('\r');
  }
  text.resize(used);
  if (prefix != 0) {
    // The prefix's parts, a separator, the unanalysed rest, the end.
    text.back() = char(d->outputMap[' ']);
    text.append(reinterpret_cast<const char*>(word) + prefix, wordLength - prefix);
    text.push_back(char(d->outputMap['\r']));
  }
  if (text.size() > outSize) return copyWord();
  std::memcpy(out, text.data(), text.size());
  n = text.size();
  if (written) *written = n;
  return int(found);
}

bool YvdTabReadSplit(const ModuleObject* m, TabWorkArea* area, const uint8_t* word, int largest, size_t outSize,
                     TabPieceReader& reader) {
  const TabDictionary* d = dictOf(m);
  if (!d || !area || !word || largest > kMaxResults || d->count(kNameWidth) != 1) return false;
  reader.start();
  const size_t wordLength = std::strlen(reinterpret_cast<const char*>(word));
  // What YvdTabSplitWord copies when it finds nothing or the text does not fit.
  const auto copyWord = [&] {
    reader.start();
    if (wordLength <= outSize)
      for (size_t i = 0; i < wordLength; ++i) reader.put(word[i]);
    return true;
  };
  size_t prefix = 0;
  const uint32_t found = splitAnalyses(*d, *area, word, largest, prefix);
  if (found == 0) return copyWord();
  const uint8_t end = d->outputMap[uint8_t('\r')];
  const uint8_t* pool = d->pool.data();  // a label's strings end inside it
  size_t used = 0;
  for (uint32_t r = 0; r < found; ++r) {
    const TabPath& path = area->results[r];
    for (size_t i = 0; i < path.labels.size(); ++i)
      for (uint32_t p = outputString(*d, path.labels[i], path.flags[i]);; ++p) {
        const uint8_t c = pool[p];
        if (c == kCodeEnd) break;
        const uint16_t b = d->splitByte[c];
        if (b == TabDictionary::kNoSplitByte) continue;
        if (b == 0xBF || b == 0xFF)
          reader.separator(uint8_t(b));
        else
          ++reader.length;
        ++used;
      }
    // With a prefix, its one analysis goes on with a separator and the rest.
    if (prefix == 0 || r + 1 < found) {
      reader.put(end);
      ++used;
    }
  }
  if (prefix != 0) {
    reader.put(d->outputMap[uint8_t(' ')]);
    for (size_t i = prefix; i < wordLength; ++i) reader.put(word[i]);
    reader.put(end);
    used += 2 + (wordLength - prefix);
  }
  if (used > outSize) return copyWord();
  return true;
}

}  // namespace yvd::tab
