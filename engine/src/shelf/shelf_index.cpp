// Opening a shelf index: a book container whose header page keeps the
// index's own field layout. Topic 0 names the search dictionary; topics
// 1, 2, ... stand for the indexed books.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "api/frame.h"
#include "book/book.h"
#include "book/cursor.h"
#include "session/bytes.h"
#include "session/infile_tables.h"
#include "shelf/open_index.h"
#include "shelf/shelf_index.h"
#include "vmkwam/shelf.h"

namespace vmkwam {

void checkIndexOffsets(const uint8_t* page, bool searchForm) {
  struct Structure {
    uint32_t field, head;  // the head's bytes: a one-byte table's first code, a node's or a list's head
    bool ofSearchForm, mayLack;  // mayLack: 0 when the index has none
  };
  static constexpr Structure kStructures[] = {
      {bki::kOneByteTable, 2, false, false}, {bki::kDictRoot, 4, false, false},   {bki::kPageTable, 4, false, false},
      {bki::kTopicTable, 4, false, false},   {bki::kRelatedCodes, 4, false, true}, {bki::kSearchRoot, 4, true, false},
      {bki::kBookRanges, 4, true, false},    {bki::kOccurrences, 4, true, false},
  };
  for (const Structure& s : kStructures) {
    if (searchForm && !s.ofSearchForm) continue;
    const uint32_t at = be16(page + s.field);
    if (at == 0 && (s.mayLack || (s.ofSearchForm && !searchForm))) continue;
    if (at < bki::kFixedFields || at + s.head > kPageSize) raise(kBadHeader);
  }
}

namespace {
// The header values of the index's own layout; raises as an index open
// does for a date, level or code page it cannot take.
Book::ContainerHeader decodeIndexHeader(const uint8_t* p, const Session& s) {
  if (!(p[0x0A] == 0x61 && p[0x0D] == 0x61)) raise(p[0x0A] == 0x2F && p[0x0D] == 0x2F ? kIndexAsciiDate : kIndexBadDate);
  if (p[bki::kLevel] != 0xF1 || p[bki::kLevel + 1] != 0x4B || (p[bki::kLevel + 2] != 0xF2 && p[bki::kLevel + 2] != 0xF3))
    raise(kIndexBadLevel);
  Book::ContainerHeader v;
  Header& h = v.h;
  h.level = p[bki::kLevel + 2];
  h.codePage = be16(p + bki::kCodePage);
  v.format = 2;
  if (h.level == 0xF3) v.codePage = 1;
  else v.codePage = isDbcsCodePage(s.codePage) ? h.codePage : 500;
  if (v.codePage != 1 && v.codePage != 500) raise(kBadCodePage);
  h.t1 = p[bki::kT1];
  h.oneByteTable = be16(p + bki::kOneByteTable);
  h.oneByteHigh = be16(p + bki::kOneByteHigh);
  h.dictRoot = be16(p + bki::kDictRoot);
  h.c2 = be16(p + bki::kC2);
  h.pageTable = be16(p + bki::kPageTable);
  h.records = be16(p + bki::kRecords);
  h.p0 = be16(p + bki::kP0);
  h.pageTableCount = be16(p + bki::kPageTableCount);
  h.topicTable = be16(p + bki::kTopicTable);
  h.lastTopic = be16(p + bki::kTopics);
  // Topic t stands for indexed book t: a book count that is not the topic
  // count leaves books that the search would neither find nor pass on.
  if (be16(p + bki::kBooksPlusOne) != uint32_t(h.lastTopic) + 1) raise(kBadHeader);
  // A structure placed in the fixed fields reads them as its own bytes:
  // a book-range chain there gave every book no class, and every request
  // an empty list.
  checkIndexOffsets(p, false);
  h.postingsOffset = be16(p + bki::kOccurrences);
  h.postingsPage = 0;
  return v;
}
}  // namespace

void ShelfIndex::open(bool searchForm) {
  Book& b = *book_;
  Session& s = b.session();
  b.openContainer(bki::kPages, [&](const uint8_t* page) { return decodeIndexHeader(page, s); });
  datetime_ = b.headerChars(bki::kDate, 8) + u' ' + b.headerChars(bki::kTime, 8);
  if (datetime_[0] == u' ') datetime_[0] = u'0';

  // Topic 0 names the search dictionary; the index's handles start where
  // this read leaves off.
  Cursor reading(b);
  std::u16string lexis;
  if (reading.locateTopic(0) != 0) raise(kBadHeader);
  if (reading.findControl(u"BKILEXIS=", lexis) == 0) s.table().toHost(lexis, language_);
  b.keepOpenedAt(reading.state());
  while (!language_.empty() && language_.back() == ' ') language_.pop_back();
  if (language_.empty()) language_ = "ZUVENGL";
  s.languageSlot = 0xFF;
  if (searchForm) useSearchForm();
}

void ShelfIndex::useSearchForm() {
  Book& b = *book_;
  // The search form reads the dictionary with three-byte codes from its
  // own root.
  checkIndexOffsets(b.headerPage(), true);
  if (b.hdr16(bki::kOccurrencePages) == 0 || b.hdr16(bki::kOccurrencePages) > b.header().pages) raise(kBadHeader);
  b.useDictionaryRoot(b.hdr16(bki::kSearchRoot), 128);
}

}  // namespace vmkwam

using namespace vmkwam;

extern "C" {

short Vrk_Bkiopen(int session, const char* path, int mode, int* handle) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  if (handle) *handle = 0;
  Session* s = sessions().get(session);
  if (!s || s->magic != Session::kMagic || !path) return 1;
  try {
    std::unique_ptr<ShelfIndex, void (*)(ShelfIndex*)> index(new ShelfIndex(*s, path), &ShelfIndex::destroy);
    index->open(mode != 'N');
    Book& b = index->book();
    int h = books().add(std::make_unique<OpenBook>(session, std::move(index), b));
    if (!h) return 1;
    if (handle) *handle = h;
    return 0;
  } catch (const EngineError& e) {
    report("Vrk_Bkiopen", -e.code);
    std::fputc('\n', stderr);
    return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

short Vrk_BKIDatetime(int index, VrkUnit* out) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<EngineMutex> lock(engineMutex());
  OpenBook* ob = books().get(index);
  return bookEntryHeld(index, "Vrk_BKIDatetime", [&](Cursor&) {
    if (out) {
      // A book's handle has no index date: an empty one.
      static const std::u16string none;
      const std::u16string& d = ob->index ? ob->index->datetime() : none;
      for (size_t i = 0; i < d.size(); ++i) out[i] = d[i];
      out[d.size()] = 0;
    }
    return 0;
  });
}

}  // extern "C"
