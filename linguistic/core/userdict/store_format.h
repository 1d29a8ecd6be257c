// On-disk layout of compact user-dictionary files: 1024-byte pages numbered
// from 1, little-endian numbers, 16-bit page numbers. Page 1 is the header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace yvd::addfmt {

constexpr uint32_t kPageSize = 1024;
constexpr uint16_t kMaxUsed = 1022;        // bytes after a node's u16 count
constexpr uint32_t kMaxInline = 1020;      // k + 1 + data (+2 packed) kept in the leaf
constexpr uint32_t kChunk = 1020;          // overflow and continuation chunk
constexpr uint8_t kVersion = 16;           // header byte 16
constexpr uint16_t kMaxHeight = 4;
constexpr uint32_t kMaxKey = 255;
constexpr uint32_t kMaxData = 65535;
constexpr uint32_t kHeaderBytes = 24;

// Header flags (byte 18).
constexpr uint8_t kFlagOrdinals = 1;       // index ordinals are maintained
constexpr uint8_t kFlagContinued = 2;      // descriptive records go on in continuation pages
constexpr uint8_t kFlagReadOnly = 4;

// Descriptive record types (u16 length, u8 type, bytes).
enum RecordType : uint8_t {
  kRecWeights = 1, kRecAlphabet = 2, kRecRules = 3, kRecTable4 = 4,
  kRecPacking = 5, kRecName = 6, kRecBlock7 = 7,
};

// A leaf record's u16 L: bytes that follow; bit 15 = data in overflow pages.
constexpr uint16_t kOverflowBit = 0x8000;
constexpr uint32_t kIndexEntryFixed = 7;   // u32 ordinal, u16 child, u8 key length

inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Header fields (page 1, bytes 0-23).
struct Header {
  uint16_t usedOrFirstCont = 0;  // bytes 0-1: used bytes after them, or first continuation page
  uint16_t height = 2;
  uint16_t pageSize = kPageSize;
  uint16_t root = 0;
  uint16_t nextNew = 0;          // the page the file would grow by
  uint16_t freeHead = 0;         // 0 when the free list is empty
  uint16_t ccsid = 0;
  uint16_t languageId = 0;
  uint8_t version = kVersion;
  uint8_t kind = 0;
  uint8_t flags = 0;

  static Header decode(const uint8_t* p) {
    Header h;
    h.usedOrFirstCont = get16(p);
    h.height = get16(p + 2);
    h.pageSize = get16(p + 4);
    h.root = get16(p + 6);
    h.nextNew = get16(p + 8);
    h.freeHead = get16(p + 10);
    h.ccsid = get16(p + 12);
    h.languageId = get16(p + 14);
    h.version = p[16];
    h.kind = p[17];
    h.flags = p[18];
    return h;
  }
  // Bytes 2-23 (bytes 0-1 are written with the descriptive records).
  void encodeTail(uint8_t* p) const {
    put16(p + 2, height);
    put16(p + 4, pageSize);
    put16(p + 6, root);
    put16(p + 8, nextNew);
    put16(p + 10, freeHead);
    put16(p + 12, ccsid);
    put16(p + 14, languageId);
    p[16] = version;
    p[17] = kind;
    p[18] = flags;
    p[19] = 0;
    put32(p + 20, 0);
  }
};

}  // namespace yvd::addfmt
