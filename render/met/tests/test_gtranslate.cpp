/*
 * Runs the translation against small fake filters instead of real ones. Each test lays out a
 * folder of fakes under the real filter names, writes a script as the input picture, and runs the
 * translation on it. The fake importer carries out the script, and both fakes append their calls
 * to one log file, which the tests compare with the expected order. The environment variable set
 * in SetUp tells the fakes where that log is, so it must be set before a filter runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "dl/dynlib.h"
#include "translate.h"
#include "vmkmet/filter_abi.h"

namespace fs = std::filesystem;

namespace {

using Layout = std::map<std::string, std::string>;  // file name -> stand-in library

// The same fake importer stands under all three import names and the same fake exporter under both
// export names, so with this set the log cannot tell which file was loaded.
const Layout kFullSet = {
    {"ISGDI32.DLL", "fake_support"}, {"immet2.flt", "fake_import"}, {"imgdf2.flt", "fake_import"},
    {"imwmf2.flt", "fake_import"},   {"ebgif2.flt", "fake_export"}, {"emwmf2.flt", "fake_export"},
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class GTranslate : public ::testing::Test {
protected:
  // The folder name joins the process id and the test name, so tests running in parallel processes
  // do not share files; anything left by an earlier run with the same name is removed first.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vmkmet_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    log_ = root_ / "calls.log";
    ::setenv("VMKMET_FAKE_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VMKMET_FAKE_LOG");
    fs::remove_all(root_);
  }

  // Copies each fake from the build's folder under the file name the translation looks for, and
  // returns the new folder. The name may be nested, as in "pics/book".
  fs::path lay(const std::string& name, const Layout& layout) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    for (const auto& [file, fake] : layout)
      fs::copy_file(fs::path(VMKMET_FAKES) / (fake + ".so"), dir / file, fs::copy_options::overwrite_existing);
    return dir;
  }
  fs::path script(const std::string& text, const std::string& name = "pic.met") {
    fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }
  // Reading also deletes the log, so each call returns only the lines written since the previous
  // one, and an empty list when no fake has logged anything.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    fs::remove(log_);
    return lines;
  }
  int run(const fs::path& sys, const fs::path& in, const fs::path& out, int it, int et) {
    return vmkmet::translate(sys.string(), in.string(), out.string(), it, et);
  }

  fs::path root_, log_;
};

// In the expected log, 1511 is the fake importer's setup 0x5E7 and 229 the fake exporter's 0xE5,
// which shows that each filter gets its own setup back.
TEST_F(GTranslate, TwoStepsThroughTheFiltersInOrder) {
  fs::path sys = lay("sys", kFullSet);
  fs::path in = script("progress 0 -2 5 7\ndata WMF\nreturn 0\n");
  fs::path wmf = root_ / "pic.wmf", gif = root_ / "pic.gif";
  ASSERT_EQ(run(sys, in, wmf, 1, 4), 0);
  // The leading space is part of the data: the fake reads the word "data" and then takes the rest
  // of the line, space included.
  EXPECT_EQ(readFile(wmf), " WMF");
  const std::vector<std::string> expect = {
      "import CreateSetup 0",
      "export CreateSetup",
      "import IMSGetFilterVersion",
      "import EscapeSetup setup=ok 82 4 handle=set 0",
      "import ImportFile first=0 zeroed=0 in=" + in.string() + " out=" + wmf.string() +
          " setups=ok statics=0 options=0 status=set",
      "import progress 0 -2 -> 0",
      "export dd_entry setup=229",
      "import DestroySetup 1511",
      "export DestroySetup 229",
  };
  EXPECT_EQ(calls(), expect);

  // The fake importer understands only scripts, so the first step's output is replaced by one
  // before it serves as input to the second step.
  std::ofstream(wmf) << "data GIF\n";
  ASSERT_EQ(run(sys, wmf, gif, 4, 3), 0);
  EXPECT_EQ(readFile(gif), " GIF");
}

// Each type loads its own file: with only that pair present, only that pair works.
TEST_F(GTranslate, TypesChooseTheirFilterFiles) {
  const struct {
    int importType, exportType;
    const char *importFile, *exportFile;
  } cases[] = {{1, 4, "immet2.flt", "emwmf2.flt"},
               {2, 4, "imgdf2.flt", "emwmf2.flt"},
               {4, 3, "imwmf2.flt", "ebgif2.flt"},
               {1, 3, "immet2.flt", "ebgif2.flt"}};
  fs::path in = script("return 0\n");
  int n = 0;
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the filters of earlier cases out of reach.
    fs::path sys = lay("sys" + std::to_string(n++), {{"ISGDI32.DLL", "fake_support"},
                                                     {c.importFile, "fake_import"},
                                                     {c.exportFile, "fake_export"}});
    EXPECT_EQ(run(sys, in, root_ / "o", c.importType, c.exportType), 0) << c.importFile;
    for (const auto& other : cases) {
      if (std::string(other.importFile) != c.importFile || std::string(other.exportFile) != c.exportFile) {
        // Any other pair lacks at least one of its files here, so loading fails even when one half
        // matches.
        EXPECT_EQ(run(sys, in, root_ / "o", other.importType, other.exportType), -1);
      }
    }
  }
}

TEST_F(GTranslate, MissingPiecesGiveTheirCodes) {
  Layout noSupport = kFullSet;
  noSupport.erase("ISGDI32.DLL");
  // Gives the full set with one file swapped for another fake, leaving kFullSet itself unchanged.
  auto with = [](const std::string& file, const std::string& fake) {
    Layout l = kFullSet;
    l[file] = fake;
    return l;
  };
  // The expected calls show how far each case gets. A load failure logs nothing, a setup of 0
  // skips straight to the two DestroySetup calls, and a missing ImportFile or dd_entry is noticed
  // only after EscapeSetup, still followed by both DestroySetup calls.
  const struct {
    const char* what;
    Layout layout;
    int importType, exportType;
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"no support library", noSupport, 1, 4, -1, {}},
      {"unknown import type", kFullSet, 3, 4, -1, {}},
      {"unknown export type", kFullSet, 1, 2, -1, {}},
      {"type 0", kFullSet, 0, 0, -1, {}},
      {"import filter without CreateSetup", with("immet2.flt", "fake_import_nosetup"), 1, 4, -1,
       {"export CreateSetup", "import DestroySetup 0", "export DestroySetup 229"}},
      {"import setup 0", with("immet2.flt", "fake_import_zerosetup"), 1, 4, -1,
       {"import CreateSetup 0", "export CreateSetup", "import DestroySetup 0", "export DestroySetup 229"}},
      {"export filter without CreateSetup", with("emwmf2.flt", "fake_export_nosetup"), 1, 4, -1,
       {"import CreateSetup 0", "import DestroySetup 1511", "export DestroySetup 0"}},
      {"import filter without ImportFile", with("immet2.flt", "fake_import_noimport"), 1, 4, 1,
       {"import CreateSetup 0", "export CreateSetup", "import IMSGetFilterVersion",
        "import EscapeSetup setup=ok 82 4 handle=set 0", "import DestroySetup 1511", "export DestroySetup 229"}},
      {"export filter without dd_entry", with("emwmf2.flt", "fake_export_noddentry"), 1, 4, 1,
       {"import CreateSetup 0", "export CreateSetup", "import IMSGetFilterVersion",
        "import EscapeSetup setup=ok 82 4 handle=set 0", "import DestroySetup 1511", "export DestroySetup 229"}},
  };
  fs::path in = script("return 0\n");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path sys = lay("sys" + std::to_string(n++), c.layout);
    fs::path out = root_ / "out.wmf";
    EXPECT_EQ(run(sys, in, out, c.importType, c.exportType), c.result);
    // This also empties the log for the next case.
    EXPECT_EQ(calls(), c.calls);
    EXPECT_FALSE(fs::exists(out));
  }
  // The import filter's own result comes back as it is.
  fs::path sys = lay("full", kFullSet);
  EXPECT_EQ(run(sys, script("return 7\n"), root_ / "o", 1, 4), 7);
  EXPECT_EQ(vmkmet::translate("", in.string(), "o", 1, 4), -1);
}

TEST_F(GTranslate, ProgressCallbackAnswersThroughTheFilter) {
  fs::path sys = lay("sys", kFullSet);
  fs::path in = script(
      "progress 1 0 0 0\n"     // notice: go on
      "progress 2 0 0 0\n"     // question: no, and stop
      "progress 2 0 0 0\n"     // stop flag already set
      "progress 1 0 0 0\n"     // notices now report the stop flag
      "progress 0 -2 3 4\n"    // bookkeeping only
      "progress 0 0 0 0\n"     // progress: stop once, clearing the flag
      "progress 0 0 0 0\n"
      "progress 3 0 0 0\n"     // failure notice: stop
      "progress 0 -8 0 0\n"
      "progress 0 0 0 0\n"
      "progress 9 0 0 0\n"
      "progress0 2 0\n"        // no status handle
      "return 0\n");
  ASSERT_EQ(run(sys, in, root_ / "o", 1, 4), 0);
  std::vector<std::string> answers;
  // The prefix matches the "progress0" line as well; adding 3 skips "-> ", so "import progress 2 0
  // -> 1" yields "1".
  for (const auto& l : calls())
    if (l.rfind("import progress", 0) == 0) answers.push_back(l.substr(l.find("->") + 3));
  // The second to fourth answers are 1 because the flag stays set until a type 0 call with kind 0
  // reports and clears it; the -8 call in between answers 0 without touching it.
  EXPECT_EQ(answers, (std::vector<std::string>{"0", "1", "1", "1", "0", "1", "0", "1", "0", "1", "0", "0"}));
}

TEST(ProgressCallback, KeepsBookkeepingOfKindsMinusOneAndTwo) {
  VmkFilterStatus s{};
  EXPECT_EQ(vmkmet::progressCallback(&s, 0, -1, 11, 12, 13, 14), 0);
  EXPECT_EQ(s.lastKind, -1);
  EXPECT_EQ(s.progressValue1, 11);
  EXPECT_EQ(s.progressValue2, 12);
  EXPECT_EQ(vmkmet::progressCallback(&s, 0, -7, 21, 22, 0, 0), 0);
  EXPECT_EQ(s.lastKind, -7);
  EXPECT_EQ(s.progressValue1, 11);
  // Kind 5 is not one of the recorded kinds, so lastKind keeps -7 from the call before.
  EXPECT_EQ(vmkmet::progressCallback(&s, 0, 5, 0, 0, 0, 0), 0);
  EXPECT_EQ(s.lastKind, -7);
  EXPECT_EQ(s.stopFlag, 0);
}

// Filters beside the picture are never loaded: only the system directory counts.
TEST_F(GTranslate, FiltersNextToThePictureAreIgnored) {
  // Complete sets lie in both places a search based on the picture's path could reach, so a
  // success or a logged call would reveal such a search.
  fs::path pics = lay("pics", kFullSet);  // the parent of the picture's folder
  lay("pics/book", kFullSet);             // and the picture's folder itself
  fs::path in = script("data X\nreturn 0\n", "pics/book/pic.met");
  fs::path emptySys = root_ / "sys";
  fs::create_directories(emptySys);
  EXPECT_EQ(run(emptySys, in, root_ / "out", 1, 4), -1);
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

using TranslateFn = int (*)(const char*, const char*, int, int);

// Bound by name, the library takes its filters from its own folder.
TEST_F(GTranslate, ExportedEntryUsesTheLibrarysOwnFolder) {
  // The library is copied in among the filters because the exported entry takes its folder from
  // the address of its own code.
  fs::path sys = lay("sys", kFullSet);
  fs::copy_file(VMKMET_LIBRARY, sys / "libvmkmet.so");
  fs::path in = script("data OK\nreturn 0\n", "pics/book/pic.met");
  {
    lldl::Library lib;
    ASSERT_TRUE(lib.open((sys / "libvmkmet.so").string())) << lib.error();
    auto translate = lib.function<TranslateFn>("gTranslate");
    ASSERT_NE(translate, nullptr);
    EXPECT_EQ(translate(in.c_str(), (root_ / "a.wmf").c_str(), 1, 4), 0);
    EXPECT_EQ(readFile(root_ / "a.wmf"), " OK");
    // The C entry turns a null path away before it builds a string from it.
    EXPECT_EQ(translate(nullptr, "x", 1, 4), -1);
  }
  // The build's own system directory has no filters.
  lay("pics", kFullSet);
  lldl::Library built;
  ASSERT_TRUE(built.open(VMKMET_LIBRARY)) << built.error();
  auto translate = built.function<TranslateFn>("gTranslate");
  ASSERT_NE(translate, nullptr);
  // Drops the log of the successful run above, so the check below sees only the second library's
  // calls.
  calls();
  EXPECT_EQ(translate(in.c_str(), (root_ / "b.wmf").c_str(), 1, 4), -1);
  EXPECT_TRUE(calls().empty());
}

}  // namespace
