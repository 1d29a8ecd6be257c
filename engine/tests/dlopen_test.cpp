// Any program can load the engine by name and call its entries.
#include <dlfcn.h>

#include "book_fixture.h"

using namespace enginetest;

TEST(LoadByName, OpensAndReadsThroughResolvedEntries) {
  std::string lib = sysDir() + "/libvmkwam.so";
  // Kept mapped after dlclose, as a gcc build always is: the leak check at
  // exit then still sees what the library's own tables hold.
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char* name :
       {"Vrk_Sopen", "Vrk_BooleanSym", "Vrk_Sclose", "Vrk_Getbuf", "Vrk_Xincpy", "Vrk_Xoutcpy", "Vrk_Tolower",
        "Vrk_Toupper", "Vrk_Uninarrow", "CmnUniCmpi", "VrkUniCmpni", "Jov_Xlate_Unicode", "Jov_setTableLine",
        "Jov_Xlate_Chars", "Vrk_Bopen", "Vrk_Close", "Vrk_Binfo", "Vrk_Datetime", "Vrk_LoadWorkDir",
        "Vrk_Loctopic", "Vrk_Getln", "Vrk_Setln", "Vrk_Qrytopic", "Vrk_Qryline", "Vrk_Getctl", "Vrk_Getprfx",
        "Vrk_Gettpcid", "Vrk_Settpcid", "Vrk_Reflink", "Vrk_Savpos", "Vrk_Respos", "Vrk_Get1spcl",
        "SrchBookShelf", "Vrk_BookshelfSearch"})
    EXPECT_NE(dlsym(h, name), nullptr) << name;

  bw::BookDescription d;
  d.topics.push_back(topic({"SHA", " Loaded by name."}));
  std::string path = testing::TempDir() + "/dlopen.boo";
  bw::writeBookFile(d, path);

  auto sopen = reinterpret_cast<short (*)(short, short, const char*, short, int*)>(dlsym(h, "Vrk_Sopen"));
  auto bopen = reinterpret_cast<short (*)(int, const char*, int*, const int32_t*)>(dlsym(h, "Vrk_Bopen"));
  auto loc = reinterpret_cast<short (*)(int, short)>(dlsym(h, "Vrk_Loctopic"));
  auto getln = reinterpret_cast<short (*)(int, int, VrkUnit*, short)>(dlsym(h, "Vrk_Getln"));
  auto close = reinterpret_cast<short (*)(int)>(dlsym(h, "Vrk_Close"));
  auto sclose = reinterpret_cast<short (*)(int)>(dlsym(h, "Vrk_Sclose"));
  int s = 0, b = 0;
  ASSERT_EQ(sopen(256, 850, tableSpec().c_str(), 0, &s), 0);
  ASSERT_EQ(bopen(s, path.c_str(), &b, nullptr), 0);
  ASSERT_EQ(loc(b, 1), 0);
  VrkUnit buf[VRK_LINE_CELLS];
  ASSERT_EQ(getln(b, 0, buf, 0), 0);
  ASSERT_EQ(getln(b, 0, buf, 0), 0);
  EXPECT_EQ(fromUnits(buf + 1), u" Loaded by name.");
  EXPECT_EQ(getln(b, 0, buf, 0), 1);
  EXPECT_EQ(close(b), 0);
  EXPECT_EQ(sclose(s), 0);
  dlclose(h);
}
