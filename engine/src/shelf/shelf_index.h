// Shelf index header layout and the codes raised while opening one.
#pragma once
#include <cstdint>

namespace vmkwam {

namespace bki {
// Field offsets within the index's header page.
constexpr uint32_t kLevel = 0x04;        // EBCDIC "1.2" or "1.3"
constexpr uint32_t kDate = 0x08;         // EBCDIC MM/DD/YY
constexpr uint32_t kTime = 0x10;         // EBCDIC HH:MM:SS
constexpr uint32_t kCodePage = 0x18;     // level 1.2 in DBCS sessions
constexpr uint32_t kPages = 0x1A;        // M
constexpr uint32_t kT1 = 0x20;           // one-byte code threshold (8 bits)
constexpr uint32_t kOneByteTable = 0x22;
constexpr uint32_t kOneByteHigh = 0x24;
constexpr uint32_t kDictRoot = 0x26;     // list form
constexpr uint32_t kC2 = 0x2C;
constexpr uint32_t kPageTable = 0x2E;
constexpr uint32_t kRecords = 0x30;
constexpr uint32_t kP0 = 0x32;
constexpr uint32_t kPageTableCount = 0x34;
constexpr uint32_t kTopicTable = 0x36;
constexpr uint32_t kTopics = 0x38;
constexpr uint32_t kSearchRoot = 0x40;   // search form: three-byte codes
constexpr uint32_t kRelatedCodes = 0x58;  // related-code list, 0 = none
constexpr uint32_t kBookRanges = 0x60;     // book-range chain (search form)
constexpr uint32_t kBooksPlusOne = 0x62;
constexpr uint32_t kOccurrences = 0x70;  // occurrence code list (search form)
constexpr uint32_t kOccurrencePages = 0x74;  // first page of the occurrence entries
// The header's fields, which the open reads first; its structures lie
// after them in the header page.
constexpr uint32_t kFixedFields = 0x80;
}  // namespace bki

// Raises kBadHeader unless the structure offsets of the index header page
// `page` lie past its fixed fields, with room in the page for each
// structure's head: every offset, where an offset of 0 stands for a
// related-code list or a search form that is not there, or with
// `searchForm` the search form's, none of them 0.
void checkIndexOffsets(const uint8_t* page, bool searchForm);

constexpr int kIndexBadLevel = 24;
constexpr int kIndexAsciiDate = 207;
constexpr int kIndexBadDate = 208;

}  // namespace vmkwam
