// The exported search entries: Vrk_Search, the hit walks, hit masks,
// closing a search and reading back its term codes.
#include <cstring>

#include "api/frame.h"
#include "search/search.h"
#include "search/walks.h"
#include "words/wordforms.h"
#include "vmkwam/vmkwam.h"

namespace vmkwam {

constinit Lasting<HandleTable<Search, 3>> gSearches;

Search::FileOf Search::fileOfAnotherOpen(Book& b) {
  const auto& now = b.fileIdentity();
  if (embedOffset != b.file().embedOffset) return kOther;
  if (fileIdentity == now) return checkedOpen = b.openSerial(), kThis;
  // Between the two, its mode, a link, its access time or its name changed
  // and nothing wrote to it: the same bytes.
  if (now && fileIdentity && onlyChangeTimeMoved(*now, *fileIdentity) && !writtenSince(writeMark, *fileIdentity) &&
      !writtenSince(b.writeMark(), *now))
    return checkedOpen = b.openSerial(), kThis;
  if (bookFile == b.file().name) return kChanged;
  if (now && fileIdentity && now->dev == fileIdentity->dev && now->ino == fileIdentity->ino) return kChanged;
  return kOther;
}

namespace {
// A navigation step on a live book and a live search of its file, for
// steps that need no HitWalk: kBadSearch for a search of another book;
// kShortRead (raised) for one of its file in an earlier state. `identity`
// as readingEntryHeld takes it.
template <class F>
short searchStep(int book, int search, const char* name, Book::IdentityCheck identity, F&& f) {
  std::lock_guard<EngineMutex> lock(engineMutex());
  Search* s = searches().get(search);
  if (!s || s->magic != kSearchMagic) return kBadSearch;
  return readingEntryHeld(book, name, identity, [&](Cursor& c) {
    switch (s->fileOf(c.book())) {
      case Search::kThis: return f(c, *s);
      case Search::kChanged: raise(kShortRead);
      case Search::kOther: break;
    }
    return int(kBadSearch);
  });
}

// A walk's later step that locates no line, answered in place while nothing
// calls for the full entry: the search and the book live, the search found
// to be of this open's file (its last check, Search::fileOf), the file
// whole (checked once: the step reads nothing), no test seam, and the next
// stop a topic. Otherwise the full entry answers, as it always did, its
// errors and their reports included.
bool quickUnlocatedStep(int book, int search) {
  Search* s = searches().get(search);
  OpenBook* ob = books().get(book);
  if (!s || !ob || s->magic != kSearchMagic || readingEntrySeam) [[unlikely]]
    return false;
  Book& b = ob->cursor.book();
  if (s->checkedOpen != b.openSerial() || !b.fileWhole()) [[unlikely]]
    return false;
  return HitWalk::standAtNextListed(ob->cursor, *s);
}

// The same for the steps that walk with a HitWalk.
template <class F>
short searchEntry(int book, int search, const char* name, Book::IdentityCheck identity, F&& f) {
  return searchStep(book, search, name, identity, [&](Cursor& c, Search& s) {
    HitWalk walk(c, s);
    return f(walk);
  });
}
}  // namespace

}  // namespace vmkwam

using namespace vmkwam;

extern "C" {

short Vrk_Search(int book, const VrkQuerySpec* querySpec, const VrkRestriction* restriction, int32_t hitLimit, int32_t* hitCount,
                 int* search, int16_t, const void*, VrkUnit, int32_t* out1, int32_t* out2) {
  const llthreads::CancelOff cancelOff;
  if (hitCount) *hitCount = 0;
  if (search) *search = 0;
  if (out1) *out1 = 0;
  if (out2) *out2 = 0;
  // The handle is given only once the entry's check after its reads found
  // the file as the search read it.
  std::lock_guard<EngineMutex> lock(engineMutex());
  std::unique_ptr<Search> made;
  int32_t limitCount = 0;
  const short rc = readingEntryHeld(book, "Vrk_Search", Book::kIdentity, [&](Cursor& c) {
    Book& b = c.book();
    if (!querySpec || !querySpec->request) return 1;
    auto s = std::make_unique<Search>();
    s->query.request = requestUnits(querySpec->request);
    if (onlyDelimiters(s->query.request)) return 1;
    s->option = querySpec->option;
    if (s->option == 4 && b.format() != 3) s->option = 3;
    s->focus = querySpec->focus, s->rank = querySpec->rank, s->setAlgebra = querySpec->setAlgebra;
    s->stopWords = querySpec->stopWords;
    if (s->option == 1 || s->option == 2 || s->option == 5) s->stopWords = 0;
    if (restriction && restriction->count > 0 && restriction->topics) {
      s->restrictCount = uint16_t(restriction->count);
      s->restrictTopics.assign(restriction->topics, restriction->topics + (restriction->count + 7) / 8);
    }
    int code = runSearch(b, *s, hitLimit);
    if (code == kHitLimit) limitCount = s->limitCount;
    if (code) return code;
    if (s->hits.empty()) return 0;
    s->searchedIn(b);
    made = std::move(s);
    return 0;
  });
  if (rc == kHitLimit && hitCount) *hitCount = limitCount;
  if (rc != 0 || !made) return rc;
  const int32_t count = int32_t(made->hits.size());
  const int h = searches().add(std::move(made));
  if (!h) {
    report("Vrk_Search", -kNoMemory);
    return short(-kNoMemory);
  }
  if (search) *search = h;
  if (hitCount) *hitCount = count;
  return 0;
}

// Vrk_Nxtht's every step but an unlocated walk's later one, kept out of
// that step's way (its registers, its frame).
[[gnu::noinline]] static short fullNxtht(int book, int search, short first, short locate) {
  // A walk's later steps that locate no line answer from the search alone
  // (the hit topics, the tables read): they check the mapped file's length
  // only, as even the clock's reading would cost a long walk's steps more
  // than noise. A located step reads lines, and compares as a line read
  // does: the clock read at every eighth step after the first (at every
  // step, the fine clock's reading cost a long located walk 5 per cent).
  if (!locate)
    return searchStep(book, search, "Vrk_Nxtht", first ? Book::kIdentity : Book::kNoIdentity,
                      [&](Cursor& c, Search& s) { return HitWalk::nextTopicUnlocated(c, s, first != 0); });
  return searchEntry(book, search, "Vrk_Nxtht", first ? Book::kIdentity : Book::kIdentityLines,
                     [&](HitWalk& walk) { return walk.nextTopic(first != 0, locate != 0); });
}

short Vrk_Nxtht(int book, int search, short first, short locate) {
  if (!first && !locate) [[likely]] {
    // Answered in place, the step makes no cancellation point: with the
    // mutex free it leaves the caller's cancellation as it is (frame.h).
    if (std::unique_lock<EngineMutex> lock(engineMutex(), std::try_to_lock); lock.owns_lock()) {
      if (quickUnlocatedStep(book, search)) [[likely]]
        return 0;
    } else {
      const llthreads::CancelOff cancelOff;
      lock.lock();
      return quickUnlocatedStep(book, search) ? 0 : fullNxtht(book, search, first, locate);
    }
  }
  const llthreads::CancelOff cancelOff;
  return fullNxtht(book, search, first, locate);
}

short Vrk_Nxthl(int book, int search, short thisTopicOnly) {
  const llthreads::CancelOff cancelOff;
  return searchEntry(book, search, "Vrk_Nxthl", Book::kIdentity,
                     [&](HitWalk& walk) { return walk.nextHitLine(thisTopicOnly != 0); });
}

short Vrk_Htmsk(int book, int search, unsigned char* mask, unsigned char markValue) {
  const llthreads::CancelOff cancelOff;
  if (!mask) return 1;
  return searchEntry(book, search, "Vrk_Htmsk", Book::kIdentity,
                     [&](HitWalk& walk) { return walk.hitMask(mask, VRK_MASK_BYTES, markValue); });
}

short Vrk_Srchclose(int, int search) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  Search* s = searches().get(search);
  if (!s || s->magic != kSearchMagic) return 1;
  s->magic = 0;
  searches().remove(search);
  return 0;
}

short Vrk_Get1spcl(int, int search, short index, short* mode, VrkUnit* word, int32_t* code, unsigned char* type,
                   unsigned char* group, unsigned char* flags) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  Search* s = searches().get(search);
  if (!s || s->magic != kSearchMagic) return kBadSearch;
  if (index < 0 || size_t(index) >= s->codeList.size()) return kBadTermIndex;
  const MarkedCode& m = s->codeList[size_t(index)];
  std::u16string w = m.word;
  short joinMode = 3;
  if (!w.empty() && w[0] < 4) joinMode = short(w[0]), w.erase(0, 1);
  while (!w.empty() && w.back() == u' ') w.pop_back();
  if (mode) *mode = joinMode;
  if (word) {
    std::memcpy(word, w.data(), w.size() * 2);
    word[w.size()] = 0;
  }
  if (code) *code = int32_t(m.code);
  if (type) *type = 1;
  if (group) *group = m.term;
  if (flags) *flags = m.flags;
  return 0;
}

}  // extern "C"
