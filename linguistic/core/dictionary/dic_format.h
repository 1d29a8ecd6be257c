// Main-dictionary files: header fields, sections and the checked byte view
// the loader and the word-data readers decode through. Numbers in the file
// are big-endian; tags are EBCDIC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace yvd {

// Return codes of the dictionary code.
enum DicRc : int {
  kRcOk = 73,            // 'I'
  kRcNotDictionary = 9,  // not a dictionary, or a kind not opened here
  kRcNameLength = 10,
  kRcNotFound = 49,
  kRcCannotOpen = 50,
  kRcReadFailed = 58,
  kRcNoMemory = 47,
  kRcNoMemory60 = 60,
  kRcInternal = 86,
  kRcBadVersion = 125,
  kRcEmptyList = 65,
  kRcSomeWordsSkipped = 37,
  kRcNotWritten = 25,
};

// A checked view over bytes: every read outside it answers 0 and sets bad.
class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
  uint8_t u8(size_t at) const { return has(at, 1) ? data_[at] : 0; }
  unsigned u16(size_t at) const { return has(at, 2) ? unsigned(data_[at]) << 8 | data_[at + 1] : 0; }
  unsigned u24(size_t at) const {
    return has(at, 3) ? unsigned(data_[at]) << 16 | unsigned(data_[at + 1]) << 8 | data_[at + 2] : 0;
  }
  uint32_t u32(size_t at) const { return has(at, 4) ? uint32_t(u16(at)) << 16 | u16(at + 2) : 0; }
  ByteView sub(size_t at, size_t n) const { return has(at, n) ? ByteView(data_ + at, n) : ByteView(); }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Header offsets (a sub-header and an embedded list header share them).
namespace hdr {
constexpr size_t kKind = 0;           // low 4 bits
constexpr size_t kSubKind = 1;
constexpr size_t kVersion = 2;
constexpr size_t kLanguage = 3;       // language number
constexpr size_t kKeyLength = 4;      // u16; as u32 in a list header: 0 for an empty list
constexpr size_t kLongestWord = 10;
constexpr size_t kBlockSize = 14;
constexpr size_t kIndexBlocks = 16;   // also the first block of the word data
constexpr size_t kCharTables = 20;
constexpr size_t kCollation = 22;
constexpr size_t kLetterIndex = 28;   // offset, count
constexpr size_t kKeyTable = 32;
constexpr size_t kSuffixTable = 38;
constexpr size_t kFormSetTable = 42;
constexpr size_t kSubHeaderBlock = 46;
constexpr size_t kHasSubHeader = 48;
constexpr size_t kSectionB = 50;
constexpr size_t kSectionD = 54;
constexpr size_t kSectionE = 58;
constexpr size_t kSectionF = 62;
constexpr size_t kFirstLetterIndex = 68;
constexpr size_t kFirstLetterCount = 70;
constexpr size_t kFirstLetterScan = 72;
constexpr size_t kSectionA = 74;
constexpr size_t kSectionG = 78;
constexpr size_t kSectionH = 82;
constexpr size_t kExtraSection = 86;
constexpr size_t kSectionI = 88;
constexpr size_t kRewriteRules = 92;
constexpr size_t kSectionJ = 100;
constexpr size_t kStopList = 104;
constexpr size_t kModuleHeader = 106;
constexpr size_t kDate = 112;         // 8 EBCDIC characters
constexpr size_t kSignature = 132;    // 23 EBCDIC characters
constexpr size_t kProbeBytes = 120;
constexpr size_t kHeaderBytes = 160;
}  // namespace hdr

// The maker's signature (EBCDIC of "LUMELEAF WORD DATA V1.0").
extern const uint8_t kSignatureBytes[23];

// EBCDIC tags the sections carry.
extern const uint8_t kTagV10[4];  // "V1.0"
extern const uint8_t kTagNlp[3];  // "NLP"
extern const uint8_t kTagFF0[3];  // "FF0"

// EBCDIC digit value, or -1.
int ebcdicDigit(uint8_t b);

}  // namespace yvd
