#include "class_writer.h"

namespace dictwriter {
namespace {

// Lays the 4-bit codes of each word number out in blocks (a word's codes
// never cross a block end) behind an index of the blocks' first numbers,
// then appends index and blocks to the file; returns the index's first
// block and block count.
std::pair<unsigned, unsigned> appendSection(Bytes& file, const std::vector<std::vector<uint8_t>>& codes,
                                            size_t blockSize, const Bytes& readingTable) {
  const size_t capacity = 2 * blockSize;
  std::vector<std::vector<uint8_t>> blocks;  // nibbles
  std::vector<unsigned> firstNumbers;
  for (size_t n = 0; n < codes.size(); ++n) {
    if (codes[n].size() > capacity) throw WriteError("a word has more class codes than a block holds");
    if (blocks.empty() || blocks.back().size() + codes[n].size() > capacity) {
      blocks.emplace_back();
      firstNumbers.push_back(unsigned(n + 1));
    }
    blocks.back().insert(blocks.back().end(), codes[n].begin(), codes[n].end());
  }
  Bytes index(8 + 3 * blocks.size(), 0);
  if (blocks.size() > 0xFFFF) throw WriteError("too many class blocks");
  put16(index, 0, unsigned(blocks.size()));
  for (size_t k = 0; k < blocks.size(); ++k) {
    index[8 + 3 * k] = uint8_t(firstNumbers[k] >> 16);
    index[9 + 3 * k] = uint8_t(firstNumbers[k] >> 8);
    index[10 + 3 * k] = uint8_t(firstNumbers[k]);
  }
  if (!readingTable.empty()) {
    put16(index, 2, unsigned(index.size()));
    index.insert(index.end(), readingTable.begin(), readingTable.end());
  }
  if (index.size() > 0xFFFF) throw WriteError("the class index exceeds 64 KB");
  const unsigned first = unsigned(file.size() / blockSize);
  const unsigned count = unsigned((index.size() + blockSize - 1) / blockSize);
  if (first + count + blocks.size() > 0xFFFF) throw WriteError("the dictionary is too large for class sections");
  index.resize(size_t(count) * blockSize, 0);
  file.insert(file.end(), index.begin(), index.end());
  for (auto& nibbles : blocks) {
    Bytes b(blockSize, 0);
    for (size_t i = 0; i < nibbles.size(); ++i) b[i / 2] |= uint8_t(i % 2 ? nibbles[i] : nibbles[i] << 4);
    file.insert(file.end(), b.begin(), b.end());
  }
  return {first, count};
}

}  // namespace

void appendClasses(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order) {
  const size_t bs = size_t(desc.blockSize);
  if (file.size() % bs != 0) file.resize((file.size() / bs + 1) * bs, 0);
  if (desc.subKind & 0x10) {
    if (desc.defaultClass < 0 || desc.defaultClass > 7) throw WriteError("a compound class is 0-7");
    // Each word: its classes as codes 0-7, the last one with 8 added.
    std::vector<std::vector<uint8_t>> codes;
    for (const Bytes& w : order) {
      auto it = desc.compoundClasses.find(w);
      std::vector<int> classes = it != desc.compoundClasses.end() ? it->second : std::vector<int>{desc.defaultClass};
      std::vector<uint8_t> c;
      for (int x : classes) {
        if (x < 0 || x > 7) throw WriteError("a compound class is 0-7");
        c.push_back(uint8_t(x));
      }
      c.back() |= 8;
      codes.push_back(c);
    }
    // Reading table entry 0: the class of a derived form beyond the listed ones.
    const Bytes table{uint8_t(desc.defaultClass << 4 | desc.defaultClass)};
    auto [first, count] = appendSection(file, codes, bs, table);
    put16(file, 74, first);
    put16(file, 76, count);
  }
  if (desc.subKind & 0x02) {
    // Each word: one code other than 0, or 0, the count of further readings
    // (units added up while they are 15) and the codes of all readings.
    std::vector<std::vector<uint8_t>> codes;
    for (const Bytes& w : order) {
      auto it = desc.wordClasses.find(w);
      std::vector<int> list = it != desc.wordClasses.end() ? it->second : std::vector<int>{1};
      for (int x : list)
        if (x < 0 || x > 15) throw WriteError("a word-class code is 0-15");
      std::vector<uint8_t> c;
      if (list.size() == 1 && list[0] != 0) {
        c.push_back(uint8_t(list[0]));
      } else {
        c.push_back(0);
        unsigned more = unsigned(list.size() - 1);
        while (more >= 15) c.push_back(15), more -= 15;
        c.push_back(uint8_t(more));
        for (int x : list) c.push_back(uint8_t(x));
      }
      codes.push_back(c);
    }
    auto [first, count] = appendSection(file, codes, bs, {});
    put16(file, 62, first);
    put16(file, 64, count);
  }
}

}  // namespace dictwriter
