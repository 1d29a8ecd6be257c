/*
 * Runs the loader against a real library, LLDL_TESTLIB, and against paths that must fail. The
 * cases follow a handle through opening, lookup, move and close, then check that a lookup by
 * loaded name never brings a library in.
 */
#include "dl/dynlib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(DynLib, LoadsResolvesAndUnloads) {
  lldl::Library lib;
  ASSERT_TRUE(lib.open(LLDL_TESTLIB)) << lib.error();
  auto answer = lib.function<int (*)(int)>("lldl_answer");
  ASSERT_NE(answer, nullptr);
  // The test library returns x * 2 + 1, so 20 gives 41.
  EXPECT_EQ(answer(20), 41);
  EXPECT_EQ(lib.symbol("no_such_export"), nullptr);

  lldl::Library moved = std::move(lib);
  EXPECT_FALSE(lib.isOpen());
  EXPECT_TRUE(moved.isOpen());
  // Asked before the close below, since dladdr can only place an address while its library is
  // still mapped.
  EXPECT_EQ(lldl::folderOfAddress(reinterpret_cast<void*>(answer)),
            std::filesystem::path(LLDL_TESTLIB).parent_path().string());
  moved.close();
  EXPECT_FALSE(moved.isOpen());
  EXPECT_EQ(moved.symbol("lldl_answer"), nullptr);
}

TEST(DynLib, RefusesWhatIsNotALoadableFile) {
  auto dir = std::filesystem::temp_directory_path() / "lldl_test_refuse";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "junk.so") << "not a library";
  // The first three contain '/' and fail in dlopen itself; "libc.so.6" and the empty string are
  // refused earlier for having none.
  for (const std::string& path : {(dir / "missing.so").string(), (dir / "junk.so").string(),
                                 dir.string(), std::string("libc.so.6"), std::string()}) {
    lldl::Library lib;
    EXPECT_FALSE(lib.open(path)) << path;
    EXPECT_FALSE(lib.isOpen());
    EXPECT_FALSE(lib.error().empty());
  }
  std::filesystem::remove_all(dir);
}

TEST(DynLib, OpensALoadedLibraryByNameAndLoadsNothingElse) {
  lldl::Library lib;
  const std::string name = std::filesystem::path(LLDL_TESTLIB).filename().string();
  // Relies on no earlier case in this process leaving the test library open.
  EXPECT_FALSE(lib.openLoaded(name));  // not loaded yet: not looked for on disk
  EXPECT_FALSE(lib.error().empty());
  lldl::Library loaded;
  ASSERT_TRUE(loaded.open(LLDL_TESTLIB)) << loaded.error();
  // Both objects now hold their own reference to the same library, and each destructor drops one.
  ASSERT_TRUE(lib.openLoaded(name)) << lib.error();
  auto answer = lib.function<int (*)(int)>("lldl_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(1), 3);
}

}  // namespace
