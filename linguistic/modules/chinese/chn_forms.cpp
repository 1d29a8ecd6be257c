// The Chinese form list: the word once, then per word of its segmentation
// and per word class of that word an entry naming the class, whose one form
// is the word itself.
#include "chinese/chn_forms.h"

#include <cstring>

#include "chinese/cdb_module.h"
#include "word_engine.h"

namespace yvd::cdb {
namespace {

constexpr int kFound = 73, kUnknownWord = 87, kBufferShort = 76;
constexpr size_t kSegmentWord = 72;  // the segmenter takes the word zero-padded to this
constexpr uint32_t kCheckOptions = 30;  // as the word check asks

// Letters and blank in EBCDIC.
constexpr uint8_t ebcdic(char c) {
  return c >= 'A' && c <= 'I'   ? uint8_t(0xC1 + (c - 'A'))
         : c >= 'J' && c <= 'R' ? uint8_t(0xD1 + (c - 'J'))
         : c >= 'S' && c <= 'Z' ? uint8_t(0xE2 + (c - 'S'))
                                : uint8_t(0x40);
}
constexpr ChineseTag tagRow(const char* name, uint8_t category, uint16_t number) {
  ChineseTag t{{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, category, number};
  for (int i = 0; i < 7 && name[i]; ++i) t.tag[i] = ebcdic(name[i]);
  return t;
}
constexpr ChineseTag rawRow(const uint8_t (&b)[7], uint8_t category, uint16_t number) {
  return {{b[0], b[1], b[2], b[3], b[4], b[5], b[6]}, category, number};
}

constexpr uint8_t kAcj[7] = {0xC1, 0xC3, 0xD1, 0x40, 0x04, 0x40, 0x40};
constexpr uint8_t kSoiVariant[7] = {0xE2, 0xD6, 0xC9, 0x45, 0x40, 0x40, 0x40};
constexpr uint8_t kMwnVariant[7] = {0xD4, 0x57, 0xD5, 0xD5, 0x40, 0x40, 0x40};

// Indexed by the word-class byte the segmenter gives each word.
struct TagTable {
  ChineseTag rows[87];
  constexpr TagTable() : rows{} {
    auto set = [&](int from, int to, ChineseTag t) {
      for (int i = from; i <= to; ++i) rows[i] = t;
    };
    const ChineseTag blank = tagRow("", 255, 0);
    set(0, 0, blank);
    set(1, 2, rawRow(kAcj, 3, 25));
    set(3, 3, blank);
    set(4, 6, tagRow("CJC", 7, 40));
    set(7, 10, tagRow("CJA", 7, 40));
    set(11, 11, tagRow("ADVA", 4, 31));
    set(12, 12, tagRow("ADVDA", 4, 33));
    set(13, 13, tagRow("ADVA", 4, 31));
    set(14, 14, tagRow("INTJI", 6, 43));
    set(15, 15, tagRow("NLN", 2, 4));
    set(16, 16, tagRow("PREFJ", 3, 30));
    set(17, 17, tagRow("SOI", 6, 48));
    set(18, 18, tagRow("NN", 2, 1));
    set(19, 20, tagRow("SUFN", 2, 9));
    set(21, 21, rawRow(kSoiVariant, 6, 48));
    set(22, 29, tagRow("NUMJ", 3, 27));
    set(30, 30, tagRow("NUMCJ", 3, 28));
    set(31, 31, tagRow("NFN", 2, 3));
    set(32, 32, tagRow("NN", 2, 1));
    set(33, 35, tagRow("NPN", 2, 5));
    set(36, 36, tagRow("ONOMA", 4, 39));
    set(37, 40, tagRow("POR", 5, 44));
    set(41, 43, rawRow(kMwnVariant, 2, 7));
    set(44, 50, tagRow("MWN", 2, 6));
    set(51, 51, tagRow("MWVN", 2, 8));
    set(52, 55, tagRow("PNP", 0, 10));
    set(56, 56, tagRow("NLN", 2, 4));
    set(57, 57, tagRow("ADVTA", 4, 38));
    set(58, 58, tagRow("AWI", 6, 45));
    set(59, 61, tagRow("AWSI", 6, 46));
    set(62, 62, tagRow("ADVNA", 4, 37));
    set(63, 65, tagRow("AWSI", 6, 46));
    set(66, 68, tagRow("AWSI", 6, 47));
    set(69, 69, tagRow("VAUXV", 1, 17));
    set(70, 72, tagRow("VV", 1, 14));
    set(73, 76, tagRow("VTV", 1, 16));
    set(77, 77, tagRow("VTV", 1, 15));
    set(78, 80, tagRow("VTV", 1, 16));
    set(81, 81, tagRow("VTLV", 1, 23));
    set(82, 82, tagRow("VV", 1, 14));
    set(83, 83, tagRow("VTLV", 1, 23));
    set(84, 86, blank);
  }
};
constexpr TagTable kTags;

}  // namespace

const ChineseTag& chineseTagOf(uint32_t wordClass) {
  // A class byte the table does not hold reads as no class rather than
  // past the table.
  return wordClass < 87 ? kTags.rows[wordClass] : kTags.rows[0];
}

int chnExpandForms(const YvdEngineState& e, uint8_t* buffer, uint32_t size, uint32_t& used) {
  used = 0;
  if (size == 0) return kBufferShort;
  const YvdWordArea& a = e.area;
  const size_t length = size_t(a.length > 0 ? a.length : 0);
  uint8_t typed[kSegmentWord] = {};
  if (length >= kSegmentWord) return kUnknownWord;
  std::memcpy(typed, a.word, length);
  CdbSegmentResult r;
  const int rc = YvdCdbMapStatus(YvdCdbSegment(typed, kSegTags, &r));
  if (rc != kFound) return rc;
  if (r.count == 0 || !r.tags) return kUnknownWord;

  // The word in the session code page: a mixed page frames it with
  // shift-out and shift-in.
  const bool framed = e.cp.wide && e.cp.wide->mixed() && a.dbcsWord;
  const size_t formLength = length + (framed ? 2 : 0);
  if (formLength > 255) return kBufferShort;
  uint8_t* p = buffer;
  const uint8_t* end = buffer + size;
  auto room = [&](size_t n) { return size_t(end - p) >= n; };
  auto putForm = [&] {
    *p++ = uint8_t(formLength);
    if (framed) *p++ = 0x0E;
    std::memcpy(p, typed, length);
    p += length;
    if (framed) *p++ = 0x0F;
  };
  if (!room(1 + formLength + 1)) return kBufferShort;
  putForm();
  uint8_t* count = p++;
  *count = 0;
  // Per segment: a count, then that many word classes.
  const uint32_t* list = r.tags;
  for (uint32_t s = 0; s < r.count; ++s) {
    const uint32_t n = *list++;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t item = list[k];
      if (item == 0) continue;
      if (*count == 255 || !room(13 + 1 + formLength + 1)) return kBufferShort;
      const ChineseTag& t = chineseTagOf(item & 0xFF);
      std::memcpy(p, t.tag, 7);
      p[7] = t.category;
      p[8] = uint8_t(t.number);
      p[9] = uint8_t(t.number >> 8);
      p[10] = uint8_t(k + 1);
      p[11] = uint8_t((k + 1) >> 8);
      p[12] = 1;
      p += 13;
      putForm();
      *p++ = 0;  // no values
      ++*count;
    }
    list += n;
  }
  // No class for any piece, and a piece no dictionary word covers: the
  // word is unknown, not a list without forms.
  if (*count == 0) {
    CdbCheckResult* c = nullptr;
    if (YvdCdbCheckText(typed, kCheckOptions, &c) == kCdbUnknownFound) return kUnknownWord;
  }
  used = uint32_t(p - buffer);
  return kFound;
}

}  // namespace yvd::cdb
