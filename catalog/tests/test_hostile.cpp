// Catalogs whose nesting, error count or one value is as large as the file
// lets it be: each is refused with its chain, on the main thread and on a
// thread of the default stack size, within bounded memory; what the parse
// held is freed and the next catalog reads.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include <unicode/utypes.h>

#include "qdx_binding.h"
#include "qdx_hostile_shapes.h"
#include "qdx_parse_memory.h"
#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using qdx_binding::QDOopsException;

namespace {

struct Shape {
  const char* what;
  std::string catalog;
  // The refusal is serious; an element of this class and code (a code of
  // INT32_MIN: any), with this text in its message, is in the chain.
  bool refused;
  const char* oopsClass;
  int64_t code;
  const char* msgHas;
  size_t atLeast;  // elements in the chain
};

constexpr int64_t kAnyCode = INT32_MIN;

std::vector<Shape> shapes() {
  using namespace qdxhostile;
  const std::string lineFeeds = repeated("&#10;", 5000);
  return {
      {"100,000 nested elements", deepTitles(100000), true, "SAXPARS", 0, "nested deeper than 256 levels", 100000},
      {"100,000 validation errors", undeclaredElements(100000), true, "SAXPARS", 0, "", 100001},
      {"NAME of a megabyte", shelfNamed(std::string(1 << 20, 'A')), true, "ICU", U_BUFFER_OVERFLOW_ERROR, "", 2},
      {"NAME of 9 bytes", shelfNamed("ABCDEFGHI"), true, "ICU", U_STRING_NOT_TERMINATED_WARNING, "", 2},
      // One value larger than the parser may hold in one block.
      {"NAME of 20 megabytes", shelfNamed(std::string(20 << 20, 'A')), true, "QDXAPI", QDX_E_nostorage, "", 2},
      // Line feeds at the ends of a name are removed before its length
      // counts.
      {"NAME among line feeds", shelfNamed(lineFeeds + "A" + lineFeeds), false, nullptr, 0, "", 0},
  };
}

struct Result {
  bool thrown = false;
  int16_t severity = 0;
  size_t length = 0;
  bool found = false;
  size_t heldAfter = 0, heldBefore = 0;
  uint64_t parsePeak = 0;
  size_t chainHeap = 0;  // heap in use while the chain was held (glibc only)
  bool nextReads = false;
};

size_t heapInUse() { return size_t(mallinfo2().uordblks); }

// Opens the catalog through the binding, as the application does, walks
// the chain it throws and lets it go; then reads a valid catalog.
Result open(const std::string& file, const Shape& s) {
  Result r;
  r.heldBefore = QDX_ParseMemory::instance().held();
  const size_t heapBefore = heapInUse();
  {
    qdx_binding::ShelfHandle shelf = qdx_binding::NBI_QDX_Shelf_Constructor(file);
    try {
      qdx_binding::NBI_QDX_Shelf_openRead(shelf);
    } catch (const QDOopsException& e) {
      r.thrown = true;
      r.severity = e.severity;
      r.chainHeap = heapInUse() - std::min(heapInUse(), heapBefore);
      for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get()) {
        ++r.length;
        if (s.oopsClass && p->oopsClass == s.oopsClass && (s.code == kAnyCode || p->code == s.code) &&
            p->message.find(s.msgHas) != std::string::npos)
          r.found = true;
      }
    }
    r.parsePeak = QDX_ParseMemory::instance().lastParsePeak();
    qdx_binding::NBI_QDX_Shelf_Destructor(shelf);
  }
  r.heldAfter = QDX_ParseMemory::instance().held();
  qdx_binding::ShelfHandle next = qdx_binding::NBI_QDX_Shelf_Constructor(fixture("valid_full.qdx"));
  r.nextReads = qdx_binding::NBI_QDX_Shelf_openRead(next);
  qdx_binding::NBI_QDX_Shelf_Destructor(next);
  return r;
}

void check(const Shape& s, const Result& r, size_t fileBytes) {
  SCOPED_TRACE(s.what);
  EXPECT_EQ(r.thrown, s.refused);
  if (s.refused) {
    EXPECT_GE(r.severity, QDX_SEV_WARNING);
    EXPECT_TRUE(r.found) << "no " << s.oopsClass << " " << s.code << " in the chain";
    EXPECT_GE(r.length, s.atLeast);
  }
  // What the parser held stays below its bound and goes with the refusal.
  EXPECT_LE(r.parsePeak, std::max<uint64_t>(3 * uint64_t(fileBytes), 256ull << 20));
  EXPECT_LE(r.heldAfter, r.heldBefore + (256 << 10)) << "bytes the parser kept";
  // Every finding is kept, within 256 MB (glibc's count; a sanitizer's
  // allocator reports none).
  EXPECT_LE(r.chainHeap, size_t(256) << 20);
  EXPECT_TRUE(r.nextReads);
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tempDir("hostile");
    ASSERT_FALSE(dir.empty());
  }
  // Each shape written, opened on the calling thread and checked.
  void runAll() {
    for (const Shape& s : shapes()) {
      const std::string file = dir + "hostile.qdx";
      writeFile(file, s.catalog);
      check(s, open(file, s), s.catalog.size());
      std::remove(file.c_str());
    }
  }
  std::string dir;
};

TEST_F(Hostile, RefusedWithTheirChainOnTheMainThread) {
  Started lib;
  runAll();
}

// std::thread gives the stack size the application's worker threads have.
TEST_F(Hostile, RefusedWithTheirChainOnAWorkerThread) {
  Started lib;
  std::thread worker([&] { runAll(); });
  worker.join();
}

}  // namespace
