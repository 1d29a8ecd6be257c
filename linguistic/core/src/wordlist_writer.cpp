/*
 * Turns a dictionary image into text: a title line, then one word per line with marks at its
 * breaks. YvdWordListWrite walks the letter index, the blocks of each letter and the words of each
 * block, and keeps a running word number. With that number it asks one BreakTable for break
 * positions and, if there are some, another for their types; breakPositions turns the position
 * units into letter indexes. An error return can leave the text written so far in out.
 */
#include "wordlist_writer.h"

#include "alphabet.h"
#include "dic_format.h"
#include "word_data.h"

#include <algorithm>

namespace yvd {

namespace {

// A break table: index blocks naming the first word of each data block,
// then data blocks of 2-bit units.
class BreakTable {
 public:
  BreakTable(const WordData& wd, ByteView header, size_t at) : wd_(wd) {
    unsigned first = header.u16(at), indexBlocks = header.u16(at + 2);
    if (indexBlocks == 0) return;
    const uint8_t* index = wd.block(first);
    // The index blocks are viewed as one run of bytes, so the last must lie in the image as well
    // as the first.
    if (!index || !wd.block(first + indexBlocks - 1)) {
      bad_ = true;
      return;
    }
    ByteView iv(index, size_t(indexBlocks) * wd.blockSize);
    unsigned count = iv.u16(0);
    if (!iv.has(8, size_t(count) * 3)) {
      bad_ = true;
      return;
    }
    for (unsigned i = 0; i < count; ++i) starts_.push_back(iv.u24(8 + size_t(i) * 3));
    dataFirst_ = first + indexBlocks;
    present_ = true;
  }
  bool present() const { return present_; }
  bool bad() const { return bad_; }

  // Table 1: the list of word `w` (types). False when damaged.
  bool typesOf(uint32_t w, std::vector<uint8_t>& list) {
    if (!seek(w)) return false;
    // Each list is coded against the one before it, so none can be skipped. word_ is the next word
    // to read, and list_ belongs to word_ - 1.
    while (word_ <= w) {
      if (!readList(list_)) return false;
      ++word_;
    }
    list = list_;
    return true;
  }

  // Table 2: the positions of word `w`; empty when it has no entry.
  bool positionsOf(uint32_t w, std::vector<uint8_t>& list) {
    list.clear();
    if (!seek(w)) return false;
    for (;;) {
      if (entryWord_ == w && haveEntry_) {
        list = list_;
        return true;
      }
      // The entry already read belongs to a later word, so w has none and its list stays empty.
      if (entryWord_ > w && haveEntry_) return true;
      unsigned step;
      const unsigned before = bits_;
      // An 8-bit step leads from one listed word to the next: a block starting at 100 with steps 0
      // and 3 lists words 100 and 103. 255 announces a 24-bit word number instead, and 0 after the
      // first entry ends the data.
      if (!bitsValue(8, step)) return true;  // the end of the block's data
      if (step == 0 && before > 0) return true;
      if (step == 255) {
        unsigned abs;
        if (!bitsValue(24, abs)) return false;
        entryWord_ = abs;
      } else {
        entryWord_ += step;
      }
      if (!readList(list_)) return false;
      haveEntry_ = true;
    }
  }

 private:
  // Positions the reader in the data block that covers word w (restarting
  // when w lies before what was read).
  bool seek(uint32_t w) {
    size_t i = 0;
    while (i + 1 < starts_.size() && starts_[i + 1] <= w) ++i;
    if (starts_.empty() || starts_[i] > w) return false;
    // Reading continues only if it has not gone past w; otherwise the block is read again from its
    // start. Each table advances one of the two counters, and the other stays at the block's first
    // word and passes its test.
    if (block_ && blockIndex_ == i && word_ <= w + 1 && entryWord_ <= w) return true;
    block_ = wd_.block(dataFirst_ + unsigned(i));
    if (!block_) return false;
    blockIndex_ = i;
    bits_ = 0;
    word_ = starts_[i];
    entryWord_ = starts_[i];
    haveEntry_ = false;
    list_.clear();
    return true;
  }
  bool unit(unsigned& v) {
    if (bits_ / 8 >= wd_.blockSize) return false;
    v = (block_[bits_ / 8] >> (6 - bits_ % 8)) & 3u;
    bits_ += 2;
    return true;
  }
  bool bitsValue(unsigned n, unsigned& v) {
    v = 0;
    for (unsigned i = 0; i < n; i += 2) {
      unsigned u;
      if (!unit(u)) return false;
      v = v << 2 | u;
    }
    return true;
  }
  // A unit of 3 means more follows: 3, 3, 1 makes 7. The limit of 4096 ends an overlong run of 3s.
  bool sum(unsigned& n) {
    n = 0;
    unsigned u;
    do {
      if (!unit(u)) return false;
      n += u;
    } while (u == 3 && n < 4096);
    return true;
  }
  // Code 1 keeps the previous list, 0 starts an empty one, 2 appends to the previous one and 3
  // first cuts its end. After the list 1 2 2, the units 3, 1, 1, 3 give 1 2 3.
  bool readList(std::vector<uint8_t>& list) {
    unsigned code;
    if (!unit(code)) return false;
    if (code == 1) return true;
    if (code == 0) list.clear();
    if (code == 3) {
      unsigned cut;
      if (!sum(cut)) return false;
      list.resize(cut >= list.size() ? 0 : list.size() - cut);
    }
    unsigned n;
    if (!sum(n)) return false;
    for (unsigned i = 0; i < n; ++i) {
      unsigned v;
      if (!unit(v) || list.size() >= 256) return false;
      list.push_back(uint8_t(v));
    }
    return true;
  }

  const WordData& wd_;
  std::vector<uint32_t> starts_;
  unsigned dataFirst_ = 0;
  bool present_ = false, bad_ = false;
  const uint8_t* block_ = nullptr;
  size_t blockIndex_ = 0;
  unsigned bits_ = 0;
  uint32_t word_ = 0, entryWord_ = 0;
  bool haveEntry_ = false;
  std::vector<uint8_t> list_;
};

// Break positions (after which letter) of a word from its position units.
bool breakPositions(const uint8_t* word, unsigned len, const std::vector<uint8_t>& units,
                    std::vector<int>& out) {
  // Each number counts from the next letter of class 4: for winter, unit 2 stops at i, adds 1 and
  // breaks after n. A 0 adds 3 and reads on, so 0, 2 means 4.
  out.clear();
  unsigned at = 0;
  size_t k = 0;
  while (k < units.size()) {
    while (at < len && standardLetterClass(word[at]) != 4) ++at;
    unsigned add = 0;
    for (;;) {
      if (k >= units.size()) return false;
      unsigned v = units[k++];
      if (v == 0) {
        add += 3;
        continue;
      }
      add += v - 1;
      break;
    }
    at += add;
    if (at >= len) return false;
    out.push_back(int(at));
    ++at;
  }
  return true;
}

}  // namespace

uint8_t standardLetterClass(uint8_t code) {
  const uint8_t c = lowerOf(code);
  switch (c) {
    case 0x01: case 0x05: case 0x09: case 0x0F: case 0x15: case 0x19:  // a e i o u y
      return 4;
    default:
      break;
  }
  if ((c >= 0x1D && c <= 0x32) || c == 0x34 || c == 0x36 || c == 0x37 || c == 0x38 || c == 0x3B) return 4;
  return (kBuiltinClassTable[code] & (kClassLower | kClassUpper)) ? 1 : 0;
}

int YvdWordListWrite(std::string& out, const std::vector<uint8_t>& file, const YvdCodePage& cp,
                     const std::string& languageName) {
  ByteView all(file.data(), file.size());
  if (!all.has(0, hdr::kProbeBytes)) return kRcReadFailed;
  const unsigned language = all.u8(hdr::kLanguage);
  if (language == 25 || language == 31) return kRcNotWritten;
  const unsigned stopBlock = all.u16(hdr::kStopList);
  ByteView list = all;
  // A block size of 0 would place the list at offset 0, on the main image itself, so it is
  // refused.
  if (stopBlock) {
    size_t at = size_t(stopBlock) * all.u16(hdr::kBlockSize);
    if (all.u16(hdr::kBlockSize) == 0 || !all.has(at, hdr::kProbeBytes)) return kRcReadFailed;
    list = all.sub(at, file.size() - at);
  }
  if (list.u16(hdr::kBlockSize) > 512) return kRcNotDictionary;
  if (list.u32(hdr::kKeyLength) == 0) return kRcEmptyList;
  WordData wd;
  if (openWordData(list, wd) != kRcOk) return kRcReadFailed;
  BreakTable types(wd, list, hdr::kSectionB), positions(wd, list, hdr::kSectionJ);
  if (types.bad() || positions.bad()) return kRcReadFailed;
  // Marks in the code page: '_' the underscore, then '=', '+', ','.
  uint8_t marks[4] = {cp.toExternal[kSoftHyphen], cp.toExternal[kEquals], cp.toExternal[kPlus],
                      cp.toExternal[kComma]};
  // The underscore has to be looked up by its value; in a page without one, the soft hyphen stays
  // as the first mark.
  for (int b = 0; b < 256; ++b)
    if (cp.values[size_t(b)] == kValueUnderscore) marks[0] = uint8_t(b);
  out += stopBlock ? "KWD v1.0 t5-" : "KWD v1.0 t4-";
  out += languageName;
  out += '\n';
  int rc = kRcOk;
  std::vector<uint8_t> typeList, posList;
  std::vector<int> breaks;
  for (unsigned k = 0; k + 1 < wd.letterCount; ++k) {
    LetterEntry e = wd.letter(k), next = wd.letter(k + 1);
    // A letter's range ends where the next one begins. If that is at the first entry of a block,
    // the block holds nothing of this letter and the range stops one block earlier.
    unsigned last = next.position <= kEntryStart && next.block > 0 ? next.block - 1 : next.block;
    for (unsigned b = e.block; b <= last; ++b) {
      const uint8_t* blk = wd.block(b);
      if (!blk) return kRcReadFailed;
      unsigned pos = b == e.block ? std::max(e.position, kEntryStart) : kEntryStart;
      // A letter that starts inside a block takes its number from the letter index, because the
      // block's first three bytes number the block's first word.
      uint32_t number = b == e.block && pos > kEntryStart ? e.wordNumber
                                                          : (unsigned(blk[0]) << 16 | unsigned(blk[1]) << 8 | blk[2]);
      unsigned end = b == next.block && next.position > kEntryStart ? next.position : wd.blockSize * 2;
      BlockReader r(wd, blk, pos, end);
      uint8_t word[kMaxWord + 1];
      unsigned len = 0;
      Entry en;
      while (r.next(word, len, en) == EntryKind::Word) {
        // Counts each word, even one left out below, or the break tables would be asked about the
        // wrong word.
        const uint32_t w = number++;
        breaks.clear();
        typeList.clear();
        if (positions.present()) {
          if (!positions.positionsOf(w, posList)) return kRcReadFailed;
          if (!posList.empty()) {
            if (types.present() && !types.typesOf(w, typeList)) return kRcReadFailed;
            if (!breakPositions(word, len, posList, breaks)) return kRcSomeWordsSkipped;
          }
        }
        std::string text;
        bool bad = false;
        size_t nextBreak = 0;
        for (unsigned i = 0; i < len && !bad; ++i) {
          uint8_t x = cp.toExternal[word[i]];
          if (x == 0) bad = true;
          text += char(x);
          if (nextBreak < breaks.size() && breaks[nextBreak] == int(i)) {
            // No mark is written beside a hyphen or after the last letter. nextBreak moves on all
            // the same, so that types stay paired with positions.
            if (i + 1 < len && word[i + 1] != kHyphen && word[i] != kHyphen) {
              uint8_t type = nextBreak < typeList.size() ? typeList[nextBreak] : 0;
              text += char(marks[type & 3]);
            }
            ++nextBreak;
          }
        }
        if (bad) {
          rc = kRcSomeWordsSkipped;
        } else {
          out += text;
          out += '\n';
        }
        // A form set ends the run, since it has no place in a word list; the word itself may
        // already be in out.
        if (en.formSet >= 0) return kRcNotDictionary;
      }
    }
  }
  return rc;
}

}  // namespace yvd
