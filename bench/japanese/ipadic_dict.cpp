/*
 * Builds a dictionary from a folder of EUC-JP word lists in CSV form. Each usable word gets a bit
 * mask of the cost bands its entries fall into; the masks are written out as a textual
 * description, which is parsed and joined with a grammar section before the whole is serialised.
 * The list of band categories ties the halves together: a band's index picks the same category in
 * the word families and in the grammar's rules.
 */
#include "ipadic_dict.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "converter.h"
#include "jpn_writer.h"

namespace jpnbench {
namespace {

using llbench::Converter;

// Word costs fall into bands of 250; each band is a category of its own
// whose rules cost the band's middle. Categories 19 and 26 are the
// segmenter's unknown symbols and Latin runs, 51 and 57 its unknown runs.
constexpr int kBandWidth = 250;
// Gives 48 categories, few enough for one bit each in the 64-bit masks.
std::vector<uint32_t> bandCategories() {
  std::vector<uint32_t> c;
  for (uint32_t n = 1; n <= 50; ++n)
    if (n != 19 && n != 26) c.push_back(n);
  return c;
}
// A cost of 3100 falls in band 12, which bandCost prices at 3125. Negative costs land in band 0
// and those of 12000 or more in band 47.
size_t bandOf(long cost, size_t bands) { return size_t(std::clamp<long>(cost / kBandWidth, 0, long(bands) - 1)); }
uint32_t bandCost(size_t band) { return uint32_t(band * kBandWidth + kBandWidth / 2); }

// 1-9 characters, each a two-byte code of 932.
bool dictionaryWord(Converter& toCp932, const std::string& utf8) {
  std::string cp;
  if (!toCp932.run(utf8, cp) || cp.empty() || cp.size() > 18 || cp.size() % 2) return false;
  for (size_t i = 0; i < cp.size(); i += 2) {
    const uint8_t b = uint8_t(cp[i]);
    // An even length alone would let through two single-byte katakana, so each pair must start
    // with a lead byte.
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return false;
  }
  return true;
}

dictwriter::JpnGrammar grammar(const std::vector<uint32_t>& bands) {
  dictwriter::JpnGrammar g;
  g.start = 1, g.end = 2, g.states = 2;
  auto category = [&g](uint32_t c, uint32_t cost) {
    g.categories[c] = {{1, 2, c, cost}, {2, 2, c, cost}};
    g.information.push_back({c, "w", std::to_string(c), "-"});
  };
  for (size_t b = 0; b < bands.size(); ++b) category(bands[b], bandCost(b));
  category(19, 6000);
  category(26, 3000);
  category(51, 6000);
  category(57, 6000);
  g.stateNames[2] = "FINAL";
  return g;
}

}  // namespace

IpadicDictionary ipadicDictionary(const std::string& dir) {
  const std::vector<uint32_t> bands = bandCategories();
  std::vector<std::string> lists;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".csv") lists.push_back(e.path().string());
  std::sort(lists.begin(), lists.end());
  Converter fromEuc("UTF-8", "EUC-JP"), toCp932("CP932", "UTF-8");
  // word -> the bands of its entries
  std::map<std::string, uint64_t> words;
  std::unordered_map<std::string, bool> usable;
  for (const std::string& list : lists) {
    std::ifstream in(list, std::ios::binary);
    for (std::string raw, line; std::getline(in, raw);) {
      if (!fromEuc.run(raw, line)) continue;
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, ',') && f.size() < 4;) f.push_back(x);
      if (f.size() < 4 || f[0].empty()) continue;
      // A word's verdict is kept, so repeated entries are converted only once.
      auto [it, fresh] = usable.try_emplace(f[0], false);
      if (fresh) it->second = dictionaryWord(toCp932, f[0]);
      if (!it->second) continue;
      // Entries of one word in the same band merge into one bit.
      words[f[0]] |= uint64_t(1) << bandOf(std::strtol(f[3].c_str(), nullptr, 10), bands.size());
    }
  }
  std::string d = "language 30\nsubkind 32\ndbcs CP932\n[categories]\n";
  for (uint32_t c : bands) d += std::to_string(c) + "N 2\n";
  d += "[families]\n";
  for (const auto& [word, mask] : words)
    for (size_t b = 0; b < bands.size(); ++b)
      if (mask >> b & 1) d += std::to_string(bands[b]) + "N " + word + "\n";
  std::istringstream in(d);
  dictwriter::DictDescription desc = dictwriter::parseDescription(in);
  desc.moduleData = dictwriter::writeJpnSection(grammar(bands));
  return {dictwriter::writeDictionary(desc), words.size()};
}

}  // namespace jpnbench
