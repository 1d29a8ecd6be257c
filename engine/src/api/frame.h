// The entry frame shared by every exported function: the caller's
// cancellation turned off, the engine mutex, the handle tables and the
// conversion of raised errors into return codes. Every exported entry
// begins with a CancelOff (threads/cancel_off.h), itself or in the helper
// that is its whole body (bookEntry, readingEntry), before it takes the
// mutex. The walk's two entries of every hit (Vrk_Nxtht's later step that
// locates no line, Vrk_Qrytopic) spare its two calls, as much again as the
// entry, where they need none: they take the mutex only if it is free
// (try_lock, no wait) and answer from memory, with no cancellation point;
// anything else they do runs as any entry does.
#pragma once
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "book/book.h"
#include "book/cursor.h"
#include "session/engine_mutex.h"
#include "session/errors.h"
#include "session/kept_bounds.h"
#include "session/session.h"
#include "threads/cancel_off.h"

namespace vmkwam {

// Prints "VORK Error: <name> : <code>" without a line end.
void report(const char* name, int code);

// Handles are small integers: kind, a generation that makes stale handles
// fail, and the index of the table entry. An entry gives out each of its
// generations once and is then left free for good, the next free index
// taking its place, so that a handle comes round only after every index
// gave out every generation (about 5 x 10^8 opens of one kind); only then
// do the entries begin again.
template <class T, int Kind>
class HandleTable {
 public:
  static constexpr int kGenerationBits = 13;
  static constexpr uint16_t kLastGeneration = (1 << kGenerationBits) - 1;

  int add(std::unique_ptr<T> obj) {
    if (entries_.empty()) entries_.emplace_back();  // index 0 is no handle's
    size_t i = freeIndex();
    if (i >= kMaxEntries) {
      // Every index gave out its generations: they begin again.
      for (size_t j = 1; j < entries_.size(); ++j)
        if (!entries_[j].obj) entries_[j].gen = 0;
      i = freeIndex();
      if (i >= kMaxEntries) return 0;
    }
    if (i == entries_.size()) entries_.emplace_back();
    Entry& e = entries_[i];
    e.obj = std::move(obj);
    ++e.gen;
    return handleOf(i);
  }
  T* get(int h) const {
    if (h <= 0 || (h >> kKindShift) != Kind) return nullptr;
    size_t i = size_t(h & 0xFFFF);
    uint16_t gen = uint16_t((h >> 16) & kLastGeneration);
    if (i == 0 || i >= entries_.size() || entries_[i].gen != gen) return nullptr;
    return entries_[i].obj.get();
  }
  std::unique_ptr<T> remove(int h) {
    if (!get(h)) return nullptr;
    return std::move(entries_[size_t(h & 0xFFFF)].obj);
  }
  template <class F>
  void forEach(F f) {
    for (size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i].obj) f(handleOf(i), *entries_[i].obj);
  }

 private:
  static constexpr int kKindShift = 16 + kGenerationBits;
  static_assert(Kind > 0 && Kind < 4, "kinds fit the two bits above the generation");
  struct Entry {
    std::unique_ptr<T> obj;
    uint16_t gen = 0;  // the last given out; kLastGeneration: none left
  };
  // The first index with no object and a generation left (entries_.size()
  // when none, to be added).
  size_t freeIndex() const {
    size_t i = 1;
    while (i < entries_.size() && (entries_[i].obj || entries_[i].gen == kLastGeneration)) ++i;
    return i;
  }
  int handleOf(size_t i) const { return Kind << kKindShift | int(entries_[i].gen) << 16 | int(i); }
  std::vector<Entry> entries_;  // from index 1 (none yet in a table made at compile time)
};

class ShelfIndex;  // shelf/shelf_index.h
// A book handle: its book, and the reading position its caller moves.
// A shelf index's handle reads the index's book, which the index owns
// with its values.
struct OpenBook {
  OpenBook(int s, std::unique_ptr<Book> b) : session(s), own(std::move(b)), book(own.get()), cursor(*book, book->openedAt()) {}
  // Shelf indexes (shelf_index.cpp): the index and its book.
  OpenBook(int s, std::unique_ptr<ShelfIndex, void (*)(ShelfIndex*)> i, Book& b)
      : session(s), book(&b), cursor(b, b.openedAt()), index(std::move(i)) {}
  int session;
  std::unique_ptr<Book> own;
  Book* book;
  Cursor cursor;
  std::unique_ptr<ShelfIndex, void (*)(ShelfIndex*)> index{nullptr, nullptr};
};

class Search;

// The handle tables are never destroyed: a session still open at exit would
// otherwise close its word-form dictionary through the linguistic library
// after that library's own tables are gone. Made at compile time, so that
// an entry finds its handles with no call and no guard.
template <class T>
union Lasting {
  constexpr Lasting() : value() {}
  ~Lasting() {}
  T value;
};
inline constinit Lasting<HandleTable<Session, 1>> gSessions;
inline constinit Lasting<HandleTable<OpenBook, 2>> gBooks;
extern Lasting<HandleTable<Search, 3>> gSearches;  // search_entries.cpp, where a Search is whole
inline HandleTable<Session, 1>& sessions() { return gSessions.value; }
inline HandleTable<OpenBook, 2>& books() { return gBooks.value; }
inline HandleTable<Search, 3>& searches() { return gSearches.value; }

// Sets the bindings' operator symbols "&", "|" and "!" through
// Vrk_BooleanSym, written in the session's code page (so that an EBCDIC
// session reads them as the same characters); 0 or Vrk_BooleanSym's code.
short setBindingSymbols(int session);

// Runs `f` as the body of entry `name`: a raised code is reported once
// and returned negated.
template <class F>
short guarded(const char* name, F&& f) {
  try {
    return short(f());
  } catch (const EngineError& e) {
    report(name, -e.code);
    return short(-e.code);
  } catch (const std::bad_alloc&) {
    report(name, -kNoMemory);
    return short(-kNoMemory);
  }
}

// A book-level entry with the engine mutex held already: `f` is given the
// handle's reading position, whose book() is the handle's book.
template <class F>
short bookEntryHeld(int handle, const char* name, F&& f) {
  OpenBook* ob = books().get(handle);
  if (!ob) {
    report(name, -kBadSession);
    return short(-kBadSession);
  }
  return guarded(name, [&] { return f(ob->cursor); });
}

// A book-level entry: refuses a handle that is not a live book.
template <class F>
short bookEntry(int handle, const char* name, F&& f) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  return bookEntryHeld(handle, name, std::forward<F>(f));
}

// Test seam: when set, called inside every reading entry, with its name,
// between its check of the file and its reads. Never set in the library.
inline void (*readingEntrySeam)(const char* entry) = nullptr;

// A book-level entry that reads the book, with the engine mutex held. The
// file must still be the one the book opened, before the entry's reads and
// after them (Book::checkFile and Book::checkReads, `identity` as that
// asks): an entry whose reads found the file changed gives kShortRead
// instead of its answer or its own error.
template <class F>
short readingEntryHeld(int handle, const char* name, Book::IdentityCheck identity, F&& f) {
  return bookEntryHeld(handle, name, [&](Cursor& c) {
    Book& b = c.book();
    b.checkFile();
    if (readingEntrySeam) [[unlikely]]
      readingEntrySeam(name);
    try {
      const auto r = f(c);
      b.checkReads(identity);
      return r;
    } catch (...) {
      b.checkReads(identity);
      throw;
    }
  });
}

template <class F>
short readingEntry(int handle, const char* name, F&& f, Book::IdentityCheck identity = Book::kIdentity) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  return readingEntryHeld(handle, name, identity, std::forward<F>(f));
}

}  // namespace vmkwam
