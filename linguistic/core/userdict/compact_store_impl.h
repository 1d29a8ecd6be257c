// The open store behind a handle: page cache, header copy, collation, the
// current position and the tree operations. Errors inside are thrown as
// StoreFault and turned into statuses at the entry points.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collation.h"
#include "compact_store.h"
#include "store_format.h"

namespace yvd {

struct StoreFault {
  AddStatus status;
};
[[noreturn]] inline void fault(AddStatus s) { throw StoreFault{s}; }

using PageBytes = std::array<uint8_t, addfmt::kPageSize>;

// Run flags of an open store.
constexpr uint8_t kRunInsertPoint = 0x80;  // the last search found no equal key
constexpr uint8_t kRunPastAll = 0x40;      // the last search ran past every key
constexpr uint8_t kRunWriteThrough = 0x20;
constexpr uint8_t kRunCreator = 0x10;
constexpr uint8_t kRunTable4 = 0x08;
constexpr uint8_t kRunPacked = 0x04;

// A checked view of one tree node.
class NodeView {
 public:
  NodeView(const uint8_t* page, bool leaf) : p_(page), leaf_(leaf), used_(addfmt::get16(page)) {
    if (used_ > addfmt::kMaxUsed) fault(kAddStructure);
  }
  uint16_t end() const { return uint16_t(2 + used_); }
  uint16_t used() const { return used_; }
  bool leaf() const { return leaf_; }
  // Size of the entry at off; faults when it does not lie inside the node.
  uint16_t entrySize(uint16_t off) const {
    const uint32_t room = off < end() ? uint32_t(end() - off) : 0;
    uint32_t size;
    if (leaf_) {
      if (room < 3) fault(kAddStructure);
      size = uint32_t(addfmt::get16(p_ + off) & 0x7FFF) + 2;
      if (size < 3u + p_[off + 2]) fault(kAddStructure);
    } else {
      if (room < addfmt::kIndexEntryFixed) fault(kAddStructure);
      size = addfmt::kIndexEntryFixed + p_[off + 6];
    }
    if (size > room) fault(kAddStructure);
    return uint16_t(size);
  }
  std::string_view key(uint16_t off) const {
    const char* base = reinterpret_cast<const char*>(p_);
    if (leaf_) return std::string_view(base + off + 3, p_[off + 2]);
    return std::string_view(base + off + addfmt::kIndexEntryFixed, p_[off + 6]);
  }
  uint16_t child(uint16_t off) const { return addfmt::get16(p_ + off + 4); }
  uint32_t ordinal(uint16_t off) const { return addfmt::get32(p_ + off); }
  const uint8_t* bytes() const { return p_; }

 private:
  const uint8_t* p_;
  bool leaf_;
  uint16_t used_;
};

struct PathLevel {
  uint16_t page = 0;
  uint16_t offset = 0;   // 0: before the first entry
  uint16_t entryNo = 0;  // 1-based
};

// A leaf record split into its parts.
struct LeafRecord {
  std::string_view key;
  bool overflow = false;
  uint32_t dataLength = 0;        // unpacked
  std::string_view inlineData;    // plain or packed bytes in the leaf
  uint16_t firstOverflow = 0;
};

class CompactStore {
 public:
  CompactStore(YvdAddHandle handle, std::string path, unsigned extraPages);
  ~CompactStore();
  CompactStore(const CompactStore&) = delete;
  CompactStore& operator=(const CompactStore&) = delete;

  void create(bool writeThrough, const YvdAddStoreDesc& desc);
  void open(bool writeThrough, YvdAddOpenInfo* info, bool wantName);
  // Writes back dirty pages and the header; closes the file.
  AddStatus close();
  // Closes without writing anything back.
  void discard();

  YvdAddHandle handle() const { return handle_; }
  const std::string& path() const { return filePath_; }
  int fd() const { return fd_; }

  uint32_t insert(std::string_view key, std::string_view data, bool replace);
  void remove(std::string_view key);
  bool find(AddMode mode, std::string_view key, std::string* foundKey, uint32_t* ordinal,
            uint32_t* dataLength);
  AddStatus step(std::string* key, uint32_t* ordinal, uint32_t* dataLength);
  AddStatus readData(std::string* key, uint32_t* ordinal, std::string* data, uint32_t* dataLength);
  int compare(AddMode mode, std::string_view a, std::string_view b) const;

 private:
  // Page cache and file.
  struct Slot {
    uint16_t page = 0;
    uint32_t stamp = 0;  // bit 31: pinned
    bool dirty = false;
    PageBytes buf{};
  };
  Slot& slotFor(uint16_t page, bool pin, bool read);
  const uint8_t* fetch(uint16_t page, bool pin = true) { return slotFor(page, pin, true).buf.data(); }
  void writeNode(uint16_t page, const uint8_t* bytes);
  void writeBack(Slot& s);
  void flushPages();
  void readRaw(uint16_t page, uint8_t* buf, size_t len);
  void writeRaw(uint16_t page, const uint8_t* buf, size_t len);
  void checkPage(uint16_t page) const;
  void mapFile();
  void writeHeader();
  void finishChange();

  // Page allocation.
  uint16_t allocPage();
  void appendToFreeList(uint16_t first, uint16_t last);
  void freePage(uint16_t page);
  void freeChain(uint16_t first);
  void checkFreeList();

  // Header records.
  void readRecords(const uint8_t* page1, YvdAddOpenInfo* info, bool wantName);

  // Tree.
  bool search(std::string_view key, AddMode mode);
  bool descend(int lvl, uint16_t page, const SearchKey& sk, AddMode mode);
  void setOrdinalFromPath();
  LeafRecord parseLeaf(const NodeView& v, uint16_t off) const;
  std::string readRecordData(const LeafRecord& r);
  uint16_t writeChain(std::string_view bytes);
  std::vector<uint16_t> chainPages(uint16_t first);
  std::string buildRecord(std::string_view key, std::string_view data, std::string& spill);
  // Replaces [p, p + removeSize) of the node at path level lvl with blob,
  // splitting and updating parents as needed. dry: only find out whether
  // the tree would need a fifth level (faults with 16 then).
  void modifyNode(int lvl, uint16_t p, uint16_t removeSize, std::string_view blob, bool dry);
  void removeEntry(int lvl, bool dry);
  void collapseRoot();
  bool stepLeafForward();
  uint16_t rootEntryCount();

  YvdAddHandle handle_;
  std::string filePath_;
  int fd_ = -1;
  bool readOnly_ = false;
  // Pages are read and written through a shared mapping of the file's
  // largest size, never past the bytes the file holds: the file is grown
  // (with its blocks reserved) before a page beyond it is written, and cut
  // back to its pages at close.
  uint8_t* map_ = nullptr;
  uint64_t fileSize_ = 0;  // bytes of pages written
  uint64_t capacity_ = 0;  // bytes the file holds
  void trimFile();
  std::vector<Slot> cache_;
  uint32_t clock_ = 0;

  // Copies of the header.
  uint16_t height_ = 2, root_ = 0, nextNew_ = 0, freeHead_ = 0, ccsid_ = 0, languageId_ = 0;
  uint8_t kind_ = 0, hflags_ = 0;
  bool headerDirty_ = false;
  uint16_t freeTail_ = 0;  // last page of the free list, 0 when unknown or empty

  uint8_t run_ = 0;
  int16_t level_ = -1;
  uint32_t ordinal_ = 0;
  PathLevel path_[addfmt::kMaxHeight];
  int pathDepth_ = 0;  // levels of path_ that name pages
  std::string curKey_;
  bool reshaped_ = false;  // the last change split, freed or collapsed a node

  Collation coll_;
  std::string table4_, packing_;
};

}  // namespace yvd
