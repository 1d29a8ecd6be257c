/*
 * Brings user dictionaries into the slots of a session and takes them out again. A binary file is
 * copied and its store opened on the copy, so edits do not touch the user's file; a text file has
 * its first line decoded for the language, and its entries are then read into a new store. Both
 * paths end in install, which hands the slot the store handle, the working copy and a small
 * header. The slots share one registry per session, so closing a slot closes its handle and leaves
 * the registry alone.
 */
#include "userdict_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "fs/regularfile.h"
#include "fs/safereplace.h"
#include "alphabet.h"
#include "codepage.h"
#include "userdict_lang.h"
#include "userdict_text.h"
#include "word_engine.h"
#include "working_copy.h"

namespace yvd {

namespace {

constexpr const char* kUserDictOpenModule = "ukzma20a";
constexpr size_t kFirstLineMax = 32;
constexpr size_t kHeaderImage = 120;

// The slot's kind and language number must be set before this runs, as their values are copied.
// The image points into userHeader, so the two have to be cleared together.
void makeHeader(YvdDictSlot& slot) {
  slot.userHeader.reset(new uint8_t[kHeaderImage]());
  slot.userHeader[0] = uint8_t(slot.kind);
  slot.userHeader[1] = slot.subKind;
  slot.userHeader[2] = slot.version;
  slot.userHeader[3] = slot.languageNumber;
  slot.image = slot.userHeader.get();
}

void install(YvdDictSlot& slot, YvdAddRegistry* reg, YvdAddHandle h, WorkingCopy copy) {
  slot.userRegistry = reg;
  slot.storeHandle = h;
  slot.workingCopy = std::move(copy);
  // The verifier searches the slots that have a word index.
  slot.slotFlags = kSlotWordIndex;
  makeHeader(slot);
}

}  // namespace

UserDictPart::~UserDictPart() {
  if (registry) YvdAddFreeSession(registry);
}

// The registry is handed to the session only after it was set up; if that fails, the session stays
// without a part and a later call tries again.
UserDictPart& userDicts(YvdSession& s) {
  if (!s.userDicts) {
    auto part = std::make_unique<UserDictPart>();
    if (YvdAddInitSession(&part->registry) != kAddOk) throw std::bad_alloc();
    s.userDicts = std::move(part);
  }
  return static_cast<UserDictPart&>(*s.userDicts);
}

bool userDictionaryKind(uint32_t k) { return k == 4 || k == 5 || (k >= 8 && k <= 11); }
bool compactKind(uint32_t k) { return k == 8 || k == 9 || k == 11; }

// EBCDIC pages read the line as 500, Macintosh pages as 1275, the rest and a session without a
// page as 850. The session's own values serve only when the built-in table is missing, so the
// result can be null.
const uint16_t* firstLineTable(const YvdSession& s) {
  uint32_t ref = 850;
  if (s.codePage && (s.codePage->flags & kCpEbcdic)) ref = 500;
  else if (s.codePage && (s.codePage->flags & kCpMacintosh)) ref = 1275;
  if (const uint16_t* t = builtinValues(ref)) return t;
  return s.codePage ? s.codePage->values.data() : nullptr;
}

int copyFileInto(const std::string& from, int toFd) {
  const int in = llfs::openRegular(from.c_str(), O_RDONLY);
  if (in < 0) return 50;
  char buf[1024];
  int rc = 73;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = 50;
      break;
    }
    // A write may take only part of the buffer, so it is repeated from where it stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(toFd, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ::close(in);
        return 58;
      }
      done += w;
    }
  }
  ::close(in);
  return rc;
}

int YvdAddOpenBinary(YvdSession& s, const std::string& path, int number) {
  YvdDictSlot& slot = s.slots[number - 1];
  UserDictPart& part = userDicts(s);
  llfs::removeStaleTemporaries(path);
  // Removed when this returns, unless the slot keeps it.
  WorkingCopy copy;
  if (makeWorkingCopy(copy) != kWorkingCopyMade) return 50;
  int rc = copyFileInto(path, copy.fd());
  // A failed write to the working copy counts here as a dictionary that cannot be opened, so 58
  // becomes 50.
  if (rc != 73) return rc == 58 ? 50 : rc;
  YvdAddHandle h = 0;
  YvdAddOpenInfo info;
  const AddStatus st = YvdAddOpenStore(part.registry, copy.path(), 0, false, &h, &info);
  if (st == kAddReadError || st == kAddCannotOpen) return 50;
  if (st == kAddNoMemory) return 60;
  if (st != kAddOk) {
    recordInternalError(s, kUserDictOpenModule, 1536);
    return 86;
  }
  // The kind and language come from the store itself and have to be in the slot before install
  // copies them into the header.
  slot.kind = info.kind;
  slot.languageId = info.languageId;
  slot.languageNumber = uint8_t(YvdWrdLanguageNumber(info.languageId));
  install(slot, part.registry, h, std::move(copy));
  return 73;
}

int YvdAddImportText(YvdSession& s, const std::string& path, int number) {
  YvdDictSlot& slot = s.slots[number - 1];
  llfs::removeStaleTemporaries(path);
  // A pipe would block the stream.
  if (llfs::isSpecialFile(path.c_str())) return 50;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 50;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return 58;
  size_t lineEnd = all.find('\n');
  // In an EBCDIC page either of two bytes ends a line, and the first one found counts.
  if (s.codePage && (s.codePage->flags & kCpEbcdic)) lineEnd = all.find_first_of(std::string("\x25\x15", 2));
  if (all.empty()) return 58;
  // Without a line end, lineEnd is the largest size_t and the other two limits decide. 32
  // characters are enough for the longest name: "KWD v1.0 t10-ChineseTraditional" has 31.
  const std::string first = all.substr(0, std::min({lineEnd, all.size(), kFirstLineMax}));
  const std::string_view body = lineEnd == std::string::npos ? std::string_view() : std::string_view(all).substr(lineEnd + 1);

  const uint16_t* table = firstLineTable(s);
  if (!table) return 9;
  std::string text;
  for (char c : first) {
    const uint16_t v = table[uint8_t(c)];
    // Values that are no internal code become 0, which matches no letter of the signature.
    text += char(v < 256 ? v : 0);
  }
  static const char kSignature[] = "KWD v";
  for (int i = 0; i < 5; ++i)
    if (text.size() <= size_t(i) || uint8_t(text[size_t(i)]) != unicodeValue(char32_t(kSignature[i]), Script::Western))
      return 9;
  const uint8_t hyphen = uint8_t(unicodeValue(U'-', Script::Western));
  std::string name;
  if (text.size() > 10) {
    // In "KWD v1.0 t4-German" position 10 is the 4 and the hyphen stands at 11; with t10 it stands
    // at 12. Spaces and zero codes at the end of the name are cut off below.
    const size_t dash = text.find(char(hyphen), 10);
    if (dash != std::string::npos) name = text.substr(dash + 1);
  }
  while (!name.empty() && (uint8_t(name.back()) == kSpace || name.back() == 0)) name.pop_back();
  // A missing or unknown name leaves 0, and the store then gets the default collation.
  uint16_t languageId = 0;
  if (!name.empty()) YvdAddLanguageName(languageId, name);

  UserDictPart& part = userDicts(s);
  WorkingCopy copy;
  if (makeWorkingCopy(copy) != kWorkingCopyMade) return 50;
  // Text kind 4 is held in a store of kind 8, 10 in 11 and the other in 9. The slot keeps its text
  // kind, so a save without a chosen format writes text again.
  const uint8_t storeKind = slot.kind == 4 ? 8 : slot.kind == 10 ? 11 : 9;
  const LanguageCollation coll = collationForLanguage(languageId);
  YvdAddHandle h = 0;
  const AddStatus st =
      YvdAddCreateStore(part.registry, copy.path(), 0, false, storeDescFor(coll, storeKind, languageId), &h);
  if (st == kAddReadError || st == kAddWriteError || st == kAddExists || st == kAddCannotOpen) return 50;
  if (st == kAddNoMemory) return 60;
  if (st != kAddOk) {
    recordInternalError(s, kUserDictOpenModule, 1912);
    return 86;
  }
  slot.languageId = languageId;
  slot.languageNumber = uint8_t(YvdWrdLanguageNumber(languageId));
  // The store has to be in the slot before the entries are read, because the reader is given only
  // the session and the slot number.
  install(slot, part.registry, h, std::move(copy));
  YvdAddFault fault;
  const uint16_t rc = YvdAddReadTextEntries(s, body, number, languageId, &fault);
  if (rc == 86 && fault.module) recordInternalError(s, fault.module, uint32_t(fault.line));
  if (rc != 73 && rc != 37 && rc != 100) {
    // Undoes install: the store is closed before its file is removed, and the image is cleared
    // along with the header it points to.
    YvdAddClose(part.registry, h);
    slot.userRegistry = nullptr;
    slot.storeHandle = 0;
    slot.workingCopy.remove();
    slot.userHeader.reset();
    slot.image = nullptr;
    return rc;
  }
  return rc;
}

int YvdAddCloseSlot(YvdSession& s, YvdDictSlot& slot) {
  int rc = 73;
  if (slot.userRegistry && slot.storeHandle) {
    // A handle the registry no longer knows counts as closed.
    const AddStatus st = YvdAddClose(slot.userRegistry, slot.storeHandle);
    if (st != kAddOk && st != kAddUnknownHandle) rc = 58;
  }
  if (s.userDicts) {
    UserDictPart& part = static_cast<UserDictPart&>(*s.userDicts);
    // A listing that runs on this store ends with it.
    if (part.listHandle == slot.storeHandle) part.listHandle = 0;
  }
  slot.storeHandle = 0;
  slot.workingCopy.remove();
  return rc;
}

}  // namespace yvd
