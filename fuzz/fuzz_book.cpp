// A book from outside: opened and read through the engine's entries, with
// its profile, every topic's lines and controls, the contents, links, saved
// positions and searches under options 1-4 with their hit walks and masks.
// FUZZ_BOOK_SMALL builds the second form: the smallest page pool and a
// double-byte session.
#include <cstring>

#include "fuzz_support.h"
#include "vmkwam/vmkwam.h"

namespace {

#ifdef FUZZ_BOOK_SMALL
constexpr short kCacheKB = 50;
constexpr short kCodePage = 932;
#else
constexpr short kCacheKB = 256;
constexpr short kCodePage = 850;
#endif
constexpr int kMaxTopics = 40;      // topics read per input
constexpr int kMaxLines = 400;      // lines read per topic
constexpr int kMaxHits = 30;        // hit topics walked per search

int session = 0;
std::string bookPath;

std::vector<VrkUnit> units(const char16_t* s) {
  std::vector<VrkUnit> v;
  for (; *s; ++s) v.push_back(VrkUnit(*s));
  v.push_back(0);
  return v;
}

void readTopic(int book, int search) {
  VrkUnit buf[VRK_LINE_CELLS];
  for (int n = 0; n < kMaxLines && Vrk_Getln(book, search, buf, n % 7 == 3 ? 2 : 0) == 0; ++n) {}
}

void readBook(int book) {
  const char* const* info = Vrk_Binfo(book);
  size_t sum = 0;
  for (int i = 0; info && i < VRK_PROFILE_VALUES; ++i)
    if (info[i]) sum += std::strlen(info[i]);
  (void)sum;
  VrkUnit buf[VRK_LINE_CELLS];
  VrkUnit dt[VRK_DATETIME_CELLS];
  Vrk_Datetime(book, dt);
  // Topic -1 is the contents, 0 the book's header.
  for (int t = -1; t <= kMaxTopics; ++t) {
    if (Vrk_Loctopic(book, short(t)) != 0) continue;
    Vrk_Qrytopic(book);
    readTopic(book, 0);
    Vrk_Qryline(book);
    Vrk_Gettpcid(book, buf);
    for (const char* name : {"SH", "SRR", "CTITLE", "BKNAME"}) Vrk_Getctl(book, 0, name, buf);
    Vrk_Getprfx(book, 0, "SH", buf, 0);
    Vrk_Getprfx(book, 0, "SRR", buf, 1);
    Vrk_Setln(book, 3);
    VrkPosition pos;
    if (Vrk_Savpos(book, &pos) == 0) {
      Vrk_Getln(book, 0, buf, 0);
      Vrk_Respos(book, &pos);
      Vrk_Getln(book, 0, buf, 0);
    }
  }
  for (const char16_t* id : {u"t7", u"last", u"nosuch"}) {
    auto w = units(id);
    if (Vrk_Settpcid(book, w.data()) == 0) Vrk_Getln(book, 0, buf, 0);
  }
  for (const char16_t* ref : {u"r30", u"t2"}) {
    auto r = units(ref);
    if (Vrk_Reflink(book, r.data()) == 0) Vrk_Getln(book, 0, buf, 0);
  }
}

// One search, its hit topics walked with their lines and masks.
void searchOnce(int book, const char16_t* request, int option, uint8_t focus, uint8_t rank) {
  auto req = units(request);
  VrkQuerySpec query{};
  query.request = req.data();
  query.option = uint8_t(option);
  query.focus = focus;
  query.rank = rank;
  query.setAlgebra = 1;
  int32_t count = 0;
  int handle = 0;
  Vrk_Search(book, &query, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
  if (!handle) return;
  unsigned char mask[VRK_MASK_BYTES];
  VrkUnit line[VRK_LINE_CELLS];
  for (int n = 0; n < kMaxHits && Vrk_Nxtht(book, handle, short(n == 0), 0) == 0; ++n) {
    // The hit lines of the topic with their masks, then the whole topic.
    for (int k = 0; k < 8 && Vrk_Nxthl(book, handle, 1) == 0; ++k)
      if (Vrk_Getln(book, handle, line, 0) == 0) Vrk_Htmsk(book, handle, mask, 1);
    readTopic(book, handle);
    Vrk_Nxthl(book, handle, 0);
  }
  VrkUnit word[VRK_LINE_CELLS];
  short mode = 0;
  int32_t code = 0;
  unsigned char type = 0, group = 0, flags = 0;
  for (short i = 0; i < 4; ++i) Vrk_Get1spcl(session, handle, i, &mode, word, &code, &type, &group, &flags);
  Vrk_Srchclose(book, handle);
}

void searchBook(int book) {
  static const char16_t* const kRequests[] = {u"line topic", u"word1*", u"more & line | of ! word7",
                                              u"topic , line 3", u"gard?n"};
  for (int option = 1; option <= 4; ++option)
    searchOnce(book, kRequests[(option - 1 + (option == 4 ? 1 : 0)) % std::size(kRequests)], option,
               option == 2 ? 8 : 0xFF, uint8_t(option % 2));
  // A sequence searched again starts at the line of its first word, from
  // the units of the lines that the first search left with the book.
  searchOnce(book, kRequests[0], 2, 0xFF, 0);
  // A search restricted to the first topics.
  auto req = units(u"line");
  VrkQuerySpec query{};
  query.request = req.data();
  query.option = 3, query.focus = 0xFF, query.setAlgebra = 1;
  const uint8_t topics[2] = {0xF0, 0x0F};
  VrkRestriction restriction{16, topics};
  int32_t count = 0;
  int handle = 0;
  Vrk_Search(book, &query, &restriction, 5, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
  if (handle) Vrk_Srchclose(book, handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tables = llfuzz::sysDir() + "QOVW*.TAB";
  if (Vrk_Sopen(kCacheKB, kCodePage, tables.c_str(), 0, &session) != 0) std::abort();
  Vrk_BooleanSym(session, "&", "|", "!");
  bookPath = llfuzz::scratchDir() + "FUZZ.BOO";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(bookPath, data, size);
  int book = 0;
  if (Vrk_Bopen(session, bookPath.c_str(), &book, nullptr) != 0 || !book) return 0;
  readBook(book);
  searchBook(book);
  Vrk_Close(book);
  return 0;
}
