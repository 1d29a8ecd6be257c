// The Chinese dictionary module: one sub-dictionary (a 512-byte header and a
// data block of words indexed by first character, relation lists,
// per-character tables and Latin words) open for the whole process, and the
// operations on it: checking a text, segmenting, suggestions, related words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvd::cdb {

// Statuses of the module; only YvdCdbMapStatus turns them into return codes.
enum : int {
  kCdbOk = 16000,
  kCdbInvalid = 16001,
  kCdbNoMemory = 16004,
  kCdbOutsideText = 16008,
  kCdbUnknownFound = 16016,
  kCdbAllKnown = 16017,
  kCdbNotChinese = 16018,
  kCdbTooLong = 16019,
  kCdbNoCandidates = 16020,
  kCdbCandidates = 16021,
  kCdbWordTooLong = 16022,
  kCdbInvalidChars = 16023,
  kCdbNotOpen = 16027,  // also: one is open already
  kCdbMissingArgument = 16031,
  kCdbNoData = 16032,
  kCdbLacksFeature = 16033,
};

constexpr size_t kHeaderSize = 512;
constexpr size_t kMaxUnits = 512;         // units of one check or segmentation
constexpr size_t kCandidateSize = 49;     // a NUL-terminated word of at most 48 bytes
constexpr size_t kMaxCandidates = 20;
constexpr size_t kKeySize = 24;

// The fixed key the data block is XOR-combined with (and the writer too).
extern const uint8_t kScrambleKey[kKeySize];

// Code sets of the header (offset 0x104).
enum CodeSet : uint32_t { kBig5 = 0, kGb2312 = 1, kGbk = 2 };

// Header field offsets.
namespace hdr {
constexpr size_t kVariant = 0x100, kCodeSet = 0x104, kTotalSize = 0x108, kDataSize = 0x10C, kWordText = 0x110,
                 kCharIndexSize = 0x114, kExtraText = 0x118, kTailSize = 0x11C, kWordCount = 0x120,
                 kExtraCount = 0x124, kCharCount = 0x128, kFirstIdeograph = 0x12C, kFeatureA = 0x134,
                 kFeatureB = 0x138, kFlags = 0x140, kLatinFirst = 0x144, kLatinTwo = 0x148, kLatinCount = 0x14C,
                 kLatinText = 0x150, kWordOffsets = 0x154, kWordTable2 = 0x158, kWordTable3 = 0x15C,
                 kCharLists = 0x160, kTailTables = 0x174, kSetEntries = 0x1A8, kSetIndexes = 0x1B8;
}  // namespace hdr

// Flags of header field 0x140.
constexpr uint32_t kFlagTypes = 0x1, kFlagWordFlags = 0x2, kFlagExtraBlock = 0x4, kFlagSet4 = 0x10,
                   kFlagSet1 = 0x100, kFlagSet2 = 0x200, kFlagSet3 = 0x1000, kFlagFlagsTable = 0x200000,
                   kFlagPlain = 0x100000, kFlagNoTailSearch = 0x40000000;

// Per-character property bits. 0x4 and 0x8 mark a character that is not
// unknown on its own; the name bits are fixed; the rest are ours.
constexpr uint32_t kPropNumeral = 0x1, kPropSymbol = 0x2, kPropWord = 0x4, kPropBound = 0x8, kPropYear = 0x10,
                   kPropMonth = 0x20, kPropDay = 0x40, kPropDoubling = 0x80, kPropSurname = 0x6000,
                   kPropTranslitStart = 0x180000, kPropTranslitMiddle = 0x600000, kPropTranslitEnd = 0x1800000;

// Tail tables the module reads.
constexpr int kTailSurnames = 3, kTailPairs = 4, kTailSeqA = 10, kTailSeqB = 11, kTailSeqC = 12;

// Character index of a character in a code set, or -1 when the two bytes
// name none (the header's character count is checked by the caller).
int charIndex(uint32_t codeSet, uint8_t lead, uint8_t trail);
// The character of an index (the two bytes big-endian), 0 when none.
uint16_t charOfIndex(uint32_t codeSet, uint32_t index);
// Lead bytes of a code set.
bool isLeadByte(uint32_t codeSet, uint8_t b);

// Results handed to the caller; they live in the module until the next
// call of the same kind or the close.
struct CdbSegmentRecord {
  const uint8_t* text;  // in the caller's text
  uint32_t length;
  CdbSegmentRecord* next;
};
struct CdbCheckResult {
  uint32_t count;  // unknown segments
  CdbSegmentRecord* first;
};
struct CdbSegmentResult {
  uint32_t count = 0;
  const uint32_t* starts = nullptr;      // byte offset of each segment
  const uint32_t* partOfSpeech = nullptr;  // flag 0x1000: the word's type, 18 for a non-word
  const uint32_t* tags = nullptr;        // flag 0x4000: per segment a count and its tags
  const uint8_t* kinds = nullptr;        // flag 0x8000: 0 unknown piece, the record's kind, 1 otherwise
};

constexpr uint32_t kSegPartOfSpeech = 0x1000, kSegTags = 0x4000, kSegKinds = 0x8000;
constexpr uint32_t kRelatedWithWord = 0x100;

// `size` is how many bytes lie at `header` (the header, the data block and
// anything after it); nothing past it is read. The feature mask 0 or -1
// asks for nothing.
int YvdCdbOpen(const uint8_t* header, size_t size, int32_t featureMask);
int YvdCdbMapStatus(int status);
int YvdCdbFree();
bool cdbIsOpen();

// `text` is NUL-terminated; `options` as the check's bits (0x1 no Latin
// lists, 0x2 person names, 0x4 transliterated names, 0x8 dates, 0x10 line
// by line).
int YvdCdbCheckText(const uint8_t* text, uint32_t options, CdbCheckResult** result);
// `word` is read from `start` for `length` bytes (the text is
// NUL-terminated); candidates go into `block` (20 records of 49 bytes).
int YvdCdbSuggest(const uint8_t* word, uint32_t start, uint32_t length, uint8_t* block, uint32_t* count);
// The string is NUL-terminated.
int YvdCdbSegment(const uint8_t* text, uint32_t options, CdbSegmentResult* result);
// A 0-terminated array of records {first character (2 bytes), the word's
// text, 0}.
int YvdCdbRelatedWords(const uint8_t* word, uint32_t options, const uint8_t* const** list);

}  // namespace yvd::cdb
