// Reader of the set-and-message catalog. The file is outside input: every
// count, length and offset is checked against the file's size.
#include "qdx_msgcat.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qdx_lock.h"

namespace com_kwd_tessel_quillan_qdx {

namespace {

// Opens message catalogs, reads their header and records into memory and fetches each text from
// the file when it is first asked for. Open descriptors sit in a small table by name and process,
// so opening the same name again only raises a count, and the close that ends the last use frees
// everything. The entry points take the recursive library lock, which lets them call each other
// and guards the table. The outer three functions hand out the descriptor in a heap cell and
// report through errno.
constexpr long kHeaderSize = 28;
constexpr long kRecordSize = 16;
constexpr int kCacheSize = 10;
constexpr char kSeparator = '/';

// Built byte by byte, so neither the host's byte order nor alignment matters: 01 02 00 00 gives
// 513. The casts come before the shifts, because a high last byte would overflow an int.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// One open catalog. The text pointers given to callers live in _texts, so they are valid only
// until the descriptor is freed.
struct QDX__nl_catd_s {
  void* _mem = nullptr;
  char* _name = nullptr;
  FILE* _fd = nullptr;
  unsigned char* _hd = nullptr;       // 28-byte header
  unsigned char* _records = nullptr;  // every set and message record
  long _recordsLen = 0;
  long _fileSize = 0;
  // Indexed by the position of a record divided by 16. Slots of set records are never filled.
  std::vector<char*> _texts;  // cached text per 16-byte record slot
  char _errLocation[16] = {};
  int _errLine = 0;
  int _errNo = 0;
  // Number of opens not yet closed. At 0 a lookup is refused as a bad descriptor; at -1 it gives
  // the default text, and a close frees at once.
  int _count = 0;
  pid_t _pid = 0;
  int _oflag = 0;
};

namespace {

QDX__nl_catd cacheCatd[kCacheSize];
pid_t cachePid[kCacheSize];

// The process id has to match as well. After a fork the child shares file offsets with its parent,
// so seeking in an inherited file would disturb the parent's reads.
int findCached(const char* name, pid_t pid) {
  for (int i = 0; i < kCacheSize; ++i)
    if (cacheCatd[i] && cachePid[i] == pid && std::strcmp(cacheCatd[i]->_name, name) == 0) return i;
  return -1;
}

void setError(QDX__nl_catd d, const char* where, int line, int err) {
  std::snprintf(d->_errLocation, sizeof d->_errLocation, "%s", where);
  d->_errLine = line;
  d->_errNo = err;
}

// Expands one template into at most 259 characters.
std::string expandTemplate(const std::string& tmpl, const char* name, const std::string& lang,
                           const std::string& language, const std::string& territory,
                           const std::string& codeset) {
  // An empty template stands for the bare name.
  if (tmpl.empty()) return name;
  std::string out;
  const size_t limit = QDX_CAT_PATHMAX - 1;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%') {
      // Ordinary characters beyond the limit are skipped one by one, whereas a replacement that
      // does not fit ends the expansion.
      if (out.size() < limit) out += tmpl[i];
      continue;
    }
    if (++i >= tmpl.size()) break;
    std::string sub;
    switch (tmpl[i]) {
      case 'N': sub = name; break;
      case 'L': sub = lang; break;
      case 'l': sub = language; break;
      case 't': sub = territory; break;
      case 'c': sub = codeset; break;
      case '%': sub = "%"; break;
      // An unknown letter vanishes together with its percent sign.
      default: continue;
    }
    if (out.size() + sub.size() >= QDX_CAT_PATHMAX) break;
    out += sub;
  }
  return out;
}

// A name with a slash is opened as it stands. Any other is tried against each NLSPATH template in
// turn and finally as "./%N"; the first file that opens wins.
FILE* opencatfile(const char* name) {
  if (std::strchr(name, kSeparator)) return std::fopen(name, "rb");
  const char* nlspath = std::getenv("NLSPATH");
  const std::string defaultTemplate = std::string(".") + kSeparator + "%N";
  std::vector<std::string> templates;
  if (nlspath && *nlspath) {
    std::string list = nlspath;
    size_t start = 0;
    for (;;) {
      size_t semi = list.find(';', start);
      // "a;;b" gives three templates, the middle one empty and so standing for the name itself.
      templates.push_back(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  templates.push_back(defaultTemplate);
  const char* langEnv = std::getenv("LANG");
  std::string lang = langEnv ? langEnv : "";
  std::string language, territory, codeset;
  // "de_DE.UTF-8" has us 2 and dot 5, which gives language "de", territory "DE" and codeset
  // "UTF-8". If the dot comes before the underscore, the territory runs to the end, as dot - us -
  // 1 would wrap around.
  size_t us = lang.find('_'), dot = lang.find('.');
  if (us != std::string::npos) {
    language = lang.substr(0, us);
    territory = lang.substr(us + 1, dot == std::string::npos || dot < us ? std::string::npos : dot - us - 1);
  } else {
    language = lang.substr(0, dot);
  }
  if (dot != std::string::npos) codeset = lang.substr(dot + 1);
  for (const std::string& t : templates) {
    // A template with neither %N nor %L is passed over, unless it is empty.
    bool usable = t.empty() || t.find("%N") != std::string::npos || t.find("%L") != std::string::npos;
    if (!usable) continue;
    std::string path = expandTemplate(t, name, lang, language, territory, codeset);
    if (FILE* f = std::fopen(path.c_str(), "rb")) return f;
  }
  return nullptr;
}

void closeFile(QDX__nl_catd d) {
  if (d->_fd) std::fclose(d->_fd);
  d->_fd = nullptr;
}

// Opens the file, checks it and loads the records. A failure closes the file, but _hd and _records
// stay with the descriptor for the caller to free.
bool doOpen(QDX__nl_catd d) {
  FILE* f = opencatfile(d->_name);
  if (!f) {
    errno = 2;
    d->_errNo = 2;
    return false;
  }
  d->_fd = f;
  unsigned char magic[4];
  if (std::fread(magic, 1, 4, f) != 4 || le32(magic) != QDX_CAT_MAGIC) {
    setError(d, "bad CAT_MAGIC", __LINE__, 0);
    closeFile(d);
    return false;
  }
  if (std::fseek(f, 0, SEEK_END) != 0 || (d->_fileSize = std::ftell(f)) < kHeaderSize ||
      std::fseek(f, 0, SEEK_SET) != 0) {
    setError(d, "bad header", __LINE__, 0);
    closeFile(d);
    return false;
  }
  d->_hd = static_cast<unsigned char*>(std::malloc(kHeaderSize));
  if (!d->_hd) {
    setError(d, "no storage", __LINE__, ENOMEM);
    closeFile(d);
    return false;
  }
  if (std::fread(d->_hd, 1, kHeaderSize, f) != size_t(kHeaderSize)) {
    setError(d, "short header", __LINE__, 0);
    closeFile(d);
    return false;
  }
  // Walk the set records, skipping their message records, never past the end.
  unsigned nSets = le16(d->_hd + 4);
  long pos = kHeaderSize;
  for (unsigned s = 0; s < nSets; ++s) {
    unsigned char rec[kRecordSize];
    if (pos + kRecordSize > d->_fileSize || std::fseek(f, pos, SEEK_SET) != 0 ||
        std::fread(rec, 1, kRecordSize, f) != size_t(kRecordSize)) {
      setError(d, "short set list", __LINE__, 0);
      closeFile(d);
      return false;
    }
    // Two sets with 3 and 2 messages move pos from 28 to 92 and then 140, which makes 112 bytes of
    // records in 7 slots. Checking after each set keeps pos within the file size before the next
    // step.
    pos += kRecordSize + long(le16(rec + 2)) * kRecordSize;
    if (pos > d->_fileSize) {
      setError(d, "short msg list", __LINE__, 0);
      closeFile(d);
      return false;
    }
  }
  d->_recordsLen = pos - kHeaderSize;
  // The extra byte avoids malloc(0) for a catalog without sets, whose null result would look like
  // lack of storage.
  d->_records = static_cast<unsigned char*>(std::malloc(size_t(d->_recordsLen) + 1));
  if (!d->_records) {
    setError(d, "no storage", __LINE__, ENOMEM);
    closeFile(d);
    return false;
  }
  if (std::fseek(f, kHeaderSize, SEEK_SET) != 0 ||
      std::fread(d->_records, 1, size_t(d->_recordsLen), f) != size_t(d->_recordsLen)) {
    setError(d, "short records", __LINE__, 0);
    closeFile(d);
    return false;
  }
  d->_texts.assign(size_t(d->_recordsLen / kRecordSize), nullptr);
  pid_t pid = getpid();
  // With all ten slots taken the descriptor still works, but is not shared.
  if (findCached(d->_name, pid) < 0) {
    for (int i = 0; i < kCacheSize; ++i) {
      if (!cacheCatd[i]) {
        cacheCatd[i] = d;
        cachePid[i] = pid;
        break;
      }
    }
  }
  return true;
}

// Takes the descriptor out of the table and closes the gap, so used slots stay together at the
// front, then frees all it owns, texts included.
void freeCatd(QDX__nl_catd d) {
  for (int i = 0; i < kCacheSize; ++i) {
    if (cacheCatd[i] == d) {
      for (int j = i; j + 1 < kCacheSize; ++j) {
        cacheCatd[j] = cacheCatd[j + 1];
        cachePid[j] = cachePid[j + 1];
      }
      cacheCatd[kCacheSize - 1] = nullptr;
      cachePid[kCacheSize - 1] = 0;
      break;
    }
  }
  for (char* t : d->_texts) std::free(t);
  closeFile(d);
  std::free(d->_records);
  std::free(d->_name);
  std::free(d->_hd);
  delete d;
}

// Relies on ascending set and message numbers: the first larger number proves that the wanted one
// is missing. Returns null if there is no text.
const char* readMsg(QDX__nl_catd d, int setNumber, int32_t msgNumber) {
  if (setNumber > int(le16(d->_hd + 6))) return nullptr;
  unsigned nSets = le16(d->_hd + 4);
  long pos = 0;
  for (unsigned s = 0; s < nSets && pos + kRecordSize <= d->_recordsLen; ++s) {
    const unsigned char* set = d->_records + pos;
    unsigned number = le16(set);
    unsigned nMsgs = le16(set + 2);
    if (int(number) > setNumber) return nullptr;
    long msgPos = pos + kRecordSize;
    pos = msgPos + long(nMsgs) * kRecordSize;
    if (int(number) != setNumber) continue;
    for (unsigned m = 0; m < nMsgs && msgPos + kRecordSize <= d->_recordsLen; ++m, msgPos += kRecordSize) {
      const unsigned char* rec = d->_records + msgPos;
      int32_t num = int32_t(le32(rec));
      if (num > msgNumber) return nullptr;
      if (num != msgNumber) continue;
      uint32_t length = le32(rec + 4);
      uint32_t offset = le32(rec + 8);
      if (offset == 0) return nullptr;
      char*& cached = d->_texts[size_t(msgPos / kRecordSize)];
      if (cached) return cached;
      // Added in 64 bits, so the sum cannot wrap. In a file of 1000 bytes, offset 990 allows a
      // length of 9 but not 10, as the final NUL counts too.
      if (length > uint32_t(QDX_NL_TEXTMAX) || uint64_t(offset) + length + 1 > uint64_t(d->_fileSize)) {
        setError(d, "bad text", __LINE__, 0);
        return nullptr;
      }
      char* text = static_cast<char*>(std::malloc(size_t(length) + 1));
      if (!text) {
        setError(d, "no storage", __LINE__, ENOMEM);
        return nullptr;
      }
      if (std::fseek(d->_fd, long(offset), SEEK_SET) != 0 ||
          std::fread(text, 1, size_t(length) + 1, d->_fd) != size_t(length) + 1) {
        std::free(text);
        setError(d, "read error", __LINE__, EIO);
        return nullptr;
      }
      text[length] = 0;  // the stored NUL is not trusted
      // Stored only after a complete read, so a failed one is tried again next time.
      cached = text;
      return text;
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace

// Failure is reported as QDX_CATD_ERR, never as null.
QDX__nl_catd QDX__catopen(const char* name, int oflag) {
  QDX_LibraryLock lock;
  if (!name) return QDX_CATD_ERR;
  pid_t pid = getpid();
  int i = findCached(name, pid);
  if (i >= 0) {
    ++cacheCatd[i]->_count;
    return cacheCatd[i];
  }
  auto* d = new (std::nothrow) QDX__nl_catd_s;
  if (!d) return QDX_CATD_ERR;
  d->_name = strdup(name);
  if (!d->_name) {
    delete d;
    return QDX_CATD_ERR;
  }
  d->_pid = pid;
  d->_count = 1;
  d->_oflag = oflag;
  if (!doOpen(d)) {
    std::free(d->_hd);
    std::free(d->_records);
    std::free(d->_name);
    delete d;
    return QDX_CATD_ERR;
  }
  return d;
}

// Gives defaultText back on each failure and sets errno, except for a count of -1. The caller must
// not free the result.
const char* QDX__catgets(QDX__nl_catd d, int setNumber, int32_t msgNumber, const char* defaultText) {
  QDX_LibraryLock lock;
  if (!d || d == QDX_CATD_ERR || d->_count == 0) {
    errno = 9;
    return defaultText;
  }
  if (d->_count == -1) return defaultText;
  if (!d->_fd && !doOpen(d)) {
    errno = 9;
    return defaultText;
  }
  if (d->_mem) {
    errno = QDX_CAT_ENOTFOUND;
    return defaultText;
  }
  const char* text = nullptr;
  if (d->_pid != getpid()) {
    // In another process than the opener's, a descriptor of its own is looked up or opened. It
    // stays open, since the returned text belongs to it.
    QDX__nl_catd own = QDX__catopen(d->_name, 0);
    if (own != QDX_CATD_ERR) text = readMsg(own, setNumber, msgNumber);
  } else {
    text = readMsg(d, setNumber, msgNumber);
  }
  if (text) return text;
  errno = QDX_CAT_ENOTFOUND;
  return defaultText;
}

// After two opens of one name the first close lowers the count to 1 and the second frees the
// descriptor.
int QDX__catclose(QDX__nl_catd d) {
  QDX_LibraryLock lock;
  if (!d || d == QDX_CATD_ERR) {
    errno = 9;
    return -1;
  }
  if (d->_count == -1) {
    freeCatd(d);
    return 0;
  }
  if (!d->_fd) {
    errno = 9;
    return -1;
  }
  bool cached = false;
  for (int i = 0; i < kCacheSize; ++i)
    if (cacheCatd[i] == d) cached = true;
  if (d->_count == 1) {
    freeCatd(d);
    return 0;
  }
  if (cached && d->_count > 1) {
    --d->_count;
    return 0;
  }
  errno = 9;
  return -1;
}

// A failed open still returns a cell, holding QDX_CATD_ERR; only lack of storage for the cell
// gives null. The cell is released by QDX_catclose.
QDX__nl_catd* QDX_catopen(const char* name, int oflag) {
  QDX_LibraryLock lock;
  auto* cell = static_cast<QDX__nl_catd*>(std::malloc(sizeof(QDX__nl_catd)));
  if (!cell) return nullptr;
  errno = 0;
  *cell = QDX__catopen(name, oflag);
  return cell;
}

}  // namespace com_kwd_tessel_quillan_qdx

using namespace com_kwd_tessel_quillan_qdx;

// A null cell ends as a null descriptor, so the caller gets defaultText and errno 9.
extern "C" const char* QDX_catgets(void* cell, int setNumber, int32_t msgNumber, const char* defaultText) {
  QDX_LibraryLock lock;
  errno = 0;
  QDX__nl_catd d = cell ? *static_cast<QDX__nl_catd*>(cell) : nullptr;
  return QDX__catgets(d, setNumber, msgNumber, defaultText);
}

extern "C" int QDX_catclose(void* cell) {
  QDX_LibraryLock lock;
  errno = 0;
  if (!cell) {
    errno = 9;
    return errno;
  }
  QDX__catclose(*static_cast<QDX__nl_catd*>(cell));
  // Freed even if the close was refused, so the caller must not use the cell again.
  std::free(cell);
  return errno;
}
