// The binding façade: exception chains, handles that cannot dangle, strings,
// checkers, the debug file and calls from several threads.
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "qdx_binding.h"
#include "qdx_commit.h"
#include "qdx_hostile_shapes.h"
#include "qdx_oops.h"
#include "qdx_test_support.h"

using namespace qdxtest;
namespace b = qdx_binding;
using b::QDOopsException;

namespace {

// A full date and time, the form createInstance takes here; the chain test passes the bare year
// "2007" instead to have a stamp refused.
constexpr char kStamp[] = "2007-04-10T18:57:39";

// Keeps the library started for one scope through the binding's own entry points. Tests declare it
// first, so that it is destroyed last and termination comes after every other local has gone.
struct BoundLibrary {
  BoundLibrary() { b::NBI_QDX_Shelf_initializeQDX(sysDir(), "UTF-8"); }
  ~BoundLibrary() { b::NBI_QDX_Shelf_terminateQDX(); }
};

// Runs f and returns a copy of the QDOopsException it throws, so the caller can inspect it after
// the handler has ended. Any other exception type passes through to the test framework. If nothing
// is thrown, the failure is recorded but the test goes on, which is why a stand-alone summary
// object is returned: callers read fields such as code straight from the result.
template <class F>
QDOopsException thrown(F&& f) {
  try {
    f();
  } catch (const QDOopsException& e) {
    return e;
  }
  ADD_FAILURE() << "nothing thrown";
  return QDOopsException(new q::QDX_Oops(q::QDX_SUM));
}

// Counts the exception itself as well as those linked behind it, so an exception with no successor
// gives 1 and a summary with three findings gives 4.
int chainLen(const QDOopsException& e) {
  int n = 1;
  for (auto p = e.nextQDOopsException; p; p = p->nextQDOopsException) ++n;
  return n;
}

}  // namespace

// One call with three bad arguments must report all three, in argument order, behind a summary,
// instead of stopping at the first.
TEST(Binding, ErrorChainBecomesAnOwnedExceptionChain) {
  BoundLibrary lib;
  std::string path = tempDir("bind-chain") + "c.qdx";
  // Works on a copy in a fresh directory, so the fixture itself is not touched.
  writeFile(path, readFile(fixture("valid_minimal.qdx")));
  auto shelf = b::NBI_QDX_Shelf_Constructor(path);
  b::NBI_QDX_Shelf_openRead(shelf);
  // Three findings: a name, a dictionary and a stamp refused at once.
  QDOopsException e = thrown([&] { b::NBI_QDX_Shelf_createIndex(shelf, "idx", "zuvengl", "2007"); });
  EXPECT_EQ(e.oopsClass, "summary");
  // Summary plus three findings. This is an ASSERT because the lines below follow the links
  // without checking them for null.
  ASSERT_EQ(chainLen(e), 4);
  // Borrowed from e, which must stay alive as long as n1 is used.
  const QDOopsException* n1 = e.nextQDOopsException.get();
  EXPECT_EQ(n1->code, QDOopsException::QDX_E_invalidname);
  EXPECT_EQ(n1->oopsClass, QDOopsException::QDX_QDX);
  EXPECT_EQ(n1->badData, "idx");
  // The finding is about an argument and not about a place in a catalog file, so the URI is empty
  // and the line number is -1.
  EXPECT_EQ(n1->URI, "");
  EXPECT_EQ(n1->lineNumber, -1);
  EXPECT_FALSE(n1->problemDeterminationMessage.empty());
  EXPECT_EQ(n1->nextQDOopsException->code, QDOopsException::QDX_E_nomatchingLEXIS);
  EXPECT_EQ(n1->nextQDOopsException->nextQDOopsException->code, QDOopsException::QDX_E_invalidDT);
  EXPECT_EQ(n1->nextQDOopsException->nextQDOopsException->nextQDOopsException, nullptr);
  EXPECT_EQ(e.severity, QDOopsException::QDX_SEV_ERROR);
  {
    // The dump goes through the library's debug writer, which Capture replaces. The inner block
    // restores the saved writer before the library is terminated.
    Capture cap;
    b::NBI_QDX_Oops_fdump(*n1);
    EXPECT_NE(cap.text().find("idx"), std::string::npos);
  }
  // A null chain is a caller's error and is reported with a standard exception, not with a
  // QDOopsException.
  EXPECT_THROW(QDOopsException(nullptr), std::invalid_argument);
  b::NBI_QDX_Shelf_Destructor(shelf);
}

// Builds a shelf with one document and one instance, then removes objects from the bottom up and
// checks that each handle left behind throws QDX_E_missingobject instead of reaching a dead
// object.
TEST(Binding, HandlesThatOutliveTheirObjectsAreRefused) {
  BoundLibrary lib;
  std::string dir = tempDir("bind-handles");
  auto shelf = b::NBI_QDX_Shelf_Constructor(dir + "n.qdx");
  EXPECT_TRUE(b::NBI_QDX_Shelf_create(shelf, "N", "New"));
  auto doc = b::NBI_QDX_Shelf_createDocument(shelf, "D1");
  auto inst = b::NBI_QDX_Document_createInstance(doc, "application/pdf", "P", "Title", kStamp);
  b::NBI_QDX_Document_appendInstance(doc, inst);
  b::NBI_QDX_Shelf_appendDocument(shelf, doc);
  // Handles compare by the object they stand for: the lookup yields one equal to the handle from
  // createDocument.
  EXPECT_EQ(b::NBI_QDX_Shelf_getFirstDocument(shelf), doc);
  // The lookup by type ignores case: the instance was created as "application/pdf". A type that is
  // not there gives an empty handle, not an exception.
  EXPECT_EQ(b::NBI_QDX_Document_getInstance(doc, "APPLICATION/PDF"), inst);
  EXPECT_FALSE(b::NBI_QDX_Document_getInstance(doc, "text/plain"));
  EXPECT_FALSE(b::NBI_QDX_Document_getNextInstance(doc));
  EXPECT_EQ(b::NBI_QDX_Instance_getSubject(inst), "");
  // The common name was not set by the test; it follows from the type "application/pdf".
  EXPECT_EQ(b::NBI_QDX_Instance_getCommonName(inst), "PDF");
  // All values at once are the values one by one.
  b::NBI_QDX_Instance_setKeywords(inst, "kw");
  b::NBI_QDX_Instance_setAuthor(inst, "Ann");
  b::NBI_QDX_Instance_setURI(inst, "http://example.invalid/p.pdf");
  b::NBI_QDX_Instance_setExpirationTimestamp(inst, "2030-01-01T00:00:00");
  const b::InstanceValues v = b::NBI_QDX_Instance_getValues(inst);
  // Each pair holds a field of the bulk read and the result of its single getter. Subject and
  // update comment were left unset, so absent values are compared too.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {v.type, b::NBI_QDX_Instance_getType(inst)},
      {v.name, b::NBI_QDX_Instance_getName(inst)},
      {v.title, b::NBI_QDX_Instance_getTitle(inst)},
      {v.updateTimestamp, b::NBI_QDX_Instance_getUpdateTimestamp(inst)},
      {v.author, b::NBI_QDX_Instance_getAuthor(inst)},
      {v.expirationTimestamp, b::NBI_QDX_Instance_getExpirationTimestamp(inst)},
      {v.keywords, b::NBI_QDX_Instance_getKeywords(inst)},
      {v.subject, b::NBI_QDX_Instance_getSubject(inst)},
      {v.updateComment, b::NBI_QDX_Instance_getUpdateComment(inst)},
      {v.uri, b::NBI_QDX_Instance_getURI(inst)}};
  for (const auto& [all, one] : pairs) EXPECT_EQ(all, one);
  // Fixed values as well, since the pairs would also agree if both ways of reading returned the
  // same wrong text.
  EXPECT_EQ(v.keywords, "kw");
  EXPECT_EQ(v.uri, "http://example.invalid/p.pdf");
  // The last instance takes its document with it; both handles go stale.
  EXPECT_TRUE(b::NBI_QDX_Document_deleteInstance(doc, inst));
  // The document was not deleted by name: it went because its only instance did.
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Document_getDocumentID(doc); }).code, QDOopsException::QDX_E_missingobject);
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Instance_getName(inst); }).code, QDOopsException::QDX_E_missingobject);
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Instance_getValues(inst); }).code, QDOopsException::QDX_E_missingobject);
  // The shelf is still alive, so asking it for a document is valid and gives an empty handle.
  EXPECT_FALSE(b::NBI_QDX_Shelf_getFirstDocument(shelf));
  // Destroying the shelf makes its documents' handles stale as well.
  auto doc2 = b::NBI_QDX_Shelf_createDocument(shelf, "D2");
  b::NBI_QDX_Shelf_Destructor(shelf);
  // D2 was created but not appended to the shelf, and its handle still goes stale with the shelf
  // that made it.
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Document_getFirstInstance(doc2); }).code, QDOopsException::QDX_E_missingobject);
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Shelf_getName(shelf); }).code, QDOopsException::QDX_E_missingobject);
  // Destroying an empty handle must do nothing and must not throw, unlike reading through a stale
  // one.
  b::NBI_QDX_Shelf_Destructor(b::ShelfHandle{});  // nothing
  b::NBI_QDX_Instance_Destructor(b::InstanceHandle{});
}

// Takes the step-by-step walk as the expected result and compares the single bulk call with it,
// field by field and in the same order.
TEST(Binding, AllInstanceValuesAreTheWalkOfDocumentsAndInstances) {
  BoundLibrary lib;
  std::string dir = tempDir("bind-all-values");
  auto shelf = b::NBI_QDX_Shelf_Constructor(dir + "a.qdx");
  EXPECT_TRUE(b::NBI_QDX_Shelf_create(shelf, "A", "All"));
  struct Made {
    const char* id;
    std::vector<std::pair<const char*, const char*>> instances;  // type, name
  } made[] = {{"D1", {{"application/pdf", "P1"}, {"application/x-boo", "B1"}}},
              {"D2", {{"application/x-boo", "B2"}}},
              {"D3", {{"application/x-boo", "T1"}}}};
  for (const Made& m : made) {
    auto doc = b::NBI_QDX_Shelf_createDocument(shelf, m.id);
    for (const auto& [type, name] : m.instances) {
      auto inst = b::NBI_QDX_Document_createInstance(doc, type, name, std::string("Title ") + name, kStamp);
      b::NBI_QDX_Instance_setAuthor(inst, std::string("by ") + name);
      b::NBI_QDX_Document_appendInstance(doc, inst);
    }
    b::NBI_QDX_Shelf_appendDocument(shelf, doc);
  }
  // The position in a walk is kept by the shelf and the document, not by the handles, so
  // getNextDocument takes the shelf. Place counts documents from 0: P1 and B1 get 0, B2 gets 1 and
  // T1 gets 2.
  std::vector<b::ShelfInstance> walked;
  size_t place = 0;
  for (auto doc = b::NBI_QDX_Shelf_getFirstDocument(shelf); doc; doc = b::NBI_QDX_Shelf_getNextDocument(shelf), ++place)
    for (auto inst = b::NBI_QDX_Document_getFirstInstance(doc); inst; inst = b::NBI_QDX_Document_getNextInstance(doc))
      walked.push_back({place, b::NBI_QDX_Document_getDocumentID(doc), b::NBI_QDX_Instance_getValues(inst)});
  ASSERT_EQ(walked.size(), 4u);
  // Started walks end where a walk of every document ends.
  auto first = b::NBI_QDX_Shelf_getFirstDocument(shelf);
  // Puts both walks back at their start, at D1 and its first instance. Without the bulk read, the
  // next calls would give D2 and B1; the checks after it expect empty handles, because it runs
  // both walks to their end.
  ASSERT_TRUE(b::NBI_QDX_Document_getFirstInstance(first));
  const b::ShelfInstanceValues all = b::NBI_QDX_Shelf_getInstanceValues(shelf);
  EXPECT_FALSE(all.failure);
  // Must hold before the loop, which indexes both lists with the same i.
  ASSERT_EQ(all.instances.size(), walked.size());
  for (size_t i = 0; i < walked.size(); ++i) {
    const b::ShelfInstance& a = all.instances[i];
    const b::ShelfInstance& w = walked[i];
    EXPECT_EQ(a.document, w.document) << i;
    EXPECT_EQ(a.documentId, w.documentId) << i;
    // Pointers to members let one loop compare all ten fields; the streamed i tells which instance
    // differs.
    for (auto field : {&b::InstanceValues::type, &b::InstanceValues::name, &b::InstanceValues::title,
                       &b::InstanceValues::updateTimestamp, &b::InstanceValues::author,
                       &b::InstanceValues::expirationTimestamp, &b::InstanceValues::keywords,
                       &b::InstanceValues::subject, &b::InstanceValues::updateComment, &b::InstanceValues::uri})
      EXPECT_EQ(a.values.*field, w.values.*field) << i;
  }
  EXPECT_EQ(all.instances[3].document, 2u);
  EXPECT_EQ(all.instances[3].values.author, "by T1");
  EXPECT_FALSE(b::NBI_QDX_Shelf_getNextDocument(shelf));
  EXPECT_FALSE(b::NBI_QDX_Document_getNextInstance(first));
  // A stale shelf reads nothing and says why, as the walk would.
  b::NBI_QDX_Shelf_Destructor(shelf);
  // This call does not throw for a stale handle: the error comes back in failure, next to an empty
  // list.
  const b::ShelfInstanceValues none = b::NBI_QDX_Shelf_getInstanceValues(shelf);
  EXPECT_TRUE(none.instances.empty());
  ASSERT_TRUE(none.failure);
  EXPECT_EQ(none.failure->code, QDOopsException::QDX_E_missingobject);
}

// A read that takes at most some instances stops at the first past them,
// before a broken tail a parse that went on would refuse, and reads the
// catalog as far as parsed but for its documents.
TEST(Binding, ReadAtMostStopsPastItsInstancesAndKeepsTheHeader) {
  BoundLibrary lib;
  const std::string file = tempDir("bind-at-most") + "m.qdx";
  // A valid header and index without documents, so that name, title and index name can be checked
  // even where reading stops early.
  const std::string head = std::string(qdxhostile::kHead) +
                           "<QDX><SHELFHEADER NAME=\"MOST\"><TITLE>At most</TITLE>" + qdxhostile::kUpdate +
                           "</SHELFHEADER><INDEX NAME=\"IDX\" LEXIS=\"ZUVENGL\"/>";
  // The limit below is 3. This document holds two instances and the next one holds the third, so
  // together they just reach it; the broken tail opens with a fourth, P3, ahead of its malformed
  // markup.
  const std::string two = "<DOCUMENT DOCID=\"D1\">" + qdxhostile::instanceOf("application/pdf", "P1") +
                          qdxhostile::instanceOf("application/x-boo", "B1") + "</DOCUMENT>";
  const std::string third = "<DOCUMENT DOCID=\"D2\">" + qdxhostile::instanceOf("application/pdf", "P2") + "</DOCUMENT>";
  const std::string brokenTail = "<DOCUMENT DOCID=\"D3\">" + qdxhostile::instanceOf("application/pdf", "P3") +
                                 "<INSTANCE DOCOBJTYPE=\"x\"><X/></DOCUMENT><<</QDX>\n";
  const struct {
    const char* what;
    std::string catalog;
    bool whole;             // read whole: no instance past the limit
    size_t documents;       // made
    bool refused;           // its findings refuse it
  } rows[] = {
      {"as many instances as the limit", head + two + third + "</QDX>\n", true, 2, false},
      {"one more, then a broken tail", head + two + third + brokenTail, false, 0, false},
      {"past the limit inside a document", head + two + "<DOCUMENT DOCID=\"D2\">" +
                                               qdxhostile::instanceOf("application/pdf", "P2") + brokenTail,
       false, 0, false},
      {"a finding before the limit", head + "<X/>" + two + third + brokenTail, false, 0, true},
      {"a header that the read refuses",
       std::string(qdxhostile::kHead) + "<QDX><SHELFHEADER NAME=\"bad name!\"><TITLE>T</TITLE>" +
           qdxhostile::kUpdate + "</SHELFHEADER>" + two + third + brokenTail,
       false, 0, true},
  };
  // Each row rewrites the same file and opens it through a new shelf, so no state is carried from
  // row to row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(file, row.catalog);
    auto shelf = b::NBI_QDX_Shelf_Constructor(file);
    bool whole = false, refused = false;
    try {
      whole = b::NBI_QDX_Shelf_openReadAtMost(shelf, 3);
    } catch (const QDOopsException& e) {
      // An exception below warning severity does not count as a refusal.
      refused = e.severity >= QDOopsException::QDX_SEV_WARNING;
    }
    EXPECT_EQ(refused, row.refused);
    // A refused shelf is not queried, since its getters would throw.
    if (!row.refused) {
      EXPECT_EQ(whole, row.whole);
      // The flag is the opposite of the call's result: a read that was not whole went past the
      // limit.
      EXPECT_EQ(b::NBI_QDX_Shelf_pastInstanceLimit(shelf), !row.whole);
      EXPECT_EQ(b::NBI_QDX_Shelf_getName(shelf), "MOST");
      EXPECT_EQ(b::NBI_QDX_Shelf_getTitle(shelf), "At most");
      EXPECT_EQ(b::NBI_QDX_Shelf_getIndexName(shelf), "IDX");
      size_t documents = 0;
      for (auto d = b::NBI_QDX_Shelf_getFirstDocument(shelf); d; d = b::NBI_QDX_Shelf_getNextDocument(shelf))
        ++documents;
      // Reading cut short leaves no documents at all, not even D1, which was complete before the
      // limit was passed.
      EXPECT_EQ(documents, row.documents);
    }
    // The limit was the one read's: the next read parses the whole
    // catalog, and its broken tail refuses it.
    if (!row.whole && !row.refused) {
      EXPECT_THROW(b::NBI_QDX_Shelf_openRead(shelf), QDOopsException);
      // The failed full read has also cleared the flag left by the limited one.
      EXPECT_FALSE(b::NBI_QDX_Shelf_pastInstanceLimit(shelf));
    }
    b::NBI_QDX_Shelf_Destructor(shelf);
  }
}

TEST(Binding, LibraryErrorsAndStrings) {
  BoundLibrary lib;
  // An empty path is refused by the constructor itself, before any read.
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Shelf_Constructor(""); }).code, QDOopsException::QDX_E_invalidfileid);
  auto shelf = b::NBI_QDX_Shelf_Constructor(fixture("valid_full.qdx"));
  EXPECT_TRUE(b::NBI_QDX_Shelf_openRead(shelf));
  // Markup inside a title comes back as text, with the tag written out.
  EXPECT_EQ(b::NBI_QDX_Shelf_getTitle(shelf), "Manuals<BR />second line");
  EXPECT_EQ(b::NBI_QDX_Shelf_getIndexUpdateComment(shelf), "");
  EXPECT_EQ(b::NBI_QDX_Shelf_getFileID(shelf), fixture("valid_full.qdx"));
  EXPECT_NE(b::NBI_QDX_Shelf_getDTDLocation(shelf).find("qdx0100.dtd"), std::string::npos);
  // The reverse of getCommonName: from the short name to the type.
  EXPECT_EQ(b::NBI_QDX_Shelf_getMimeTypeForCommonName(shelf, "HTML"), "text/html");
  // The exception caught is the summary, so the actual code has to be read from the one behind it.
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Shelf_commitChanges(shelf); }).nextQDOopsException->code,
            36);  // opened for reading only
  b::NBI_QDX_Shelf_Destructor(shelf);

  auto bad = b::NBI_QDX_Shelf_Constructor(fixture("wrong_root.qdx"));
  QDOopsException e = thrown([&] { b::NBI_QDX_Shelf_openRead(bad); });
  EXPECT_GE(e.severity, QDOopsException::QDX_SEV_WARNING);
  // The handle is still valid after a refused read, so the error is QDX_E_badshelf and not
  // QDX_E_missingobject, and the shelf must still be destroyed.
  EXPECT_EQ(thrown([&] { b::NBI_QDX_Shelf_getName(bad); }).code, QDOopsException::QDX_E_badshelf);
  b::NBI_QDX_Shelf_Destructor(bad);
}

// Checkers return their finding instead of throwing it, and null means accepted. The second
// argument comes back in doneTo, so a caller can tell which check failed.
TEST(Binding, Checkers) {
  BoundLibrary lib;
  EXPECT_EQ(b::NBI_QDX_Shelf_docnumChecker("_a.b-c", "ctx"), nullptr);
  // Refused for its leading digit; the accepted value above starts with an underscore.
  auto f = b::NBI_QDX_Shelf_docnumChecker("9a", "ctx");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->code, QDOopsException::QDX_E_invaliddocnum);
  EXPECT_EQ(f->doneTo, "ctx");
  EXPECT_EQ(f->badData, "9a");
  EXPECT_EQ(b::NBI_QDX_Shelf_portableFilenameChecker("ABCDEFGHI", "c")->code, QDOopsException::QDX_E_nametoolong);
  // A title made of a single blank counts as missing.
  EXPECT_EQ(b::NBI_QDX_Shelf_titleChecker(" ", "c")->code, QDOopsException::QDX_E_missingtitle);
  EXPECT_EQ(b::NBI_QDX_Shelf_titleChecker("ok", "c"), nullptr);
  // Well formed, but 2007 is not a leap year and has no 29 February.
  EXPECT_EQ(b::NBI_QDX_Shelf_datetimeChecker("2007-02-29T00:00:00", "c")->code, QDOopsException::QDX_E_invalidDT);
}

// Does without BoundLibrary because it starts the library twice itself, each time with a debug
// file name.
TEST(Binding, DebugFileLifecycle) {
  std::string file = tempDir("bind-debug") + "qdx.out";
  b::NBI_QDX_Shelf_initializeQDX(sysDir(), "UTF-8", file, 0);
  EXPECT_NE(b::theNativeQDXDebugFilePointer(), nullptr);
  EXPECT_TRUE(exists(file));
  b::NBI_QDX_Shelf_terminateQDX();
  EXPECT_EQ(b::theNativeQDXDebugFilePointer(), nullptr);
  // Must be in place before the second start, because the message about the file is written during
  // that call. Failing to open the file does not stop the start, so it still needs its terminate.
  Capture cap;
  b::NBI_QDX_Shelf_initializeQDX(sysDir(), "UTF-8", "/nonexistent-dir/qdx.out", 0);
  EXPECT_EQ(b::theNativeQDXDebugFilePointer(), nullptr);
  EXPECT_NE(cap.text().find("could not be opened"), std::string::npos);
  b::NBI_QDX_Shelf_terminateQDX();
}

// The threads share the started library, but each round uses a shelf of its own.
TEST(Binding, SeveralThreadsReadAtOnce) {
  BoundLibrary lib;
  std::atomic<int> good{0}, bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int n = 0; n < 10; ++n) {
        // Caught inside the thread, because an exception that leaves a thread's function ends the
        // whole process.
        try {
          auto s = b::NBI_QDX_Shelf_Constructor(fixture("valid_full.qdx"));
          b::NBI_QDX_Shelf_openRead(s);
          int docs = 0;
          for (auto d = b::NBI_QDX_Shelf_getFirstDocument(s); d; d = b::NBI_QDX_Shelf_getNextDocument(s)) ++docs;
          b::NBI_QDX_Shelf_Destructor(s);
          (docs == 2 ? good : bad)++;
        } catch (const QDOopsException&) {
          bad++;
        }
      }
    });
  // Joining comes before the counters are read and before the locals the threads use by reference
  // are destroyed. Four threads of ten rounds give 40.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 40);
  EXPECT_EQ(bad, 0);
}

// An exception of no code of its own never leaves an entry point: it comes
// as one object of code 49 naming the entry point and saying what it was.
TEST(Binding, AnyOtherExceptionBecomesItsOwnCode) {
  BoundLibrary lib;
  const std::string dir = tempDir("bind-other");
  writeFile(dir + "c.qdx", readFile(fixture("valid_full.qdx")));
  // Kept to show at the end that the failed commit left the file unchanged, byte for byte.
  const std::string before = readFile(dir + "c.qdx");
  auto shelf = b::NBI_QDX_Shelf_Constructor(dir + "c.qdx");
  b::NBI_QDX_Shelf_openUpdate(shelf);
  // A process-wide hook called with the name of a commit step. Returning 0 lets the step go on; at
  // "written-open" it throws a type that the binding has no code for.
  q::QDX_commitFault = [](const char* step) -> int {
    if (std::string(step) == "written-open") throw std::logic_error("not expected here");
    return 0;
  };
  QDOopsException e = thrown([&] { b::NBI_QDX_Shelf_commitChanges(shelf); });
  // Reset before any check, so that later commits in this process do not run into the fault.
  q::QDX_commitFault = nullptr;
  // The thrown object is the finding itself, with no summary in front, so code and message are
  // read from it directly and nothing follows it.
  EXPECT_EQ(e.oopsClass, QDOopsException::QDX_QDX);
  EXPECT_EQ(e.code, q::QDX_E_unexpected);
  EXPECT_EQ(e.doneTo, "NBI_QDX_Shelf_commitChanges");
  EXPECT_EQ(e.message, "not expected here");
  EXPECT_EQ(e.nextQDOopsException, nullptr);
  EXPECT_EQ(readFile(dir + "c.qdx"), before);
  b::NBI_QDX_Shelf_Destructor(shelf);
}
