// Function codes 9 and 10: resolving, identifying, loading and releasing
// dictionaries in the session's slots.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "fs/regularfile.h"
#include "alphabet.h"
#include "codepage.h"
#include "dic_file.h"
#include "dic_share.h"
#include "module_iface.h"
#include "named_mutex.h"
#include "nlp.h"
#include "searchpath.h"
#include "session.h"
#include "slot.h"
#include "userdict_open.h"
#include "wordlist_writer.h"

namespace yvd {
namespace {

// Turns a dictionary name into an occupied session slot and undoes that again, answering 73 for
// success. An open resolves the name, reads the start of the file to tell its kind, picks a free
// slot, then either hands a word list to the word-list services or loads a main dictionary through
// the shared loader and its language module. The descriptor opened for identification is the one
// the main loader reads from. Results go back to the caller as an NlpDictInfo record whose slot
// number counts from 1, and closing takes that same number.
constexpr size_t kSlotPathSize = sizeof(YvdDictSlot::path);
// Ten waits of up to 5000 ms each: a load gives up on the lock after about 50 seconds.
constexpr int kLockTries = 10;
constexpr auto kLockWait = std::chrono::milliseconds(5000);

// A file removed when it goes out of scope, unless released.
struct PrivateFile {
  std::string path;
  ~PrivateFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
  // Leaves path empty, so the destructor removes nothing and the caller owns the file from here
  // on.
  std::string release() { return std::exchange(path, {}); }
};

// Kinds that the word-list and user-dictionary services open.
bool wordListKind(int kind) { return kind == 4 || kind == 5 || (kind >= 8 && kind <= 11); }

// The reference code page for a text header: 500 for EBCDIC sessions,
// 1275 for Macintosh ones, else 850 (the current page when it is missing).
const uint16_t* headerTable(const YvdSession& s) {
  uint32_t ref = 850;
  if (s.codePage && (s.codePage->flags & kCpEbcdic)) ref = 500;
  else if (s.codePage && (s.codePage->flags & kCpMacintosh)) ref = 1275;
  if (const uint16_t* t = builtinValues(ref)) return t;
  return s.codePage ? s.codePage->values.data() : nullptr;
}

struct Identity {
  // Starts as "not a dictionary", so each early return of a probe that recognises nothing already
  // carries the right code.
  int rc = 9;
  uint8_t kind = 0, subKind = 0, version = 0;
  uint16_t languageId = 0;
};

// The text word-list header: "KWD v1.0 ..." with the kind from position 10.
Identity probeTextList(const YvdSession& s, const uint8_t* bytes, size_t n) {
  Identity id;
  const uint16_t* table = headerTable(s);
  if (!table) return id;
  // 33 bytes of header and a terminator that stays 0: the kind's digits
  // are read up to the first byte that is not a digit.
  uint8_t text[34] = {};
  size_t len = 0;
  // Copying stops at the end of the input, after 33 characters or at a byte of value 1. Table
  // values of 256 and more become 0, which matches neither the keyword nor a digit.
  for (; len < n && len < sizeof text - 1 && bytes[len] != 1; ++len) {
    uint16_t v = table[bytes[len]];
    text[len] = v < 256 ? static_cast<uint8_t>(v) : 0;
  }
  static constexpr uint8_t kwd[] = {0x0B, 0x17, 0x04, 0xBF, 0x16};  // "kwd v"
  // Eleven characters are the least that reach text[10], where the kind's digits begin.
  if (len < 11) return id;
  for (int i = 0; i < 5; ++i)
    if (lowerOf(text[i]) != kwd[i]) return id;
  auto digit = [](uint8_t c) { return c >= kDigit0 && c <= kDigit0 + 9 ? c - kDigit0 : -1; };
  // The version digits stand at 5 and 7, the character between them is not checked. "v1.0" gives
  // major 1 and minor 0, packed below as 1 * 16 + 0 = 16; the largest, 9.9, gives 153 and still
  // fits the byte.
  int major = digit(text[5]), minor = digit(text[7]);
  if (major < 0 || minor < 0) return id;
  uint16_t kind = decodeNumber(text + 10);
  if (kind != 4 && kind != 5 && kind != 7 && kind != 10) return id;
  id.rc = 73;
  id.kind = static_cast<uint8_t>(kind);
  id.version = static_cast<uint8_t>(major * 16 + minor);
  return id;
}

// A dictionary file as opened to be identified, kept open for its load so
// that both read the same file and it is looked up and opened once.
struct OpenedFile {
  int fd = -1;
  struct stat status {};
  OpenedFile() = default;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() { close(); }
  // Resets fd, so closing twice, or closing before the destructor runs, does nothing the second
  // time.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// `opened`, when given, keeps the file open.
Identity identify(const YvdSession& s, const std::string& path, OpenedFile* opened = nullptr) {
  Identity id;
  OpenedFile own;
  OpenedFile& file = opened ? *opened : own;
  // The same OpenedFile may be passed again, as an open does after converting a binary list; the
  // earlier descriptor has to go before fd is overwritten.
  file.close();
  if (dictionaryOpenSeam) [[unlikely]]
    dictionaryOpenSeam(path.c_str());
  file.fd = llfs::openRegular(path.c_str(), O_RDONLY, 0, &file.status);
  if (file.fd < 0) {
    id.rc = 49;
    return id;
  }
  uint8_t head[hdr::kProbeBytes];
  const size_t n = readFileStart(file.fd, head, sizeof head);
  ProbeResult p = probeBinaryHeader(head, n);
  // Binary kinds 4 and 5 are held back here: they are answered further down with kUnsupported and
  // their identity filled in, which tells openDictionary to convert them first.
  if (p.rc == 73 && p.kind != 4 && p.kind != 5) {
    id.rc = 73;
    id.kind = static_cast<uint8_t>(p.kind);
    id.subKind = static_cast<uint8_t>(p.subKind);
    id.version = static_cast<uint8_t>(p.version);
    id.languageId = static_cast<uint16_t>(p.languageId);
    return id;
  }
  // Not a main dictionary header: the file may still be a compact word-list store. When that probe
  // does not accept it either, control falls through to the text header test at the end.
  if (p.rc != 73) {
    YvdAddProbe store;
    if (YvdAddProbeHeader(path, &store) == kAddOk && store.isStore && compactKind(store.kind)) {
      id.rc = 73;
      id.kind = store.kind;
      id.version = store.version;
      id.languageId = store.languageId;
      return id;
    }
  }
  if (p.rc == 73) {
    // A word list stored in binary form: read through the word-list services.
    id.rc = kUnsupported;
    id.kind = static_cast<uint8_t>(p.kind);
    id.subKind = static_cast<uint8_t>(p.subKind);
    id.version = static_cast<uint8_t>(p.version);
    id.languageId = static_cast<uint16_t>(p.languageId);
    return id;
  }
  return probeTextList(s, head, n);
}

// The load lock of one dictionary file, released on every path.
class LoadLock {
 public:
  explicit LoadLock(const std::string& path) : mutex_(loadLockName(path)) {}
  bool take() {
    for (int i = 0; i < kLockTries; ++i)
      if (mutex_.wait(kLockWait) == NamedMutex::Wait::Acquired) return held_ = true;
    return false;
  }
  bool release() {
    if (!held_) return true;
    // Cleared before the mutex is released, so that a failed release is not tried again by the
    // destructor.
    held_ = false;
    return mutex_.release();
  }
  ~LoadLock() { release(); }

 private:
  NamedMutex mutex_;
  bool held_ = false;
};

// Holds the load lock only around the shared load; installing into the slot and binding the module
// happen after its release. A failed release gives 86 even when the load succeeded, and the loaded
// dictionary is then dropped. On failure the caller clears the slot.
int loadInto(YvdSession& s, YvdDictSlot& slot, const std::string& path, const OpenedFile& file, bool extra) {
  LoadLock lock(path);
  if (!lock.take()) {
    recordInternalError(s, "ukzmdi0a", 779);
    return 86;
  }
  std::unique_ptr<LoadedDic> dic;
  int rc = loadSharedDic(file.fd, file.status, extra, dic);
  // The place the loader noted itself is preferred; the fixed one below serves when it left none.
  if (rc == 86 && dic && dic->errorModule) recordInternalError(s, dic->errorModule, static_cast<uint32_t>(dic->errorLine));
  else if (rc == 86) recordInternalError(s, "ukzmdi0a", 1598);
  if (!lock.release()) {
    recordInternalError(s, "ukzmdi0a", 822);
    return 86;
  }
  if (rc != 73) return rc;
  slot.install(std::move(dic));
  // The slot's index comes from its distance to the first slot, so `slot` must be an element of
  // s.slots.
  return moduleLoad(s, int(&slot - s.slots.data()), path.c_str());
}

// English main dictionaries may come with a ".def" companion of the same date.
void loadCompanion(YvdSession& s, YvdDictSlot& slot) {
  // Runs after the main dictionary is installed, since it reads slot.data, slot.languageId and
  // slot.path. A companion that is absent, fails to load or has another date is no error: the slot
  // simply goes without one.
  const LoadedDic& main = *slot.data;
  if (main.kind != 0 || main.version != 23) return;
  if (slot.languageId != 5991 && slot.languageId != 5997 && slot.languageId != 6011) return;
  const Section& e = main.data.sectionE;
  if (!e || e.size < 6 || e.data[2] || e.data[3] || e.data[4] || e.data[5]) return;
  std::string path = slot.path;
  size_t dot = findExtension(path);
  // The extension is replaced, or added when there is none: "main.dic" and "main" both give
  // "main.def".
  path = (dot == std::string::npos ? path + "." : path.substr(0, dot + 1)) + "def";
  std::unique_ptr<LoadedDic> companion;
  if (loadSharedDic(path, false, companion) != 73) return;
  if (companion->year != main.year || companion->month != main.month || companion->day != main.day) return;
  slot.ownedCompanion = std::move(companion);
  slot.companion = slot.ownedCompanion.get();
}

void writeInfo(uint8_t* buffer, const YvdDictSlot& slot, int number) {
  NlpDictInfo info{};
  info.number = static_cast<uint8_t>(number);
  info.kind = static_cast<uint8_t>(slot.kind);
  // A main dictionary reports the low byte of its slot flags, which leaves out the loader's flags
  // from 0x100 up: 0x2103 would report 3.
  info.subKind = wordListKind(int(slot.kind)) ? slot.subKind : static_cast<uint8_t>(slot.slotFlags & 0xFF);
  info.version = slot.version;
  info.languageId = slot.languageId;
  info.pathSlot = info.number;
  std::memcpy(buffer, &info, sizeof info);
}

}  // namespace

// Discovery identifies files without writing anything.
int dictProbe(YvdSession& s, const std::string& path, uint8_t& kind, uint8_t& subKind, uint8_t& version,
              uint16_t& languageId) {
  // No OpenedFile is passed, so the file is closed again on return. An unrecognised file leaves
  // all four outputs 0, and a binary word list counts as success because an open can convert it.
  Identity id = identify(s, path);
  kind = id.kind;
  subKind = id.subKind;
  version = id.version;
  languageId = id.languageId;
  return id.rc == kUnsupported ? 73 : id.rc;
}

int openDictionary(YvdSession& s, uint8_t* buffer, uint32_t length, uint32_t& bytesUsed, const char* name,
                   uint8_t openOption) {
  bytesUsed = 0;
  if (!buffer) return 69;
  if (length < sizeof(NlpDictInfo)) return 93;
  // Looks at no more than one character past the limit, enough to tell a name that is too long
  // from one that just fits.
  size_t nameLength = name ? strnlen(name, kMaxDictionaryName + 1) : 0;
  if (nameLength == 0 || nameLength > kMaxDictionaryName) return 10;
  std::memset(buffer, 0, sizeof(NlpDictInfo));
  bytesUsed = sizeof(NlpDictInfo);

  char resolved[kSlotPathSize] = {};
  const char* path = s.searchPath ? s.searchPath->c_str() : nullptr;
  // A name that does not resolve is offered to the stop-list conversion, and the path that yields
  // takes its place.
  if (resolveOnPath(path, name, resolved, kMaxDictionaryName + 1) != 73) {
    std::string converted;
    int rc = convertStopList(s, name, converted);
    if (rc != 73) return rc;
    std::snprintf(resolved, sizeof resolved, "%s", converted.c_str());
  }
  OpenedFile file;
  Identity id = identify(s, resolved, &file);
  // A word list stored in binary form opens as the text list written from
  // it; a private copy of that text goes when the open fails or the slot closes.
  PrivateFile privateList;
  if (id.rc == kUnsupported && (id.kind == 4 || id.kind == 5)) {
    std::string converted;
    bool isPrivate = false;
    int rc = convertBinaryList(s, resolved, id.kind, converted, isPrivate);
    if (rc != 73) return static_cast<uint16_t>(rc);
    if (isPrivate) privateList.path = converted;
    std::snprintf(resolved, sizeof resolved, "%s", converted.c_str());
    // Identified anew, because kind, version and language must now describe the converted text;
    // `file` moves to it as well.
    id = identify(s, resolved, &file);
  }
  if (id.rc != 73) return static_cast<uint16_t>(id.rc);
  // Main dictionaries have kinds 0 to 2. A text list of kind 7 passes the probe but is refused
  // here.
  if (id.kind > 2 && !wordListKind(id.kind)) return 9;

  int free = -1;
  // Goes through every slot even after finding a free one, so that a path already open further on
  // is still noticed; 43 therefore wins over 90.
  for (int i = 0; i < kSlotCount; ++i) {
    const YvdDictSlot& slot = s.slots[i];
    if (slot.inUse && std::strcmp(slot.path, resolved) == 0) return 43;
    if (!slot.inUse && free < 0) free = i;
  }
  if (free < 0) return 90;
  YvdDictSlot& slot = s.slots[free];
  slot.clear();
  if (wordListKind(id.kind)) {
    slot.kind = id.kind;
    slot.version = id.version;
    slot.subKind = id.subKind;
    slot.languageId = id.languageId;
    int rc = compactKind(id.kind) ? YvdAddOpenBinary(s, resolved, free + 1) : YvdAddImportText(s, resolved, free + 1);
    // Codes 37 and 100 also leave the list open, and are passed on to the caller in place of 73.
    if (rc != 73 && rc != 37 && rc != 100) {
      slot.clear();
      return rc;
    }
    std::memcpy(slot.path, resolved, sizeof slot.path);
    slot.path[kSlotPathSize - 1] = 0;
    slot.inUse = 1;
    // Only now does the slot take over the converted copy; on the earlier returns privateList
    // removes it.
    slot.privateList = privateList.release();
    writeInfo(buffer, slot, free + 1);
    return rc;
  }
  int rc = loadInto(s, slot, resolved, file, openOption == 1);
  if (rc != 73) {
    slot.clear();
    return rc;
  }
  std::memcpy(slot.path, resolved, sizeof slot.path);
  slot.path[kSlotPathSize - 1] = 0;
  // Set, like the path, before loadCompanion, which decides by both.
  slot.languageId = id.languageId;
  loadCompanion(s, slot);

  writeInfo(buffer, slot, free + 1);
  return 73;
}

int closeSlot(YvdSession& s, int number) {
  if (number < 1 || number > kSlotCount) return 11;
  YvdDictSlot& slot = s.slots[number - 1];
  if (!slot.inUse) return 11;
  if (slot.kind > 2 && !wordListKind(static_cast<int>(slot.kind))) {
    recordInternalError(s, "ukzmde0a", 337);
    return 86;
  }
  int rc = 73;
  if (wordListKind(static_cast<int>(slot.kind))) rc = YvdAddCloseSlot(s, slot);
  else if (moduleFree(s, number - 1) != 73) rc = 86;
  // A failed close replaces the code so far with 58. The pointer is cleared regardless, so a
  // repeated call does not close the stream twice.
  if (slot.file && std::fclose(slot.file) != 0) rc = 58;
  slot.file = nullptr;
  if (slot.userFile) std::fclose(slot.userFile);
  slot.userFile = nullptr;
  // On any other code the slot is not cleared here. The private copy is removed first, as its path
  // is read from the slot.
  if (rc == 73) {
    if (!slot.privateList.empty()) std::remove(slot.privateList.c_str());
    slot.clear();
  }
  return rc;
}

int closeDictionary(YvdSession& s, uint16_t count, const uint8_t* list) {
  // The list must hold exactly one slot number, counted from 1.
  if (count != 1) return 12;
  return closeSlot(s, list[0]);
}

}  // namespace yvd
