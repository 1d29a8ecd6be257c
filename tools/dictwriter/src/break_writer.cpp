#include "break_writer.h"

#include <map>

namespace dictwriter {
namespace {

// Vowels (letter class 4): a e i o u y, their accented forms, and capitals;
// in Greek dictionaries also α ε η ι ο υ ω with their accents.
bool vowel(uint8_t c, int language) {
  if (c >= 0x80) c = uint8_t(c - 0x80);
  if (language == 15) {
    switch (c) {
      case 0x51: case 0x55: case 0x57: case 0x59: case 0x5F: case 0x65: case 0x69:
      case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
      case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C:
        return true;
    }
  }
  switch (c) {
    case 0x01: case 0x05: case 0x09: case 0x0F: case 0x15: case 0x19:
    case 0x34: case 0x36: case 0x37: case 0x38: case 0x3B:
      return true;
  }
  return c >= 0x1D && c <= 0x32;
}

// 2-bit codes, the most significant pair of a byte first.
struct Codes {
  std::vector<uint8_t> v;
  void put(unsigned c) { v.push_back(uint8_t(c & 3)); }
  // A number: codes 3 while at least 3 is left, then the rest (0-2).
  void number(unsigned n) {
    while (n >= 3) put(3), n -= 3;
    put(n);
  }
  void byte(unsigned b) {
    for (int s = 6; s >= 0; s -= 2) put(b >> s);
  }
  // A list in full: cleared, then its codes.
  void list(const std::vector<uint8_t>& l, const std::vector<uint8_t>& previous) {
    if (l == previous) {
      number(1);
      return;
    }
    number(0);
    number(unsigned(l.size()));
    for (uint8_t c : l) put(c);
  }
  Bytes bytes(size_t size) const {
    Bytes b(size, 0);
    for (size_t i = 0; i < v.size(); ++i) b[i / 4] |= uint8_t(v[i] << (6 - 2 * (i % 4)));
    return b;
  }
};

struct Coded {
  std::vector<uint8_t> positions, kinds;  // kinds per position code
};

// The position codes of a word's breaks: each break lies the letters that
// are not vowels (counted from the previous break up to the next vowel)
// further than its code value says. A break before that vowel has no code:
// it is left out and named in `notes`.
Coded codeBreaks(const Bytes& word, const std::vector<std::pair<uint8_t, uint8_t>>& breaks, int language,
                 std::vector<std::string>* notes) {
  Coded c;
  int running = 0, letter = 0, prevRaw = 0;
  for (auto [pos, kind] : breaks) {
    int skipped = 0;
    for (int i = letter; i < int(word.size()) && !vowel(word[size_t(i)], language); ++i) ++skipped;
    const int raw = int(pos) - running - skipped;
    int value = raw - prevRaw;
    if (value < 1) {
      if (notes)
        notes->push_back("\"" + toUtf8(word) + "\": the break after letter " + std::to_string(pos) +
                         " lies before the next vowel and is left out");
      continue;
    }
    running += skipped;
    while (value > 3) c.positions.push_back(0), c.kinds.push_back(0), value -= 3;
    c.positions.push_back(uint8_t(value));
    c.kinds.push_back(kind);
    prevRaw = raw;
    letter = pos;
  }
  if (c.positions.size() > 16) throw WriteError("a word has more than 16 break codes");
  return c;
}

// Index blocks: u16 count, u16 exception table (0), then u24 first words.
Bytes indexBlocks(const std::vector<unsigned>& firsts, size_t bs) {
  Bytes ix(8 + 3 * firsts.size(), 0);
  put16(ix, 0, unsigned(firsts.size()));
  for (size_t i = 0; i < firsts.size(); ++i) {
    ix[8 + 3 * i] = uint8_t(firsts[i] >> 16);
    ix[9 + 3 * i] = uint8_t(firsts[i] >> 8);
    ix[10 + 3 * i] = uint8_t(firsts[i]);
  }
  ix.resize((ix.size() + bs - 1) / bs * bs, 0);
  return ix;
}

}  // namespace

void appendBreaks(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order,
                  std::vector<std::string>* notes) {
  std::map<Bytes, std::vector<std::pair<uint8_t, uint8_t>>> marked = desc.wordBreaks;
  for (auto& w : desc.words)
    if (!w.breaks.empty()) marked[w.codes] = w.breaks;
  if (marked.empty()) return;
  const size_t bs = size_t(desc.blockSize), capacity = bs * 4;
  std::vector<Coded> coded(order.size());
  bool anyKind = false;
  for (size_t i = 0; i < order.size(); ++i) {
    auto it = marked.find(order[i]);
    if (it == marked.end()) continue;
    coded[i] = codeBreaks(order[i], it->second, desc.language, notes);
    for (uint8_t k : coded[i].kinds) anyKind |= k != 0;
  }
  if (anyKind && desc.version != 23) throw WriteError("break kinds need version 23");

  // Section B: every word has an entry, from each block's first word on.
  std::vector<Bytes> bBlocks;
  std::vector<unsigned> bFirsts;
  {
    Codes cur;
    std::vector<uint8_t> prev;
    for (size_t i = 0; i < order.size(); ++i) {
      Codes one;
      one.list(coded[i].positions, prev);
      if (cur.v.empty() || cur.v.size() + one.v.size() > capacity) {
        if (!cur.v.empty()) bBlocks.push_back(cur.bytes(bs));
        cur = Codes{};
        bFirsts.push_back(unsigned(i + 1));
        one = Codes{};
        one.list(coded[i].positions, {});
      }
      cur.v.insert(cur.v.end(), one.v.begin(), one.v.end());
      prev = coded[i].positions;
    }
    bBlocks.push_back(cur.bytes(bs));
  }
  // Section J: entries only for the words whose breaks have kinds.
  std::vector<Bytes> jBlocks;
  std::vector<unsigned> jFirsts;
  if (anyKind) {
    Codes cur;
    std::vector<uint8_t> prev;
    unsigned last = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      bool has = false;
      for (uint8_t k : coded[i].kinds) has |= k != 0;
      if (!has) continue;
      const unsigned number = unsigned(i + 1);
      Codes one;
      if (number - last < 255) one.byte(number - last);
      else {
        one.byte(255);
        one.byte(number >> 16), one.byte((number >> 8) & 255), one.byte(number & 255);
      }
      one.list(coded[i].kinds, prev);
      if (cur.v.empty() || cur.v.size() + one.v.size() + 4 > capacity) {
        if (!cur.v.empty()) jBlocks.push_back(cur.bytes(bs));
        cur = Codes{};
        cur.byte(0);
        jFirsts.push_back(number);
        one = Codes{};
        one.list(coded[i].kinds, {});
      }
      cur.v.insert(cur.v.end(), one.v.begin(), one.v.end());
      prev = coded[i].kinds;
      last = number;
    }
    jBlocks.push_back(cur.bytes(bs));
  }
  auto append = [&](const std::vector<unsigned>& firsts, const std::vector<Bytes>& blocks, size_t header) {
    Bytes ix = indexBlocks(firsts, bs);
    const size_t first = file.size() / bs;
    if (first + ix.size() / bs + blocks.size() > 0xFFFF) throw WriteError("the dictionary exceeds 65535 blocks");
    file.insert(file.end(), ix.begin(), ix.end());
    for (auto& b : blocks) file.insert(file.end(), b.begin(), b.end());
    put16(file, header, unsigned(first));
    put16(file, header + 2, unsigned(ix.size() / bs));
  };
  append(bFirsts, bBlocks, 50);
  if (anyKind) append(jFirsts, jBlocks, 100);
}

}  // namespace dictwriter
