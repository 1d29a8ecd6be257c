// The binding of the application's book and topic classes: thin adapters
// over the C entries that fill the classes' result fields.
#include "vmkwam/binding.h"

#include <cstring>
#include <vector>

#include "session/codetable.h"
#include "api/frame.h"

namespace vmkwam {

namespace {
// Appends the Latin-1 bytes as UTF-8.
void appendLatin1(std::string& out, std::string_view bytes) {
  const size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  char* o = out.data() + at;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      *o++ = char(b);
    } else {
      *o++ = char(0xC0 | (b >> 6));
      *o++ = char(0x80 | (b & 0x3F));
    }
  }
  out.resize(size_t(o - out.data()));
}

// 8-bit text as UTF-8, each byte b taken as U+00bb.
std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  appendLatin1(out, bytes);
  return out;
}

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp = 0xFFFD;
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
    } else {
      cp = n == 1 ? c : c & (0x7F >> n);
      bool ok = true;
      for (size_t k = 1; k < n; ++k) {
        if ((uint8_t(s[i + k]) & 0xC0) != 0x80) ok = false;
        cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
      }
      i += ok ? n : 1;
      if (!ok) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

// A string from the application: UTF-8 to the session code page, cut to
// `limit` bytes, then to UTF-16 through the session table as the engine
// reads it. Empty when the session is not valid.
std::vector<VrkUnit> sessionText(int session, const std::string& utf8, size_t limit) {
  std::u16string wide = utf8ToUtf16(utf8);
  wide.push_back(0);
  std::vector<char> host(wide.size() * 3 + 4, 0);
  if (Vrk_Xoutcpy(session, host.data(), reinterpret_cast<const VrkUnit*>(wide.data())) != 0) return {};
  if (std::strlen(host.data()) > limit) host[limit] = 0;
  std::vector<VrkUnit> out(std::strlen(host.data()) + 2, 0);
  if (Vrk_Xincpy(session, out.data(), host.data()) != 0) return {};
  return out;
}

int sessionOfBook(int book) {
  OpenBook* ob = books().get(book);
  return ob ? ob->session : 0;
}
}  // namespace

// An adapter that calls one entry leaves the cancellation to that entry;
// one that calls several holds it off across them.
short Wrap_Vrk_Sopen(BookFields& f, short cacheKB, short codePage, const std::string& tableSpec, short value, int) {
  int s = 0;
  short r = Vrk_Sopen(cacheKB, codePage, tableSpec.c_str(), value, &s);
  f.stoken = s;
  return r;
}

short Wrap_Vrk_Bopen(BookFields& f, int session, const std::string& file, int) {
  int b = 0;
  short r = Vrk_Bopen(session, file.c_str(), &b, nullptr);
  f.booktoken = r == 0 ? b : 0;
  return r;
}

int64_t Wrap_Vrk_Binfo(BookFields& f, int book) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  const char* const* values = Vrk_Binfo(book);
  if (!values) return 0;
  std::optional<std::string>* fields[VRK_PROFILE_VALUES] = {&f.jLanguage, &f.jVersion,   &f.jTitle, &f.jStitle,
                                                            &f.jCopyright, &f.jSecurity, &f.jDate,  &f.jAuthor,
                                                            &f.jDocnum,   &f.jBuildDate};
  for (int i = 0; i < VRK_PROFILE_VALUES; ++i) {
    if (!values[i]) {
      fields[i]->reset();
      continue;
    }
    // Mapped on a copy: the book's own values stay as read.
    std::string v = values[i];
    Jov_Xlate_Chars(v.data());
    *fields[i] = latin1ToUtf8(v);
  }
  return 0;
}

short Wrap_Vrk_Close(BookFields&, int book) { return Vrk_Close(book); }

int Wrap_Vrk_Sclose(BookFields&, int session) { return Vrk_Sclose(session); }

short Wrap_Vrk_Qrytopic(BookFields&, int book) { return Vrk_Qrytopic(book); }

int64_t Wrap_Vrk_Qryline(BookFields&, int book) { return Vrk_Qryline(book); }

short Wrap_Vrk_Reflink(BookFields&, int session, int book, const std::string& reference) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  auto ref = sessionText(session, reference, 199);
  if (ref.empty()) ref.assign(1, 0);
  return Vrk_Reflink(book, ref.data());
}

short Wrap_Vrk_Loctopic(TopicFields&, int book, short topic) { return Vrk_Loctopic(book, topic); }

short Wrap_Vrk_Xout_Getln(TopicFields& f, int book, int search, short wordLimit) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  VrkUnit line[VRK_LINE_CELLS] = {};
  short r = Vrk_Getln(book, search, line, wordLimit);
  size_t len = r == 0 ? line[0] : 0;
  if (len == 0) {
    f.BookLine.clear();
    return r;
  }
  // The length cell travels as its own byte value; only the text is mapped.
  char bytes[VRK_LINE_CELLS * 3 + 4];
  static_assert(VRK_LINE_CELLS < 0x10000);
  bytes[0] = char(len & 0xFF);
  for (size_t i = 1; i <= len; ++i) bytes[i] = char(lineMapUnit(line[i], true));
  f.BookLine.clear();
  appendLatin1(f.BookLine, std::string_view(bytes, len + 1));
  if (!f.tableLineWanted) {
    f.TableLine.clear();
    return r;
  }
  // The same text in host bytes, up to its first NUL, after the length byte.
  std::memset(bytes + 1, 0, len * 3 + 3);
  if (Vrk_Xoutcpy(sessionOfBook(book), bytes + 1, line + 1) == 0) {
    f.TableLine.clear();
    appendLatin1(f.TableLine, std::string_view(bytes, 1 + std::strlen(bytes + 1)));
  }
  return r;
}

int Wrap_Vrk_Settpcid(TopicFields&, int book, const std::string& id) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  auto wide = sessionText(sessionOfBook(book), id, 253);
  if (wide.empty()) wide.assign(1, 0);
  return Vrk_Settpcid(book, wide.data());
}

namespace {
constexpr size_t kMaskChars = 99;
// Far past the engine's 255-unit limit, so that an overlong request is
// refused by the engine instead of being cut and searched.
constexpr size_t kRequestBytes = 1024;
}  // namespace

int Wrap_Vrk_Search(BookFields& f, int session, int book, const std::string& request, char16_t queryOption,
                    char16_t focus, short resultType, int search) {
  const llthreads::CancelOff cancelOff;
  if (request.empty()) return -1;
  std::lock_guard<EngineMutex> lock(engineMutex());
  auto text = sessionText(session, request, kRequestBytes);
  if (text.empty()) return -1;
  if (setBindingSymbols(session) != 0) return -1;
  VrkQuerySpec querySpec{};
  querySpec.request = text.data();
  querySpec.option = uint8_t(queryOption);
  querySpec.focus = uint8_t(focus);
  querySpec.rank = resultType == 1 || resultType == 2 ? 0 : 1;
  querySpec.setAlgebra = 1;
  querySpec.stopWords = 0;
  int32_t count = 0;
  int handle = 0;
  short r = Vrk_Search(book, &querySpec, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
  if (handle) {
    // The previous search is replaced: release it.
    if (search && search != handle) Vrk_Srchclose(book, search);
    f.searchtoken = handle;
  } else {
    f.searchtoken = search;
  }
  if (r == 1) return -1;
  if (r != 0) return r < 0 ? r : -r;
  return count;
}

int Wrap_Vrk_Nxtht(BookFields&, int book, int search, short first) { return Vrk_Nxtht(book, search, first, 0); }

int Wrap_Vrk_Nxthl(BookFields&, int book, int search, short thisTopicOnly) {
  return uint16_t(Vrk_Nxthl(book, search, thisTopicOnly));
}

short Wrap_Vrk_Htmsk(TopicFields& f, int book, int search) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  unsigned char mask[VRK_MASK_BYTES] = {};
  short r = Vrk_Htmsk(book, search, mask, 0);
  std::string m(kMaskChars, '0');
  const size_t len = mask[0];
  for (size_t i = 2; i < kMaskChars; ++i)
    if (i <= len && mask[i] == 1) m[i] = '1';
  f.jMask = m;
  return r;
}

}  // namespace vmkwam
