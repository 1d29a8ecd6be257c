// Catalogs whose nesting, finding count or one value is as large as the
// file lets it be: each is refused with its chain, on the main thread and on
// a thread of the default stack size, holding no more than its bound; what
// the parse held is freed and the next catalog reads. How long each takes
// and its peak memory as a whole process: bench/catalog (hostile shapes).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unicode/utypes.h>

#include "qdx_binding.h"
#include "qdx_hostile_shapes.h"
#include "qdx_parse_memory.h"
#include "qdx_parser.h"
#include "qdx_test_support.h"
#include "qdx_text.h"
#include "qdx_writers.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using qdx_binding::QDOopsException;

namespace {

constexpr uint64_t kMB = 1ull << 20;
// Findings of undeclaredElements(n): one per element, and the root's
// content that does not match its model.
constexpr uint64_t undeclaredFindings(uint64_t n) { return n + 1; }
// Findings of a start tag of too many undeclared attributes: one each up to
// the one past the most, then the fatal error that stops the parse.
constexpr uint64_t kTooManyAttributes = QDX_DOMParser::kMostUndeclaredAttributes + 2;

struct Shape {
  const char* what;
  std::string catalog;
  bool refused;  // the chain is serious
  bool tooDeep;  // the nesting refusal is in the chain
  // An element of this class and code (INT32_MIN: any) with this doneTo
  // (null: any) is in the chain; no class: none looked for.
  const char* oopsClass;
  int64_t code;
  const char* doneTo;
  uint64_t findings;    // kept and counted (0: not checked)
  uint64_t peakAtMost;  // bytes the parser held at once (0: the general bound)
};

constexpr int64_t kAnyCode = INT32_MIN;

std::vector<Shape> shapes() {
  using namespace qdxhostile;
  const std::string lineFeeds = repeated("&#10;", 5000);
  const std::string block = std::to_string(QDX_ParseMemory::kLargestBlock) + " bytes";
  return {
      // Around the limit: each level below the title's is a validation
      // error, the nesting is refused at 257 only, and as soon as met.
      {"255 levels", nested(255), true, false, "SAXPARS", 0, nullptr, 0, 0},
      {"256 levels", nested(256), true, false, "SAXPARS", 0, nullptr, 0, 0},
      {"257 levels", nested(257), true, true, "SAXPARS", 0, nullptr, 0, 0},
      {"1,000,000 levels", nested(1000000), true, true, "SAXPARS", 0, nullptr, 0, 4 * kMB},
      // Findings past the first thousand are counted, not kept.
      {"900 validation errors", undeclaredElements(900), true, false, "SAXPARS", 0, nullptr, undeclaredFindings(900),
       0},
      {"100,000 validation errors", undeclaredElements(100000), true, false, "QDXAPI", QDX_E_findingsdropped,
       "findings not kept", undeclaredFindings(100000), 4 * kMB},
      // Past a finding, the root's undeclared children stay out of the
      // tree (100,000 of them held 20 MB), and the read's own checks still
      // find what they find in a whole tree: the duplicate type after them
      // (code 6) and no entry of those inside them.
      {"undeclared elements among read ones",
       std::string(kHead) + "<QDX><SHELFHEADER NAME=\"ERRS\"><TITLE>T</TITLE>" + kUpdate + "</SHELFHEADER>" +
           repeated("<X/><X>x<DOCOBJPROCESSING DOCOBJTYPE=\"a/b\" COMMONNAME=\"A\"/><!--c--><X/></X>", 300) +
           repeated("<DOCOBJPROCESSING DOCOBJTYPE=\"a/b\" COMMONNAME=\"A\"/>", 2) + "</QDX>\n",
       true, false, "QDXAPI", QDX_E_duptype, nullptr, undeclaredFindings(900) + 1, 0},
      // A text read piece by piece: each line break is one more piece.
      {"TITLE of 100,000 line breaks", lineBreaksInTitle(100000), true, false, "QDXAPI", kAnyCode,
       "SHELFHEADER TITLE", 0, 0},
      // Past a finding nothing inside a text but its characters and line
      // breaks is built, and a title past its longest takes no more line
      // breaks: a million elements in a title hold what a few do (the
      // parser's own count of a slot per child stays). Each undeclared
      // element is a finding; then the title's content and the title,
      // empty, are one each.
      {"TITLE of 1,000,000 undeclared elements", undeclaredInTitle(1000000), true, false, "QDXAPI",
       QDX_E_findingsdropped, "findings not kept", 1000000 + 2, 24 * kMB},
      {"TITLE of 1,000,000 line breaks", lineBreaksInTitle(1000000), true, false, "QDXAPI", kAnyCode,
       "SHELFHEADER TITLE", 1, 24 * kMB},
      {"NAME of a megabyte", shelfNamed(std::string(1 << 20, 'A')), true, false, "ICU", U_BUFFER_OVERFLOW_ERROR,
       nullptr, 0, 0},
      {"NAME of 9 bytes", shelfNamed("ABCDEFGHI"), true, false, "ICU", U_STRING_NOT_TERMINATED_WARNING, nullptr, 0, 0},
      // One value larger than the parser may hold in one block.
      {"NAME of 20 megabytes", shelfNamed(std::string(20 << 20, 'A')), true, false, "QDXAPI", QDX_E_texttoolong,
       "SHELFHEADER NAME=", 0, 0},
      {"TITLE of 20 megabytes", shelfTitled(std::string(20 << 20, 'A')), true, false, "QDXAPI", QDX_E_texttoolong,
       "TITLE", 0, 0},
      // No undeclared attribute is kept (each one is a finding of its own,
      // reported before its element starts), on any element; and a start
      // tag of more than the parser may hold stops the parse there, with
      // the findings up to it: a DOCUMENT of 600,000 of them took 106 s and
      // 507 MB.
      {"DOCUMENT of 50,000 undeclared attributes", oneDocument(undeclaredAttributes(50000), ""), true, false,
       "SAXPARS", 0, nullptr, kTooManyAttributes, 8 * kMB},
      {"INSTANCE of 50,000 undeclared attributes", oneDocument("", undeclaredAttributes(50000)), true, false,
       "SAXPARS", 0, nullptr, kTooManyAttributes, 8 * kMB},
      {"DOCUMENT of 50,000 xmlns attributes", oneDocument(undeclaredAttributes(50000, "xmlns:p"), ""), true,
       false, "SAXPARS", 0, nullptr, kTooManyAttributes, 8 * kMB},
      {"shelf header of 50,000 undeclared attributes", shelfNamed("H\"" + undeclaredAttributes(50000) + " X=\""),
       true, false, "SAXPARS", 0, nullptr, kTooManyAttributes, 8 * kMB},
      {"DOCUMENT of 10,000 undeclared attributes", oneDocument(undeclaredAttributes(10000), ""), true, false,
       "QDXAPI", QDX_E_findingsdropped, "findings not kept", 10000, 8 * kMB},
      {"1,000 documents of 50 undeclared attributes", documentsWithAttributes(1000, 50), true, false, "QDXAPI",
       QDX_E_findingsdropped, "findings not kept", 50000, 8 * kMB},
      // Past a finding each document is checked as the parse ends it and
      // let go: what the read holds does not grow with the documents.
      {"10,000 documents of 5 undeclared attributes", documentsWithAttributes(10000, 5), true, false, "QDXAPI",
       QDX_E_findingsdropped, "findings not kept", 5 * 10000, 2 * kMB},
      {"10,000 documents with findings", documentsWithFindings(10000), true, false, "QDXAPI", QDX_E_dupdoc,
       nullptr, 0, 2 * kMB},
      // Past a finding the texts the read does not check keep nothing.
      {"AUTHOR of 200,000 line breaks", lineBreaksInAuthor(200000), true, false, "SAXPARS", 0, nullptr, 2, 8 * kMB},
      {"SUBJECT of 200,000 line breaks", oneDocument("", " X=\"\"", repeated("<BR/>", 200000)), true, false,
       "SAXPARS", 0, nullptr, 1, 8 * kMB},
      {"KEYWORDS of 200,000 line breaks",
       oneDocument("", " X=\"\"", "s</SUBJECT><KEYWORDS>" + repeated("<BR/>", 200000) + "</KEYWORDS><SUBJECT>"),
       true, false, "SAXPARS", 0, nullptr, 0, 8 * kMB},
      // A checked text past its longest takes no more line breaks.
      {"UPDATE of 200,000 line breaks",
       std::string(kHead) + "<QDX><SHELFHEADER NAME=\"BRS\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\">" +
           repeated("<BR/>", 200000) + "</UPDATE></SHELFHEADER></QDX>\n",
       true, false, "QDXAPI", kAnyCode, "SHELFHEADER UPDATE text", 1, 8 * kMB},
      {"KEYWORDS of 200,000 characters and comments",
       oneDocument("", " X=\"\"", "s</SUBJECT><KEYWORDS>" + repeated("k<!--c-->", 200000) + "</KEYWORDS><SUBJECT>"),
       true, false, "SAXPARS", 0, nullptr, 0, 4 * kMB},
      // Line feeds at the ends of a name are removed before its length
      // counts.
      {"NAME among line feeds", shelfNamed(lineFeeds + "A" + lineFeeds), false, false, nullptr, 0, nullptr, 0, 0},
  };
}

struct Result {
  bool thrown = false;
  int16_t severity = 0;
  bool found = false, tooDeep = false;
  std::string limit;         // badData of a code-10 element
  uint64_t kept = 0, counted = 0;
  bool countEndsChain = true;  // a code-47 element is the last
  size_t heldAfter = 0, heldBefore = 0;
  uint64_t parsePeak = 0;
  size_t chainHeap = 0;  // heap in use while the chain was held (glibc only)
  bool nextReads = false;
};

size_t heapInUse() { return size_t(mallinfo2().uordblks); }

void walk(const QDOopsException& e, const Shape& s, Result& r) {
  for (const QDOopsException* p = &e; p; p = p->nextQDOopsException.get()) {
    const bool count = p->oopsClass == "QDXAPI" && p->code == QDX_E_findingsdropped;
    if (count) {
      r.counted += std::strtoull(p->badData.c_str(), nullptr, 10);
      r.countEndsChain = !p->nextQDOopsException;
    } else if (p != &e || p->oopsClass != "summary") {
      ++r.kept;
    }
    if (p->message.find("nested deeper than") != std::string::npos) r.tooDeep = true;
    if (p->oopsClass == "QDXAPI" && p->code == QDX_E_texttoolong) r.limit = p->badData;
    if (s.oopsClass && p->oopsClass == s.oopsClass && (s.code == kAnyCode || p->code == s.code) &&
        (!s.doneTo || p->doneTo == s.doneTo))
      r.found = true;
  }
}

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
      walk(e, s, r);
    }
    r.parsePeak = QDX_ParseMemory::instance().lastReadPeak();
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
  EXPECT_EQ(r.tooDeep, s.tooDeep);
  if (s.refused) EXPECT_GE(r.severity, QDX_SEV_WARNING);
  if (s.oopsClass) EXPECT_TRUE(r.found) << "no " << s.oopsClass << " " << s.code << " in the chain";
  if (s.code == QDX_E_texttoolong) EXPECT_EQ(r.limit, std::to_string(QDX_ParseMemory::kLargestBlock) + " bytes");
  // A full parse's count, of which the first thousand are kept.
  if (s.findings) {
    EXPECT_EQ(r.kept + r.counted, s.findings);
    EXPECT_EQ(r.kept, std::min<uint64_t>(s.findings, QDX_XMLBase::kFindingsKept));
  }
  EXPECT_TRUE(r.countEndsChain);
  // What the parser held stays below its bound and goes with the refusal.
  EXPECT_LE(r.parsePeak, s.peakAtMost ? s.peakAtMost : std::max<uint64_t>(3 * uint64_t(fileBytes), 256 * kMB));
  EXPECT_LE(r.heldAfter, r.heldBefore + (256 << 10)) << "bytes the parser kept";
  // The chain is bounded (glibc's count; a sanitizer's allocator reports
  // none).
  EXPECT_LE(r.chainHeap, 16 * kMB);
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

namespace {

// The budget of the library's reads for what their checks do not read,
// for as long as it lives.
struct BudgetOf {
  explicit BudgetOf(uint64_t bytes) { QDX_DOMParser::readBudget = bytes; }
  ~BudgetOf() { QDX_DOMParser::readBudget = QDX_DOMParser::kUnreadBudget; }
  BudgetOf(const BudgetOf&) = delete;
  BudgetOf& operator=(const BudgetOf&) = delete;
};

// The elements a tree holds.
uint64_t elementsIn(const xercesc::DOMNode* tree) {
  uint64_t n = 0;
  std::vector<const xercesc::DOMNode*> todo{tree};
  while (!todo.empty()) {
    const xercesc::DOMNode* node = todo.back();
    todo.pop_back();
    if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) ++n;
    for (const xercesc::DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) todo.push_back(c);
  }
  return n;
}

// One line per element of the chain an open throws, the summary first. The
// shelf has the code page; with `kept`, the elements its tree holds after
// the open.
std::vector<std::string> chainLines(const std::string& file, const char* codePage = nullptr,
                                    uint64_t* kept = nullptr) {
  std::vector<std::string> lines;
  q::QDX_Shelf s(file.c_str(), codePage);
  struct Count {
    q::QDX_Shelf& shelf;
    uint64_t* kept;
    ~Count() {
      if (kept) *kept = shelf.thisDOM ? elementsIn(shelf.thisDOM) : 0;
    }
  } count{s, kept};
  try {
    s.openRead();
  } catch (QDX_Oops* chain) {
    for (const QDX_Oops* o = chain; o; o = o->next) {
      // A title too long is named by what the tree kept of it: its start.
      const bool tooLong = std::string(o->oopsClass) == QDX_QDX && o->code == QDX_E_texttoolong;
      lines.push_back(qdxFormat("%s %d %d %s [%s] %d:%d dtd=%d local=%d", o->oopsClass, int(o->code),
                                int(o->severity), o->doneTo,
                                tooLong ? std::string(o->badData).substr(0, 256).c_str() : o->badData,
                                int(o->lineNumber), int(o->colNumber), int(o->errorInDTD), int(o->noLocalDTD)));
    }
    QDX_deleteOopsChain(chain);
  }
  return lines;
}

}  // namespace

// What the parse keeps out of the tree changes no finding: each catalog
// reads to the chain it gives with the tree built whole (as the tree dump
// builds it).
TEST(HostileTexts, LeftOutElementsChangeNoFinding) {
  Started lib;
  using namespace qdxhostile;
  const std::string dir = tempDir("leftout");
  ASSERT_FALSE(dir.empty());
  const std::string pdf = "<DOCOBJPROCESSING DOCOBJTYPE=\"a/b\" COMMONNAME=\"A\"/>";
  auto document = [](const std::string& id, const std::string& title) {
    return "<DOCUMENT DOCID=\"" + id + "\"><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>" + title +
           "</TITLE>" + kUpdate + "</INSTANCE></DOCUMENT>";
  };
  auto catalog = [&](const std::string& title, const std::string& rest) {
    return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"LEFT\"><TITLE>" + title + "</TITLE>" + kUpdate +
           "</SHELFHEADER>" + rest + "</QDX>\n";
  };
  const struct {
    const char* what;
    std::string catalog;
  } rows[] = {
      {"undeclared elements in a title", undeclaredInTitle(3000)},
      {"text and line breaks inside undeclared elements",
       catalog("A<X>b<BR/><Y>c<BR/></Y><!--n--></X>d" + repeated("<X>e</X>", 50), "")},
      {"a title inside undeclared elements", catalog("<X>Real <Y>ti<BR/>tle</Y></X>", "")},
      {"a long title inside undeclared elements", catalog("<X>" + std::string(300, 't') + "</X>", "")},
      {"declared elements in a title after a finding",
       catalog("<X/>t<SUBJECT>s<BR/></SUBJECT><TITLE>u</TITLE>", pdf + pdf)},
      {"undeclared elements that make a title long",
       catalog(repeated("<X><BR/></X>", 60) + "z", document("D1", "<X/>" + repeated("<X>y<BR/></X>", 80)))},
      {"line breaks past the longest title", lineBreaksInTitle(3000)},
      {"characters after the line breaks", catalog(repeated("<BR/>", 300) + "tail" + std::string(600, 'c'), "")},
      {"blanks then line breaks", catalog(std::string(300, ' ') + repeated("<BR/>", 300), "")},
      {"line feeds then line breaks", catalog(repeated("&#10;", 300) + repeated("<BR/>", 300), "")},
      {"an update comment past its longest",
       std::string(kHead) + "<QDX><SHELFHEADER NAME=\"LEFT\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\">" +
           repeated("<BR/>", 500) + "</UPDATE></SHELFHEADER></QDX>\n"},
      // Attributes: undeclared ones go, declared ones stay and are checked.
      {"undeclared attributes on every element",
       std::string(kHead) + "<QDX Q=\"1\"><SHELFHEADER NAME=\"LEFT\" H=\"1\"><TITLE T=\"1\">A<BR B=\"1\"/>b</TITLE>"
           "<AUTHOR A=\"1\">a</AUTHOR><UPDATE DATETIME=\"2026-01-02T03:04:05\" U=\"1\"/></SHELFHEADER>" +
           pdf + document("D1", "t") + "</QDX>\n"},
      {"declared attributes after undeclared ones",
       std::string(kHead) + "<QDX><SHELFHEADER X=\"1\" NAME=\"bad name!\"><TITLE>T</TITLE>" + kUpdate +
           "</SHELFHEADER><DOCOBJPROCESSING X=\"1\" DOCOBJTYPE=\"a/b\" COMMONNAME=\"far too long\"/>"
           "<DOCUMENT X=\"1\" DOCID=\"1bad\"><INSTANCE X=\"1\" DOCOBJTYPE=\"x/y\" NAME=\"bad name!\" "
           "VERSION=\"123456789\"><TITLE>T</TITLE><UPDATE DATETIME=\"not a stamp\"/><EXPIRATION X=\"1\" "
           "DATETIME=\"neither\"/></INSTANCE></DOCUMENT></QDX>\n"},
      {"xmlns attributes", catalog("<X/>T", "<DOCUMENT DOCID=\"D1\" xmlns=\"u\" xmlns:p=\"v\" p:a=\"w\"/>")},
      // Texts the read does not check, comments, and characters where no
      // text is, past a finding.
      {"texts the read does not check",
       std::string(kHead) + "<QDX><SHELFHEADER NAME=\"LEFT\"><TITLE><X/>T</TITLE><AUTHOR>a<BR/>" +
           repeated("<X>b<BR/></X>", 20) + "<!--c--></AUTHOR>" + kUpdate + "</SHELFHEADER>x<!--c-->" +
           "<DOCUMENT DOCID=\"D1\"><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>t<!--c--></TITLE>"
           "<SUBJECT>s<BR/><Y/></SUBJECT><KEYWORDS>" + repeated("k<BR/>", 30) + "</KEYWORDS><AUTHOR>a</AUTHOR>" +
           kUpdate + "</INSTANCE>y</DOCUMENT></QDX>\n"},
      {"findings in documents after the first",
       catalog("<X/>T", document("D1", repeated("<BR/>", 400)) + document("1bad", "<X>x</X>") +
                            document("D3", repeated("<X/>", 5)))},
      // Documents after a finding are checked as the parse ends them: the
      // duplicate DOCIDs, the types known only from a processing entry
      // after them, and more findings than a chain keeps.
      {"many documents with findings", documentsWithFindings(1500)},
      {"documents with findings, fewer than a chain keeps", documentsWithFindings(60)},
      {"documents before the first finding, repeated after it",
       catalog("T", pdf + [&] {
         std::string docs;
         for (int i = 0; i < 40; ++i) docs += document("D" + std::to_string(i), "t");
         docs += document("DX", "<X/>t");
         for (int i = 0; i < 40; i += 3) docs += document("D" + std::to_string(i), i % 2 ? "t" : "<X>t</X>");
         return docs;
       }())},
      {"a document of more findings than a chain keeps",
       catalog("<X/>T", "<DOCUMENT DOCID=\"D1\">" + [] {
         std::string instances;
         for (int i = 0; i < 1200; ++i) instances += instanceOf("t/" + std::to_string(i), "bad name!");
         return instances;
       }() + "</DOCUMENT>" + document("D1", "t"))},
      {"a document of more unknown types than a chain keeps",
       catalog("<X/>T", "<DOCUMENT DOCID=\"D1\">" + [] {
         std::string instances;
         for (int i = 0; i < 1200; ++i) instances += instanceOf("t/" + std::to_string(i), "P1");
         return instances;
       }() + "</DOCUMENT>" + document("D1", "t"))},
      {"a finding after the last document", catalog("T", document("D1", "t") + document("D1", "t") + "<X/>")},
  };
  const std::string file = dir + "left.qdx";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(file, row.catalog);
    const std::vector<std::string> kept = chainLines(file);
    std::vector<std::string> whole;
    {
      Capture quiet;
      q::QDX_debug = QDX_D_dumpDOMtree;
      whole = chainLines(file);
      q::QDX_debug = 0;
    }
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(kept, whole);
    // Past the budget for what the checks do not read at the first such
    // node: the read keeps only what they read from the start.
    const BudgetOf budget(1);
    EXPECT_EQ(chainLines(file), whole) << "read past the budget";
  }
}

// Catalogs whose only findings are the read's own checks', after nodes the
// checks do not read: past the budget they are refused as when read whole;
// a catalog they do not refuse is read whole, every text as it stands.
TEST(HostileTexts, PastTheBudgetChecksFindAsInTheWholeTree) {
  Started lib;
  using namespace qdxhostile;
  const std::string dir = tempDir("budget");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "budget.qdx";
  auto document = [](const std::string& id, const std::string& texts) {
    return "<DOCUMENT DOCID=\"" + id + "\"><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>t</TITLE>" +
           texts + kUpdate + "</INSTANCE></DOCUMENT>";
  };
  auto catalog = [&](const std::string& author, const std::string& rest) {
    return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"BUDGET\"><TITLE>T</TITLE><AUTHOR>" + author + "</AUTHOR>" +
           kUpdate + "</SHELFHEADER>" + rest + "</QDX>\n";
  };
  const std::string flood = "a" + repeated("<BR/>b<!--c--><?p d?><![CDATA[e]]>", 50);
  const struct {
    const char* what;
    std::string catalog;
    bool refused;
  } rows[] = {
      {"a duplicate DOCID", catalog(flood, document("D1", "") + document("D1", "")), true},
      {"a DOCID that is none", catalog("a", document("1bad", "<SUBJECT>" + flood + "</SUBJECT>")), true},
      {"a title too long after CDATA sections",
       catalog(flood, document("D1", "") + "<DOCUMENT DOCID=\"D2\"><INSTANCE DOCOBJTYPE=\"application/pdf\" "
                                         "NAME=\"P1\"><TITLE>" + repeated("<![CDATA[t]]>", 300) + "</TITLE>" +
                                         kUpdate + "</INSTANCE></DOCUMENT>"),
       true},
      {"a bad update stamp", catalog(flood, document("D1", "<KEYWORDS>" + flood + "</KEYWORDS>") +
                                                "<DOCUMENT DOCID=\"D2\"><INSTANCE DOCOBJTYPE=\"application/pdf\" "
                                                "NAME=\"P1\"><TITLE>t</TITLE><UPDATE DATETIME=\"never\"/>"
                                                "</INSTANCE></DOCUMENT>"),
       true},
      {"none", catalog(flood, document("D1", "<SUBJECT>" + flood + "</SUBJECT><KEYWORDS>k" + flood + "</KEYWORDS>")),
       false},
  };
  // What an open gives: its chain, or the texts the shelf and its document
  // hold.
  auto read = [&] {
    std::vector<std::string> out = chainLines(file);
    if (!out.empty()) return out;
    try {
      q::QDX_Shelf s(file.c_str(), nullptr);
      s.openRead();
      out.push_back(s.getShelfAuthor());
      for (q::QDX_Document* d = s.getShelfFirstDocument(); d; d = s.getShelfNextDocument()) {
        out.push_back(d->getDocumentFirstInstance()->getInstanceSubject());
        out.push_back(d->getDocumentFirstInstance()->getInstanceKeywords());
      }
    } catch (QDX_Oops* o) {
      ADD_FAILURE() << o->oopsClass << " " << o->code << " " << o->doneTo << " " << o->badData;
      QDX_deleteOopsChain(o);
    }
    return out;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(file, row.catalog);
    const std::vector<std::string> whole = read();
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.size() > 1 && whole[0].rfind("summary", 0) == 0, row.refused) << whole[0];
    const BudgetOf budget(1);
    EXPECT_EQ(read(), whole);
  }
}

namespace {

// A flood of any node kind, its finding before it or after it: the parse
// keeps no more than its bound wherever the first finding stands, and the
// read refuses the catalog as it would with the tree kept whole.
TEST(HostileFloods, BoundedWhereverTheFindingStands) {
  Started lib;
  using namespace qdxhostile;
  const std::string dir = tempDir("floods");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "flood.qdx";
  // Built whole, each flood of nodes this long holds 29 MB and more
  // (references only add characters to a text).
  constexpr size_t kPieces = 200000;
  for (const Flood& f : kFloods) {
    for (FindingAt at : {FindingAt::before, FindingAt::after}) {
      SCOPED_TRACE(std::string(f.what) + (at == FindingAt::before ? ", finding before" : ", finding after"));
      const std::string catalog = floodIn(f.where, repeated(f.piece, kPieces), at);
      writeFile(file, catalog);
      const Shape s{f.what, catalog, true, false, nullptr, 0, nullptr, 0, 24 * kMB};
      check(s, open(file, s), catalog.size());
    }
  }
  std::remove(file.c_str());
}

}  // namespace

namespace {

// Floods of children past their parent's content model, of every kind the
// read looks at or not, with findings and without, before and after the
// first finding of the parse, the header and the index where the catalog
// puts them, documents whose DOCID refuses them, and walks that stop at a
// stamp the shelf's code page cannot hold: each read gives the chain the
// whole tree gives (as a read that does not follow the models builds it),
// while what the parse holds and the tree it keeps stay small (the floods
// without findings hold 7 to 22 MB built whole).
TEST(HostileFloods, PastAContentModelTheChainIsTheWholeTrees) {
  Started lib;
  using namespace qdxhostile;
  const std::string dir = tempDir("pastmodel");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "past.qdx";
  const std::string title = "<TITLE>T</TITLE>", blank = "<TITLE> </TITLE>", badStamp = "<UPDATE DATETIME=\"never\"/>";
  // One unit of a wide letter takes more bytes in ISO-2022-JP, with its
  // shifts, than the converter's widest character: such a stamp does not
  // convert, and the walk stops there.
  const std::string euro = "<UPDATE DATETIME=\"\xEF\xBC\xA1\"/>";
  const std::string expiration = "<EXPIRATION DATETIME=\"2027-01-02T03:04:05\"/>";
  auto instance = [](const std::string& children) {
    return "<INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\">" + children + "</INSTANCE>";
  };
  auto document = [](const std::string& id, const std::string& instances) {
    return "<DOCUMENT DOCID=\"" + id + "\">" + instances + "</DOCUMENT>";
  };
  auto header = [](const std::string& children) { return "<SHELFHEADER NAME=\"PAST\">" + children + "</SHELFHEADER>"; };
  auto catalog = [&](const std::string& headerChildren, const std::string& rest) {
    return std::string(kHead) + "<QDX>" + header(headerChildren) + rest + "</QDX>\n";
  };
  const std::string plainHeader = title + kUpdate;
  // Documents of one instance each whose titles past its model are blank.
  auto blankTitles = [&](int documents, int titles, const std::string& firstId) {
    std::string out;
    for (int d = 0; d < documents; ++d)
      out += document(d ? "D" + std::to_string(d) : firstId, instance(title + repeated(blank, titles) + kUpdate));
    return out;
  };
  constexpr uint64_t kFew = 60;           // a flood without findings
  constexpr uint64_t kSome = 3 * 1000 + 200;  // the findings a chain keeps, for each kind the walks check
  struct Row {
    const char* what;
    std::string catalog;
    const char* codePage;
    uint64_t keptAtMost;
  };
  std::vector<Row> rows;
  for (const PastModelFlood& f : kPastModelFloods) rows.push_back({f.what, pastModel(f, 20000), nullptr, kFew});
  const Row more[] = {
      {"expirations after an update, in the header and an instance",
       catalog(plainHeader + repeated(expiration, 20000),
               document("D1", instance(title + kUpdate + repeated(expiration, 20000)))),
       nullptr, kFew},
      {"update stamps in the index",
       catalog(plainHeader, "<INDEX NAME=\"IDX\" LEXIS=\"en\">" + repeated(badStamp, 1500) + "</INDEX>"), nullptr,
       kSome},
      {"bad stamps in the header, more than a chain keeps", catalog(title + repeated(badStamp, 3000), ""), nullptr,
       kSome},
      {"bad stamps after more findings of the parse than a chain keeps",
       catalog("<TITLE>" + repeated("<X/>", 1200) + "T</TITLE>" + repeated(badStamp, 1500), ""), nullptr, kFew},
      {"blank titles in the instances of many documents", catalog(plainHeader, blankTitles(40, 500, "D0")), nullptr,
       kSome},
      {"a document whose DOCID refuses it before one with findings",
       catalog(plainHeader,
               blankTitles(1, 1500, "1bad") + document("D2", instance(title + repeated(blank, 500) + kUpdate))),
       nullptr, kSome},
      {"the header and the index after the documents",
       std::string(kHead) + "<QDX>" + blankTitles(3, 500, "D0") + header(title + repeated(badStamp, 400)) +
           "<INDEX NAME=\"IDX\" LEXIS=\"en\">" + repeated(badStamp, 300) + "</INDEX></QDX>\n",
       nullptr, kSome},
      {"documents checked as the parse ends them, after a finding",
       catalog("<TITLE><X/>T</TITLE>" + std::string(kUpdate), blankTitles(30, 50, "D0") + blankTitles(2, 20, "D0")),
       nullptr, kSome},
      {"declared elements in a title, whose text goes to the title",
       catalog("<TITLE>a" + repeated("<AUTHOR>b<BR/>c</AUTHOR>", 300) + "</TITLE>" + kUpdate, ""), nullptr, kFew},
      {"elements inside elements that hold none",
       catalog(title + kUpdate + "<EXPIRATION DATETIME=\"2027-01-02T03:04:05\">" + repeated("<BR/>", 3000) +
                   "</EXPIRATION>",
               "<DOCOBJPROCESSING DOCOBJTYPE=\"a/b\" COMMONNAME=\"A\">" + repeated(title, 3000) +
                   "</DOCOBJPROCESSING>"),
       nullptr, kFew},
      {"headers and indexes in the root",
       catalog(plainHeader, repeated(header(title + badStamp + badStamp), 300) +
                                repeated("<INDEX NAME=\"IDX\" LEXIS=\"en\">" + badStamp + badStamp + "</INDEX>", 300)),
       nullptr, kFew},
      {"documents in a document, instances in an instance, authors and subjects in an instance",
       catalog(plainHeader,
               document("D1", instance(title + repeated("<AUTHOR>a</AUTHOR><SUBJECT>s</SUBJECT>", 3000) +
                                       repeated(instance(title + badStamp), 3000) + kUpdate) +
                                  repeated(document("D2", ""), 3000))),
       nullptr, kFew},
      {"an instance whose walk stops before titles past its model",
       catalog(plainHeader, document("D1", instance(title + euro + repeated(blank, 1500))) +
                                document("D2", instance(title + repeated(blank, 500) + kUpdate))),
       "ISO-2022-JP", kSome},
      {"an instance whose walk stops among titles past its model",
       catalog(plainHeader, document("D1", instance(title + kUpdate + repeated(blank, 600) + kUpdate +
                                                    repeated(blank, 600) + euro + repeated(blank, 300) +
                                                    "<EXPIRATION DATETIME=\"never\"/>")) +
                                document("D2", instance(title + repeated(blank, 200) + kUpdate))),
       "ISO-2022-JP", kSome},
      {"a header whose walk stops past the chain's bound",
       catalog(title + repeated(badStamp, 1100) + euro + repeated(badStamp, 50),
               document("D1", instance(title + repeated(blank, 50) + kUpdate))),
       "ISO-2022-JP", kSome},
  };
  rows.insert(rows.end(), std::begin(more), std::end(more));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(file, row.catalog);
    uint64_t kept = 0;
    const std::vector<std::string> lines = chainLines(file, row.codePage, &kept);
    const uint64_t peak = QDX_ParseMemory::instance().lastReadPeak();
    EXPECT_LE(peak, 3 * kMB) << "bytes the parse held";
    // The dump's tree is whole, but writing it takes minutes here.
    QDX_DOMParser::followsContentModels = false;
    const std::vector<std::string> whole = chainLines(file, row.codePage);
    QDX_DOMParser::followsContentModels = true;
    ASSERT_GT(whole.size(), 1u);
    EXPECT_EQ(lines, whole);
    EXPECT_LE(kept, row.keptAtMost);
  }
  std::remove(file.c_str());
}

}  // namespace
