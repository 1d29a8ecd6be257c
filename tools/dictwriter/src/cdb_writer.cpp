/*
 * Turns a description of Chinese words, Latin words and their relations into one block of bytes: a
 * 512-byte header and a data block behind it. Words are sorted first, because their sorted
 * positions are the numbers the character index and the relation sets refer to. Each table is then
 * built in its own buffer, the buffers are joined in a fixed order, and the header receives their
 * sizes and counts. The data block is scrambled last, unless a plain one is asked for.
 */
#include "cdb_writer.h"

#include <algorithm>
#include <cstring>

namespace dictwriter {

// Byte i of the data block is XORed with key byte i % 24, so byte 24 takes key byte 0 again. The
// same XOR a second time gives the plain data back.
const uint8_t kCdbKey[24] = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x64, 0x0B, 0xD8, 0x3F, 0xA2, 0x76, 0x1D,
                             0xE9, 0x48, 0xB5, 0x02, 0x6C, 0xF3, 0x27, 0x8A, 0x51, 0xBE, 0x09, 0x94};

// Numbers characters row by row, without gaps for the trail bytes a set leaves out. In set 1, B0
// A1 is 0, B1 A1 is 94 and F7 FE is 72 * 94 - 1 = 6767, the last index under the default charCount
// of 6768.
int cdbCharIndex(uint32_t codeSet, uint8_t lead, uint8_t trail) {
  if (codeSet == 1) {
    if (lead < 0xB0 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) return -1;
    return (lead - 0xB0) * 94 + (trail - 0xA1);
  }
  if (codeSet == 2) {
    if (lead < 0x81 || lead == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF) return -1;
    // Trail 0x7F is skipped, so 0x7E gives 62 and 0x80 gives 64 - 1 = 63, which makes 190 per lead
    // byte.
    return (lead - 0x81) * 190 + (trail - 0x40) - (trail >= 0x80 ? 1 : 0);
  }
  if (lead < 0xA1 || lead > 0xF9) return -1;
  if (trail >= 0x40 && trail <= 0x7E) return (lead - 0xA1) * 157 + (trail - 0x40);
  // The second trail range goes on where the first ends: 0x7E gives 62 and 0xA1 - 0x62 gives 63.
  if (trail >= 0xA1 && trail <= 0xFE) return (lead - 0xA1) * 157 + (trail - 0x62);
  return -1;
}

namespace {

// Overwrites four bytes that must already exist, low byte first, so the header has to have its
// full size before the first call.
void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Points into the description's word list instead of copying, so it is valid only while that list
// stays unchanged.
struct CharSorted {
  int index;
  const CdbWord* w;
};

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

}  // namespace

Bytes writeCdbSection(const CdbDescription& desc) {
  const uint32_t C = desc.charCount;
  // Words by first character, then by the rest of their text.
  std::vector<CharSorted> words;
  for (const CdbWord& w : desc.words) {
    if (w.text.size() < 2) throw WriteError("a Chinese word needs a first character");
    int i = cdbCharIndex(desc.codeSet, w.text[0], w.text[1]);
    if (i < 0 || uint32_t(i) >= C) throw WriteError("a Chinese word's first character has no index");
    words.push_back({i, &w});
  }
  // Within a character the rest is compared as bytes, so the one-character word, whose rest is
  // empty, comes first. Equal texts keep their input order.
  std::stable_sort(words.begin(), words.end(), [](const CharSorted& a, const CharSorted& b) {
    if (a.index != b.index) return a.index < b.index;
    return Bytes(a.w->text.begin() + 2, a.w->text.end()) < Bytes(b.w->text.begin() + 2, b.w->text.end());
  });
  const uint32_t W = uint32_t(words.size());
  // A word's number is its zero-based place in the sorted list, so this works only after the sort.
  // Of equal texts the first one is found.
  auto numberOf = [&](const Bytes& text) {
    for (uint32_t i = 0; i < W; ++i)
      if (words[i].w->text == text) return i;
    throw WriteError("a relation names a word the dictionary lacks");
  };
  // Bit 0x100000 follows `plain` alone, whatever the caller passed. The flags must be final before
  // the word text is built, since they decide which bytes a record has.
  uint32_t flags = desc.flags & ~0x100000u;
  if (desc.plain) flags |= 0x100000;
  const uint32_t setFlags[4] = {0x100, 0x200, 0x1000, 0x10};
  for (int k = 0; k < 4; ++k)
    if (!desc.sets[size_t(k)].empty()) flags |= setFlags[k];

  // Word text.
  Bytes wordText;
  std::vector<uint32_t> wordOffsets;
  for (const CharSorted& s : words) {
    const CdbWord& w = *s.w;
    wordOffsets.push_back(uint32_t(wordText.size()));
    // The first character is left out, because the character index already tells which words
    // belong to it.
    wordText.insert(wordText.end(), w.text.begin() + 2, w.text.end());
    wordText.push_back(0);
    wordText.push_back(w.kind);
    if (w.kind == 1) {
      wordText.insert(wordText.end(), w.correction.begin(), w.correction.end());
      wordText.push_back(0);
    }
    if (w.kind <= 4) continue;
    if (flags & 0x4) {
      wordText.push_back(uint8_t(w.extra.size()));
      wordText.insert(wordText.end(), w.extra.begin(), w.extra.end());
    }
    if (flags & (0x1 | 0x2 | 0x10 | 0x100))
      wordText.push_back(uint8_t((w.type & 0x1F) | (w.flag ? 0x20 : 0) | (w.set4 >= 0 ? 0x40 : 0) |
                                 (w.set1 >= 0 ? 0x80 : 0)));
    // Both counts share a byte, set 2 in the low half: two set 2 entries and one set 3 entry give
    // 0x12.
    if (flags & (0x200 | 0x1000)) wordText.push_back(uint8_t(w.set2.size() | w.set3.size() << 4));
    if (w.set4 >= 0) le16(wordText, uint32_t(w.set4));
    if (w.set1 >= 0) le16(wordText, uint32_t(w.set1));
    for (uint16_t n : w.set2) le16(wordText, n);
    for (uint16_t n : w.set3) le16(wordText, n);
  }
  // The closing offset gives the last record an end too, hence W + 1 offsets and the size W * 4 +
  // 4 in the header.
  wordOffsets.push_back(uint32_t(wordText.size()));

  // Character index and properties.
  std::vector<uint32_t> first(C + 1, 0), props(C, 0);
  // first[i] is the number of words whose index is below i, so character i owns words first[i] to
  // first[i + 1] - 1. With word indexes 2, 2, 5, first[2] is 0, first[3] to first[5] are 2 and
  // first[6] is 3.
  for (uint32_t i = 0, w = 0; i <= C; ++i) {
    while (w < W && uint32_t(words[w].index) < i) ++w;
    first[i] = w;
  }
  for (const auto& [code, p] : desc.props) {
    int i = cdbCharIndex(desc.codeSet, uint8_t(code >> 8), uint8_t(code));
    // Characters without an index are passed over here, while words and character lists throw for
    // them.
    if (i >= 0 && uint32_t(i) < C) props[size_t(i)] |= p;
  }
  for (const CharSorted& s : words)
    if (s.w->text.size() == 2) props[size_t(s.index)] |= 0x4;

  // Per-character lists: an empty list at 0 for every character without one.
  Bytes lists;
  std::vector<uint32_t> listOffsets;
  if (!desc.charLists.empty()) {
    // This zero count byte is the shared empty list, so real lists start at offset 1 or later.
    lists.push_back(0);
    listOffsets.assign(C, 0);
    for (const auto& [code, members] : desc.charLists) {
      int i = cdbCharIndex(desc.codeSet, uint8_t(code >> 8), uint8_t(code));
      if (i < 0 || uint32_t(i) >= C) throw WriteError("a character list for a character without an index");
      listOffsets[size_t(i)] = uint32_t(lists.size());
      lists.push_back(uint8_t(members.size()));
      for (uint16_t m : members) {
        lists.push_back(uint8_t(m >> 8));
        lists.push_back(uint8_t(m));
      }
    }
  }

  // Latin words, sorted without regard to case, with their indexes.
  auto latin = desc.latin;
  std::stable_sort(latin.begin(), latin.end(),
                   [](const auto& a, const auto& b) { return lowerAscii(a.first) < lowerAscii(b.first); });
  Bytes latinText, twoKeys;
  std::vector<uint32_t> latinOffsets, firstIndex, twoIndex;
  if (!latin.empty()) {
    for (const auto& [word, correction] : latin) {
      latinOffsets.push_back(uint32_t(latinText.size()));
      latinText.insert(latinText.end(), word.begin(), word.end());
      latinText.push_back(0);
      if (!correction.empty()) {
        latinText.push_back(1);
        latinText.insert(latinText.end(), correction.begin(), correction.end());
        latinText.push_back(0);
      }
    }
    latinOffsets.push_back(uint32_t(latinText.size()));
    // Makes 27 entries: the start for each letter and, for the character after 'z', the end of the
    // last range.
    for (char c = 'a'; c <= 'z' + 1; ++c) {
      uint32_t n = 0;
      while (n < latin.size() && lowerAscii(latin[n].first)[0] < c) ++n;
      firstIndex.push_back(n);
    }
    // Two-letter keys: each distinct first pair, in order; entry k runs
    // from value k to value k + 1 (a one-letter word between two keys
    // falls into the range before it).
    for (uint32_t i = 0; i < latin.size(); ++i) {
      const std::string w = lowerAscii(latin[i].first);
      if (w.size() < 2) continue;
      const size_t n = twoKeys.size();
      if (n && twoKeys[n - 2] == uint8_t(w[0]) && twoKeys[n - 1] == uint8_t(w[1])) {
        twoIndex.back() = i + 1;
        continue;
      }
      // For ab, abc, b, ba the values become 0, 3, 4: key "ab" covers words 0 to 2, including the
      // lone "b", and key "ba" covers word 3.
      if (twoIndex.empty()) twoIndex.push_back(i);
      else twoIndex.back() = i;
      twoKeys.push_back(uint8_t(w[0]));
      twoKeys.push_back(uint8_t(w[1]));
      twoIndex.push_back(i + 1);
    }
  }
  const uint32_t twoCount = uint32_t(twoKeys.size() / 2);

  // Relation sets.
  std::array<std::vector<uint32_t>, 4> setOffsets, setWords;
  for (int k = 0; k < 4; ++k) {
    const auto& entries = desc.sets[size_t(k)];
    if (entries.empty()) continue;
    for (const auto& entry : entries) {
      // Entry e runs from offset e to offset e + 1. Entries of two words and one word give 0, 2,
      // 3.
      setOffsets[size_t(k)].push_back(uint32_t(setWords[size_t(k)].size()));
      for (const Bytes& t : entry) setWords[size_t(k)].push_back(numberOf(t));
    }
    setOffsets[size_t(k)].push_back(uint32_t(setWords[size_t(k)].size()));
    if (setWords[size_t(k)].empty()) throw WriteError("a relation set without words");
  }

  // Tail tables.
  Bytes tails;
  uint32_t tailWords[13] = {};
  for (int i = 0; i < 13; ++i) {
    // The binding is a copy, so sorting leaves the description as it was.
    auto [size, entries] = desc.tails[size_t(i)];
    std::sort(entries.begin(), entries.end());
    for (Bytes e : entries) {
      e.resize(size, 0);
      tails.insert(tails.end(), e.begin(), e.end());
    }
    // The count sits in the low 18 bits and the entry size above them: 3 entries of 4 bytes give
    // 0x100003.
    tailWords[i] = uint32_t(entries.size()) | size << 18;
  }

  // The data block in its order.
  Bytes data;
  // The header stores sizes and counts but no start positions, so this order is part of the
  // format. The 32-bit tables come before the byte tables, which keeps them at multiples of four.
  for (uint32_t v : wordOffsets) le32(data, v);
  for (uint32_t v : first) le32(data, v);
  for (uint32_t v : props) le32(data, v);
  for (int k : {0, 1, 2, 3}) {
    for (uint32_t v : setOffsets[size_t(k)]) le32(data, v);
    for (uint32_t v : setWords[size_t(k)]) le32(data, v);
  }
  for (uint32_t v : listOffsets) le32(data, v);
  for (uint32_t v : latin.empty() ? std::vector<uint32_t>{} : firstIndex) le32(data, v);
  for (uint32_t v : twoIndex) le32(data, v);
  for (uint32_t v : latinOffsets) le32(data, v);
  data.insert(data.end(), wordText.begin(), wordText.end());
  data.insert(data.end(), lists.begin(), lists.end());
  data.insert(data.end(), twoKeys.begin(), twoKeys.end());
  data.insert(data.end(), latinText.begin(), latinText.end());
  data.insert(data.end(), tails.begin(), tails.end());

  Bytes out(512, 0);
  std::memcpy(out.data(), desc.tag, 4);
  set32(out, 0x104, desc.codeSet);
  set32(out, 0x108, uint32_t(data.size() + 512));
  set32(out, 0x10C, uint32_t(data.size()));
  set32(out, 0x110, uint32_t(wordText.size()));
  // Size of the character index and properties together, C + 1 and C numbers of four bytes: 54148
  // for 6768 characters.
  set32(out, 0x114, 2 * C * 4 + 4);
  set32(out, 0x11C, uint32_t(tails.size()));
  set32(out, 0x120, W);
  set32(out, 0x128, C);
  set32(out, 0x12C, desc.firstIdeograph);
  set32(out, 0x134, desc.featureA);
  set32(out, 0x138, desc.featureB);
  set32(out, 0x140, flags);
  if (!latin.empty()) {
    set32(out, 0x144, uint32_t(firstIndex.size() - 1));
    set32(out, 0x148, twoCount);
    set32(out, 0x14C, uint32_t(latin.size()));
    set32(out, 0x150, uint32_t(latinText.size()));
  }
  set32(out, 0x154, W * 4 + 4);
  set32(out, 0x160, uint32_t(lists.size()));
  for (int i = 0; i < 13; ++i) set32(out, 0x174 + 4 * size_t(i), tailWords[i]);
  // Counts of sets 4, 1, 2, 3.
  const int order[4] = {3, 0, 1, 2};
  for (int j = 0; j < 4; ++j) {
    const size_t k = size_t(order[j]);
    // The closing offset is not an entry, so one is taken off.
    const uint32_t entries = setOffsets[k].empty() ? 0 : uint32_t(setOffsets[k].size() - 1);
    set32(out, 0x1A8 + 4 * size_t(j), entries);
    set32(out, 0x1B8 + 4 * size_t(j), uint32_t(setWords[k].size()));
  }
  // Only the data block is scrambled; the header stays readable, and its flag 0x100000 tells which
  // form follows.
  if (!desc.plain)
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= kCdbKey[i % 24];
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace dictwriter
