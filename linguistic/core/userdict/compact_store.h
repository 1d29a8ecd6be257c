// The compact user-dictionary store: a B+-tree of records (key of 1-255
// bytes in the internal alphabet, data of up to 65535 bytes) in a file of
// 1024-byte pages. Every session owns one registry; stores are named by the
// handle that create or open returned. All operations return a status:
// 0 success, else one of AddStatus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yvd {

using AddStatus = uint16_t;
enum : AddStatus {
  kAddOk = 0,
  kAddUnknownHandle = 2,
  kAddNoRegistry = 3,
  kAddReadError = 4,      // also: the file is not a store
  kAddWriteError = 5,
  kAddEnd = 6,            // step went past the last record
  kAddExists = 7,         // create: file exists or already open
  kAddNoCurrent = 9,      // read data without a current record
  kAddNoMemory = 11,
  kAddCannotOpen = 13,
  kAddReadOnly = 14,
  kAddStructure = 16,     // damaged file, fifth level, packing failure
  kAddDuplicate = 17,
  kAddAbsent = 18,
};

// Search modes of find and compare.
enum class AddMode : uint16_t { Primary = 0, Exact = 1, Prefix = 2 };

// Stores are named by a number the registry hands out (never reused while
// the registry lives), so a stale handle is refused instead of followed.
using YvdAddHandle = uint32_t;

struct YvdAddRegistry;

// Creation descriptor. Empty weights select the built-in table of the CCSID
// (500, 850) or the identity weights.
struct YvdAddStoreDesc {
  uint8_t kind = 8;
  uint16_t ccsid = 0;
  uint16_t languageId = 0;
  std::string_view weights;   // 256 bytes or empty
  std::string_view alphabet;  // at most 255 characters
  std::string_view rules;     // at most 255 bytes
  uint16_t creatorFlag = 0;
  std::string_view table4;    // 30 bytes or empty
  std::string_view packing;   // 30 bytes or empty
  std::string_view block7;
  std::string_view name;
};

struct YvdAddOpenInfo {
  bool readOnly = false;
  uint8_t kind = 0;
  uint16_t ccsid = 0;
  uint16_t languageId = 0;
  std::string name;           // the type-6 record, filled only when asked for
  uint32_t block7Length = 0;
};

struct YvdAddProbe {
  bool isStore = false;
  uint8_t kind = 0;
  uint8_t version = 0;
  uint16_t languageId = 0;
};

AddStatus YvdAddInitSession(YvdAddRegistry** out);
AddStatus YvdAddFreeSession(YvdAddRegistry* reg);

AddStatus YvdAddCreateStore(YvdAddRegistry* reg, const std::string& path, unsigned extraCachePages,
                            bool writeThrough, const YvdAddStoreDesc& desc, YvdAddHandle* out);
AddStatus YvdAddOpenStore(YvdAddRegistry* reg, const std::string& path, unsigned extraCachePages,
                          bool writeThrough, YvdAddHandle* out, YvdAddOpenInfo* info,
                          bool wantName = false);
AddStatus YvdAddProbeHeader(const std::string& path, YvdAddProbe* out);
AddStatus YvdAddClose(YvdAddRegistry* reg, YvdAddHandle h);

// Record operations. Ordinals are 1-based position numbers while the file
// keeps them (ascending inserts only), else 0.
AddStatus YvdAddInsert(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key,
                       std::string_view data, uint32_t* ordinal = nullptr);
AddStatus YvdAddReplace(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key,
                        std::string_view data, uint32_t* ordinal = nullptr);
AddStatus YvdAddDelete(YvdAddRegistry* reg, YvdAddHandle h, std::string_view key);
// foundKey receives the stored key, which under Primary and Prefix may
// differ from the search key.
AddStatus YvdAddFind(YvdAddRegistry* reg, YvdAddHandle h, AddMode mode, std::string_view key,
                     std::string* foundKey, uint32_t* ordinal, uint32_t* dataLength);
AddStatus YvdAddStep(YvdAddRegistry* reg, YvdAddHandle h, std::string* key, uint32_t* ordinal,
                     uint32_t* dataLength);
// key and data may be null (only the lengths are reported then).
AddStatus YvdAddReadData(YvdAddRegistry* reg, YvdAddHandle h, std::string* key, uint32_t* ordinal,
                         std::string* data, uint32_t* dataLength);
// result: 0 key1 sorts first, 1 equal, 2 key1 sorts after key2.
AddStatus YvdAddCompareKeys(YvdAddRegistry* reg, YvdAddHandle h, AddMode mode, std::string_view key1,
                            std::string_view key2, int* result);

}  // namespace yvd
