// The language rules of code 259: each word token of a grouped sentence is
// looked at with the rules of the request's language, and what they
// recognise is recorded as properties of the token.
#include "tok_rules.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "alphabet.h"
#include "codepage.h"
#include "tok_scan.h"
#include "tok_sentence.h"
#include "tokenizer_choice.h"
#include "word_services.h"

namespace yvd {
namespace {

constexpr int kRecognised = 73, kNotRecognised = 74, kNoRules = 64;
constexpr uint16_t kFlagRuleMask = 0x38, kFlagOther = 0x08, kFlagRebuilt = 0x10, kFlagSecond = 0x20;
constexpr uint8_t kDollar = 0x72, kLeftParenthesis = 0x4B;
constexpr uint16_t kCent = 259;

// Property keys of the rules.
enum : uint16_t {
  kAllCapitals = 12290, kCentAfterBlank = 12291, kNegation = 12296, kSecondPart = 12297,
  kDate = 12301, kDateSecondPos = 12302, kDateSecondRange = 12303, kDateSecondLen = 12304,
  kDollarDecimals = 12305, kFractionPos = 12307, kFractionLen = 12309, kHoursPos = 12310, kHoursLen = 12312,
  kSeparatorPos = 12313, kInitialCapital = 12314, kMinutesPos = 12315, kMinutesRange = 12316,
  kMinutesLen = 12317, kCurrency = 12318, kDateFirstPos = 12319, kDateFirstRange = 12320, kDateFirstLen = 12321,
  kNonLetters = 12322, kNumber = 12323, kDecimalPos = 12324, kIrregular = 12325, kGroups = 12326,
  kOrdinal = 12329, kOrdinalD = 12330, kOrdinalMisfit = 12331, kOrdinalNumberLen = 12332, kPhone = 12333,
  kPhoneArea = 12334, kRoman = 12336, kSecondsPos = 12338, kSecondsRange = 12339,
  kSecondsLen = 12340, kAlternativeLen = 12341, kTime = 12342, kCents = 12343, kDollarAmount = 12344,
  kDateThirdPos = 12345, kDateRemoved = 12346, kDateThirdLen = 12347
};

enum class Lang { UsEnglish, English, German, SwissGerman, General, Short, French, Portuguese, Brazilian, Italian,
                  Catalan, None };

Lang languageOf(uint16_t id) {
  switch (id) {
    case 6011: return Lang::UsEnglish;
    case 5997: case 5991: case 6009: case 5992: return Lang::English;
    case 4841: return Lang::German;
    case 4839: return Lang::SwissGerman;
    case 14122: case 14138: case 14034: case 14032: case 4714: case 9752: case 14134: case 6156: case 6153:
      return Lang::General;
    case 2168: case 6754: case 18835: return Lang::Short;
    case 7011: case 7012: case 7029: case 7013: return Lang::French;
    case 16077: return Lang::Portuguese;
    case 16072: return Lang::Brazilian;
    case 9771: case 9789: return Lang::Italian;
    case 3820: return Lang::Catalan;
  }
  return Lang::None;
}

// Languages whose line-end compounds are offered to the word engine.
bool english(Lang l) { return l == Lang::UsEnglish || l == Lang::English; }

// The characters of a token's word text, as values and classes.
struct Chars {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> value;   // internal value of each character
  std::vector<uint32_t> cls;     // class of each character
  std::vector<uint16_t> at;      // byte offset of each character
  size_t size() const { return value.size(); }
};

bool isDigitValue(uint16_t v) { return v >= kDigit0 && v <= kDigit0 + 9; }
int digitOf(uint16_t v) { return v - kDigit0; }

struct Analyser;
using Handler = int (*)(Analyser&, NlpToken*&);

struct Analyser {
  YvdSession& s;
  const TokRequest& rq;
  NlpToken*& first;
  NlpToken*& last;
  Lang lang;
  Handler handler = nullptr;
  NlpToken* prevWord = nullptr;
  NlpToken* nextWord = nullptr;

  Chars chars(NlpToken* t) {
    Chars c;
    const uint16_t n = YvdTokLength(s, t, 254);
    c.bytes.resize(n + 4);
    YvdTokCopyString(s, t, c.bytes.data(), static_cast<uint16_t>(c.bytes.size()), 254);
    c.bytes.resize(n);
    const bool dbcs = t->flags & kFlagDbcs;
    // Room for a character per byte at once: growing three lists a
    // character at a time reallocates each of them several times a word.
    c.value.reserve(n);
    c.cls.reserve(n);
    c.at.reserve(n);
    for (size_t i = 0; i < n;) {
      uint32_t ch;
      size_t w = dbcs && i + 1 < n ? 2 : 1;
      ch = w == 2 ? (uint32_t{c.bytes[i]} << 8 | c.bytes[i + 1]) : c.bytes[i];
      c.value.push_back(tokCharValue(s, ch, w == 2));
      c.cls.push_back(tokCharClass(s, ch));
      c.at.push_back(static_cast<uint16_t>(i));
      i += w;
    }
    return c;
  }

  bool has(NlpToken* t, uint16_t key) {
    NlpProperty* p = nullptr;
    return YvdTokFirstProperty(s, t, key, &p) == 73;
  }
  uint32_t valueOf(NlpToken* t, uint16_t key) {
    NlpProperty* p = nullptr;
    return YvdTokFirstProperty(s, t, key, &p) == 73 ? p->value : 0;
  }
  int add(NlpToken* t, uint16_t key, uint32_t value = 0, int position = 2) {
    return YvdTokAddProperty(s, t, key, value, position);
  }
  int addOnce(NlpToken* t, uint16_t key, uint32_t value = 0) { return has(t, key) ? 73 : add(t, key, value); }
  void removeAll(NlpToken* t) { YvdTokRemoveProperties(s, t, 0, 1); }
  void remove(NlpToken* t, uint16_t key) { YvdTokRemoveProperties(s, t, key, 1); }

  // Steps from t towards the stop token; 74 with null at the stop or the end.
  int walk(NlpToken* stop, bool forward, NlpToken* t, uint16_t filter, NlpToken** out) {
    *out = nullptr;
    NlpToken* cur = t;
    for (uint32_t n = 0; n < kArenaCap / 20 + 2; ++n) {
      if (cur == stop) return kNotRecognised;
      NlpToken* next = tokenAt(s, forward ? cur->next : cur->prev);
      if (!next || next->type == kTypeSentinel) return kNotRecognised;
      cur = next;
      if (filter ? cur->type == filter : !(cur->type == 6 && cur->trail == 0)) {
        *out = cur;
        return 73;
      }
    }
    return kNotRecognised;
  }

  NlpToken* listNext(NlpToken* t) {
    NlpToken* n = tokenAt(s, t->next);
    return n && n->type != kTypeSentinel ? n : nullptr;
  }
  NlpToken* listPrev(NlpToken* t) {
    NlpToken* p = tokenAt(s, t->prev);
    return p && p->type != kTypeSentinel ? p : nullptr;
  }

  // Joins first..to into one token, keeping the sentence's ends up to date.
  int joinRange(NlpToken* from, NlpToken* to, NlpToken** out) {
    std::vector<NlpToken*> run{from};
    for (NlpToken* t = from; t != to;) {
      t = listNext(t);
      if (!t || run.size() > kArenaCap / 20) throwInternal("ukzmx10a", 1493);
      run.push_back(t);
    }
    NlpToken* acc = from;
    bool endsSentence = false, startsSentence = from == first;
    for (NlpToken* t : run) endsSentence = endsSentence || t == last;
    for (size_t i = 1; i < run.size(); ++i) {
      NlpToken* joined = nullptr;
      int rc = YvdTokJoin(s, acc, run[i], &joined);
      if (rc != 73) return rc;
      acc = joined;
    }
    if (endsSentence) last = acc;
    if (startsSentence) first = acc;
    *out = acc;
    return 73;
  }

  // A record {text reference, length} in arena text space, by its index.
  int record(uint32_t ref, uint16_t length, uint32_t* index) {
    uint8_t* r = YvdTokAllocText(s, 6);
    if (!r) return 76;
    std::memcpy(r, &ref, 4);
    std::memcpy(r + 4, &length, 2);
    *index = tokStoreAddress(s, r, false);
    return 73;
  }
  int recordOf(const std::vector<uint8_t>& text, uint32_t* index) {
    uint8_t* t = YvdTokAllocText(s, static_cast<uint32_t>(text.size()));
    if (!t) return 76;
    if (!text.empty()) std::memcpy(t, text.data(), text.size());
    return record(tokTextRef(s, t, static_cast<uint32_t>(text.size())), static_cast<uint16_t>(text.size()), index);
  }
  bool recordText(uint32_t index, std::vector<uint8_t>& out) {
    auto* r = static_cast<const uint8_t*>(tokAddressOf(s, index));
    if (!r) return false;
    uint32_t ref;
    uint16_t len;
    std::memcpy(&ref, r, 4);
    std::memcpy(&len, r + 4, 2);
    const uint8_t* t = tokText(s, ref, len);
    if (!t) return false;
    out.assign(t, t + len);
    return true;
  }

  int hyphenTest(NlpToken* t) {
    if (t->type != kTypeWord) return 0;
    const uint32_t w = (t->flags & kFlagDbcs) ? 2 : 1;
    if (t->length != w || (t->flags & kFlagComposite)) return 0;
    uint16_t c = tokFirstCode(s, t);
    if (c != kHyphen && c != kSoftHyphen) return 0;
    const bool soft = c == kSoftHyphen;
    if (t->trail == 0) return soft ? 0x21 : 0x24;
    NlpToken* n = listNext(t);
    if (n && n->type == kTypeLineBreak) return soft ? 0x11 : 0x14;
    return 0;
  }
};

// ---- Roman numerals --------------------------------------------------------

int romanRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  uint8_t state = 0;
  for (size_t i = c.size(); i-- > 0;) {
    const uint16_t v = c.value[i];
    uint8_t next = 255;
    auto pick = [&](std::initializer_list<uint8_t> row, uint8_t beyond) {
      return state < row.size() ? row.begin()[state] : beyond;
    };
    switch (v) {
      case 0x89: next = pick({1, 2, 3, 255, 255, 4, 4}, 255); break;                           // I
      case 0x96: next = state == 0 ? 5 : state <= 3 ? 4 : 255; break;                          // V
      case 0x98: next = pick({6, 9, 9, 9, 9, 9, 8, 11, 10, 8, 255, 255, 255, 11}, 255); break; // X
      case 0x8C: next = state <= 5 ? 7 : (state == 6 || (state >= 8 && state <= 10)) ? 11 : 255; break;  // L
      case 0x83:                                                                                 // C
        next = state <= 5 ? 13 : state <= 11 ? 12 : pick({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14, 14, 15, 255, 18, 18, 255}, 255);
        break;
      case 0x84: next = state <= 11 ? 16 : state <= 15 ? 18 : 255; break;  // D
      case 0x8D: next = state <= 11 ? 17 : 18; break;                      // M
      default: return kNotRecognised;
    }
    if (next == 255) return kNotRecognised;
    state = next;
  }
  return a.add(t, kRoman);
}

// ---- Numbers ---------------------------------------------------------------

struct NumberInfo {
  bool digitsOnly = false;
  uint32_t decimalPos = 0;     // 1-based, 0 when none
  uint32_t decimalDigits = 0;  // digits after the decimal separator
  bool range = false;
  bool lastIsDigit = false;
  bool hyphenBeforeLast = false;
  bool rangeNotRising = false;  // the number before a range's hyphen is not below the one after
};

// The digits of the run starting at `from` (up to `to`), leading zeros left out.
struct DigitRun {
  size_t begin, end;
};
DigitRun digitRun(const Chars& c, size_t from, size_t to) {
  size_t end = from;
  while (end < to && isDigitValue(c.value[end])) ++end;
  size_t begin = from;
  while (begin < end && digitOf(c.value[begin]) == 0) ++begin;
  return {begin, end};
}

// Compares two runs as numbers, however many digits they have: <0, 0, >0.
int compareRuns(const Chars& c, DigitRun x, DigitRun y) {
  const size_t lx = x.end - x.begin, ly = y.end - y.begin;
  if (lx != ly) return lx < ly ? -1 : 1;
  for (size_t k = 0; k < lx; ++k)
    if (int d = digitOf(c.value[x.begin + k]) - digitOf(c.value[y.begin + k])) return d;
  return 0;
}

int numberPart(Analyser& a, NlpToken* t, const Chars& c, size_t begin, size_t end, uint16_t dec, uint16_t grp,
               NumberInfo& info) {
  if (begin >= end) return kNotRecognised;
  uint32_t digits = 0, separators = 0, decimalPos = 0;
  bool irregular = false, groupSeen = false, groupInInteger = false, range = false, decimalSeen = false;
  bool decimalAfterFirst = false;
  info.lastIsDigit = isDigitValue(c.value[end - 1]);
  for (size_t i = end; i-- > begin;) {
    const uint16_t v = c.value[i];
    const uint32_t k = c.cls[i];
    if (k == kClassLower || k == kClassUpper) return kNotRecognised;
    if (isDigitValue(v)) {
      ++digits;
      continue;
    }
    if (v == dec) {
      if (groupSeen && digits != 3) irregular = true;
      if (decimalSeen) {
        irregular = true;
      } else {
        decimalSeen = true;
        decimalPos = static_cast<uint32_t>(c.at[i]) + 1;
        info.decimalDigits = digits;
        decimalAfterFirst = i != begin;
      }
      digits = 0;
    } else if (v == grp) {
      if (i != begin) ++separators;
      if (digits != 3 || i == begin || i == end - 1) irregular = true;
      groupSeen = true;
      if (decimalSeen || true) groupInInteger = decimalSeen ? true : groupInInteger;
      if (!decimalSeen) groupInInteger = true;
      digits = 0;
    } else if (v == kHyphen) {
      // A range: the part before the hyphen is a number of its own.
      NumberInfo left;
      int rc = numberPart(a, t, c, begin, i, dec, grp, left);
      if (rc != 73) return rc;
      range = true;
      info.hyphenBeforeLast = i + 2 == end;
      info.rangeNotRising = compareRuns(c, digitRun(c, begin, i), digitRun(c, i + 1, end)) >= 0;
      digits = 0;
      break;
    } else {
      return kNotRecognised;
    }
  }
  info.range = range;
  info.decimalPos = decimalPos;
  if (!decimalSeen && !groupSeen && !range) {
    info.digitsOnly = true;
    if (a.has(t, kNumber)) return 73;
    int rc = a.add(t, kNumber, 0);
    return rc == 73 ? a.add(t, kGroups, 1) : rc;
  }
  if (digits > 3 && groupInInteger) irregular = true;
  int rc = a.addOnce(t, kNumber, 0);
  if (rc == 73 && decimalSeen) rc = a.addOnce(t, kDecimalPos, decimalPos);
  if (rc == 73) rc = a.addOnce(t, kGroups, separators + 1 + (decimalAfterFirst ? 1 : 0));
  if (rc == 73 && irregular) rc = a.addOnce(t, kIrregular);
  if (rc == 73 && range) rc = a.addOnce(t, kRange);
  return rc;
}

bool decimalComma(Lang l) { return !english(l); }

int numberRule(Analyser& a, NlpToken*& t) {
  if (a.lang == Lang::SwissGerman) return kNotRecognised;
  Chars c = a.chars(t);
  NumberInfo info;
  return decimalComma(a.lang) ? numberPart(a, t, c, 0, c.size(), kComma, kFullStop, info)
                              : numberPart(a, t, c, 0, c.size(), kFullStop, kComma, info);
}

// ---- US English: dates, phone numbers, times, dollars, cents ---------------

int dateRule(Analyser& a, NlpToken*& t) {
  if (t->length < 3 || t->length > 10) return kNotRecognised;
  Chars c = a.chars(t);
  std::vector<std::pair<size_t, size_t>> nums;  // start, length (in characters)
  uint16_t sep = 0;
  size_t i = 0;
  while (i < c.size()) {
    size_t j = i;
    while (j < c.size() && isDigitValue(c.value[j])) ++j;
    if (j == i) return kNotRecognised;
    nums.push_back({i, j - i});
    if (j == c.size()) break;
    uint16_t v = c.value[j];
    if (v != kSlash && v != kHyphen) return kNotRecognised;
    if (sep && v != sep) return kNotRecognised;
    sep = v;
    i = j + 1;
    if (i == c.size()) return kNotRecognised;
  }
  if (nums.size() < 2 || nums.size() > 3) return kNotRecognised;
  if (nums[0].second > 2 || nums[1].second > 2) return kNotRecognised;
  if (nums.size() == 3 && nums[2].second != 2 && nums[2].second != 4) return kNotRecognised;
  auto number = [&](std::pair<size_t, size_t> n) {
    int v = 0;
    for (size_t k = n.first; k < n.first + n.second; ++k) v = v * 10 + digitOf(c.value[k]);
    return v;
  };
  auto pos = [&](std::pair<size_t, size_t> n) { return static_cast<uint32_t>(c.at[n.first]) + 1; };
  const int A = number(nums[0]);
  int rc = a.add(t, kDateFirstPos, 1, 1);
  if (rc == 73) rc = a.add(t, kDateFirstLen, static_cast<uint32_t>(nums[0].second), 1);
  if (rc == 73 && (A == 0 || A > 12)) rc = a.add(t, kDateFirstRange, 0, 1);
  if (nums.size() == 3) {
    const int B = number(nums[1]);
    if (rc == 73) rc = a.add(t, kDateSecondPos, pos(nums[1]), 1);
    if (rc == 73) rc = a.add(t, kDateSecondLen, static_cast<uint32_t>(nums[1].second), 1);
    if (rc == 73 && (B == 0 || B > 31)) rc = a.add(t, kDateSecondRange, 0, 1);
  }
  // In a two-number date the second number is the year.
  auto year = nums.back();
  if (rc == 73) rc = a.add(t, kDateThirdPos, pos(year), 1);
  if (rc == 73) rc = a.add(t, kDateThirdLen, static_cast<uint32_t>(year.second), 1);
  if (rc == 73) rc = a.add(t, kDate, 0, 1);
  if (rc != 73) return rc;
  if (t->length <= 5 && c.size() > 2 && (c.value[1] == kHyphen || c.value[2] == kHyphen)) return kNotRecognised;
  return 73;
}

bool digitsAt(const Chars& c, size_t from, size_t n) {
  if (from + n > c.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!isDigitValue(c.value[i])) return false;
  return true;
}

int phoneRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  if (c.size() == 12 && !(t->flags & kFlagDbcs)) {
    if (digitsAt(c, 0, 3) && (c.value[3] == kHyphen || c.value[3] == kSlash) && digitsAt(c, 4, 3) &&
        c.value[7] == kHyphen && digitsAt(c, 8, 4)) {
      int rc = a.add(t, kPhone);
      return rc == 73 ? a.add(t, kPhoneArea) : rc;
    }
    return kNotRecognised;
  }
  if (c.size() != 8 || !digitsAt(c, 0, 3) || c.value[3] != kHyphen || !digitsAt(c, 4, 4)) return kNotRecognised;
  // "(555) 555-1234": the area code in parentheses joins the number.
  NlpToken* close = a.listPrev(t);
  NlpToken* area = close ? a.listPrev(close) : nullptr;
  NlpToken* open = area ? a.listPrev(area) : nullptr;
  const bool withArea = open && tokFirstCode(a.s, close) == kRightParenthesis && close->length == 1 &&
                        area->content == kClassDigit && area->length == 3 && open->trail == 0 &&
                        area->trail == 0 && tokFirstCode(a.s, open) == kLeftParenthesis && open->length == 1;
  if (!withArea) return a.add(t, kPhone);
  NlpToken* joined = nullptr;
  int rc = a.joinRange(open, t, &joined);
  if (rc != 73) return rc;
  t = joined;
  rc = a.add(t, kPhone);
  return rc == 73 ? a.add(t, kPhoneArea) : rc;
}

int timeRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  struct Part {
    uint32_t pos = 0, digits = 0;
    bool present() const { return digits != 0; }
  } hours, minutes, seconds, fraction, cur;
  int colons = 0;
  bool stop = false;
  for (size_t i = 0; i < c.size(); ++i) {
    const uint16_t v = c.value[i];
    if (isDigitValue(v)) {
      if (cur.digits == 0) cur.pos = static_cast<uint32_t>(c.at[i]) + 1;
      ++cur.digits;
      continue;
    }
    if (cur.digits == 0) return kNotRecognised;
    if (v == kColon) {
      if (stop || ++colons > 2) return kNotRecognised;
      (colons == 1 ? hours : minutes) = cur;
    } else if (v == kFullStop) {
      if (stop || colons == 0) return kNotRecognised;
      stop = true;
      if (colons == 2) {
        seconds = cur;
      } else {
        minutes = hours;
        hours = Part{};
        seconds = cur;
      }
    } else {
      return kNotRecognised;
    }
    cur = Part{};
  }
  if (colons == 0 || cur.digits == 0) return kNotRecognised;
  if (stop)
    fraction = cur;
  else
    (colons == 1 ? minutes : seconds) = cur;
  auto worth = [&](const Part& p) {
    int v = 0;
    for (size_t i = 0; i < c.size(); ++i)
      if (c.at[i] + 1u >= p.pos && c.at[i] + 1u < p.pos + p.digits) v = v * 10 + digitOf(c.value[i]);
    return v;
  };
  auto outOfRange = [&](const Part& p) { return p.digits > 2 || (p.digits == 2 && worth(p) >= 60); };
  int rc = 73;
  auto put = [&](const Part& p, uint16_t posKey, uint16_t lenKey) {
    if (rc == 73 && p.present()) rc = a.add(t, posKey, p.pos);
    if (rc == 73 && p.present()) rc = a.add(t, lenKey, p.digits);
  };
  if (minutes.present() && outOfRange(minutes)) rc = a.add(t, kMinutesRange);
  if (rc == 73 && seconds.present() && outOfRange(seconds)) rc = a.add(t, kSecondsRange);
  put(hours, kHoursPos, kHoursLen);
  put(minutes, kMinutesPos, kMinutesLen);
  put(seconds, kSecondsPos, kSecondsLen);
  put(fraction, kFractionPos, kFractionLen);
  return rc == 73 ? a.add(t, kTime) : rc;
}

int dollarRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  if (c.size() < 2 || c.value[0] != kDollar) return kNotRecognised;
  NumberInfo info;
  int rc = numberPart(a, t, c, 1, c.size(), kFullStop, kComma, info);
  if (rc != 73) return rc;
  rc = a.add(t, kDollarAmount);
  if (rc == 73) rc = a.add(t, kCurrency);
  if (rc == 73 && ((info.decimalPos && info.decimalDigits != 2) || c.value[1] == kFullStop))
    rc = a.add(t, kDollarDecimals);
  return rc;
}

int centsRule(Analyser& a, NlpToken*& t) {
  if (t->length != ((t->flags & kFlagDbcs) ? 2 : 1) || tokFirstCode(a.s, t) != kCent) return kNotRecognised;
  NlpToken* number = a.listPrev(t);
  if (!number || number->type != kTypeWord) return kNotRecognised;
  if (!(number->content == kClassDigit || (number->content == 12 && a.has(number, kNumber)))) return kNotRecognised;
  if (a.has(number, kDate))
    for (uint16_t key : {kDate, kDateRemoved, kDateThirdLen, kDateThirdPos, kDateSecondRange, kDateSecondLen,
                         kDateSecondPos, kDateFirstRange, kDateFirstLen, kDateFirstPos})
      a.remove(number, key);
  const bool blank = number->trail != 0;
  NlpToken* joined = nullptr;
  int rc = a.joinRange(number, t, &joined);
  if (rc != 73) return rc;
  t = joined;
  rc = a.add(t, kCurrency);
  if (rc == 73) rc = a.add(t, kCents);
  if (rc == 73 && blank) rc = a.add(t, kCentAfterBlank);
  return rc;
}

// ---- English: ordinals, contractions, apostrophe-s, alternatives ----------

int ordinalRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  const size_t n = c.size();
  if (t->length <= 1 || n < 2) return kNotRecognised;
  auto low = [&](size_t i) { return c.value[i] < 256 ? lowerOf(static_cast<uint8_t>(c.value[i])) : 0; };
  const uint8_t d = 0x04, h = 0x08, tt = 0x14;
  auto suffixEnd = [&](uint8_t x) { return x == d || x == h || x == tt; };
  size_t suffix = 0;
  if (suffixEnd(low(n - 1)) && isDigitValue(c.value[n - 2]))
    suffix = 1;
  else if (n >= 3 && suffixEnd(low(n - 1)) && (low(n - 2) == 0x0E || low(n - 2) == 0x12 || low(n - 2) == 0x13 ||
                                              low(n - 2) == tt))
    suffix = 2;
  if (!suffix) return kNotRecognised;
  NumberInfo info;
  int rc = numberPart(a, t, c, 0, n - suffix, kFullStop, kComma, info);
  if (rc != 73 && rc != kNotRecognised) return rc;
  if (rc != 73 || !isDigitValue(c.value[n - suffix - 1]) || (suffix == 1 && low(n - 1) != d)) {
    a.removeAll(t);
    return kNotRecognised;
  }
  const int last = digitOf(c.value[n - suffix - 1]);
  const int tens = n - suffix >= 2 && isDigitValue(c.value[n - suffix - 2]) ? digitOf(c.value[n - suffix - 2]) : 0;
  bool fits;
  if (suffix == 1) {
    fits = tens != 1 && (last == 2 || last == 3);
  } else {
    const uint8_t s1 = low(n - 2), s2 = low(n - 1);
    const bool th = s1 == tt && s2 == h, st = s1 == 0x13 && s2 == tt, nd = s1 == 0x0E && s2 == d,
               rd = s1 == 0x12 && s2 == d;
    if (tens == 1)
      fits = th;
    else
      fits = last == 1 ? st : last == 2 ? nd : last == 3 ? rd : th;
  }
  if (info.range && info.hyphenBeforeLast && info.rangeNotRising) fits = false;
  if (info.decimalPos) fits = false;
  rc = a.add(t, kOrdinal);
  if (rc == 73) rc = a.add(t, kOrdinalNumberLen, static_cast<uint32_t>(c.at[n - suffix]));
  if (rc == 73 && suffix == 1) rc = a.add(t, kOrdinalD);
  if (rc == 73 && !fits) rc = a.add(t, kOrdinalMisfit);
  return rc;
}

// Splits t before character index `at`; the ending continues the walk.
int splitOff(Analyser& a, NlpToken*& t, const Chars& c, size_t at, uint16_t endingKey, bool wordAgain) {
  NlpToken* ending = nullptr;
  const bool wasLast = t == a.last;
  int rc = YvdTokSplit(a.s, t, c.at[at], 255, &ending);
  if (rc != 73) return rc;
  a.removeAll(ending);
  if (wordAgain) {
    NlpToken* word = t;
    rc = a.handler(a, word);
    if (rc != 73 && rc != kNotRecognised) return rc;
  }
  if (wasLast) a.last = ending;
  rc = a.add(ending, endingKey);
  t = ending;
  return rc;
}

int contractionRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  const size_t n = c.size();
  if (n < 3) return kNotRecognised;
  auto low = [&](size_t i) { return c.value[i] < 256 ? lowerOf(static_cast<uint8_t>(c.value[i])) : 0; };
  if (c.value[n - 2] == kApostrophe) {
    const uint8_t x = low(n - 1);
    if (x == 0x04 || x == 0x0D || x == 0x13) return splitOff(a, t, c, n - 2, kEnding, true);
    if (x == 0x14 && low(n - 3) == 0x0E) return a.add(t, kNegation);
    return kNotRecognised;
  }
  if (n >= 4 && c.value[n - 3] == kApostrophe) {
    const uint8_t x = low(n - 2), y = low(n - 1);
    if ((x == 0x12 && y == 0x05) || (x == 0x16 && y == 0x05) || (x == 0x0C && y == 0x0C))
      return splitOff(a, t, c, n - 3, kEnding, true);
  }
  return kNotRecognised;
}

int apostropheSRule(Analyser& a, NlpToken*& t) {
  if (t->length != 1 || t->trail != 0 || tokFirstCode(a.s, t) != kApostrophe) return kNotRecognised;
  NlpToken* before = a.listPrev(t);
  NlpToken* s = a.listNext(t);
  if (!before || !s || before->type != kTypeWord || before->trail != 0 || before->content == 8) return kNotRecognised;
  if (s->type != kTypeWord || s->length != 1 || lowerOf(static_cast<uint8_t>(tokFirstCode(a.s, s))) != 0x13)
    return kNotRecognised;
  NlpToken* joined = nullptr;
  int rc = a.joinRange(t, s, &joined);
  if (rc != 73) return rc;
  t = joined;
  return a.add(t, kEnding);
}

// ---- French, Italian, Catalan: elisions -------------------------------------

using ElisionWord = std::basic_string<uint8_t>;

std::set<ElisionWord> elisionTable(std::initializer_list<const char16_t*> words) {
  std::set<ElisionWord> set;
  for (const char16_t* w : words) {
    ElisionWord out;
    for (const char16_t* p = w; *p; ++p) out.push_back(static_cast<uint8_t>(unicodeValue(*p, Script::Western)));
    set.insert(out);
  }
  return set;
}

const std::set<ElisionWord>& elisions(Lang l, size_t& maxLength) {
  static const std::set<ElisionWord> french =
      elisionTable({u"c", u"ç", u"d", u"j", u"jusqu", u"l", u"lorsqu", u"m", u"n", u"puisqu", u"qu", u"quoiqu",
                    u"s", u"t"});
  static const std::set<ElisionWord> italian = elisionTable(
      {u"agl", u"alcun", u"all", u"anch", u"bell", u"buon", u"c", u"ch", u"cogl", u"coll", u"com", u"cos", u"d",
       u"dagl", u"dall", u"degl", u"dell", u"dov", u"gl", u"gliel", u"grand", u"l", u"m", u"molt", u"n",
       u"neanch", u"negl", u"nell", u"nessun", u"nient", u"ond", u"perch", u"pover", u"quagl", u"qual",
       u"qualch", u"qualcos", u"qualcun", u"quand", u"quell", u"quest", u"s", u"sant", u"senz", u"sott", u"sugl",
       u"sull", u"t", u"tal", u"tant", u"tutt", u"un", u"v"});
  static const std::set<ElisionWord> catalan = elisionTable({u"d", u"l", u"m", u"n", u"s", u"t"});
  if (l == Lang::French) {
    maxLength = 6;
    return french;
  }
  if (l == Lang::Italian) {
    maxLength = 7;
    return italian;
  }
  maxLength = 1;
  return catalan;
}

int elisionRule(Analyser& a, NlpToken*& t) {
  Chars c = a.chars(t);
  if (c.size() <= 2 || (c.cls[0] != kClassLower && c.cls[0] != kClassUpper)) return kNotRecognised;
  size_t apos = 0;
  while (apos < c.size() && c.value[apos] != kApostrophe) ++apos;
  size_t maxLength = 0;
  const std::set<ElisionWord>& table = elisions(a.lang, maxLength);
  if (apos == c.size() || apos < 1 || apos > maxLength) return kNotRecognised;
  ElisionWord w;
  for (size_t i = 0; i < apos; ++i) w.push_back(c.value[i] < 256 ? lowerOf(static_cast<uint8_t>(c.value[i])) : 0);
  if (!table.count(w)) return kNotRecognised;
  if (apos + 1 == c.size()) return a.add(t, kElided);
  NlpToken* elided = t;
  NlpToken* rest = nullptr;
  const bool wasLast = t == a.last;
  int rc = YvdTokSplit(a.s, t, c.at[apos + 1], 255, &rest);
  if (rc != 73) return rc;
  if (wasLast) a.last = rest;
  rc = a.add(elided, kElided);
  if (rc != 73) return rc;
  rc = a.handler(a, rest);
  if (rc != 73 && rc != kNotRecognised) return rc;
  t = rest;
  return 73;
}

// ---- Compounds ------------------------------------------------------------

struct ChainWord {
  NlpToken* word;
  NlpToken* hyphen = nullptr;  // the hyphen after it, if any
  int test = 0;                // its hyphen test
  bool open = false;           // a hard hyphen at a line end: kept or dropped
  uint8_t flags = 0;           // 0xA0 kept hyphen, 0xC0 dropped at a line end
};

// Bytes of a token's text followed by nothing else.
std::vector<uint8_t> wordBytes(Analyser& a, NlpToken* t) { return a.chars(t).bytes; }

int verifyChain(Analyser& a, std::vector<ChainWord>& chain, std::vector<uint16_t>& results) {
  std::vector<std::vector<uint8_t>> texts;
  std::vector<NlpWordEntry> entries(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) texts.push_back(wordBytes(a, chain[i].word));
  for (size_t i = 0; i < chain.size(); ++i) {
    entries[i].word = reinterpret_cast<const char*>(texts[i].data());
    entries[i].length = static_cast<uint16_t>(texts[i].size());
    entries[i].processed = 1;
    entries[i].joining = i + 1 < chain.size() ? chain[i].flags : 0;
  }
  results.assign(chain.size(), 87);
  if (!a.rq.slotList || a.rq.slotCount == 0) return 73;
  uint8_t out[512] = {};
  NlpRequest inner{};
  inner.handle = a.s.handle;
  inner.wordList = entries.data();
  inner.wordCount = static_cast<uint16_t>(entries.size());
  inner.slotCount = std::min<uint16_t>(a.rq.slotCount, sizeof inner.slotList);
  std::memcpy(inner.slotList, a.rq.slotList, inner.slotCount);
  inner.verifyOption2 = 1;
  inner.listMode = 1;
  inner.functionCode = 1;
  inner.dataBuffer = out;
  inner.dataLength = sizeof out;
  uint16_t rc = YvdWrdVerifyList(inner, a.s);
  for (size_t i = 0; i < chain.size(); ++i) results[i] = entries[i].result;
  return rc == 73 || rc == 87 || rc == 37 ? 73 : rc;
}

// Open hyphens are settled by the dictionaries: kept where both words verify.
constexpr int kMaxOpenTrials = 8;  // at most 2^8 - 1 combinations

int settleOpenHyphens(Analyser& a, std::vector<ChainWord>& chain) {
  std::vector<uint16_t> results;
  auto settle = [&]() {
    bool any = false;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
      if (chain[i].open && results[i] == 73 && results[i + 1] == 73) {
        chain[i].open = false;
        any = true;
      }
    return any;
  };
  int rc = verifyChain(a, chain, results);
  if (rc != 73) return rc;
  settle();
  for (bool restart = true; restart;) {
    restart = false;
    std::vector<size_t> open;
    for (size_t i = 0; i < chain.size(); ++i)
      if (chain[i].open) open.push_back(i);
    const size_t k = std::min<size_t>(open.size(), kMaxOpenTrials);
    for (uint32_t mask = 1; k && mask < (1u << k); ++mask) {
      for (size_t j = 0; j < k; ++j) chain[open[j]].flags = (mask >> j) & 1 ? 0xA0 : 0xC0;
      rc = verifyChain(a, chain, results);
      if (rc != 73) return rc;
      if (settle()) {
        restart = true;
        break;
      }
    }
  }
  for (ChainWord& w : chain)
    if (w.open) {
      w.open = false;
      w.flags = 0xA0;
    }
  return 73;
}

bool offersCompounds(uint16_t language) {
  switch (language) {
    case 4841: case 4839: case 3820: case 14122: case 14138: case 14134: case 18835: return true;
  }
  return false;
}

// The word engine's joined form of the words from..to (joined at line
// ends), when it knows them as a compound: true and the form.
bool engineCompound(Analyser& a, const std::vector<ChainWord>& chain, size_t from, size_t to,
                    std::vector<uint8_t>& form) {
  if (!a.rq.slotList || a.rq.slotCount == 0) return false;
  std::vector<std::vector<uint8_t>> texts;
  std::vector<NlpWordEntry> entries(to - from + 1);
  for (size_t i = from; i <= to; ++i) texts.push_back(wordBytes(a, chain[i].word));
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].word = reinterpret_cast<const char*>(texts[i].data());
    entries[i].length = static_cast<uint16_t>(texts[i].size());
    entries[i].processed = 1;
    entries[i].joining = i + 1 < entries.size() ? 0xC0 : 0;
  }
  for (uint32_t size = 16; size <= 256; size += 16) {
    std::vector<uint8_t> out(size);
    NlpRequest inner{};
    inner.handle = a.s.handle;
    inner.wordList = entries.data();
    inner.wordCount = static_cast<uint16_t>(entries.size());
    inner.slotCount = std::min<uint16_t>(a.rq.slotCount, sizeof inner.slotList);
    std::memcpy(inner.slotList, a.rq.slotList, inner.slotCount);
    inner.listMode = 1;
    inner.functionCode = 4;
    inner.dataBuffer = out.data();
    inner.dataLength = size;
    const uint16_t rc = YvdWrdRejoin(inner, a.s);
    if (rc == 76 || rc == 93) continue;
    if (rc != 81 || out[1] == 0 || out[1] + 2u > size) return false;
    form.assign(out.begin() + 2, out.begin() + 2 + out[1]);
    return true;
  }
  return false;
}

// Stores the rebuilt text (12298) and, after a kept hyphen, the text from
// there (12297 with its position 12313).
int storeRebuilt(Analyser& a, NlpToken* t, const std::vector<ChainWord>& chain) {
  std::vector<uint8_t> text;
  size_t afterKept = 0;
  bool kept = false;
  const bool compounds = offersCompounds(a.s.tokenizerLanguage);
  for (size_t i = 0; i < chain.size(); ++i) {
    // A run of words joined at line ends may be a compound the engine spells its own way.
    if (compounds && i + 1 < chain.size() && chain[i].flags == 0xC0 && (i == 0 || chain[i - 1].flags != 0xC0)) {
      size_t j = i;
      while (j + 1 < chain.size() && chain[j].flags == 0xC0) ++j;
      std::vector<uint8_t> form;
      if (engineCompound(a, chain, i, j, form)) {
        text.insert(text.end(), form.begin(), form.end());
        i = j;
        if (i + 1 < chain.size() && chain[i].flags == 0xA0 && chain[i].hyphen) {
          std::vector<uint8_t> h = wordBytes(a, chain[i].hyphen);
          text.insert(text.end(), h.begin(), h.end());
          afterKept = text.size();
          kept = true;
        }
        continue;
      }
    }
    std::vector<uint8_t> w = wordBytes(a, chain[i].word);
    text.insert(text.end(), w.begin(), w.end());
    if (i + 1 < chain.size() && chain[i].flags == 0xA0 && chain[i].hyphen) {
      std::vector<uint8_t> h = wordBytes(a, chain[i].hyphen);
      text.insert(text.end(), h.begin(), h.end());
      afterKept = text.size();
      kept = true;
    }
  }
  uint32_t index = 0;
  int rc = a.recordOf(text, &index);
  if (rc == 73) rc = a.add(t, kRebuiltText, index);
  if (rc != 73) return rc;
  t->flags |= kFlagRebuilt;
  if (!kept) return 73;
  rc = a.recordOf(std::vector<uint8_t>(text.begin() + static_cast<long>(afterKept), text.end()), &index);
  if (rc == 73) rc = a.add(t, kSeparatorPos, static_cast<uint32_t>(afterKept));
  if (rc == 73) rc = a.add(t, kSecondPart, index);
  if (rc == 73) t->flags |= kFlagSecond;
  return rc;
}

// Byte offset of token x within the span that starts at `from`.
uint32_t offsetInSpan(Analyser& a, NlpToken* from, NlpToken* x) {
  uint32_t off = 0;
  for (NlpToken* t = from; t && t != x; t = a.listNext(t)) off += t->length + t->trail;
  return off;
}

int compoundRule(Analyser& a, NlpToken*& t) {
  NlpToken* prev = a.prevWord;
  const int test = a.hyphenTest(t);
  if (!prev || prev->trail != 0 || prev->content == 8 || !a.nextWord || !test || a.has(prev, kEnding) ||
      a.listNext(prev) != t)
    return kNotRecognised;
  std::vector<ChainWord> chain{ChainWord{prev}};
  bool rebuilt = false;
  NlpToken* cur = t;
  NlpToken* end = a.last;
  for (;;) {
    // A hyphen after a word.
    const int ht = cur ? a.hyphenTest(cur) : 0;
    if (!ht) break;
    ChainWord& w = chain.back();
    w.hyphen = cur;
    w.test = ht;
    const bool soft = ht & 0x01;
    w.flags = soft ? 0xC0 : 0xA0;
    if (soft) rebuilt = true;
    NlpToken* after = cur == end ? nullptr : a.listNext(cur);
    if (after && after->type == kTypeLineBreak) {
      // A hard hyphen at the end of a line may be kept or dropped.
      if (!soft) {
        w.open = true;
        w.flags = 0xC0;
        if (cur->trail) rebuilt = true;
      }
      after = after == end ? nullptr : a.listNext(after);
    }
    // A word after the hyphen.
    if (!after || after->type != kTypeWord || after->content == 8) break;
    if (after->content & 8) {
      NlpToken* word = after;
      int rc = a.handler(a, word);
      if (rc != 73 && rc != kNotRecognised) return rc;
      after = word;
    }
    if (a.has(after, kElided)) return kNotRecognised;
    chain.back().hyphen = cur;
    chain.push_back(ChainWord{after});
    if (after->trail || after == end) break;
    cur = a.listNext(after);
  }
  // A hyphen left dangling at the end is not part of the chain.
  chain.back().hyphen = nullptr;
  chain.back().open = false;
  chain.back().flags = 0;
  if (chain.size() < 2) return kNotRecognised;
  // A full stop right after the chain is no abbreviation's.
  if (NlpToken* after = a.listNext(chain.back().word); after && tokFirstCode(a.s, after) == kFullStop)
    a.remove(after, kKeyAbbreviation);
  // Two numbers joined by a hyphen are a range.
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    NlpToken *x = chain[i].word, *y = chain[i + 1].word;
    if (y->content == 12 && a.has(y, kNumber) && (x->content == kClassDigit || a.has(x, kNumber))) {
      a.removeAll(x);
      a.removeAll(y);
      x->flags &= ~kFlagRuleMask;
      y->flags &= ~kFlagRuleMask;
      int rc = a.add(x, kNumber);
      if (rc == 73) rc = a.add(x, kRange);
      if (rc != 73) return rc;
    }
  }
  bool anyOpen = false;
  for (ChainWord& w : chain) {
    if (!a.rq.slotList || a.rq.slotCount == 0) {
      if (w.open) w.flags = 0xA0;
      w.open = false;
    }
    anyOpen = anyOpen || w.open;
  }
  NlpToken* lastWord = chain.back().word;
  if (!anyOpen && !rebuilt) {
    NlpToken* keptHyphen = nullptr;
    for (ChainWord& w : chain)
      if (w.hyphen && w.flags == 0xA0) keptHyphen = w.hyphen;
    uint32_t hyphenAt = keptHyphen ? offsetInSpan(a, prev, keptHyphen) : 0;
    uint32_t hyphenLength = keptHyphen ? keptHyphen->length : 0;
    uint32_t textAfter = keptHyphen ? keptHyphen->text + hyphenLength : 0;
    NlpToken* joined = nullptr;
    int rc = a.joinRange(prev, lastWord, &joined);
    if (rc != 73) return rc;
    t = joined;
    if (!keptHyphen) return 73;
    uint32_t index = 0;
    const uint32_t rest = joined->length > hyphenAt + hyphenLength ? joined->length - hyphenAt - hyphenLength : 0;
    rc = a.add(t, kSeparatorPos, hyphenAt + 1);
    if (rc == 73) rc = a.record(textAfter, static_cast<uint16_t>(rest), &index);
    if (rc == 73) rc = a.add(t, kSecondPart, index);
    if (rc == 73) t->flags |= kFlagSecond;
    return rc;
  }
  int rc = settleOpenHyphens(a, chain);
  if (rc != 73) return rc;
  bool dropped = rebuilt;
  for (size_t i = 0; i + 1 < chain.size(); ++i) dropped = dropped || chain[i].flags == 0xC0;
  NlpToken* joined = nullptr;
  rc = a.joinRange(prev, lastWord, &joined);
  if (rc != 73) return rc;
  t = joined;
  return dropped ? storeRebuilt(a, t, chain) : 73;
}

// Portuguese and Italian: words hyphenated across line ends.
int lineCompoundRule(Analyser& a, NlpToken*& t) {
  NlpToken* prev = a.prevWord;
  if (!a.hyphenTest(t) || !prev || !a.nextWord) return kNotRecognised;
  std::vector<ChainWord> chain{ChainWord{prev}};
  NlpToken* end = a.last;
  bool spansBreak = false, range = false;
  enum { Word, Hyphen, Break } lastKind = Word;
  for (NlpToken* cur = prev == end || prev->trail ? nullptr : a.listNext(prev); cur;) {
    if (cur->type == kTypeLineBreak && (lastKind == Hyphen || lastKind == Break)) {
      spansBreak = true;
      lastKind = Break;
    } else if (a.hyphenTest(cur) && (lastKind == Word || lastKind == Break)) {
      ChainWord& w = chain.back();
      if (lastKind == Break && w.hyphen) {
        w.flags = 0xA0;  // the next line begins with the hyphen again: one is kept
      } else {
        w.hyphen = cur;
        NlpToken* n = a.listNext(cur);
        w.flags = n && n->type == kTypeLineBreak ? 0xC0 : 0xA0;
      }
      lastKind = Hyphen;
    } else if (cur->type == kTypeWord && cur->content != 8 && (lastKind == Hyphen || lastKind == Break)) {
      if (cur->content == 12 && (chain.back().word->content == 4 || chain.back().word->content == 12)) range = true;
      chain.push_back(ChainWord{cur});
      lastKind = Word;
      if (cur->trail) break;
    } else {
      break;
    }
    if (cur == end) break;
    cur = a.listNext(cur);
  }
  chain.back().hyphen = nullptr;
  chain.back().flags = 0;
  if (chain.size() < 2) return kNotRecognised;
  if (range) {
    int rc = a.add(chain.front().word, kRange);
    if (rc == 73) rc = a.addOnce(chain.front().word, kNumber);
    if (rc != 73) return rc;
  }
  NlpToken* joined = nullptr;
  int rc = a.joinRange(prev, chain.back().word, &joined);
  if (rc != 73) return rc;
  t = joined;
  return spansBreak ? storeRebuilt(a, t, chain) : 73;
}

// ---- Alternatives with a slash (English) ------------------------------------

bool lineCompoundFree(Lang l) { return l != Lang::Portuguese && l != Lang::Italian; }

int slashRule(Analyser& a, NlpToken*& t) {
  const uint32_t w = (t->flags & kFlagDbcs) ? 2 : 1;
  NlpToken* prev = a.prevWord;
  NlpToken* next = a.nextWord;
  if (t->length != w || tokFirstCode(a.s, t) != kSlash || !prev || !next) return kNotRecognised;
  if (a.listPrev(t) != prev || prev->trail || a.has(prev, kEnding)) return kNotRecognised;
  Chars pc = a.chars(prev), nc = a.chars(next);
  auto wordClass = [](uint32_t k) { return k == kClassLower || k == kClassUpper || k == kClassDigit; };
  if (pc.size() == 0 || nc.size() == 0 || !wordClass(pc.cls.back()) || !wordClass(nc.cls.front()))
    return kNotRecognised;
  bool beforeBreak = false;
  if (t->trail) {
    NlpToken* br = a.listNext(t);
    if (!br || br->type != kTypeLineBreak) return kNotRecognised;
    NlpToken* after = a.listNext(br);
    if (after && after->type == 5) return 73;
    beforeBreak = true;
  } else if (a.listNext(t) != next) {
    return kNotRecognised;
  }
  int rc = a.handler(a, next);
  if (rc != 73 && rc != kNotRecognised) return rc;
  // "and/or-like": a compound after the next word is read first.
  if (NlpToken* hyphen = a.listNext(next); hyphen && hyphen != a.last && a.hyphenTest(hyphen) &&
                                              next->trail == 0 && lineCompoundFree(a.lang)) {
    NlpToken* after = nullptr;
    a.walk(a.last, true, hyphen, kTypeWord, &after);
    a.prevWord = next;
    a.nextWord = after;
    NlpToken* joined = hyphen;
    rc = compoundRule(a, joined);
    if (rc != 73 && rc != kNotRecognised) return rc;
    if (rc == 73) next = joined;
  }
  a.removeAll(prev);
  prev->flags &= ~kFlagRuleMask;
  std::vector<uint8_t> first, second, secondPart;
  bool rebuiltFirst = a.has(prev, kRebuiltText) && a.recordText(a.valueOf(prev, kRebuiltText), first);
  if (!rebuiltFirst) first = pc.bytes;
  bool rebuiltSecond = a.has(next, kRebuiltText) && a.recordText(a.valueOf(next, kRebuiltText), second);
  if (!rebuiltSecond) second = a.chars(next).bytes;
  bool ownSecond = a.has(next, kSecondPart) && a.recordText(a.valueOf(next, kSecondPart), secondPart);
  const uint32_t nextSeparator = a.valueOf(next, kSeparatorPos);
  const uint32_t prevSeparator = a.valueOf(prev, kSeparatorPos);
  a.removeAll(next);
  next->flags &= ~kFlagRuleMask;
  uint32_t index = 0;
  rc = 73;
  if (beforeBreak || rebuiltFirst || rebuiltSecond) {
    std::vector<uint8_t> whole = first;
    std::vector<uint8_t> slash = a.chars(t).bytes;
    whole.insert(whole.end(), slash.begin(), slash.end());
    whole.insert(whole.end(), second.begin(), second.end());
    rc = a.recordOf(whole, &index);
    if (rc == 73) rc = a.add(prev, kRebuiltText, index);
    if (rc == 73) prev->flags |= kFlagRebuilt;
  }
  if (rc == 73) rc = a.recordOf(ownSecond ? secondPart : second, &index);
  if (rc == 73) rc = a.add(prev, kSecondPart, index);
  if (rc == 73) prev->flags |= kFlagSecond;
  const uint32_t firstLength = static_cast<uint32_t>(first.size());
  if (rc == 73) rc = a.add(prev, kAlternativeLen, firstLength + 1);
  if (rc == 73)
    rc = a.add(prev, kSeparatorPos, prevSeparator ? prevSeparator : nextSeparator + firstLength + 1);
  if (rc != 73) return rc;
  NlpToken* joined = nullptr;
  NlpToken* to = next;
  rc = a.joinRange(prev, to, &joined);
  if (rc != 73) return rc;
  t = joined;
  return 73;
}

// ---- The handlers ------------------------------------------------------------

int runChain(Analyser& a, NlpToken*& t, std::initializer_list<Handler> rules) {
  for (Handler r : rules) {
    int rc = r(a, t);
    if (rc != kNotRecognised) return rc;
  }
  return kNotRecognised;
}

int usContent12(Analyser& a, NlpToken*& t) {
  int rc = dateRule(a, t);
  if (rc != kNotRecognised) return rc;
  rc = phoneRule(a, t);
  if (rc == 73) {
    int time = timeRule(a, t);
    return time == kNotRecognised ? 73 : time;
  }
  if (rc != kNotRecognised) return rc;
  return runChain(a, t, {timeRule, numberRule, dollarRule});
}

int languageHandler(Analyser& a, NlpToken*& t) {
  if (a.lang == Lang::None) return kNoRules;
  NlpToken* prev = nullptr;
  NlpToken* next = nullptr;
  a.walk(a.first, false, t, kTypeWord, &prev);
  a.walk(a.last, true, t, kTypeWord, &next);
  a.prevWord = prev;
  a.nextWord = next;
  const uint16_t content = t->content;
  const Lang l = a.lang;
  const bool en = english(l), us = l == Lang::UsEnglish;
  const bool elides = l == Lang::French || l == Lang::Italian || l == Lang::Catalan;
  switch (content) {
    case 2:
      return romanRule(a, t);
    case 5: case 6: case 7:
      return en ? ordinalRule(a, t) : kNotRecognised;
    case 8:
      if (us) return runChain(a, t, {compoundRule, centsRule, apostropheSRule, slashRule});
      if (en) return runChain(a, t, {compoundRule, apostropheSRule, slashRule});
      if (l == Lang::Portuguese || l == Lang::Italian) return lineCompoundRule(a, t);
      return compoundRule(a, t);
    case 12:
      if (us) return usContent12(a, t);
      if (l == Lang::Short || l == Lang::French) return kNotRecognised;
      return numberRule(a, t);
    case 13: case 14: case 15:
      if (en) return runChain(a, t, {ordinalRule, contractionRule});
      return elides ? elisionRule(a, t) : kNotRecognised;
    case 9: case 10: case 11:
      if (en) return contractionRule(a, t);
      return elides ? elisionRule(a, t) : kNotRecognised;
  }
  return kNotRecognised;
}

// The basic classification of every word token.
int classify(Analyser& a, NlpToken* t) {
  switch (t->content) {
    case 2:
      return a.add(t, kAllCapitals, 0, 1);
    case 3: {
      Chars c = a.chars(t);
      for (size_t i = 1; i < c.size(); ++i)
        if (c.cls[i] != kClassLower) return kNotRecognised;
      return a.add(t, kInitialCapital);
    }
    case 4: {
      int rc = a.addOnce(t, kNumber, 0);
      if (rc == 73 && !a.has(t, kGroups)) rc = a.add(t, kGroups, 1);
      if (rc != 73) return rc;
      [[fallthrough]];
    }
    case 8: case 12:
      t->flags |= kFlagOther;
      return a.addOnce(t, kNonLetters);
    case 5: case 6: case 7: case 13: case 14: case 15: {
      uint32_t begin = YvdTokBeginClass(a.s, t);
      if (begin != 4 && begin != 8) return kNotRecognised;
      t->flags |= kFlagOther;
      return a.addOnce(t, kNonLetters);
    }
  }
  return kNotRecognised;
}

}  // namespace

int tokRunRules(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq) {
  const uint32_t row = s.tokenizerRuleIndex < kTokenizerRows ? s.tokenizerRuleIndex : kTokenizerRows - 1;
  Analyser a{s, rq, *first, *last, languageOf(kTokenizerRuleIds[row])};
  a.handler = languageHandler;
  int rc = kNotRecognised;
  bool noRules = false;
  for (NlpToken* t = a.first; t;) {
    if (t->type == kTypeWord) {
      rc = a.handler(a, t);
      if (rc != 73 && rc != kNotRecognised) break;
    }
    NlpToken* next = nullptr;
    if (a.walk(a.last, true, t, 0, &next) != 73) break;
    t = next;
  }
  if (rc == kNoRules) {
    rc = 73;
    noRules = true;
  }
  if (rc != 73 && rc != kNotRecognised) return rc;
  for (NlpToken* t = a.first; t;) {
    if (t->type == kTypeWord) {
      int c = classify(a, t);
      if (c != 73 && c != kNotRecognised) return c;
    }
    NlpToken* next = nullptr;
    if (a.walk(a.last, true, t, 0, &next) != 73) break;
    t = next;
  }
  return noRules ? kNoRules : 73;
}

int YvdTokAnalyse(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq) {
  return tokRunRules(s, first, last, rq);
}

}  // namespace yvd
