#include "morph_writer.h"

#include <algorithm>
#include <map>

namespace dictwriter {
namespace {

constexpr size_t kMaxEndingsPerSlot = 15;
constexpr size_t kMaxLetters = 64;

// A stream of 4-bit units, high half of a byte first.
struct Nibbles {
  std::vector<uint8_t> u;
  void put(unsigned v) { u.push_back(uint8_t(v & 15)); }
  // Sum of units while each is 15.
  void counted(unsigned v) {
    while (v >= 15) put(15), v -= 15;
    put(v);
  }
  // Sum of bytes (two units each) while each is 255.
  void byteCount(unsigned v) {
    while (v >= 255) put(15), put(15), v -= 255;
    put(v >> 4), put(v);
  }
  Bytes bytes() const {
    Bytes b((u.size() + 1) / 2, 0);
    for (size_t i = 0; i < u.size(); ++i) b[i / 2] |= uint8_t(i % 2 ? u[i] : u[i] << 4);
    return b;
  }
};

struct Reading {
  unsigned cls = 0, ordinal = 0;
  bool operator==(const Reading&) const = default;
};

struct ClassDef {
  int category = 0;
  std::vector<Bytes> endings;               // E, in their stored order
  std::vector<std::vector<unsigned>> slots; // 1-based ending indexes per slot
};

// Operator codes of an ending string; what follows one is stored as whole bytes.
constexpr uint8_t kLetterOp = 117, kStrings = 146, kAccent = 152;
constexpr int kGreek = 15;

// An ending's letters: the string without the accent operators the writer
// appends (Greek dictionaries only).
Bytes plainOf(const Bytes& ending, bool greek) {
  Bytes e = ending;
  while (greek && e.size() >= 2 && e[e.size() - 2] == kAccent) e.resize(e.size() - 2);
  return e;
}

bool fits(const Bytes& ending, const Bytes& word) {
  if (ending.size() == 1 && ending[0] == 0) return true;  // the empty ending
  return ending.size() <= word.size() && std::equal(ending.rbegin(), ending.rend(), word.rbegin());
}

// A Greek vowel without its tonos (capitals through their lower case); other
// letters unchanged. These are the pairs the accent operator knows.
uint8_t withoutTonos(uint8_t c) {
  static const uint8_t kPairs[][2] = {{0x6A, 0x51}, {0x6B, 0x55}, {0x6C, 0x57}, {0x6E, 0x59}, {0x6F, 0x5F},
                                      {0x7A, 0x65}, {0x7C, 0x69}, {0x78, 0x6D}, {0x79, 0x7B}};
  const uint8_t capital = c >= 0x80 ? 0x80 : 0;
  for (auto& p : kPairs)
    if (p[0] == uint8_t(c - capital)) return uint8_t(p[1] + capital);
  return c;
}

void putLetter(Nibbles& n, const LetterTable& t, uint8_t c) {
  for (int i = 0; i < t.firstN; ++i)
    if (t.first[size_t(i)] == c) return n.put(unsigned(i));
  for (int i = 0; i < t.secondN; ++i)
    if (t.second[size_t(i)] == c) return n.put(15), n.put(unsigned(i));
  n.put(15), n.put(15), n.put(c >> 4), n.put(c);
}

// Reading item: flags (bits 0-1 length code, 4 ordinal follows, 8 another
// item follows), the length code's extension, the ordinal.
void putReadings(Nibbles& n, const std::vector<Reading>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const unsigned code = list[i].cls - 1;
    unsigned flags = std::min(code, 3u) | (list[i].ordinal ? 4u : 0u) | (i + 1 < list.size() ? 8u : 0u);
    n.put(flags);
    if (code >= 3) {
      unsigned x = code - 3;
      if (x < 15) n.put(x);
      else n.put(15), n.byteCount(x - 15);
    }
    if (list[i].ordinal) n.counted(list[i].ordinal);
  }
}

size_t blocksFor(size_t bytes, size_t bs) { return (bytes + bs - 1) / bs; }

}  // namespace

uint8_t ebcdicChar(char c) {
  if (c >= '0' && c <= '9') return uint8_t(0xF0 + (c - '0'));
  if (c >= 'A' && c <= 'I') return uint8_t(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return uint8_t(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return uint8_t(0xE2 + (c - 'S'));
  if (c == '_') return 0x6D;  // Korean tags (AJ_RBJ ...)
  return 0x40;
}

std::vector<WordEntry> familyWords(const DictDescription& desc) {
  std::vector<WordEntry> out;
  for (auto& f : desc.families)
    for (auto& slot : f.slots)
      for (auto& form : slot) out.push_back({form, {}, {}});
  return out;
}

void appendMorphology(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order,
                      const LetterTable& letters) {
  if (desc.families.empty()) return;
  const size_t bs = size_t(desc.blockSize);
  // Classes: one per category and ending pattern; the stem of a family is
  // the longest beginning its forms share.
  std::map<std::pair<int, std::vector<std::vector<Bytes>>>, unsigned> classOf;
  std::vector<ClassDef> classes;
  std::map<Bytes, std::vector<Reading>> readings;
  // Greek stems are compared without the tonos: a stem letter that carries
  // it in some forms only is stored bare, and those forms' endings put it
  // back with the accent operator at its position.
  const bool greek = desc.language == kGreek;
  auto letter = [&](uint8_t c) { return greek ? withoutTonos(c) : c; };
  for (auto& fam : desc.families) {
    const Bytes* any = nullptr;
    size_t stem = kMaxLetters;
    for (auto& slot : fam.slots)
      for (auto& form : slot) {
        if (!any) any = &form, stem = form.size();
        size_t n = 0;
        while (n < stem && n < form.size() && letter(form[n]) == letter((*any)[n])) ++n;
        stem = n;
      }
    if (!any) continue;
    // The stored stem keeps a tonos only where every form has it.
    Bytes bare(any->begin(), any->begin() + long(stem));
    for (auto& slot : fam.slots)
      for (auto& form : slot)
        for (size_t i = 0; i < stem; ++i)
          if (form[i] != bare[i]) bare[i] = letter(bare[i]);
    std::vector<std::vector<Bytes>> pattern;
    for (auto& slot : fam.slots) {
      if (slot.size() > kMaxEndingsPerSlot) throw WriteError("a slot holds more than 15 forms");
      std::vector<Bytes> ends;
      for (auto& form : slot) {
        Bytes e(form.begin() + long(stem), form.end());
        if (e.empty()) e = Bytes{0};
        for (size_t i = 0; i < stem; ++i)
          if (form[i] != bare[i]) {
            if (i > 128) throw WriteError("an accent lies past the 128th letter of a stem");
            e.push_back(kAccent);
            e.push_back(uint8_t(i));
          }
        ends.push_back(e);
      }
      pattern.push_back(ends);
    }
    auto key = std::make_pair(fam.category, pattern);
    auto it = classOf.find(key);
    if (it == classOf.end()) {
      ClassDef def;
      def.category = fam.category;
      for (auto& ends : pattern) {
        std::vector<unsigned> list;
        for (auto& e : ends) {
          auto at = std::find(def.endings.begin(), def.endings.end(), e);
          if (at == def.endings.end()) at = def.endings.insert(def.endings.end(), e);
          list.push_back(unsigned(at - def.endings.begin()) + 1);
        }
        def.slots.push_back(list);
      }
      classes.push_back(def);
      it = classOf.emplace(key, unsigned(classes.size())).first;
    }
    const ClassDef& def = classes[it->second - 1];
    for (size_t k = 0; k < fam.slots.size(); ++k)
      for (size_t j = 0; j < fam.slots[k].size(); ++j) {
        const Bytes& form = fam.slots[k][j];
        const unsigned e = def.slots[k][j] - 1;
        // The stem search counts the endings before this one that fit too.
        unsigned ordinal = 0;
        for (unsigned i = 0; i < e; ++i) ordinal += fits(plainOf(def.endings[i], greek), form);
        auto& list = readings[form];
        Reading r{it->second, ordinal};
        if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
      }
  }

  // Section G: the word-reading stream in blocks, each word's readings
  // whole in one block, and its index of first word numbers.
  std::vector<Bytes> stream;
  std::vector<unsigned> firstWords;
  std::vector<unsigned> numbers;  // word numbers that have readings
  for (size_t w = 0; w < order.size(); ++w)
    if (readings.count(order[w])) numbers.push_back(unsigned(w) + 1);
  Nibbles cur;
  auto flush = [&] {
    if (cur.u.empty()) return;
    Bytes b = cur.bytes();
    b.resize(bs, 0);
    stream.push_back(b);
    cur.u.clear();
  };
  for (size_t i = 0; i < numbers.size(); ++i) {
    const unsigned number = numbers[i];
    const unsigned next = i + 1 < numbers.size() ? numbers[i + 1] : unsigned(order.size()) + 1;
    Nibbles word;
    putReadings(word, readings[order[number - 1]]);
    if (next > number + 1) {
      // The word numbers up to the next word with readings have none: a skip.
      const unsigned k = next - number - 1;
      word.put(12 | std::min(k - 1, 3u));
      if (k - 1 >= 3) word.counted(k - 1 - 3);
    }
    word.put(0);
    if (word.u.size() > 2 * bs) throw WriteError("the readings of a word do not fit one block");
    if (cur.u.size() + word.u.size() > 2 * bs) flush();
    if (cur.u.empty()) firstWords.push_back(number);
    cur.u.insert(cur.u.end(), word.u.begin(), word.u.end());
  }
  flush();
  Bytes gIndex(8 + 3 * firstWords.size(), 0);
  put16(gIndex, 0, unsigned(stream.size()));
  for (size_t i = 0; i < firstWords.size(); ++i) {
    gIndex[8 + 3 * i] = uint8_t(firstWords[i] >> 16);
    gIndex[9 + 3 * i] = uint8_t(firstWords[i] >> 8);
    gIndex[10 + 3 * i] = uint8_t(firstWords[i]);
  }
  gIndex.resize(blocksFor(gIndex.size(), bs) * bs, 0);

  // The class area: each class record (slot-list place, category, slot and
  // ending counts, the ending strings as units), its slot lists right behind.
  Bytes area;
  std::vector<size_t> recordAt;
  auto place = [&](size_t at, Bytes& rec, size_t field) {
    put16(rec, field, unsigned(at / bs + 1));
    put16(rec, field + 2, unsigned(at % bs));
  };
  for (auto& def : classes) {
    Nibbles ends;
    for (auto& e : def.endings) {
      if (e.size() > kMaxLetters) throw WriteError("an ending holds more than 64 letters");
      if (e.size() < 15) ends.put(unsigned(e.size()));
      else ends.put(15), ends.counted(unsigned(e.size()) - 15);
      bool whole = false;
      for (uint8_t c : e) {
        if (whole) ends.put(c >> 4), ends.put(c);
        else putLetter(ends, letters, c);
        whole = whole || c == kLetterOp || c == kStrings || c == kAccent;
      }
    }
    Bytes rec(12, 0);
    put16(rec, 4, unsigned(def.category));
    put16(rec, 6, unsigned(def.slots.size()));
    put16(rec, 8, unsigned(def.endings.size()));
    Bytes units = ends.bytes();
    rec.insert(rec.end(), units.begin(), units.end());
    Bytes lists;
    for (auto& slot : def.slots) {
      if (slot.empty()) lists.push_back(0);
      for (size_t i = 0; i < slot.size(); ++i) {
        const uint8_t more = i + 1 < slot.size() ? 0xC0 : 0;
        if (slot[i] < 63) {
          lists.push_back(uint8_t(slot[i] | more));
        } else {
          lists.push_back(uint8_t(63 | more));
          unsigned v = slot[i] - 63;
          while (v >= 255) lists.push_back(255), v -= 255;
          lists.push_back(uint8_t(v));
        }
      }
    }
    const size_t at = area.size();
    place(at + rec.size(), rec, 0);
    recordAt.push_back(at);
    area.insert(area.end(), rec.begin(), rec.end());
    area.insert(area.end(), lists.begin(), lists.end());
  }
  if (blocksFor(area.size(), bs) >= 255 * 256) throw WriteError("the classes exceed the class section");
  area.resize(blocksFor(area.size(), bs) * bs, 0);

  // Section H: the category records and the class directory (entry 0 names
  // no substitution class).
  Bytes h(4 + 8 * desc.categories.size() + 4 * (classes.size() + 1), 0);
  put16(h, 2, unsigned(desc.categories.size()));
  for (size_t c = 0; c < desc.categories.size(); ++c) {
    const std::string& tag = desc.categories[c].tag;
    for (size_t i = 0; i < 6; ++i) h[4 + 8 * c + i] = ebcdicChar(i < tag.size() ? tag[i] : ' ');
    h[4 + 8 * c + 6] = 0;  // no value sub-table
    h[4 + 8 * c + 7] = uint8_t(desc.categories[c].general);
  }
  const size_t dir = 4 + 8 * desc.categories.size();
  for (size_t k = 0; k < classes.size(); ++k) {
    size_t at = recordAt[k], e = dir + 4 * (k + 1);
    put16(h, e, unsigned(at / bs + 1));
    put16(h, e + 2, unsigned(at % bs));
  }
  h.resize(blocksFor(h.size(), bs) * bs, 0);

  const size_t gFirst = file.size() / bs, gCount = gIndex.size() / bs;
  const size_t hFirst = gFirst + gCount + stream.size(), hCount = h.size() / bs;
  if (hFirst + hCount + area.size() / bs > 0xFFFF) throw WriteError("the dictionary exceeds 65535 blocks");
  file.insert(file.end(), gIndex.begin(), gIndex.end());
  for (auto& b : stream) file.insert(file.end(), b.begin(), b.end());
  file.insert(file.end(), h.begin(), h.end());
  file.insert(file.end(), area.begin(), area.end());
  put16(file, 78, unsigned(gFirst));
  put16(file, 80, unsigned(gCount));
  put16(file, 82, unsigned(hFirst));
  put16(file, 84, unsigned(hCount));
}

}  // namespace dictwriter
