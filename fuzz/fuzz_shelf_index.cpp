// A shelf index from outside: opened in list and search form through the
// engine's entries, and read by the shelf-search entry for a bookshelf that
// names it (listing and Quick Search).
#include <fstream>

#include "fuzz_support.h"
#include "shelf_caller.h"
#include "vmkwam/vmkwam.h"

namespace {

// Opened once at start-up and then shared by the index calls of every input.
int session = 0;
std::string dir, indexPath, shelfPath;

std::vector<VrkUnit> units(const char16_t* s) {
  std::vector<VrkUnit> v;
  for (; *s; ++s) v.push_back(VrkUnit(*s));
  v.push_back(0);
  return v;
}

void listIndex() {
  int index = 0;
  if (Vrk_Bkiopen(session, indexPath.c_str(), 'N', &index) != 0 || !index) return;
  VrkUnit buf[VRK_LINE_CELLS];
  VrkUnit date[VRK_DATETIME_CELLS];
  Vrk_BKIDatetime(index, date);
  // Topic numbers are tried blindly, -1 and 0 among them; one that cannot be located is skipped
  // and the walk goes on.
  for (int t = -1; t <= 12; ++t) {
    if (Vrk_Loctopic(index, short(t)) != 0) continue;
    // Stops at the first non-zero answer, or after 200 lines so that one long topic cannot take up
    // the run.
    for (int n = 0; n < 200 && Vrk_Getln(index, 0, buf, 0) == 0; ++n) {}
    Vrk_Getprfx(index, 0, "SH", buf, 0);
    Vrk_Getctl(index, 0, "BKNAME", buf);
  }
  Vrk_Close(index);
}

void searchIndex() {
  int index = 0;
  if (Vrk_Bkiopen(session, indexPath.c_str(), 'S', &index) != 0 || !index) return;
  for (const char16_t* request : {u"shelfgroup1", u"topic* | word", u"line , of"}) {
    // query.request points into this vector, so it must outlive the search call.
    auto req = units(request);
    VrkQuerySpec query{};
    query.request = req.data();
    query.option = 3, query.focus = 14, query.rank = 1, query.setAlgebra = 1;
    int32_t count = 0;
    int handle = 0;
    Vrk_Search(index, &query, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
    // Without a handle there is nothing to read or close, but the next request still gets its
    // turn.
    if (!handle) continue;
    // The third argument is 1 on the first call and 0 on the later ones.
    for (int n = 0; n < 20 && Vrk_Nxtht(index, handle, short(n == 0), 0) == 0; ++n) {}
    Vrk_Srchclose(index, handle);
  }
  Vrk_Close(index);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tables = llfuzz::sysDir() + "QOVW*.TAB";
  if (Vrk_Sopen(256, 850, tables.c_str(), 0, &session) != 0) std::abort();
  Vrk_BooleanSym(session, "&", "|", "!");
  dir = llfuzz::scratchDir();
  indexPath = dir + "FUZZ.BKI";
  shelfPath = dir + "FUZZ.BKS";
  // The bookshelf of the seed indexes' books (the samples of the system folder).
  std::ofstream bks(shelfPath, std::ios::binary);
  bks << "BKSHELF=FUZZ\nBKSTITLE=Fuzzed index\nBKSDATETIME=01/01/26 00:00:00\nBKSINDEX=FUZZ\n"
         "BKIDATETIME=01/01/26 00:00:00\nBKSLEXIS=ZUVENGL\nBKIBOOKS=3\n";
  // For i = 1 this names BOOK0001, dated 02/02/07. The date digits follow a literal 0, so its
  // fields stay two digits wide only while i + 1 is below 10.
  for (int i = 1; i <= 4; ++i) {
    std::string n = "BOOK000" + std::to_string(i);
    bks << "SHDOC-000" << i << "\nST  Generated book " << i << "\nBKNAME=" << n << "\nBKDATETIME=0" << i + 1
        << "/0" << i + 1 << "/07 12:00:00\nDOSNAME=" << llfuzz::sysDir() << "samples/" << n << ".BOO\nBKFLAG=I\n";
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Written before anything else, since the calls below reach the index through its path or
  // through the bookshelf.
  llfuzz::writeInput(indexPath, data, size);
  listIndex();
  searchIndex();
  llfuzz::NullShelfCaller caller;
  vmkwam::NBI_qixdbsap_shelfSearch(caller, shelfPath, 0, dir, 0, "");
  vmkwam::NBI_qixdbsap_shelfSearch(caller, shelfPath, 1, dir, 1, "shelfgroup1 topic");
  return 0;
}
