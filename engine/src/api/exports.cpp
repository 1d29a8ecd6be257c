// The exported C entries of the engine.
#include <cstdio>
#include <cstring>
#include <string>

#include "api/frame.h"
#include "search/search.h"
#include "search/walks.h"
#include "session/infile_tables.h"
#include "session/process_state.h"
#include "vmkwam/vmkwam.h"

namespace vmkwam {

// The code is narrowed to short, as the entries return it, and keeps the sign its caller passes:
// sessionOp reports a bad handle as 12103, Vrk_Bopen and Vrk_Close as -12103.
void report(const char* name, int code) {
  std::fprintf(stderr, "VORK Error: %s : %i", name, int(short(code)));
  std::fflush(stderr);
}

namespace {
// One setting for the whole process, not per session. Jov_setTableLine writes it and
// Jov_Xlate_Chars reads it, both under the engine mutex; only the value 1 has an effect.
int tableLineFlag = 0;

// A view straight onto the caller's memory, without a copy, so it must not outlive the call. Null
// reads as empty text.
std::u16string_view units(const VrkUnit* p) {
  if (!p) return {};
  size_t n = 0;
  while (p[n]) ++n;
  return {reinterpret_cast<const char16_t*>(p), n};
}

// Nothing bounds the write: out needs room for s.size() + 1 units.
void putUnits(VrkUnit* out, std::u16string_view s) {
  std::memcpy(out, s.data(), s.size() * 2);
  out[s.size()] = 0;
}

// "abc" becomes the cells 3, a, b, c, 0. The text takes two cells more than its length, so a
// buffer of VRK_LINE_CELLS (258) holds at most 256 units.
void putCounted(VrkUnit* out, std::u16string_view s) {
  out[0] = VrkUnit(s.size());
  putUnits(out + 1, s);
}

// The code page number replaces the first '*' of the pattern, or is appended when there is none:
// with 850, "tab*.x" gives "tab850.x" and "tab" gives "tab850". Later stars stay as they are, and
// a null pattern leaves the bare number.
std::string buildTablePath(const char* tablePattern, int cp) {
  std::string s = tablePattern ? tablePattern : "";
  std::string num = std::to_string(cp);
  size_t star = s.find('*');
  if (star == std::string::npos) return s + num;
  return s.substr(0, star) + num + s.substr(star + 1);
}

// A session operation that does not unwind: its codes come back negated.
// The whole body of its entries.
template <class F>
short sessionOp(int handle, const char* name, F&& f) {
  // Declared before the lock, so it is destroyed after it: the mutex is already free again when
  // the hold on cancellation ends. The other entries keep the same order.
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  Session* s = sessions().get(handle);
  if (!s || s->magic != Session::kMagic) {
    report("", kBadSession);
    return short(-kBadSession);
  }
  try {
    // The body's own result passes through unchanged, so 0 and 1 keep their meaning; only raised
    // codes are negated below.
    return short(f(*s));
  } catch (const EngineError& e) {
    report(name, e.code);
    return short(-e.code);
  } catch (const std::bad_alloc&) {
    report(name, kNoPoolMemory);
    return short(-kNoPoolMemory);
  }
}

// The handles are collected first and removed afterwards, so the book table is not changed while
// forEach walks it.
void closeBooksOf(int session) {
  std::vector<int> open;
  books().forEach([&](int h, OpenBook& b) {
    if (b.session == session) open.push_back(h);
  });
  for (int h : open) books().remove(h);
}
}  // namespace

}  // namespace vmkwam

using namespace vmkwam;

extern "C" {

// The session is registered and its handle handed out before the table file is opened. When that
// opening fails, the entry returns the error but the session stays registered, and the caller
// still has to release it with Vrk_Sclose.
short Vrk_Sopen(short cacheKB, short codePage, const char* tableSpec, short value, int* session) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  if (session) *session = 0;
  if (cacheKB < 50) return -kCacheTooSmall;
  ownProcessStateAtSessionOpen();
  std::unique_ptr<Session> s(new (std::nothrow) Session(cacheKB, value));
  if (!s) return -kNoPoolMemory;
  // The table owns the session after the move; this pointer stays usable because the mutex is held
  // until the entry returns.
  Session* raw = s.get();
  int handle = sessions().add(std::move(s));
  if (!handle) return -kNoPoolMemory;
  if (session) *session = handle;
  raw->codePage = codePage;
  // Double-byte code pages get U+FFFD, the Unicode replacement character; the others get the
  // noncharacter 0xFFFF.
  raw->substitution = isDbcsCodePage(codePage) ? 0xFFFD : 0xFFFF;
  try {
    raw->openTableFile(buildTablePath(tableSpec, codePage));
  } catch (const EngineError& e) {
    report("Vrk_Sopen", e.code);
    return short(-e.code);
  } catch (const std::bad_alloc&) {
    report("Vrk_Sopen", kNoPoolMemory);
    return short(-kNoPoolMemory);
  }
  return 0;
}

short Vrk_BooleanSym(int session, const char* andSym, const char* orSym, const char* notSym) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  Session* s = sessions().get(session);
  if (!s) {
    report("", kBadSession);
    return kBadSession;
  }
  const char* in[3] = {andSym, orSym, notSym};
  try {
    // The symbols are stored one by one as UTF-16, in the order and, or, not. A null symbol counts
    // as empty and a longer one is cut to 12 units. A conversion that raises ends the loop, with
    // the symbols before it already replaced.
    for (int i = 0; i < 3; ++i) {
      std::u16string u;
      s->table().toUnicode(in[i] ? in[i] : "", u);
      if (u.size() > 12) u.resize(12);
      s->symbols[i] = u;
    }
  } catch (const EngineError& e) {
    report("Vrk_BooleanSym", e.code);
    return short(-e.code);
  }
  return 0;
}

}  // extern "C"

// Vrk_BooleanSym expects host text, so the three characters are first encoded in the session's
// code page, and it decodes them again through the same table. Passing the literals directly would
// fail on an EBCDIC page, where '&' is not the byte 0x26. The mutex is held throughout, so the
// session cannot be closed between the two steps.
short vmkwam::setBindingSymbols(int session) {
  std::lock_guard<EngineMutex> lock(engineMutex());
  Session* s = sessions().get(session);
  // Called only for its report and its positive code: it returns on the unknown handle before it
  // reads the symbols.
  if (!s) return Vrk_BooleanSym(session, "&", "|", "!");
  static const char16_t* const kSymbols[3] = {u"&", u"|", u"!"};
  std::string host[3];
  try {
    for (int i = 0; i < 3; ++i) s->table().toHost(kSymbols[i], host[i]);
  } catch (const EngineError& e) {
    report("Vrk_BooleanSym", e.code);
    return short(-e.code);
  }
  return Vrk_BooleanSym(session, host[0].c_str(), host[1].c_str(), host[2].c_str());
}

extern "C" {

short Vrk_Sclose(int session) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  Session* s = sessions().get(session);
  if (!s || s->magic != Session::kMagic) {
    report("", kBadSession);
    return -kBadSession;
  }
  // Books still open in the session go with it, so their handles fail.
  closeBooksOf(session);
  // The session goes last because its books were built on it and reach its code table through
  // book().session().
  sessions().remove(session);
  return 0;
}

short Vrk_Getbuf(int session) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  // Looked up here first so that an unknown handle gets kNullGetbuf instead of the kBadSession
  // that sessionOp would give. sessionOp then locks the engine mutex a second time on the same
  // thread, which therefore has to be re-entrant.
  Session* s = sessions().get(session);
  if (!s) {
    report("Vrk_Getbuf", kNullGetbuf);
    return -kNullGetbuf;
  }
  return sessionOp(session, "Vrk_Getbuf", [&](Session& x) { return x.getBuffer(kCallerBuf); });
}

short Vrk_Xincpy(int session, VrkUnit* out, const char* host) {
  return sessionOp(session, "Vrk_Xincpy", [&](Session& s) {
    // Declared outside the try so that the handler can still hand out what was converted before
    // the error. Those units are copied without a terminator, and the rethrow lets sessionOp
    // report the code.
    std::u16string u;
    try {
      s.table().toUnicode(host ? host : "", u);
    } catch (...) {
      if (out) std::memcpy(out, u.data(), u.size() * 2);
      throw;
    }
    if (out) putUnits(out, u);
    return 0;
  });
}

short Vrk_Xoutcpy(int session, char* out, const VrkUnit* text) {
  // sessionOp negates what was raised and the return below turns it back, so a table error 5
  // arrives as -5 and leaves as 5. Only the refusal of a bad handle stays negative.
  short r = sessionOp(session, "Vrk_Xoutcpy", [&](Session& s) {
    std::string h;
    try {
      s.table().toHost(units(text), h);
    } catch (...) {
      if (out) std::memcpy(out, h.data(), h.size());
      throw;
    }
    if (out) std::memcpy(out, h.c_str(), h.size() + 1);
    return 0;
  });
  // Its table errors come back positive.
  return r < 0 && r != -kBadSession ? short(-r) : r;
}

// The case is changed in UTF-16 with the session table's own mapping, then converted back. out is
// written only once both conversions have succeeded, so an error leaves it untouched.
static short caseCopy(int session, char* out, const char* host, bool upper, const char* name) {
  return sessionOp(session, name, [&](Session& s) {
    std::u16string u;
    s.table().toUnicode(host ? host : "", u);
    for (auto& c : u) c = upper ? s.table().upper(c) : s.table().lower(c);
    std::string h;
    s.table().toHost(u, h);
    if (out) std::memcpy(out, h.c_str(), h.size() + 1);
    return 0;
  });
}

short Vrk_Tolower(int session, char* out, const char* host) { return caseCopy(session, out, host, false, "Vrk_Tolower"); }
short Vrk_Toupper(int session, char* out, const char* host) { return caseCopy(session, out, host, true, "Vrk_Toupper"); }

short Vrk_Uninarrow(int session, VrkUnit* out, const VrkUnit* text) {
  return sessionOp(session, "Vrk_Uninarrow", [&](Session& s) {
    std::u16string n;
    bool changed = s.table().narrowString(units(text), n);
    if (out) putUnits(out, n);
    // Here 1 means that the text was changed, not "none or end"; out is filled in both cases.
    return changed ? 1 : 0;
  });
}

short CmnUniCmpi(int session, const VrkUnit* a, const VrkUnit* b) {
  return sessionOp(session, "CmnUniCmpi", [&](Session& s) {
    auto x = units(a), y = units(b);
    // The limit lies one past the longer text, so it cuts neither of them: 2 and 3 units give a
    // limit of 4.
    return s.table().compare(x, y, std::max(x.size(), y.size()) + 1);
  });
}

short VrkUniCmpni(int session, const VrkUnit* a, const VrkUnit* b, int n) {
  return sessionOp(session, "VrkUniCmpni", [&](Session& s) {
    // A negative n becomes 0; cast directly to size_t it would turn into a huge limit.
    return s.table().compare(units(a), units(b), n > 0 ? size_t(n) : 0);
  });
}

// Each unit gives exactly one byte, so out needs the text length plus one. No session is involved,
// and a null argument makes the call do nothing.
void Jov_Xlate_Unicode(char* out, const VrkUnit* text) {
  const llthreads::CancelOff cancelOff;
  if (!text || !out) return;
  size_t i = 0;
  for (; text[i]; ++i) out[i] = char(lineMapUnit(text[i], false));
  out[i] = 0;
}

void Jov_setTableLine(int value) {
  const llthreads::CancelOff cancelOff;
  // Jov_Xlate_Chars holds the same mutex for a whole text, so the setting cannot change halfway
  // through one.
  std::lock_guard<EngineMutex> lock(engineMutex());
  tableLineFlag = value;
}

// Rewrites the text in place, one byte for one byte, so its length stays the same. Callers that
// must keep the original pass a copy, as Wrap_Vrk_Binfo does.
void Jov_Xlate_Chars(char* text) {
  const llthreads::CancelOff cancelOff;
  if (!text) return;
  std::lock_guard<EngineMutex> lock(engineMutex());
  // The order matters: with the flag at 1 the index is added to 0x90, so 0xB3 (index 0) becomes
  // 0x90 and 0xC5 (index 10) becomes 0x9A.
  static constexpr uint8_t kBox[11] = {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5};
  for (char* p = text; *p; ++p) {
    uint8_t b = uint8_t(*p);
    int box = -1;
    for (int k = 0; k < 11; ++k)
      if (kBox[k] == b) box = k;
    if (box >= 0) {
      if (tableLineFlag == 1) *p = char(0x90 + box);
      else if (b == 0xDA || b == 0xBF || b == 0xC2) *p = ' ';
      else if (b == 0xC4) *p = '_';
      else *p = '|';
      // Without this the general mapping below would overwrite the replacement just stored.
      continue;
    }
    *p = char(kCp850ToLatin1[b]);
  }
}

short Vrk_Bopen(int session, const char* file, int* book, const int32_t* embedding) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  if (book) *book = 0;
  Session* s = sessions().get(session);
  if (!s || s->magic != Session::kMagic) {
    report("Vrk_Bopen", -kBadSession);
    return -kBadSession;
  }
  return guarded("Vrk_Bopen", [&] {
    auto b = std::make_unique<Book>(*s, file ? file : "", embedding);
    try {
      // The reads are checked after a successful open as well as after a failed one. In the
      // handler, an error raised by checkReads takes the place of the first one; otherwise the
      // first is rethrown.
      b->open();
      b->checkReads();
    } catch (...) {
      b->checkReads();  // a file cut short while it was read
      throw;
    }
    // A handle is issued only for a book that opened completely; until then the unique_ptr frees
    // it on any error.
    int h = books().add(std::make_unique<OpenBook>(session, std::move(b)));
    if (!h) raise(kNoMemory);
    if (book) *book = h;
    return 0;
  });
}

short Vrk_Close(int book) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  if (!books().get(book)) {
    report("Vrk_Close", -kBadSession);
    return -kBadSession;
  }
  books().remove(book);
  return 0;
}

const char* const* Vrk_Binfo(int book) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  OpenBook* ob = books().get(book);
  // The mutex is released on return while the pointer still leads into the book. A caller that
  // reads the values while other threads may close books holds the engine mutex around both, as
  // Wrap_Vrk_Binfo does.
  return ob ? ob->book->profile() : nullptr;
}

short Vrk_Datetime(int book, VrkUnit* out) {
  return bookEntry(book, "Vrk_Datetime", [&](Cursor& c) {
    if (out) putUnits(out, c.book().datetime());
    return 0;
  });
}

short Vrk_LoadWorkDir(int book, const char* folder) {
  return bookEntry(book, "Vrk_LoadWorkDir", [&](Cursor& c) {
    // A null folder sets the work directory back to empty.
    c.book().workDir = folder ? folder : "";
    return 0;
  });
}

short Vrk_Loctopic(int book, short topic) {
  return readingEntry(book, "Vrk_Loctopic", [&](Cursor& c) { return c.locateTopic(topic); });
}

short Vrk_Getln(int book, int search, VrkUnit* line, short wordLimit) {
  return readingEntry(book, "Vrk_Getln", [&](Cursor& c) {
    static std::u16string text;  // reused: entries run one at a time
    int r = c.getLine(text, wordLimit);
    // Dropped before the marking below, so that the hit words of the previous line do not carry
    // over to this one.
    c.clearHitWords();
    // A closed search, or one of another book or of this file in another
    // state, reads the line unmarked.
    Search* s = search ? searches().get(search) : nullptr;
    if (s && s->magic == kSearchMagic && s->fileOf(c.book()) == Search::kThis) {
      HitWalk walk(c, *s);
      if (r == 0) walk.markReadLine();
      else s->hitLine = false;
    }
    // line may be null: the line is still read and marked, just not copied. Without a line the
    // first two cells become 0, so the buffer is empty both as counted and as plain text.
    if (line) {
      if (r == 0) putCounted(line, text);
      else line[0] = 0, line[1] = 0;
    }
    return r;
  }, Book::kIdentityLines);
}

short Vrk_Setln(int book, short line) {
  return readingEntry(book, "Vrk_Setln", [&](Cursor& c) { return c.setLine(line); });
}

short Vrk_Qrytopic(int book) {
  // Asked at every step of a walk: as the step, with the mutex free and the
  // handle a live book's, it leaves the caller's cancellation as it is.
  if (std::unique_lock<EngineMutex> lock(engineMutex(), std::try_to_lock); lock.owns_lock())
    if (const OpenBook* ob = books().get(book)) [[likely]]
      return ob->cursor.position().topic;
  // Reached when the mutex is busy or the handle names no open book. The lock tried above has
  // ended with its if statement by now.
  return bookEntry(book, "Vrk_Qrytopic", [&](Cursor& c) { return c.position().topic; });
}

short Vrk_Qryline(int book) {
  return bookEntry(book, "Vrk_Qryline", [&](Cursor& c) { return int(c.position().line); });
}

short Vrk_Getctl(int book, int search, const char* name, VrkUnit* value) {
  return readingEntry(book, "Vrk_Getctl", [&](Cursor& c) {
    std::u16string n, v;
    c.book().session().table().toUnicode(name ? name : "", n);
    int r = c.findControl(n, v);
    // value is written only when the control was found; on 1 the caller's buffer keeps its
    // contents. Getprfx and Gettpcid do the same.
    if (r == 0 && value) putCounted(value, v);
    return r;
  });
}

short Vrk_Getprfx(int book, int search, const char* prefix, VrkUnit* text, short flag) {
  return readingEntry(book, "Vrk_Getprfx", [&](Cursor& c) {
    std::u16string p, v;
    c.book().session().table().toUnicode(prefix ? prefix : "", p);
    // Only whether flag is 0 counts: 1 and 7 have the same effect.
    int r = c.findPrefix(p, v, flag == 0);
    if (r == 0 && text) putCounted(text, v);
    return r;
  });
}

short Vrk_Gettpcid(int book, VrkUnit* id) {
  return readingEntry(book, "Vrk_Gettpcid", [&](Cursor& c) {
    std::u16string v;
    int r = c.topicId(v);
    if (r == 0 && id) putUnits(id, v);
    return r;
  });
}

short Vrk_Settpcid(int book, const VrkUnit* id) {
  return readingEntry(book, "Vrk_Settpcid", [&](Cursor& c) { return c.setTopicById(std::u16string(units(id))); });
}

short Vrk_Reflink(int book, const VrkUnit* reference) {
  return readingEntry(book, "Vrk_Reflink", [&](Cursor& c) { return c.referenceLink(std::u16string(units(reference))); });
}

short Vrk_Savpos(int book, VrkPosition* position) {
  return bookEntry(book, "Vrk_Savpos", [&](Cursor& c) {
    const Position& p = c.position();
    // The values are listed in the field order of VrkPosition, so a change to that struct has to
    // be followed here.
    if (position)
      *position = VrkPosition{p.topic, int32_t(p.line), int32_t(p.textLines), p.type, int32_t(p.record),
                              int32_t(p.page), int32_t(p.nextLine), int32_t(p.recordEnd), int32_t(p.unit)};
    return 0;
  });
}

short Vrk_Respos(int book, const VrkPosition* position) {
  return bookEntry(book, "Vrk_Respos", [&](Cursor& c) {
    if (!position) return 0;
    const VrkPosition& v = *position;
    Position p;
    // A topic outside -1 to lastTopic() becomes -1, none: with a last topic of 40, 40 is kept
    // while 41 and -5 become -1.
    p.topic = v.topic < -1 || v.topic > c.book().lastTopic() ? -1 : v.topic;
    // These casts undo the ones in Vrk_Savpos: an unsigned value above the int32_t range was saved
    // as a negative number and comes back unchanged.
    p.line = uint32_t(v.line), p.textLines = uint32_t(v.textLines), p.type = uint8_t(v.lineType);
    p.record = uint32_t(v.record), p.page = uint32_t(v.page), p.nextLine = uint32_t(v.nextLine);
    p.recordEnd = uint32_t(v.recordEnd), p.unit = uint32_t(v.unit);
    c.standAt(p);
    return 0;
  });
}

}  // extern "C"
