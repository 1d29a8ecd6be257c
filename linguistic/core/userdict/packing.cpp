/*
 * Translates record data to and from 4-bit codes: table places 0 to 14 take one code, 15 to 29
 * take two, and any other byte takes four. Both directions need the same table, and the unpacker
 * needs the original length, since an odd number of codes leaves a spare half byte.
 */
#include "packing.h"

#include "store_format.h"

namespace yvd {

namespace {

constexpr size_t kTableSize = 30;

class NibbleWriter {
 public:
  explicit NibbleWriter(std::string& out) : out_(out) {}
  void put(unsigned v) {
    if (high_) out_ += char(v << 4); else out_.back() = char(uint8_t(out_.back()) | v);
    high_ = !high_;
  }
 private:
  std::string& out_;
  bool high_ = true;
};

}  // namespace

AddStatus packData(std::string_view table, std::string_view data, std::string& out) {
  out.clear();
  int place[256];
  for (int& p : place) p = -1;
  // Runs from the end so that the first place of a repeated character wins, which is also its
  // shortest code.
  for (size_t i = table.size() < kTableSize ? table.size() : kTableSize; i-- > 0;)
    place[uint8_t(table[i])] = int(i);
  NibbleWriter w(out);
  for (char ch : data) {
    const uint8_t b = uint8_t(ch);
    const int p = place[b];
    if (p >= 0 && p < 15) {
      w.put(unsigned(p + 1));
    } else if (p >= 15) {
      // Place 15 becomes 0, 1 and place 29 becomes 0, 15; the second code is never 0, which would
      // start a literal byte.
      w.put(0); w.put(unsigned(p - 14));
    } else {
      w.put(0); w.put(0); w.put(b >> 4); w.put(b & 15);
    }
    if (out.size() > addfmt::kMaxData) return kAddStructure;
  }
  return kAddOk;
}

AddStatus unpackData(std::string_view table, std::string_view packed, size_t length, std::string& out) {
  out.clear();
  out.reserve(length);
  size_t n = 0;
  const size_t total = packed.size() * 2;
  auto next = [&](unsigned& v) {
    if (n >= total) return false;
    const uint8_t b = uint8_t(packed[n / 2]);
    v = (n % 2 == 0) ? unsigned(b >> 4) : unsigned(b & 15);
    ++n;
    return true;
  };
  while (out.size() < length) {
    unsigned a, b;
    if (!next(a)) return kAddStructure;
    if (a != 0) {
      if (a - 1 >= table.size()) return kAddStructure;
      out += table[a - 1];
      continue;
    }
    if (!next(b)) return kAddStructure;
    if (b != 0) {
      if (b + 14 >= table.size()) return kAddStructure;
      out += table[b + 14];
      continue;
    }
    unsigned hi, lo;
    if (!next(hi) || !next(lo)) return kAddStructure;
    out += char(hi << 4 | lo);
  }
  return kAddOk;
}

}  // namespace yvd
