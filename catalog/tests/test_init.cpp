// Counted start and end of the library, the debug word and writers, and the
// library lock.
#include <atomic>
#include <thread>

#include <xercesc/dom/DOM.hpp>

#include "qdx_parser.h"
#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;

// Runs first in this process: nothing has started the library yet.
TEST(Init, BeforeAnyStartGeneralMessagesAreOn) {
  // With no start behind it, the debug word already holds the basic bit and messages go to stderr;
  // a first start then replaces the word with its own argument.
  EXPECT_EQ(QDX_debug, QDX_D_BASIC);
  EXPECT_EQ(QDX_debugFile, stderr);
  EXPECT_EQ(QDX_initialized, 0);
}

TEST(Init, StartsAndEndsAreCounted) {
  std::string dir = sysDir();
  QDX_Shelf::initializeQDX(dir.c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  Xlat_info_structure* conv = QDX_conv;
  // The second start raises the count to 2 and adds its debug flags: 0x100 joins the 0 of the
  // first start, and the basic bit comes with it, which gives 0x101.
  QDX_Shelf::initializeQDX("/elsewhere/", "ibm-850", 0x100, nullptr, nullptr, nullptr);
  EXPECT_EQ(QDX_initialized, 2);
  EXPECT_EQ(QDX_conv, conv);  // a later start changes neither code page nor directory
  EXPECT_STREQ(QDX_cp, "UTF-8");
  EXPECT_EQ(std::string(QDX_DTDpath), dir);
  EXPECT_EQ(QDX_debug, 0x101u);
  // Two starts need two ends. The first end takes the count from 2 to 1 and must leave the shared
  // parser alive for the remaining user.
  QDX_Shelf::terminateQDX();
  EXPECT_EQ(QDX_initialized, 1);
  EXPECT_NE(QDX_Shelf::QDX_parser, nullptr);
  QDX_Shelf::terminateQDX();
  EXPECT_EQ(QDX_initialized, 0);
  EXPECT_EQ(QDX_Shelf::QDX_parser, nullptr);
  EXPECT_EQ(QDX_DTDpath, nullptr);
  EXPECT_EQ(pxzTITLE, nullptr);
  // One end too many is not refused but counted, so the count drops to -1 and constructing a shelf
  // must throw.
  QDX_Shelf::terminateQDX();
  EXPECT_EQ(QDX_initialized, -1);
  try {
    TestShelf s("x.qdx", nullptr);
    FAIL() << "constructed while the count is negative";
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_uninitialized);
    // The library throws a pointer to a heap object, so whoever catches it has to delete it.
    delete o;
  }
  // A start from -1 gives a count of 1, not 0, and its flags replace the old 0x101 instead of
  // adding to it.
  QDX_Shelf::initializeQDX(dir.c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(QDX_initialized, 1);
  EXPECT_EQ(QDX_debug, 0u);
  ASSERT_NE(pxzGENERICPROGRAMLIST, nullptr);
  EXPECT_EQ(std::u16string(pxzDOCOBJPROCESSING), u"DOCOBJPROCESSING");
  QDX_Shelf::terminateQDX();
}

TEST(Init, DirectoryGetsItsSeparator) {
  std::string dir = sysDir();
  dir.pop_back();
  Started lib(dir);
  // The message lookup below depends on this separator, because the catalog's name is appended
  // directly to the directory.
  EXPECT_EQ(std::string(QDX_DTDpath), dir + "/");
  QDX_Oops o(QDX_QDX, QDX_E_notQDX, QDX_SEV_FATAL);
  EXPECT_EQ(std::string(o.getPDMsgForCode()).rfind("QDX_E_notQDX", 0), 0u);
}

TEST(Init, FailedStartLeavesTheLibraryUnstarted) {
  try {
    QDX_Shelf::initializeQDX(sysDir().c_str(), "no-such-codepage-xyz", 0, nullptr, nullptr, nullptr);
    FAIL() << "started with an unknown code page";
  } catch (QDX_Oops* o) {
    EXPECT_STREQ(o->oopsClass, "ICU");
    EXPECT_STREQ(o->doneTo, "ucnv_open");
    EXPECT_STREQ(o->badData, "no-such-codepage-xyz");
    EXPECT_EQ(o->severity, QDX_SEV_FATAL);
    delete o;
  }
  // A failed start adds nothing to the count, so no end is owed for it; one would push the count
  // to -1.
  EXPECT_EQ(QDX_initialized, 0);
  EXPECT_EQ(QDX_conv, nullptr);
  EXPECT_EQ(QDX_DTDpath, nullptr);
  EXPECT_EQ(QDX_Shelf::QDX_parser, nullptr);
  EXPECT_EQ(pxzBR, nullptr);
  try {
    TestShelf s("x.qdx", nullptr);
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_uninitialized);
    delete o;
  }
  // The next start builds everything afresh and works.
  Started lib;
  TestShelf s(fixture("valid_minimal.qdx").c_str(), nullptr);
  // A null return means that nothing stopped the parse. The chain handed out afterwards belongs to
  // the caller.
  EXPECT_EQ(s.parseCatalog(), nullptr);
  QDX_deleteOopsChain(s.handOutOopsChain());
}

TEST(Init, DebugFileAndWritersOfTheFirstStart) {
  std::string dir = tempDir("debug");
  FILE* f = std::fopen((dir + "qdx.out").c_str(), "w+");
  ASSERT_NE(f, nullptr);
  {
    Started lib(sysDir(), "UTF-8", 0);
    QDX_Shelf::initializeQDX(sysDir().c_str(), "UTF-8", 0, f, nullptr, nullptr);  // not the first: file ignored
    EXPECT_EQ(QDX_debugFile, stderr);
    // This end balances the inner start, so the start after this block is a first one again and
    // may store its file.
    QDX_Shelf::terminateQDX();
  }
  QDX_Shelf::initializeQDX(sysDir().c_str(), "UTF-8", QDX_D_Xlate, f, nullptr, nullptr);
  EXPECT_EQ(QDX_debugFile, f);
  EXPECT_EQ(QDX_debug, QDX_D_Xlate | QDX_D_BASIC);
  QDX_Shelf::terminateQDX();
  EXPECT_EQ(QDX_debugFile, f);  // survives the end
  // The text is read back by name, so anything still in the stream's buffer must reach the disk
  // first.
  std::fflush(f);
  std::string text = readFile(dir + "qdx.out");
  EXPECT_NE(text.find("QDX_debugFile stored"), std::string::npos);
  EXPECT_NE(text.find("xlat_terminateAndFreeAllCDs() called."), std::string::npos);
  EXPECT_NE(text.find("ICU terminated.  Default code page Name was"), std::string::npos);
  // The library keeps the pointer after its end, so it is reset before f is closed; later messages
  // would otherwise go to a closed stream.
  QDX_debugFile = stderr;
  std::fclose(f);
  QDX_Shelf::initializeQDX(sysDir().c_str(), "UTF-8", 0, nullptr, nullptr, nullptr);
  QDX_Shelf::terminateQDX();
}

TEST(Init, FlagListing) {
  std::string dir = tempDir("flags");
  FILE* f = std::fopen((dir + "flags.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  printQDXdebugCodes(f);
  std::fclose(f);
  std::string text = readFile(dir + "flags.txt");
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[0], "  flag name              hex value        description");
  EXPECT_EQ(lines[1], "  QDX_D_BASIC            0000 0001   basic debugging (general debug msgs)");
  EXPECT_EQ(lines[14], "   ******* define other bits here, as required ********");
  // Bit 16 stands after the heading, 16 lower flags and one separator: 1 + 16 + 1 = 18. Bit 30 has
  // two separators before it: 1 + 30 + 2 = 33.
  EXPECT_EQ(lines[18], "  QDX_D_unasgn00010000   0001 0000       * available *");
  EXPECT_EQ(lines[32], "   ******* modifiers to use with section flags ********");
  EXPECT_EQ(lines[33], "  QDX_D_verbosely        4000 0000   debug verbosely");
  EXPECT_EQ(lines[34], "  QDX_D_interactive      8000 0000   debug interactively");
}

TEST(Init, DefaultWriterReportsWriteErrors) {
  FILE* saved = QDX_debugFile;
  // Writes to /dev/full fail when the buffer is flushed, so the writer can report the error only
  // if it flushes before returning.
  QDX_debugFile = std::fopen("/dev/full", "w");
  ASSERT_NE(QDX_debugFile, nullptr);
  EXPECT_NE(QDXdebugWriter("%s\n", "cannot be written"), 0);
  std::fclose(QDX_debugFile);
  QDX_debugFile = saved;
  EXPECT_EQ(QDXdebugWriter("%s", ""), 0);
}

// The library is entered from several threads; its lock keeps one shared
// parser serving one read at a time.
TEST(Init, ThreadsTakeTurnsInsideTheLibrary) {
  Started lib;
  std::atomic<int> clean{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        TestShelf s(fixture(t % 2 ? "valid_full.qdx" : "valid_utf16.qdx").c_str(), nullptr);
        QDX_Oops* stop = s.parseCatalog();
        QDX_Oops* chain = stop ? stop : s.handOutOopsChain();
        // A clean read gives no stopping error and a chain of just the summary. Results are
        // counted in atomics and judged after the join: 6 threads times 5 reads make 30.
        if (!stop && chain && !chain->next) ++clean;
        else ++refused;
        QDX_Oops check(QDX_QDX, QDX_E_dupdoc, QDX_SEV_ERROR);
        if (std::string(check.getPDMsgForCode()).rfind("QDX_E_dupdoc", 0) != 0) ++refused;
        QDX_deleteOopsChain(chain);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(clean.load(), 30);
  EXPECT_EQ(refused.load(), 0);
}
