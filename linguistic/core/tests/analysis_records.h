// The typed records of code 5 read back by their layout alone: a type byte,
// a u16 little-endian data length, the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// A record read back: its type and its text (type 1 without its u16
// length, type 2 the category as a number, type 6 "k<kind>:" and the word).
struct Rec {
  int type = 0;
  std::string text;
  bool operator==(const Rec& o) const { return type == o.type && text == o.text; }
};
inline std::ostream& operator<<(std::ostream& os, const Rec& r) { return os << r.type << ":" << r.text; }
using Recs = std::vector<Rec>;

// False when a record runs past `used` or its data does not match its type.
inline bool readRecords(const uint8_t* b, size_t used, Recs& out) {
  size_t at = 0;
  while (at < used) {
    if (used - at < 3) return false;
    const int type = b[at];
    const size_t n = size_t(b[at + 1] | b[at + 2] << 8);
    at += 3;
    if (n > used - at) return false;
    const char* d = reinterpret_cast<const char*>(b + at);
    Rec r{type, {}};
    if (type == 1) {
      if (n < 2 || size_t(uint8_t(d[0]) | uint8_t(d[1]) << 8) != n - 2) return false;
      r.text.assign(d + 2, n - 2);
    } else if (type == 2) {
      if (n != 1) return false;
      r.text = std::to_string(uint8_t(d[0]));
    } else if (type >= 3 && type <= 5) {
      if (n != 0) return false;
    } else if (type == 6) {
      if (n < 1) return false;
      r.text = "k" + std::to_string(uint8_t(d[0])) + ":" + std::string(d + 1, n - 1);
    } else if (type == 7) {
      r.text.assign(d, n);
    } else {
      return false;
    }
    out.push_back(r);
    at += n;
  }
  return true;
}
