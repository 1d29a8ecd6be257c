// The speller's word lists (operations 9-14): up to five lists of words
// kept sorted in a text pool, read from and saved to text files whose
// first line is the list header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "fs/safereplace.h"
#include "heb_module.h"

namespace yvd::heb {

static_assert(offsetof(HebRequest, word) == 2 && offsetof(HebRequest, mode) == 22 &&
              offsetof(HebRequest, zero) == 24);
static_assert(offsetof(HebResult, count) == 2 && offsetof(HebResult, candidates) == 4);

namespace {

constexpr char kHeader[] = "###Addenda$$$";
constexpr int kHeaderLongest = 62;  // a longer first token is no header

uint16_t u16At(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Appends a word (with its NUL) to the pool; false when the list is full.
bool append(YvdHebWordList& l, std::string_view w) {
  if (l.count >= kListWords || l.used + w.size() + 1 > size_t(kListPoolLimit)) return false;
  std::memcpy(l.pool + l.used, w.data(), w.size());
  l.pool[l.used + w.size()] = 0;
  l.offsets[l.count++] = l.used;
  l.used = uint16_t(l.used + w.size() + 1);
  return true;
}

void sortList(YvdHebWordList& l) {
  // Byte order: compared as unsigned characters.
  std::sort(l.offsets, l.offsets + l.count, [&](uint16_t x, uint16_t y) {
    return std::strcmp(l.pool + x, l.pool + y) < 0;
  });
}

// Reads the next whitespace-separated token of at most kListToken bytes
// (a longer one comes back in pieces): false at the end or on a failed
// read (`failed` then set).
bool nextToken(std::FILE* f, std::string& token, bool& failed) {
  token.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {
  }
  while (c != EOF && !std::isspace(c)) {
    token.push_back(char(c));
    if (token.size() == size_t(kListToken)) break;
    c = std::fgetc(f);
  }
  if (c == EOF && std::ferror(f)) failed = true;
  return !token.empty() && !failed;
}

// Fills a new list from its file: 0, or the file's error.
int readList(YvdHebWordList& l) {
  // Opening for appending creates a missing file; an empty file is an empty list.
  const int fd = ::open(l.path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return kListCannotOpen;
  struct stat st {};
  const bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
  ::close(fd);
  if (empty) return kFound;
  std::FILE* f = std::fopen(l.path, "rbe");
  if (!f) return kListCannotOpen;
  std::string token;
  bool failed = false;
  int rc = kFound;
  if (!nextToken(f, token, failed))
    rc = kListNoHeader;
  else if (token.size() > size_t(kHeaderLongest) || token != kHeader)
    rc = kListBadHeader;
  while (rc == kFound && nextToken(f, token, failed)) {
    if (token.size() >= size_t(kListToken)) rc = kListLongWord;
    else if (!append(l, token)) rc = kListFileFull;
  }
  if (rc == kFound && failed) rc = kListNoHeader;
  std::fclose(f);
  return rc;
}

int openList(YvdHebArea& a, HebRequest& rq, HebResult& res) {
  const size_t n = strnlen(rq.listPath, kListPathBytes);
  if (n == 0 || n == size_t(kListPathBytes)) return kListCannotOpen;
  for (auto& l : a.lists)
    if (l && std::strcmp(l->path, rq.listPath) == 0) return kListOpenAlready;
  const auto free = std::find(std::begin(a.lists), std::end(a.lists), nullptr);
  if (free == std::end(a.lists)) return kListsFull;
  std::unique_ptr<YvdHebWordList> l(new (std::nothrow) YvdHebWordList);
  if (!l) return kNoMemory;
  std::memcpy(l->path, rq.listPath, n);
  const int rc = readList(*l);
  if (rc != kFound) return rc;
  sortList(*l);
  *free = std::move(l);
  res.count = uint16_t(free - std::begin(a.lists));
  return kFound;
}

// The list named by a request's number: 28 for a number past the slots,
// 58 for a free slot.
int listAt(YvdHebArea& a, uint16_t n, YvdHebWordList*& l) {
  if (n >= kWordLists) return kTooMany;
  l = a.lists[n].get();
  return l ? kFound : kNoSuchList;
}

// Adds a word with its extra character unless the list holds the word
// (stored words are compared without their extra character).
int addWord(YvdHebWordList& l, const uint8_t* word, uint8_t extra) {
  const std::string_view w(reinterpret_cast<const char*>(word), strnlen(reinterpret_cast<const char*>(word), 20));
  for (int i = 0; i < l.count; ++i) {
    const std::string_view stored = l.word(i);
    if (!stored.empty() && stored.substr(0, stored.size() - 1) == w) return kFound;
  }
  std::string withExtra(w);
  withExtra.push_back(char(extra));
  if (!append(l, withExtra)) return kListFull;
  sortList(l);
  return kFound;
}

int saveList(const YvdHebWordList& l) {
  if (l.count == 0) return kListEmpty;
  std::string text = std::string(kHeader) + "\n";
  for (int i = 0; i < l.count; ++i) (text += l.word(i)) += '\n';
  llfs::Step failed = llfs::Step::Create;
  if (llfs::replaceFile(l.path, text, nullptr, &failed)) return kFound;
  switch (failed) {
    case llfs::Step::Create: return kListCannotCreate;
    case llfs::Step::Write:
    case llfs::Step::Sync: return kListWriteError;
    default: return kListCloseError;
  }
}

// Moves the cursor (0 first, 1 next, 2 previous) and hands out the word
// there; a move past either end leaves the cursor where it was.
int iterate(YvdHebWordList& l, uint16_t direction, HebResult& res) {
  int at;
  switch (direction) {
    case 0: at = 0; break;
    case 1: at = l.cursor + 1; break;
    case 2: at = l.cursor - 1; break;
    default: return kListBadDirection;
  }
  if (at < 0) return kListBeforeStart;
  if (at >= l.count) return kListPastEnd;
  l.cursor = uint16_t(at);
  const std::string_view w = l.word(at);
  uint8_t* out = res.text();
  std::memset(out, 0, HebResult::kTextBytes);
  std::memcpy(out, w.data(), std::min(w.size(), HebResult::kTextBytes - 2));
  return kFound;
}

}  // namespace

namespace detail {

int wordListOperation(YvdHebArea& a, int operation, HebRequest& rq, HebResult& res) {
  const uint8_t* b = rq.bytes();
  if (operation == 9) return openList(a, rq, res);
  if (operation == 11) return kFound;
  const uint16_t n = u16At(operation == 10 ? b + 20 : b);
  YvdHebWordList* l = nullptr;
  if (const int rc = listAt(a, n, l); rc != kFound) return rc;
  switch (operation) {
    case 10: return addWord(*l, b, b[22]);
    case 12: return saveList(*l);
    case 13: return iterate(*l, u16At(b + 2), res);
    case 14: a.lists[n].reset(); return kFound;
  }
  return kBadOperation;
}

}  // namespace detail

}  // namespace yvd::heb
