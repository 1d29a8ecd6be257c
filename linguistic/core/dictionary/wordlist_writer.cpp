/*
 * Turns the words of a binary dictionary into text lines with break marks, and sorts letter codes
 * into classes. The writer takes the embedded stop list when the header names one, else the main
 * list, and then goes through letter entries, blocks and entries in turn. It counts word numbers
 * along the way, because the break tables are looked up by them. Text is appended to the output as
 * it is made, so a return with an error code can leave a partial list there.
 */
#include "wordlist_writer.h"

#include "alphabet.h"
#include "dic_file.h"
#include "dic_format.h"
#include "hyphen_breaks.h"
#include "userdict_lang.h"
#include "word_data.h"

#include <algorithm>
#include <array>

namespace yvd {

namespace {

bool greekVowelCode(uint8_t code) {
  // Folding first lets the lower-case codes below match capitals too.
  const uint8_t c = lowerOf(code);
  switch (c) {
    case 0x51: case 0x55: case 0x57: case 0x59: case 0x5F: case 0x65: case 0x69:  // α ε η ι ο υ ω
    case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:             // ά έ ή ϊ ί ό
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C:                        // ΐ ΰ ύ ϋ ώ
      return true;
  }
  return false;
}

// Greek word lists are written in one Greek page whatever the session's
// page: Windows Greek (1253), internal code to byte.
struct FixedTable {
  std::array<uint8_t, 256> toExternal{};
  uint8_t underscore = 0;
};
const FixedTable* greekTable() {
  // Built once, on the first call. A code without a byte in the page stays 0, which the writer
  // takes as having no external form.
  static const FixedTable table = [] {
    FixedTable t;
    if (const uint16_t* v = builtinValues(1253))
      for (int b = 1; b < 256; ++b) {
        if (v[b] < 256) t.toExternal[v[b]] = uint8_t(b);
        if (v[b] == kValueUnderscore) t.underscore = uint8_t(b);
      }
    return t;
  }();
  return &table;
}

}  // namespace

uint8_t letterClassOf(int language, uint8_t code) {
  // Other codes of a Greek dictionary, Latin letters among them, fall through to the standard
  // table.
  if (language == 15 && greekVowelCode(code)) return 4;
  return standardLetterClass(code);
}

uint8_t standardLetterClass(uint8_t code) {
  const uint8_t c = lowerOf(code);
  switch (c) {
    case 0x01: case 0x05: case 0x09: case 0x0F: case 0x15: case 0x19:  // a e i o u y
      return 4;
    default:
      break;
  }
  // Accented letters such as 0x2D (ä) are caught here, before the class table could give them
  // class 1.
  if ((c >= 0x1D && c <= 0x32) || c == 0x34 || c == 0x36 || c == 0x37 || c == 0x38 || c == 0x3B) return 4;
  return (kBuiltinClassTable[code] & (kClassLower | kClassUpper)) ? 1 : 0;
}

namespace {

// The language name of a dictionary's language number, in the code page;
// empty when no row of the user dictionaries' table has the language.
std::string languageNameOf(unsigned number, const YvdCodePage& cp) {
  const uint16_t id = uint16_t(languageIdOfNumber(int(number)));
  bool named = false;
  for (int row = 0; row < kLanguageRows - 1 && !named; ++row) named = id != 0 && languageIdOfRow(row) == id;
  if (!named) return {};
  uint16_t languageId = id;
  std::string internal, name;
  YvdAddLanguageName(languageId, internal);
  for (char c : internal) name += char(cp.toExternal[uint8_t(c)]);
  return name;
}

}  // namespace

int YvdWordListWrite(std::string& out, const std::vector<uint8_t>& file, const YvdCodePage& cp) {
  ByteView all(file.data(), file.size());
  if (!all.has(0, hdr::kProbeBytes)) return kRcReadFailed;
  const unsigned language = all.u8(hdr::kLanguage);
  if (language == 25 || language == 31) return kRcNotWritten;
  const unsigned stopBlock = all.u16(hdr::kStopList);
  ByteView list = all;
  if (stopBlock) {
    // The list begins at a whole block: block 12 of 512 bytes is offset 6144. From here on offsets
    // count from that list's own header.
    size_t at = size_t(stopBlock) * all.u16(hdr::kBlockSize);
    if (all.u16(hdr::kBlockSize) == 0 || !all.has(at, hdr::kProbeBytes)) return kRcReadFailed;
    list = all.sub(at, file.size() - at);
  }
  if (list.u16(hdr::kBlockSize) > 512) return kRcNotDictionary;
  // Tested before the list is opened, because a failure there is reported as a read failure,
  // whatever its cause.
  if (list.u32(hdr::kKeyLength) == 0) return kRcEmptyList;
  WordData wd;
  if (openWordData(list, wd) != kRcOk) return kRcReadFailed;
  // Section B holds the break positions of every word, section J the kinds
  // of the breaks of the words that have any.
  const unsigned bs = list.u16(hdr::kBlockSize);
  BreakTableReader positions(list, bs, list.u16(hdr::kSectionB), list.u16(hdr::kSectionB + 2));
  BreakTableReader kinds(list, bs, list.u16(hdr::kSectionJ), list.u16(hdr::kSectionJ + 2));
  if (positions.damaged() || kinds.damaged()) return kRcReadFailed;
  // Greek goes out through its fixed table, every other language through
  // the session's page.
  const uint8_t* toExternal = cp.toExternal.data();
  if (language == 15) toExternal = greekTable()->toExternal.data();
  // Marks in the code page: '_' the underscore, then '=', '+', ','.
  uint8_t marks[4] = {toExternal[kSoftHyphen], toExternal[kEquals], toExternal[kPlus], toExternal[kComma]};
  if (language == 15) {
    if (greekTable()->underscore) marks[0] = greekTable()->underscore;
  } else {
    for (int b = 0; b < 256; ++b)
      if (cp.values[size_t(b)] == kValueUnderscore) marks[0] = uint8_t(b);
  }
  out += stopBlock ? "KWD v1.0 t5-" : "KWD v1.0 t4-";
  out += languageNameOf(language, cp);
  out += '\n';
  int rc = kRcOk;
  std::vector<uint8_t> kindList, posList;
  std::vector<StoredBreak> breaks;
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    LetterEntry e = wd.letter(k), next = wd.letter(k + 1);
    // A next letter that starts a block afresh leaves this one ending in the block before. If that
    // lies below e.block, the loop writes nothing for this letter.
    unsigned last = next.position <= kEntryStart && next.block > 0 ? next.block - 1 : next.block;
    for (unsigned b = e.block; b <= last; ++b) {
      const uint8_t* blk = wd.block(b);
      if (!blk) return kRcReadFailed;
      unsigned pos = b == e.block ? std::max(e.position, kEntryStart) : kEntryStart;
      // A letter that starts inside a block takes its word number from the letter entry, else from
      // the block's first three bytes: 00 01 2C is 300.
      uint32_t number = b == e.block && pos > kEntryStart ? e.wordNumber
                                                          : (unsigned(blk[0]) << 16 | unsigned(blk[1]) << 8 | blk[2]);
      // Positions are in units of half a byte, hence twice the block size. In a block shared with
      // the next letter, reading stops where that letter starts.
      unsigned end = b == next.block && next.position > kEntryStart ? next.position : wd.blockSize * 2;
      BlockReader r(wd, blk, pos, end);
      uint8_t word[kMaxWord + 1];
      // Zero for each block: a first entry that claims shared letters ends the block.
      unsigned len = 0;
      Entry en;
      while (r.next(word, len, en) == EntryKind::Word) {
        // Counted before anything can leave the word out, so that later words keep the right
        // numbers.
        const uint32_t w = number++;
        breaks.clear();
        if (positions.present()) {
          if (!positions.listOf(w, posList)) return kRcReadFailed;
          if (!posList.empty()) {
            // Without a kinds table the list stays empty, as nothing else fills it.
            if (kinds.present() && !kinds.sparseListOf(w, kindList)) return kRcReadFailed;
            bool fits = true;
            breaks = breakPositionsOf(word, int(len), posList, &fits, int(language));
            if (!fits) return kRcSomeWordsSkipped;
            applyBreakKinds(breaks, kindList);
          }
        }
        std::string text;
        bool bad = false;
        size_t nextBreak = 0;
        for (unsigned i = 0; i < len && !bad; ++i) {
          uint8_t x = toExternal[word[i]];
          if (x == 0) bad = true;
          text += char(x);
          // A position is the number of letters before the break: 3 in "abcdef" puts the mark
          // after "abc". Breaks must come in ascending order, as only a match moves on to the
          // next.
          if (nextBreak < breaks.size() && breaks[nextBreak].position == int(i) + 1) {
            // No mark goes next to a written hyphen or at the word's end, yet the break still
            // counts as used.
            if (i + 1 < len && word[i + 1] != kHyphen && word[i] != kHyphen)
              text += char(marks[breaks[nextBreak].kind & 3]);
            ++nextBreak;
          }
        }
        if (bad) {
          // Only this word is dropped; the result code remembers it while the rest is written.
          rc = kRcSomeWordsSkipped;
        } else {
          out += text;
          out += '\n';
        }
        if (en.formSet >= 0) return kRcNotDictionary;
      }
    }
  }
  return rc;
}

}  // namespace yvd
