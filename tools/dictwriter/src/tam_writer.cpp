/*
 * Turns a list of stems and a list of suffixes into one flat byte string of scrambled records.
 * Each list is sorted and filled up to a fixed number of places, then written column by column, so
 * a place number ties a stem to its part and class.
 */
#include "tam_writer.h"

#include <algorithm>

namespace dictwriter {
namespace {
constexpr size_t kStems = 9520, kSuffixes = 2096;

void add(Bytes& out, const std::string& text) {
  const Bytes r = tamRecord(text);
  out.insert(out.end(), r.begin(), r.end());
}
}  // namespace

Bytes tamRecord(const std::string& text) {
  if (text.empty()) return {0};
  if (text.size() > 254) throw WriteError("a Tamil text has at most 254 bytes");
  // The length is stored unscrambled and counts the line feed, hence the limit of 254: "pe"
  // becomes 03 D5 C0 AF.
  Bytes r{uint8_t(text.size() + 1)};
  for (char c : text) r.push_back(uint8_t(uint8_t(c) ^ kTamScramble));
  r.push_back(uint8_t('\n' ^ kTamScramble));
  return r;
}

Bytes writeTamSection(std::vector<TamStem> stems, std::vector<TamSuffix> suffixes) {
  if (stems.size() > kStems) throw WriteError("a Tamil dictionary has at most 9520 stems");
  if (suffixes.size() > kSuffixes) throw WriteError("a Tamil dictionary has at most 2096 suffixes");
  std::sort(stems.begin(), stems.end(), [](const TamStem& a, const TamStem& b) { return a.stem < b.stem; });
  for (auto& s : suffixes) std::reverse(s.suffix.begin(), s.suffix.end());
  std::sort(suffixes.begin(), suffixes.end(),
            [](const TamSuffix& a, const TamSuffix& b) { return a.suffix < b.suffix; });
  // Empty texts sort lowest, so filling in front keeps the table ascending. The size checks above
  // keep the subtraction from wrapping.
  stems.insert(stems.begin(), kStems - stems.size(), TamStem{});
  suffixes.insert(suffixes.begin(), kSuffixes - suffixes.size(), TamSuffix{});
  Bytes out;
  for (const auto& s : stems) add(out, s.stem);
  for (const auto& s : stems) add(out, s.part);
  for (const auto& s : stems) add(out, s.cls);
  for (const auto& s : suffixes) add(out, s.suffix);
  for (const auto& s : suffixes) add(out, s.code);
  return out;
}

}  // namespace dictwriter
