// The lexicon lookup: prefix letters are split off one by one, the stem is
// looked for in the lexicon page of the word's three-letter key, and each
// lexicon record whose letters could match is judged by the rule set its
// category code selects.
#include <algorithm>
#include <cstring>

#include "heb_letters.h"
#include "heb_module.h"
#include "mod_reader.h"

namespace yvd::heb {
namespace detail {

void addRecord(YvdHebArea& a, const EngineRecord& r) {
  // A 14th reading overwrites the 13th.
  if (a.recordCount < kMaxEngineRecords) ++a.recordCount;
  a.records[a.recordCount - 1] = r;
}

}  // namespace detail

namespace {

using namespace letters;

int best(int a, int b) { return std::min(a, b); }

// One lexicon record inside a page's sub-list.
struct LexRecord {
  uint8_t category = 0, formKind = 0;
  std::string stem;    // the whole stem, its first letter included
  std::string second;  // the written variant (form kind not 0)
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  const uint8_t* at = nullptr;  // the record itself (to know it was matched)
};

// The word being looked up and the state of the prefix walk.
struct Walk {
  YvdHebArea& a;
  const std::string& word;  // regular forms throughout
  bool ending;              // E: the word's last letter may end a word
  int mode;
  bool article = false;     // A
  std::vector<const uint8_t*> matched;
};

bool kafCluster(const std::string& p) {
  if (p.size() < 2 || uint8_t(p.back()) != kKaf) return false;
  const uint8_t b = uint8_t(p[p.size() - 2]);
  return b == kBet || b == kLamed || b == kMem;
}

// The kind of reading a category code gives and whether it applies under
// the conditions of the walk; -1 when the code has no rule set.
enum class Set { None, Possessive, Person, Particle, Fixed, Invariable, Exact };

Set setOf(int c) {
  if (c >= 1 && c <= 105) return Set::Possessive;
  if (c >= 111 && c <= 129) return Set::Person;
  if (c >= 131 && c <= 136) return Set::Particle;
  if (c >= 141 && c <= 146) return Set::Fixed;
  if (c == 211 || c == 212) return Set::Exact;
  if ((c >= 151 && c <= 155) || c == 161 || c == 162 || (c >= 171 && c <= 184) || (c >= 191 && c <= 194) ||
      (c >= 201 && c <= 203))
    return Set::Invariable;
  return Set::None;
}

uint8_t invariableKind(int c) {
  if (c >= 151 && c <= 155) return 0;
  if (c == 161 || c == 162) return 4;
  if (c >= 181 && c <= 184) return 10;
  if (c >= 191 && c <= 194) return 7;
  if (c >= 201 && c <= 203) return 8;
  return 11;
}

bool applies(int c, bool E, bool A, bool K, const std::string& p) {
  const size_t P = p.size();
  const uint8_t last = P ? uint8_t(p.back()) : 0;
  auto extra = [&](int base) {  // 172-175 and 177-180
    switch (c - base) {
      case 0: return !A;
      case 1: return inShortList(p, 4);
      case 2: return P == 0 || (P == 1 && last == kVav);
      case 3: return P == 0;
      default: return true;
    }
  };
  if (c >= 1 && c <= 105) {
    if (!E) return c == 9;
    if (K) return c == 10 || c == 80;
    if (c == 12 || c == 16 || c == 17 || c == 86 || c == 87) return !A;
    return true;
  }
  if (c >= 111 && c <= 129) return E && !K;
  if (c >= 131 && c <= 135) return E && (P == 0 || inShortList(p, 6));
  if (c == 136) return E && last == kKaf && (P == 1 || (P == 2 && uint8_t(p[0]) == kVav));
  if (c >= 141 && c <= 145) return E;
  if (c == 146) return E && !K;
  switch (c) {
    case 151: case 184: case 191: return E && P == 0;
    case 152: case 162: case 181: case 194: return E && (P == 0 || inShortList(p, 6));
    case 153: case 183: return E && !A;
    case 154: return E && (P == 0 || last != kMem);
    case 155: return E;
    case 161: case 193: case 201: return E && (P == 0 || inShortList(p, 4));
    case 182: case 192: return E && (P == 0 || (P == 1 && last == kVav));
    case 202: return E && (P == 0 || (inShortList(p, 10) && last != kBet));
    case 203: return E && (P == 0 || inShortList(p, 10));
    case 211: case 212: return E && (P == 0 || inShortList(p, 6));
  }
  if (c >= 171 && c <= 175) return E && !K && extra(171);
  if (c >= 176 && c <= 180) return !E && !K && extra(176);
  return false;
}

// Codes G N R S T and the flag, when the record's data carries them.
void takeCodes(EngineRecord& r, const uint8_t* d, size_t n) {
  if (n < 6) return;
  r.g = char(d[0]);
  r.n = char(d[1]);
  r.r = char(d[2]);
  r.s = char(d[3]);
  r.t = char(d[4]);
  r.flag = char(d[5]);
}

// The stem a possessive or person record is cut to before an ending:
// codes 26-50 drop a final he or tav, 51-75 one letter, 76-90 two, 91-105
// three; person codes 120-129 drop a final he.
std::string cutForm(const std::string& form, int c) {
  size_t cut = 0;
  const uint8_t last = form.empty() ? 0 : uint8_t(form.back());
  if ((c >= 26 && c <= 50) || (c >= 120 && c <= 129)) cut = (last == kHe || (last == kTav && c <= 50)) ? 1 : 0;
  else if (c >= 51 && c <= 75) cut = 1;
  else if (c >= 76 && c <= 90) cut = 2;
  else if (c >= 91 && c <= 105) cut = 3;
  return cut < form.size() ? form.substr(0, form.size() - cut) : std::string();
}

bool endsWith(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

class RecordCheck {
 public:
  RecordCheck(Walk& w, const std::string& prefix, const std::string& rest, bool variantSearch)
      : w_(w), prefix_(prefix), rest_(rest), variant_(variantSearch) {}

  // 0, 72 or 87 for one record.
  int check(const LexRecord& rec) {
    const int c = rec.category;
    const Set set = setOf(c);
    const bool K = kafCluster(prefix_);
    if (set == Set::None || !applies(c, w_.ending, w_.article, K, prefix_)) return kUnknown;
    if (variant_ && (rec.formKind == 2 || std::find(w_.matched.begin(), w_.matched.end(), rec.at) != w_.matched.end()))
      return kUnknown;
    int rc = kUnknown;
    switch (set) {
      case Set::Possessive: rc = possessive(rec); break;
      case Set::Person: rc = person(rec); break;
      case Set::Particle: rc = plain(rec, 5, true); break;
      case Set::Fixed: rc = plain(rec, 9, false); break;
      case Set::Invariable: rc = plain(rec, invariableKind(c), false); break;
      case Set::Exact: rc = exact(rec); break;
      case Set::None: break;
    }
    if (rc != kUnknown) w_.matched.push_back(rec.at);
    return rc;
  }

 private:
  int found(bool throughVariant) const { return variant_ || throughVariant ? kVariant : kFound; }

  void write(const LexRecord& rec, uint8_t kind, const std::string& lemma, const std::string& standard,
             bool throughVariant, const char* suffixCode, const uint8_t* codes, size_t codeBytes) {
    if (w_.a.operation != 3) return;
    EngineRecord r;
    r.surface = detail::finished(rest_);
    r.kind = kind;
    r.prefix = prefix_;
    r.lemma = detail::finished(lemma);
    takeCodes(r, codes, codeBytes);
    std::memcpy(r.suffix, suffixCode, 3);
    const bool v = variant_ || throughVariant;
    r.written = v ? detail::finished(prefix_ + standard) : std::string();
    r.variant = v ? kVariant : 0;
    r.category = rec.category;
    detail::addRecord(w_.a, r);
  }

  // Invariable, fixed-word and suffixed-particle sets: the stem (or its
  // written variant) is the rest of the word; a particle may carry one of
  // the pronominal endings its data allows (row, column mask).
  int plain(const LexRecord& rec, uint8_t kind, bool particle) {
    int rc = kUnknown;
    const uint8_t* codes = rec.data;
    size_t codeBytes = rec.dataSize;
    int row = -1;
    uint16_t columns = 0;
    if (particle && rec.dataSize >= 3) {
      row = rec.data[0] < kSuffixRows ? rec.data[0] : -1;
      columns = uint16_t(rec.data[1] << 8 | rec.data[2]);
      codes += 3;
      codeBytes -= 3;
    } else if (particle) {
      codeBytes = 0;
    }
    struct Form {
      const std::string* text;
      bool variant;
    } forms[2] = {{&rec.stem, false}, {&rec.second, rec.formKind != 2}};
    for (int f = 0; f < (rec.formKind ? 2 : 1); ++f) {
      const std::string& form = *forms[f].text;
      if (rest_ == form) {
        rc = best(rc, found(forms[f].variant));
        write(rec, kind, rec.stem, rec.stem, forms[f].variant, personCode(10), codes, codeBytes);
      }
      if (row < 0) continue;
      for (int col = 0; col < kSuffixColumns; ++col) {
        if (!(columns & (0x8000 >> col))) continue;
        const std::string& s = suffix(row, col);
        if (rest_.size() == form.size() + s.size() && endsWith(rest_, s) && rest_.compare(0, form.size(), form) == 0) {
          rc = best(rc, found(forms[f].variant));
          write(rec, kind, rec.stem, rec.stem + s, forms[f].variant, personCode(col), codes, codeBytes);
        }
      }
    }
    return rc;
  }

  // Exact-form set: the stem is exactly the rest; lemma from the data.
  int exact(const LexRecord& rec) {
    if (rest_ != rec.stem) return kUnknown;
    std::string lemma = rec.stem;
    const uint8_t* codes = nullptr;
    size_t codeBytes = 0;
    if (rec.dataSize >= 1 && size_t(rec.data[0]) + 1 <= rec.dataSize) {
      lemma.assign(reinterpret_cast<const char*>(rec.data + 1), rec.data[0]);
      codes = rec.data + 1 + rec.data[0];
      codeBytes = rec.dataSize - 1 - rec.data[0];
    }
    const int rc = found(false);
    if (w_.a.operation == 3) {
      EngineRecord r;
      r.surface = detail::finished(rest_);
      r.kind = 1;
      r.prefix = prefix_;
      r.lemma = detail::finished(lemma);
      takeCodes(r, codes, codeBytes);
      r.written = detail::finished(rec.stem);
      r.variant = rc == kVariant ? kVariant : 0;
      if (!r.variant) r.written.clear();
      r.category = rec.category;
      detail::addRecord(w_.a, r);
    }
    return rc;
  }

  // Possessive set: the record's stem (plain) or its stored spellings
  // (through a variant), cut by the category code, then a possessive
  // suffix of a row the record allows; or the uncut form alone.
  int possessive(const LexRecord& rec) {
    const int c = rec.category;
    uint8_t rows = 0;
    std::vector<std::pair<std::string, bool>> forms{{rec.stem, false}};
    mod::ModReader r(rec.data, rec.dataSize);
    if (rec.dataSize >= 2) {
      rows = r.u8();
      const uint8_t count = r.u8();
      for (int i = 0; i < count && r.ok(); ++i) {
        const uint8_t n = r.u8();
        const uint8_t* p = r.take(n);
        if (p) forms.emplace_back(std::string(reinterpret_cast<const char*>(p), n), true);
      }
    }
    char nCode[2] = {'9', c < 69 ? '1' : '2'};
    int rc = kUnknown;
    auto report = [&](uint8_t kind, const std::string& standard, bool v, int col) {
      if (w_.a.operation != 3) return;
      EngineRecord e;
      e.surface = detail::finished(rest_);
      e.kind = kind;
      e.prefix = prefix_;
      e.lemma = detail::finished(rec.stem);
      e.n = nCode[1];
      std::memcpy(e.suffix, personCode(col), 3);
      const bool variant = variant_ || v;
      e.written = variant ? detail::finished(prefix_ + standard) : std::string();
      e.variant = variant ? kVariant : 0;
      e.category = uint32_t(c);
      detail::addRecord(w_.a, e);
    };
    for (const auto& [form, v] : forms) {
      if (rest_ == form) {
        rc = best(rc, found(v));
        report(2, rec.stem, v, 10);
      }
      const std::string cut = cutForm(form, c);
      const std::string standardCut = cutForm(rec.stem, c);
      for (int row = 0; row < kSuffixRows; ++row) {
        if (!(rows & (1 << row))) continue;
        for (int col = 0; col < kSuffixColumns; ++col) {
          const std::string& s = suffix(row, col);
          if (rest_.size() != cut.size() + s.size() || !endsWith(rest_, s) || rest_.compare(0, cut.size(), cut) != 0)
            continue;
          const uint8_t kind = (c == 16 || c == 17 || c == 86 || c == 87) ? 12 : 2;
          rc = best(rc, found(v));
          report(kind, standardCut + s, v, col);
          if (w_.mode != 0) continue;
          // Endings written alike: the feminine also reads as the masculine,
          // and row 2's masculine after a yod as the feminine.
          if ((row == 0 || row == 1) && col == 2) report(kind, standardCut + s, v, 1);
          if (row == 2 && col == 1 && !form.empty() && uint8_t(form.back()) == kYod)
            report(kind, standardCut + s, v, 2);
        }
      }
    }
    return rc;
  }

  // Person set: the cut stem followed by one of the record's person endings.
  int person(const LexRecord& rec) {
    const std::string cut = cutForm(rec.stem, rec.category);
    mod::ModReader r(rec.data, rec.dataSize);
    const uint8_t count = rec.dataSize ? r.u8() : 0;
    int rc = kUnknown;
    for (int i = 0; i < count && r.ok(); ++i) {
      const uint8_t code = r.u8(), n = r.u8();
      const uint8_t* p = r.take(n);
      if (!p) break;
      const std::string ending(reinterpret_cast<const char*>(p), n);
      if (rest_ != cut + ending) continue;
      rc = best(rc, found(false));
      if (w_.a.operation == 3) {
        EngineRecord e;
        e.surface = detail::finished(rest_);
        e.kind = 3;
        e.prefix = prefix_;
        e.lemma = detail::finished(rec.stem);
        const char* pc = verbPersonCode(code);
        e.n = pc[0];
        e.g = pc[1];
        e.r = pc[2];
        e.written = variant_ ? detail::finished(prefix_ + cut + ending) : std::string();
        e.variant = variant_ ? kVariant : 0;
        e.category = rec.category;
        detail::addRecord(w_.a, e);
      }
    }
    return rc;
  }

  Walk& w_;
  const std::string& prefix_;
  const std::string& rest_;
  bool variant_;
};

// The key: three letters from the first non-prefix letter on, vav and yod
// skipped, padded with blanks; "0" when there is none.
std::array<uint8_t, 3> keyOf(const std::string& w) {
  size_t i = 0;
  if (!w.empty() && uint8_t(w[0]) == kVav) i = 1;
  while (i < w.size() && !isStop(uint8_t(w[i]))) ++i;
  std::array<uint8_t, 3> key = {' ', ' ', ' '};
  size_t k = 0;
  for (; i < w.size() && k < 3; ++i)
    if (uint8_t(w[i]) != kVav && uint8_t(w[i]) != kYod) key[k++] = uint8_t(w[i]);
  if (k == 0) key[0] = '0';
  return key;
}

// The page of a key: resident, or read from the lexicon. 0, 87 (no such
// key), 5 or 58.
int fetchPage(YvdHebArea& a, const std::array<uint8_t, 3>& key, const uint8_t*& page, size_t& size) {
  for (int i = 0; i < 2; ++i) {
    const ResidentPage& r = a.resident[i];
    if (r.size && std::memcmp(r.key, key.data(), 3) == 0) {
      page = r.page;
      size = r.size;
      return kFound;
    }
  }
  auto it = std::lower_bound(a.keys.begin(), a.keys.end(), key,
                             [](const std::array<uint8_t, 3>& x, const std::array<uint8_t, 3>& y) { return x < y; });
  if (it == a.keys.end() || *it != key) return kUnknown;
  const size_t k = size_t(it - a.keys.begin());
  const size_t letter = a.letterList.find(char(key[0]));
  if (letter == std::string::npos) return kUnknown;
  const uint64_t base = a.letterBase[letter], offset = a.keyOffsets[k];
  uint64_t end;
  if (k + 1 < a.keys.size() && a.keys[k + 1][0] == key[0]) end = base + a.keyOffsets[k + 1];
  else end = letter + 1 < a.letterList.size() ? a.letterBase[letter + 1] : a.y;
  // A page that ends before it begins or leaves the lexicon is damaged.
  if (end < base + offset || end > a.y || end - base - offset > 0xFFFF) return kShortRead;
  const int rc = detail::readModule(a, 12 + uint64_t(a.d) + a.x + base + offset, size_t(end - base - offset), a.page);
  if (rc != kFound) return rc;
  page = a.page.data();
  size = a.page.size();
  return kFound;
}

// A page's sub-lists by letter: start and length inside the page.
struct SubLists {
  uint8_t letter[9] = {};
  size_t start[9] = {}, length[9] = {};
  int count = 0;
  int find(uint8_t c) const {
    for (int i = 0; i < count; ++i)
      if (letter[i] == c) return length[i] ? i : -1;
    return -1;
  }
};

bool readPage(const uint8_t* page, size_t size, uint8_t keyLetter, SubLists& out) {
  mod::ModReader r(page, size);
  const uint8_t present = r.u8(), wide = r.u8();
  size_t lengths[256] = {};
  const bool keyIsProclitic = isProclitic(keyLetter);
  if (!keyIsProclitic) lengths[keyLetter] = r.be16();
  for (int i = 0; i < 8; ++i)
    if (present & (0x80 >> i)) lengths[kPageLetters[i]] = (wide & (0x80 >> i)) ? r.be16() : r.u8();
  if (!r.ok()) return false;
  uint8_t order[9];
  std::copy(std::begin(kPageLetters), std::end(kPageLetters), order);
  int n = 8;
  if (!keyIsProclitic) order[n++] = keyLetter;
  std::sort(order, order + n);
  size_t at = r.pos();
  for (int i = 0; i < n; ++i) {
    const size_t len = lengths[order[i]];
    if (len > size - at) return false;
    out.letter[out.count] = order[i];
    out.start[out.count] = at;
    out.length[out.count++] = len;
    at += len;
  }
  return true;
}

// The records of a sub-list, in order; false when one is damaged.
template <typename Visit>
bool eachRecord(const uint8_t* p, size_t n, Visit&& visit) {
  size_t at = 0;
  while (at < n) {
    const uint8_t len = p[at];
    if (len < 3 || len > n - at) return false;
    const uint8_t* rec = p + at;
    LexRecord r;
    r.at = rec;
    r.category = rec[1];
    r.formKind = rec[2] >> 5;
    const size_t l = rec[2] & 0x1F;
    size_t pos = 3 + l;
    if (pos > len) return false;
    r.stem.assign(reinterpret_cast<const char*>(rec + 3), l);
    if (r.formKind) {
      if (pos >= len || pos + 1 + rec[pos] > len) return false;
      r.second.assign(reinterpret_cast<const char*>(rec + pos + 1), rec[pos]);
      pos += 1 + rec[pos];
    }
    r.data = rec + pos;
    r.dataSize = len - pos;
    const uint8_t second = l ? rec[3] : 0;
    if (!visit(second, r)) return true;
    at += len;
  }
  return true;
}

bool keepGoing(int result, int mode) {
  return result == kUnknown || mode == 0 || (result == kVariant && mode == 2);
}

// The records of the sub-list of the stem's first letter whose second
// letter matches the stem's.
int searchStem(Walk& w, const SubLists& lists, const uint8_t* page, const std::string& prefix,
               const std::string& stem, bool variantSearch) {
  if (stem.empty()) return kUnknown;
  const int i = lists.find(uint8_t(stem[0]));
  if (i < 0) return kUnknown;
  const uint8_t second = stem.size() > 1 ? uint8_t(stem[1]) : 0;
  int rc = kUnknown;
  RecordCheck check(w, prefix, stem, variantSearch);
  const bool ok = eachRecord(page + lists.start[i], lists.length[i], [&](uint8_t b3, LexRecord& r) {
    if (b3 < second) return true;
    if (b3 > second) return false;
    r.stem.insert(r.stem.begin(), stem[0]);
    if (r.formKind) r.second.insert(r.second.begin(), stem[0]);
    rc = best(rc, check.check(r));
    return true;
  });
  return ok ? rc : best(rc, kShortRead);
}

// The spellings a stem beginning with vav is also looked for under, each a
// variant (72): the stem from its next letter (a vav written as a vowel
// before the stem, two vavs for one among them), and, when that next letter
// is a yod or a vav, the stem from the next yod after it, provided only
// vavs and yods lie between.
std::vector<std::string> vavVariants(const std::string& stem) {
  std::vector<std::string> out;
  if (stem.size() < 2 || uint8_t(stem[0]) != kVav) return out;
  out.push_back(stem.substr(1));
  if (uint8_t(stem[1]) != kYod && uint8_t(stem[1]) != kVav) return out;
  for (size_t j = 2; j < stem.size(); ++j) {
    const uint8_t c = uint8_t(stem[j]);
    if (c == kYod) {
      out.push_back(stem.substr(j));
      break;
    }
    if (c != kVav) break;
  }
  return out;
}

}  // namespace

namespace detail {

int lexiconLookup(YvdHebArea& a, const std::string& word, bool endingValid, int mode) {
  const auto key = keyOf(word);
  const uint8_t* page = nullptr;
  size_t size = 0;
  int rc = fetchPage(a, key, page, size);
  if (rc != kFound) return rc;
  SubLists lists;
  if (!readPage(page, size, key[0] == '0' ? kTav : key[0], lists)) return kShortRead;
  Walk w{a, word, endingValid, mode, false, {}};
  int result = kUnknown;
  size_t longest = 0;  // the longest prefix the clusters allowed
  for (size_t k = 0; k < word.size() && keepGoing(result, mode); ++k) {
    longest = k;
    result = best(result, searchStem(w, lists, page, word.substr(0, k), word.substr(k), false));
    if (result == kShortRead) return result;
    if (!isCluster(word.substr(0, k + 1))) break;
    if (uint8_t(word[k]) == kHe) w.article = true;
  }
  // The vav variants come after every plain search: a record found plainly
  // is then skipped by them, and its reading never follows a variant one
  // that the analyse entry would drop together with it.
  for (size_t k = 0; k <= longest && keepGoing(result, mode); ++k) {
    w.article = std::find(word.begin(), word.begin() + long(k), char(kHe)) != word.begin() + long(k);
    for (const std::string& variant : vavVariants(word.substr(k)))
      if (keepGoing(result, mode)) result = best(result, searchStem(w, lists, page, word.substr(0, k), variant, true));
    if (result == kShortRead) return result;
  }
  return result;
}

int lookupWord(YvdHebArea& a, const std::string& typed, int mode, int operation) {
  (void)operation;
  if (typed.empty()) return kUnknown;
  std::string word = typed;
  const bool ending = endsWord(uint8_t(word.back()));
  word.back() = char(regularOf(uint8_t(word.back())));
  const bool analyserOnlyStrict = mode == 3;
  const int lookupMode = analyserOnlyStrict ? 2 : mode;
  int rc = lexiconLookup(a, word, ending, lookupMode);
  if (rc == kSeekFailed || rc == kShortRead) return rc;
  if (!ending) return best(rc, kUnknown);
  if (!keepGoing(rc, lookupMode)) return rc;
  int ar = analyseWord(a, word, lookupMode);
  if (ar == kSeekFailed || ar == kShortRead) return ar;
  if (analyserOnlyStrict && ar == kVariant) ar = kUnknown;
  return best(rc, ar);
}

}  // namespace detail
}  // namespace yvd::heb
