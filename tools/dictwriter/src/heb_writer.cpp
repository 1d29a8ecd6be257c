/*
 * Packs a HebDescription into one byte string: three 32-bit sizes, a data block of 22 tables with
 * its directory, the stem region, the lexicon pages and a frequency table. writeHebSection lays
 * out the lexicon and the stem region first, because tables in the data block hold offsets into
 * both. hebKeyOf decides which pages a stem is filed in, and page and record encode them. Input
 * that breaks a checked limit ends in an exception, not in a partial result.
 */
#include "heb_writer.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace dictwriter {
namespace {

constexpr uint8_t kVav = 0x85, kYod = 0x89, kTav = 0x9A;
// The order is part of the format: entry i owns bit 0x80 >> i in a page's bitmaps, so 0x81 has bit
// 0x80 and 0x99 has bit 0x01. The codes ascend, so the lengths that page writes for them run in
// the same order as the sub-lists it takes from a sorted map.
const uint8_t kPageLetters[8] = {0x81, 0x84, 0x85, 0x89, 0x8B, 0x8C, 0x8E, 0x99};

bool proclitic(uint8_t c) { return std::find(std::begin(kPageLetters), std::end(kPageLetters), c) != std::end(kPageLetters); }

// Tells where hebKeyOf stops skipping leading letters. 0x85 counts as a stop although it is also a
// page letter, so whatever follows it can enter the key.
bool stop(uint8_t c) {
  return c == 0x80 || c == 0x82 || c == 0x83 || c == 0x85 || c == 0x86 || c == 0x87 || c == 0x88 || c == 0x8D ||
         (c >= 0x8F && c <= 0x98) || c == 0x9A || c == 0x22 || c == 0x27;
}

// be16 for a value that may not fit: refused rather than cut.
void checkedBe16(Bytes& b, uint32_t v) {
  if (v > 0xFFFF) throw std::runtime_error("Hebrew section: a value does not fit 16 bits");
  be16(b, v);
}
void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A table by length: u16 offsets (from the section's start) of each length's
// group and its end, then the groups of {letters, u16}.
Bytes byLength(std::vector<std::pair<std::string, uint16_t>> entries, int maxLength, bool endEntries,
               const std::vector<uint16_t>& ends = {}) {
  // std::string compares bytes as unsigned, so letters from 0x80 up sort by their code; equal
  // letters are ordered by value.
  std::sort(entries.begin(), entries.end());
  Bytes body;
  std::vector<uint32_t> offsets;
  // One offset per length plus the end. With maxLength 2, one 1-letter and one 2-letter entry and
  // no end entries, the head is 6 bytes and the offsets are 6, 9 and 13.
  const uint32_t head = 2 * uint32_t(maxLength + 1);
  offsets.push_back(head);
  for (int n = 1; n <= maxLength; ++n) {
    for (const auto& [letters, value] : entries) {
      if (letters.size() != size_t(n)) continue;
      text(body, letters);
      checkedBe16(body, value);
    }
    // The closing entry of 0xFF letters sorts after real letters and carries the end of the last
    // block, so a block's size is the next entry's value minus its own, even for the last one.
    if (endEntries) {
      body.insert(body.end(), size_t(n), 0xFF);
      checkedBe16(body, ends[size_t(n)]);
    }
    offsets.push_back(head + uint32_t(body.size()));
  }
  Bytes out;
  for (uint32_t o : offsets) checkedBe16(out, o);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes counted(const std::vector<std::string>& items, size_t width) {
  Bytes out;
  checkedBe16(out, uint32_t(items.size()));
  for (const auto& s : items) {
    if (s.size() != width) throw std::runtime_error("Hebrew section: a code of the wrong width");
    text(out, s);
  }
  return out;
}

Bytes record(const HebLexEntry& e) {
  // Byte 0 is filled in last, when the size is known. Byte 2 keeps the stem length less one in its
  // low 5 bits, hence the limit of 32 letters: a 4-letter stem with form kind 1 gives 0x23.
  Bytes r = {0, e.category, uint8_t(e.formKind << 5 | (e.stem.size() - 1))};
  if (e.stem.empty() || e.stem.size() > 32) throw std::runtime_error("Hebrew lexicon: a stem of 1-32 letters");
  // The first letter is not stored, since the sub-list holding the record already implies it. The
  // second form drops its first letter too and so must share it with the stem.
  text(r, e.stem.substr(1));
  if (e.formKind) {
    if (e.second.empty() || e.second[0] != e.stem[0]) throw std::runtime_error("Hebrew lexicon: second form");
    r.push_back(uint8_t(e.second.size() - 1));
    text(r, e.second.substr(1));
  }
  r.insert(r.end(), e.data.begin(), e.data.end());
  if (r.size() > 255) throw std::runtime_error("Hebrew lexicon: a record over 255 bytes");
  r[0] = uint8_t(r.size());
  return r;
}

// A key's page: presence and width bitmaps, the sub-list lengths, the
// sub-lists in letter order (records sorted by their byte 3).
Bytes page(const std::string& key, const std::vector<const HebLexEntry*>& entries) {
  // Key "0" has no letter of its own, so its page takes 0x9A as the key letter.
  const uint8_t keyLetter = key[0] == '0' ? kTav : uint8_t(key[0]);
  std::map<uint8_t, Bytes> lists;
  std::vector<const HebLexEntry*> sorted(entries);
  // One-letter stems count as 0 and come first. The stable sort keeps the description's order
  // among stems with the same second letter.
  std::stable_sort(sorted.begin(), sorted.end(), [](const HebLexEntry* a, const HebLexEntry* b) {
    const uint8_t x = a->stem.size() > 1 ? uint8_t(a->stem[1]) : 0, y = b->stem.size() > 1 ? uint8_t(b->stem[1]) : 0;
    return x < y;
  });
  for (const HebLexEntry* e : sorted) {
    const uint8_t first = uint8_t(e->stem[0]);
    // A stem can reach a page through alsoFiledFor under a key that begins with another letter.
    // Only stems beginning with a page letter or the key letter have a sub-list there.
    if (!proclitic(first) && first != keyLetter) throw std::runtime_error("Hebrew lexicon: stem outside its page");
    Bytes r = record(*e);
    Bytes& l = lists[first];
    l.insert(l.end(), r.begin(), r.end());
  }
  Bytes out = {0, 0};
  // The key letter has no bitmap bit, so its length is written even when it is 0; the lookup then
  // creates an empty list, which adds no bytes below.
  if (!proclitic(keyLetter)) checkedBe16(out, uint32_t(lists[keyLetter].size()));
  for (int i = 0; i < 8; ++i) {
    auto it = lists.find(kPageLetters[i]);
    if (it == lists.end() || it->second.empty()) continue;
    out[0] |= uint8_t(0x80 >> i);
    // The bit in the second bitmap marks a two-byte length: 255 takes one byte, 256 takes two.
    if (it->second.size() > 255) {
      out[1] |= uint8_t(0x80 >> i);
      checkedBe16(out, uint32_t(it->second.size()));
    } else {
      out.push_back(uint8_t(it->second.size()));
    }
  }
  for (const auto& [letter, bytes] : lists) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}


}  // namespace

// Drops one leading 0x85, skips up to the first stop letter, then takes up to three letters other
// than 0x85 and 0x89. For 84 83 85 82 it skips 84 and yields 83 82 and a blank; 8E 8C 8B has no
// stop letter and yields "0" and two blanks.
std::string hebKeyOf(const std::string& w) {
  size_t i = 0;
  if (!w.empty() && uint8_t(w[0]) == kVav) i = 1;
  while (i < w.size() && !stop(uint8_t(w[i]))) ++i;
  std::string key;
  for (; i < w.size() && key.size() < 3; ++i)
    if (uint8_t(w[i]) != kVav && uint8_t(w[i]) != kYod) key.push_back(w[i]);
  if (key.empty()) key.push_back('0');
  key.resize(3, ' ');
  return key;
}

Bytes writeHebSection(const HebDescription& d) {
  // Lexicon pages by key, grouped by the key's first letter.
  std::map<std::string, std::vector<const HebLexEntry*>> byKey;
  for (const auto& e : d.lexicon) {
    std::vector<std::string> keys = {hebKeyOf(e.stem)};
    for (const auto& w : e.alsoFiledFor) keys.push_back(hebKeyOf(w));
    // Stem and inflected words may share a key; without removing duplicates the record would stand
    // twice in one page.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& k : keys) byKey[k].push_back(&e);
  }
  Bytes lexicon;
  std::string letterList;
  std::vector<uint32_t> letterBase;
  std::vector<std::string> keys;
  std::vector<uint32_t> keyOffsets;
  std::map<std::string, std::pair<uint32_t, Bytes>> pages;
  for (const auto& [key, entries] : byKey) {
    // The map is sorted, so keys with the same first letter are adjacent. Each letter gets a
    // 32-bit base, and its pages need only a 16-bit distance from it.
    if (letterList.empty() || letterList.back() != key[0]) {
      letterList.push_back(key[0]);
      letterBase.push_back(uint32_t(lexicon.size()));
    }
    Bytes p = page(key, entries);
    keys.push_back(key);
    keyOffsets.push_back(uint32_t(lexicon.size()) - letterBase.back());
    pages[key] = {uint32_t(lexicon.size()), p};
    lexicon.insert(lexicon.end(), p.begin(), p.end());
  }
  if (letterList.size() > 26) throw std::runtime_error("Hebrew lexicon: more than 26 key letters");

  // Stem blocks: by skeleton length, one block per skeleton.
  Bytes region;
  uint32_t base[5] = {};
  std::vector<std::pair<std::string, uint16_t>> index, resident;
  std::vector<uint16_t> ends(5, 0);
  uint16_t residentEnd = 0;
  for (int n = 1; n <= 4; ++n) {
    base[n] = uint32_t(region.size());
    std::map<std::string, std::vector<const HebStem*>> blocks;
    for (const auto& s : d.stems)
      if (s.skeleton.size() == size_t(n)) blocks[s.skeleton].push_back(&s);
    for (const auto& [skeleton, stems] : blocks) {
      // The cast is covered by the check of `end` below: no block of this length starts beyond it.
      const uint16_t at = uint16_t(region.size() - base[n]);
      (n == 3 ? resident : index).push_back({skeleton, at});
      // Seven bytes per stem. Gaps 1,0,2,0,0 with lemma ending 1 give 0x10 0x20 0x10, then come
      // three bytes of ending classes, highest first, and the affix code index.
      for (const HebStem* s : stems) {
        region.push_back(uint8_t(s->gaps[0] << 4 | s->gaps[1]));
        region.push_back(uint8_t(s->gaps[2] << 4 | s->gaps[3]));
        region.push_back(uint8_t(s->lemmaEnding << 4 | s->gaps[4]));
        region.push_back(uint8_t(s->endingClasses >> 16));
        region.push_back(uint8_t(s->endingClasses >> 8));
        region.push_back(uint8_t(s->endingClasses));
        region.push_back(s->affixCode);
      }
    }
    const uint32_t end = uint32_t(region.size() - base[n]);
    if (end > 0xFFFF) throw std::runtime_error("Hebrew stems: blocks of one length over 64 KB");
    (n == 3 ? residentEnd : ends[size_t(n)]) = uint16_t(end);
  }

  std::vector<Bytes> s(22);
  auto pairs = [](const std::vector<HebAffix>& a) {
    std::vector<std::pair<std::string, uint16_t>> v;
    for (const auto& x : a) v.push_back({x.letters, x.value});
    return v;
  };
  s[0] = byLength(pairs(d.prefixes), 6, false);
  s[1] = byLength(pairs(d.shortEndings), 2, false);
  s[2] = byLength(pairs(d.longEndings), 4, false);
  for (uint16_t c : d.categories) checkedBe16(s[3], c);
  s[4] = counted(d.affixCodes, 5);
  s[5] = counted(d.endingCodes, 3);
  // base[0] stays 0 because lengths start at 1; it is written so that the table can be indexed by
  // length.
  for (int n = 0; n < 5; ++n) be32(s[6], base[n]);
  // Length 3 has its blocks in `resident`, so its group here holds just the closing entry, with
  // value 0.
  s[7] = byLength(index, 4, true, ends);
  // Combinations, listed by index cell: each cell's first combination, or
  // 30000 for an empty cell.
  std::vector<const HebCombination*> combos;
  for (const auto& c : d.combinations) combos.push_back(&c);
  // 7 * 20 * 7 makes the 980 cells. Prefix class 2, ending class 3 and position 4 give (2 * 20 +
  // 3) * 7 + 4 = 305.
  auto cell = [](const HebCombination* c) { return (c->prefixClass * 20 + c->endingClass) * 7 + c->position; };
  std::stable_sort(combos.begin(), combos.end(), [&](auto* a, auto* b) { return cell(a) < cell(b); });
  std::vector<uint16_t> cells(980, 30000);
  checkedBe16(s[8], uint32_t(combos.size()));
  for (size_t i = 0; i < combos.size(); ++i) {
    const HebCombination& c = *combos[i];
    const int at = cell(&c);
    if (c.code.size() != 5 || c.gnst.size() != 4 || at < 0 || at >= 980)
      throw std::runtime_error("Hebrew combinations: code or cell");
    // Sorting made a cell's combinations adjacent, so the index of the first one is enough to find
    // them.
    if (cells[size_t(at)] == 30000) cells[size_t(at)] = uint16_t(i);
    text(s[8], c.code);
    s[8].push_back(uint8_t(c.r));
    s[8].push_back(uint8_t(c.flag));
    text(s[9], c.gnst);
  }
  for (uint16_t v : cells) checkedBe16(s[10], v);
  checkedBe16(s[11], uint32_t(resident.size()));
  std::sort(resident.begin(), resident.end());
  for (const auto& [skeleton, at] : resident) {
    text(s[12], skeleton);
    checkedBe16(s[12], at);
  }
  s[12].insert(s[12].end(), {0xFF, 0xFF, 0xFF});
  checkedBe16(s[12], residentEnd);
  // Resident pages and their entries.
  if (d.residentKeys.size() > 2) throw std::runtime_error("Hebrew lexicon: at most two resident pages");
  for (size_t i = 0; i < 3; ++i) {
    if (i < d.residentKeys.size()) {
      // The key must be in padded form, as hebKeyOf returns it; at() throws for a key that has no
      // page.
      const auto& [offset, p] = pages.at(d.residentKeys[i]);
      s[13 + i] = p;
      checkedBe16(s[16], uint32_t(p.size()));
      checkedBe16(s[16], 0);
      text(s[16], d.residentKeys[i]);
      s[16].push_back(0);
      be32(s[16], offset);
    } else {
      // Unused entries are zeroed to the same 12 bytes as a used one: size, zero, key, zero byte,
      // offset.
      s[16].insert(s[16].end(), 12, 0);
    }
  }
  s[15].clear();  // the page buffer: the reader keeps its own
  checkedBe16(s[17], uint32_t(keys.size()));
  for (const auto& k : keys) text(s[18], k);
  for (uint32_t o : keyOffsets) checkedBe16(s[19], o);
  text(s[20], letterList);
  s[20].push_back(0);
  for (size_t i = 0; i < 26; ++i) be32(s[21], i < letterBase.size() ? letterBase[i] : 0);

  Bytes block;
  uint32_t at[22];
  for (int i = 0; i < 22; ++i) {
    at[i] = uint32_t(block.size());
    block.insert(block.end(), s[size_t(i)].begin(), s[size_t(i)].end());
  }
  if (block.size() > 65535) throw std::runtime_error("Hebrew section: data block over 65535 bytes");
  Bytes directory(676, 0);
  // Each directory record has 26 bytes with the table's offset at bytes 22-23, so table 2 is at
  // byte 74. The size check above keeps these offsets within 16 bits.
  for (int i = 0; i < 22; ++i) {
    directory[size_t(i) * 26 + 22] = uint8_t(at[i] >> 8);
    directory[size_t(i) * 26 + 23] = uint8_t(at[i]);
  }
  // The frequency table: each key in its slot (key mod 2501, probing on).
  std::vector<std::pair<uint32_t, uint32_t>> slots(2501, {0xFFFFFFFF, 0});
  for (const auto& [key, count] : d.frequencies) {
    // Keys 5 and 2506 both start at slot 5, and the later one moves to slot 6. 0xFFFFFFFF marks a
    // free slot and so cannot serve as a key.
    size_t i = key % 2501;
    while (slots[i].first != 0xFFFFFFFF) i = (i + 1) % 2501;
    slots[i] = {key, count};
  }
  Bytes out;
  be32(out, uint32_t(block.size() + 676));
  be32(out, uint32_t(region.size()));
  be32(out, uint32_t(lexicon.size()));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), directory.begin(), directory.end());
  out.insert(out.end(), region.begin(), region.end());
  out.insert(out.end(), lexicon.begin(), lexicon.end());
  for (const auto& [key, count] : slots) {
    be32(out, key);
    be32(out, 0);
    // Free slots take 8 bytes and used ones 16, so a slot's position depends on those before it.
    if (key != 0xFFFFFFFF) {
      be32(out, count);
      be32(out, 0);
    }
  }
  return out;
}

}  // namespace dictwriter
