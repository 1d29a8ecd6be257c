// Running out of heap at any point of an open for update, of a commit or
// of any entry point of the binding: the caller gets the library's chain
// with its storage failure, never a standard-library exception, also when
// the heap stays out from there on, so that turning the failure into the
// caller's exception cannot allocate either. The heap's failure is
// injected: this program's operator new fails at the nth allocation once
// armed (and every one after it while the heap is out for good).
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "qdx_binding.h"
#include "qdx_hostile_shapes.h"
#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;

namespace {
// Allocations left before one fails; negative: none fails.
std::atomic<long> allocationsLeft{-1};
// Whether every allocation after the one that failed fails too, and whether
// one has failed so.
std::atomic<bool> outForGood{false}, heapOut{false};

void disarm() {
  allocationsLeft = -1;
  heapOut = false;
}
}  // namespace

// The sanitizers bring operator new of their own (gcc says so by a macro,
// clang by a feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QDX_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QDX_OWN_NEW 0
#endif
#endif
#ifndef QDX_OWN_NEW
#define QDX_OWN_NEW 1
#endif

#if QDX_OWN_NEW
void* operator new(size_t n) {
  if (heapOut.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (allocationsLeft.load(std::memory_order_relaxed) >= 0 && allocationsLeft.fetch_sub(1) == 0) {
    if (outForGood) heapOut = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

enum Outcome { kDone, kStorageChain, kOtherChain, kBadAlloc, kOtherException };

// Runs one operation with the nth allocation failing.
template <class F>
Outcome failingAt(long n, F&& f) {
  allocationsLeft = n;
  Outcome o = kDone;
  try {
    f();
  } catch (QDX_Oops* chain) {
    o = findInChain(chain, QDX_QDX, QDX_E_nostorage) ? kStorageChain : kOtherChain;
    allocationsLeft = -1;
    QDX_deleteOopsChain(chain);
  } catch (const std::bad_alloc&) {
    o = kBadAlloc;
  } catch (...) {
    o = kOtherException;
  }
  allocationsLeft = -1;
  return o;
}

// The allocations an operation makes, counted by one run without failure.
template <class F>
long allocationsOf(F&& f) {
  allocationsLeft = std::numeric_limits<long>::max();
  f();
  const long used = std::numeric_limits<long>::max() - allocationsLeft;
  allocationsLeft = -1;
  return used;
}

TEST(OutOfHeap, EachAllocationOfAnOpenAndACommitGivesTheStorageChain) {
  Started lib;
  const std::string dir = tempDir("outofheap");
  const std::string file = dir + "C.QDX";
  writeFile(file, readFile(fixture("valid_full.qdx")));
  auto open = [&](QDX_Shelf& s) { s.openUpdate(); };
  auto commit = [&](QDX_Shelf& s) { s.commitChanges(); };
  long opening = 0, committing = 0;
  {
    QDX_Shelf s(file.c_str(), nullptr);
    opening = allocationsOf([&] { open(s); });
    s.setShelfTitle("Changed");
    committing = allocationsOf([&] { commit(s); });
  }
  ASSERT_GT(opening, 0);
  ASSERT_GT(committing, 0);
  for (long n = 0; n < opening; ++n) {
    QDX_Shelf s(file.c_str(), nullptr);
    const Outcome o = failingAt(n, [&] { open(s); });
    EXPECT_TRUE(o == kStorageChain || o == kDone) << "allocation " << n << " of the open: " << o;
  }
  for (long n = 0; n < committing; ++n) {
    QDX_Shelf s(file.c_str(), nullptr);
    open(s);
    s.setShelfTitle("Changed");
    const Outcome o = failingAt(n, [&] { commit(s); });
    EXPECT_TRUE(o == kStorageChain || o == kDone) << "allocation " << n << " of the commit: " << o;
    EXPECT_FALSE(exists(dir + "C.ONE") || exists(dir + "C.TWO")) << "allocation " << n << " of the commit";
  }
}

// Each element of a chain as a line, the summary first.
std::vector<std::string> chainLines(const QDX_Oops* chain) {
  std::vector<std::string> lines;
  for (const QDX_Oops* o = chain; o; o = o->next)
    lines.push_back(std::string(o->oopsClass) + " " + std::to_string(o->code) + " " + std::to_string(o->severity) +
                    " " + o->doneTo + " [" + o->badData + "]");
  return lines;
}

// Each allocation of an open of the catalog fails once in turn.
void openEveryAllocationRefused(const std::string& file, const std::string& catalog) {
  writeFile(file, catalog);
  std::vector<std::string> findings;
  const long opening = allocationsOf([&] {
    QDX_Shelf s(file.c_str(), nullptr);
    try {
      s.openRead();
    } catch (QDX_Oops* chain) {
      findings = chainLines(chain);
      QDX_deleteOopsChain(chain);
    }
  });
  ASSERT_GT(findings.size(), 5u);
  for (long n = 0; n < opening; ++n) {
    QDX_Shelf s(file.c_str(), nullptr);
    allocationsLeft = n;
    try {
      s.openRead();
      allocationsLeft = -1;
      ADD_FAILURE() << "allocation " << n << ": the catalog was read";
    } catch (QDX_Oops* chain) {
      allocationsLeft = -1;
      if (!findInChain(chain, QDX_QDX, QDX_E_nostorage))
        EXPECT_EQ(chainLines(chain), findings) << "allocation " << n;
      QDX_deleteOopsChain(chain);
    } catch (...) {
      allocationsLeft = -1;
      ADD_FAILURE() << "allocation " << n << ": an exception other than the chain";
    }
  }
}

// Refused catalogs whose documents, or whose children past a content
// model, are checked as the parse ends them: each failure gives the storage
// chain, or, where the library does without what it could not have, the
// chain of an open that did not fail.
TEST(OutOfHeap, EachAllocationOfARefusedOpenGivesTheStorageChainOrItsFindings) {
  Started lib;
  const std::string dir = tempDir("outofheap-refused");
  using qdxhostile::repeated;
  const std::string bad = "<UPDATE DATETIME=\"never\"/>", blank = "<TITLE> </TITLE>";
  for (const std::string& catalog :
       {qdxhostile::documentsWithFindings(6),
        std::string(qdxhostile::kHead) + "<QDX><SHELFHEADER NAME=\"P\"><TITLE>T</TITLE>" + qdxhostile::kUpdate +
            repeated(bad + qdxhostile::kUpdate, 3) + "</SHELFHEADER><DOCUMENT DOCID=\"D1\"><INSTANCE "
            "DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>T</TITLE>" + qdxhostile::kUpdate +
            repeated(blank + "<TITLE>x</TITLE><AUTHOR>a</AUTHOR>", 3) + "</INSTANCE></DOCUMENT></QDX>\n"}) {
    SCOPED_TRACE(catalog.substr(0, 300));
    openEveryAllocationRefused(dir + "R.QDX", catalog);
  }
}

namespace b = qdx_binding;
using b::QDOopsException;

constexpr char kStamp[] = "2007-04-10T18:57:39";

// A shelf of the full fixture open for update, one document and one
// instance of it, a document and an instance made but not yet added, and
// every argument the entry points take: made before the heap fails, a new
// set for every run.
struct Objects {
  std::string dir, file, newFile, debugFile, sys, stamp, docId;
  b::ShelfHandle shelf, spare;
  b::DocumentHandle doc, newDoc;
  b::InstanceHandle inst, newInst;
  Objects()
      : dir(tempDir("heap-binding")),
        file(dir + "C.QDX"),
        newFile(dir + "new.qdx"),
        debugFile(dir + "debug.out"),
        sys(sysDir()),
        stamp(kStamp) {
    writeFile(file, readFile(fixture("valid_full.qdx")));
    shelf = b::NBI_QDX_Shelf_Constructor(file);
    b::NBI_QDX_Shelf_openUpdate(shelf);
    doc = b::NBI_QDX_Shelf_getFirstDocument(shelf);
    docId = b::NBI_QDX_Document_getDocumentID(doc);
    inst = b::NBI_QDX_Document_getFirstInstance(doc);
    newDoc = b::NBI_QDX_Shelf_createDocument(shelf, "NEWDOC");
    b::NBI_QDX_Shelf_createDOP(shelf, "a/b", "AB");
    newInst = b::NBI_QDX_Document_createInstance(doc, "a/b", "NEW", "New", stamp);
  }
  std::unique_ptr<QDOopsException> finding;
  ~Objects() {
    for (b::ShelfHandle s : {shelf, spare}) {
      try {
        b::NBI_QDX_Shelf_Destructor(s);
      } catch (const QDOopsException&) {
      }
    }
  }
};

// One entry point's call, with what it leaves undone afterwards; a
// checker's finding is its result.
struct EntryRow {
  const char* entry;
  std::function<std::unique_ptr<QDOopsException>(Objects&)> run;
  bool checker = false;
  std::function<void(Objects&)> after = [](Objects&) {};
  std::function<void(Objects&)> before = [](Objects&) {};
};

// A row whose call takes the second shelf: of the catalog, or new.
EntryRow onSpare(EntryRow row, bool created) {
  row.before = [created](Objects& o) {
    o.spare = b::NBI_QDX_Shelf_Constructor(created ? o.newFile : o.file);
    if (created) b::NBI_QDX_Shelf_create(o.spare, "NEW", "New");
  };
  return row;
}

template <class F>
std::function<std::unique_ptr<QDOopsException>(Objects&)> plain(F f) {
  return [f](Objects& o) {
    f(o);
    return std::unique_ptr<QDOopsException>();
  };
}

// String arguments fit std::string's own room, or come from Objects.
#define ROW(name, ...) EntryRow{#name, plain([](Objects & o) { (void)b::name(__VA_ARGS__); })}
#define CHECKER(name, value) EntryRow{#name, [](Objects & o) { return b::name(value, "ctx"); }, true}

std::vector<EntryRow> entryRows() {
  // A start only counts while the library runs; the debug flags of the
  // three-argument form are put back to none.
  auto terminate = [](Objects& o) {
    b::NBI_QDX_Shelf_terminateQDX();
    b::NBI_QDX_Shelf_initializeQDX(o.sys, "UTF-8");
    b::NBI_QDX_Shelf_terminateQDX();
  };
  return {
      EntryRow{"NBI_QDX_Shelf_initializeQDX", plain([](Objects& o) { b::NBI_QDX_Shelf_initializeQDX(o.sys, "UTF-8"); }),
               false, terminate},
      EntryRow{"NBI_QDX_Shelf_initializeQDX",
               plain([](Objects& o) { b::NBI_QDX_Shelf_initializeQDX(o.sys, "UTF-8", o.debugFile, 0); }), false,
               terminate},
      EntryRow{"NBI_QDX_Shelf_initializeQDX",
               plain([](Objects& o) { b::NBI_QDX_Shelf_initializeQDX(o.sys, "UTF-8", o.debugFile); }), false,
               terminate},
      EntryRow{"NBI_QDX_Shelf_terminateQDX", plain([](Objects&) { b::NBI_QDX_Shelf_terminateQDX(); }), false,
               [](Objects&) {}, [](Objects& o) { b::NBI_QDX_Shelf_initializeQDX(o.sys, "UTF-8"); }},
      EntryRow{"NBI_QDX_Shelf_Constructor", plain([](Objects& o) { o.spare = b::NBI_QDX_Shelf_Constructor(o.file); })},
      EntryRow{"NBI_QDX_Shelf_Constructor",
               plain([](Objects& o) { o.spare = b::NBI_QDX_Shelf_Constructor(o.file, "UTF-8"); })},
      ROW(NBI_QDX_Shelf_Destructor, o.shelf),
      onSpare(EntryRow{"NBI_QDX_Shelf_openRead", plain([](Objects& o) { b::NBI_QDX_Shelf_openRead(o.spare); })}, false),
      onSpare(EntryRow{"NBI_QDX_Shelf_openUpdate", plain([](Objects& o) { b::NBI_QDX_Shelf_openUpdate(o.spare); })}, false),
      EntryRow{"NBI_QDX_Shelf_create", plain([](Objects& o) { b::NBI_QDX_Shelf_create(o.spare, "NEW", "New"); }),
               false, [](Objects&) {}, [](Objects& o) { o.spare = b::NBI_QDX_Shelf_Constructor(o.newFile); }},
      ROW(NBI_QDX_Shelf_commitChanges, o.shelf),
      ROW(NBI_QDX_Shelf_getName, o.shelf),
      ROW(NBI_QDX_Shelf_getTitle, o.shelf),
      ROW(NBI_QDX_Shelf_getAuthor, o.shelf),
      ROW(NBI_QDX_Shelf_getUpdateTimestamp, o.shelf),
      ROW(NBI_QDX_Shelf_getExpirationTimestamp, o.shelf),
      ROW(NBI_QDX_Shelf_getUpdateComment, o.shelf),
      ROW(NBI_QDX_Shelf_getDTDLocation, o.shelf),
      ROW(NBI_QDX_Shelf_getFileID, o.shelf),
      ROW(NBI_QDX_Shelf_setName, o.shelf, "NAME"),
      ROW(NBI_QDX_Shelf_setTitle, o.shelf, "A title"),
      ROW(NBI_QDX_Shelf_setAuthor, o.shelf, "An author"),
      ROW(NBI_QDX_Shelf_setUpdateTimestamp, o.shelf, o.stamp),
      ROW(NBI_QDX_Shelf_setExpirationTimestamp, o.shelf, o.stamp),
      ROW(NBI_QDX_Shelf_setUpdateComment, o.shelf, "A comment"),
      ROW(NBI_QDX_Shelf_getIndexName, o.shelf),
      ROW(NBI_QDX_Shelf_getIndexDictionaryName, o.shelf),
      ROW(NBI_QDX_Shelf_getIndexURI, o.shelf),
      ROW(NBI_QDX_Shelf_getIndexUpdateTimestamp, o.shelf),
      ROW(NBI_QDX_Shelf_getIndexUpdateComment, o.shelf),
      ROW(NBI_QDX_Shelf_setIndexName, o.shelf, "IDX"),
      ROW(NBI_QDX_Shelf_setIndexDictionaryName, o.shelf, "ZUVENGL"),
      ROW(NBI_QDX_Shelf_setIndexURI, o.shelf, "file:///x"),
      ROW(NBI_QDX_Shelf_setIndexUpdateTimestamp, o.shelf, o.stamp),
      ROW(NBI_QDX_Shelf_setIndexUpdateComment, o.shelf, "Built"),
      ROW(NBI_QDX_Shelf_deleteIndex, o.shelf),
      // An index is made on a shelf without one.
      onSpare(EntryRow{"NBI_QDX_Shelf_createIndex", plain([](Objects& o) {
                         b::NBI_QDX_Shelf_createIndex(o.spare, "IDX", "ZUVENGL", o.stamp);
                       })},
              true),
      onSpare(EntryRow{"NBI_QDX_Shelf_createIndex", plain([](Objects& o) {
                         b::NBI_QDX_Shelf_createIndex(o.spare, "IDX", "ZUVENGL", o.stamp, "file:///x", "Built");
                       })},
              true),
      ROW(NBI_QDX_Shelf_getMimeTypeForCommonName, o.shelf, "HTML"),
      ROW(NBI_QDX_Shelf_getCommonNameByMimeType, o.shelf, "text/html"),
      ROW(NBI_QDX_Shelf_getGenericProgramByMimeType, o.shelf, "text/html"),
      ROW(NBI_QDX_Shelf_getSpecificProgramCommand, o.shelf, "text/html"),
      ROW(NBI_QDX_Shelf_createDOP, o.shelf, "c/d", "CD"),
      ROW(NBI_QDX_Shelf_createDOP, o.shelf, "c/d", "CD", "BROWSER", "run %s"),
      ROW(NBI_QDX_Shelf_deleteDOP, o.shelf, "text/html"),
      ROW(NBI_QDX_Shelf_setDOPCommonName, o.shelf, "text/html", "WEB"),
      ROW(NBI_QDX_Shelf_setGenericPrograms, o.shelf, "text/html", "BROWSER"),
      ROW(NBI_QDX_Shelf_setSpecificProgramCommand, o.shelf, "text/html", "run %s"),
      ROW(NBI_QDX_Shelf_getFirstDocument, o.shelf),
      ROW(NBI_QDX_Shelf_getNextDocument, o.shelf),
      ROW(NBI_QDX_Shelf_getDocument, o.shelf, o.docId),
      ROW(NBI_QDX_Shelf_createDocument, o.shelf, "D9"),
      ROW(NBI_QDX_Shelf_insertDocumentAfter, o.shelf, o.newDoc, o.doc),
      ROW(NBI_QDX_Shelf_appendDocument, o.shelf, o.newDoc),
      ROW(NBI_QDX_Shelf_prependDocument, o.shelf, o.newDoc),
      CHECKER(NBI_QDX_Shelf_titleChecker, "A title"),
      CHECKER(NBI_QDX_Shelf_datetimeChecker, o.stamp),
      CHECKER(NBI_QDX_Shelf_docnumChecker, "D1"),
      CHECKER(NBI_QDX_Shelf_portableFilenameChecker, "NAME"),
      ROW(NBI_QDX_Shelf_getInstanceValues, o.shelf),
      ROW(NBI_QDX_Document_getDocumentID, o.doc),
      ROW(NBI_QDX_Document_getFirstInstance, o.doc),
      ROW(NBI_QDX_Document_getNextInstance, o.doc),
      ROW(NBI_QDX_Document_getInstance, o.doc, "application/pdf"),
      ROW(NBI_QDX_Document_createInstance, o.doc, "a/b", "NEW2", "New", o.stamp),
      ROW(NBI_QDX_Document_appendInstance, o.doc, o.newInst),
      ROW(NBI_QDX_Document_deleteInstance, o.doc, o.inst),
      ROW(NBI_QDX_Instance_getValues, o.inst),
      ROW(NBI_QDX_Instance_getType, o.inst),
      ROW(NBI_QDX_Instance_getCommonName, o.inst),
      ROW(NBI_QDX_Instance_getGenericPrograms, o.inst),
      ROW(NBI_QDX_Instance_getSpecificProgramCommand, o.inst),
      ROW(NBI_QDX_Instance_getName, o.inst),
      ROW(NBI_QDX_Instance_getTitle, o.inst),
      ROW(NBI_QDX_Instance_getVersion, o.inst),
      ROW(NBI_QDX_Instance_getURI, o.inst),
      ROW(NBI_QDX_Instance_getSubject, o.inst),
      ROW(NBI_QDX_Instance_getKeywords, o.inst),
      ROW(NBI_QDX_Instance_getAuthor, o.inst),
      ROW(NBI_QDX_Instance_getUpdateTimestamp, o.inst),
      ROW(NBI_QDX_Instance_getExpirationTimestamp, o.inst),
      ROW(NBI_QDX_Instance_getUpdateComment, o.inst),
      ROW(NBI_QDX_Instance_setName, o.inst, "NEWNAME"),
      ROW(NBI_QDX_Instance_setTitle, o.inst, "A title"),
      ROW(NBI_QDX_Instance_setVersion, o.inst, "V2"),
      ROW(NBI_QDX_Instance_setURI, o.inst, "file:///y"),
      ROW(NBI_QDX_Instance_setSubject, o.inst, "A subject"),
      ROW(NBI_QDX_Instance_setKeywords, o.inst, "k1 k2"),
      ROW(NBI_QDX_Instance_setAuthor, o.inst, "An author"),
      ROW(NBI_QDX_Instance_setUpdateTimestamp, o.inst, o.stamp),
      ROW(NBI_QDX_Instance_setExpirationTimestamp, o.inst, o.stamp),
      ROW(NBI_QDX_Instance_setUpdateComment, o.inst, "A comment"),
      ROW(NBI_QDX_Instance_Destructor, o.newInst),
      EntryRow{"NBI_QDX_Oops_fdump", plain([](Objects& o) { b::NBI_QDX_Oops_fdump(*o.finding); }), false,
               [](Objects&) {}, [](Objects& o) { o.finding = b::NBI_QDX_Shelf_docnumChecker("9", "ctx"); }},
  };
}

// What an entry point gave with the nth allocation failing (none when n is
// negative: the count then runs on), and with every one after it too when
// forGood.
std::string outcomeOf(const EntryRow& row, Objects& o, long n, bool forGood = false) {
  outForGood = forGood;
  if (n >= 0) allocationsLeft = n;
  std::string out;
  try {
    std::unique_ptr<QDOopsException> finding = row.run(o);
    if (n >= 0) disarm();
    if (finding && !(row.checker && finding->code == QDX_E_nostorage && finding->doneTo == row.entry))
      out = "finding " + finding->oopsClass + " " + std::to_string(finding->code) + " " + finding->doneTo;
  } catch (const QDOopsException& e) {
    if (n >= 0) disarm();
    // The binding's own object names the entry point; an operation that ran
    // out of heap ends its chain with the storage failure.
    bool storage = false;
    for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get())
      storage = storage || (p->oopsClass == "QDXAPI" && p->code == QDX_E_nostorage);
    if (row.checker)
      out = "a checker threw";
    else if (!storage)
      out = "chain " + e.oopsClass + " " + std::to_string(e.code) + " " + e.doneTo + " " + e.message;
    else if (!e.nextQDOopsException && e.doneTo != row.entry)
      out = "storage failure named " + e.doneTo;
  } catch (const std::exception& e) {
    disarm();
    out = std::string("escaped: ") + e.what();
  } catch (...) {
    disarm();
    out = "escaped: not a standard exception";
  }
  if (n >= 0) disarm();
  outForGood = false;
  return out;
}

TEST(OutOfHeap, EachAllocationOfEachEntryPointGivesTheStorageChain) {
  Capture quiet;  // the debug file's warnings and dumps
  b::NBI_QDX_Shelf_initializeQDX(sysDir(), "UTF-8");
  for (const EntryRow& row : entryRows()) {
    SCOPED_TRACE(row.entry);
    long used = 0;
    {
      Objects o;
      row.before(o);
      used = allocationsOf([&] { EXPECT_EQ(outcomeOf(row, o, -1), ""); });
      row.after(o);
    }
    for (bool forGood : {false, true}) {
      for (long n = 0; n < used; ++n) {
        Objects o;
        row.before(o);
        EXPECT_EQ(outcomeOf(row, o, n, forGood), "")
            << "allocation " << n << " of " << used << (forGood ? ", the heap out from there on" : "");
        row.after(o);
      }
    }
  }
  // The shelf object itself not had: handle 0, nothing raised.
  const std::string file = fixture("valid_full.qdx");
  allocationsLeft = 0;
  const b::ShelfHandle none = b::NBI_QDX_Shelf_Constructor(file);
  allocationsLeft = -1;
  EXPECT_FALSE(none);
  b::NBI_QDX_Shelf_terminateQDX();
}

}  // namespace
#endif
