// The shared validating parser with the entity resolver and the error
// handlers: valid fixtures (also checked by xmllint) and hostile catalogs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <xercesc/dom/DOM.hpp>

#include "fs/tests/pipewatch.h"
#include "qdx_parse_memory.h"
#include "qdx_parser.h"
#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;

namespace {

const char kDoctype[] =
    "<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" \"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\"";
const char kBody[] =
    "<QDX><SHELFHEADER NAME=\"H\"><TITLE>T &secret;</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/>"
    "</SHELFHEADER></QDX>\n";

// Outcome of one parse: the chain (owned) and the title text if a tree came.
struct Outcome {
  QDX_Oops* chain = nullptr;  // stop chain, or what the handlers collected
  bool stopped = false;
  bool tree = false;
  std::string text;
  ~Outcome() { QDX_deleteOopsChain(chain); }
  bool serious() const { return chain && chain->severity >= QDX_SEV_WARNING; }
};

void parse(const std::string& file, Outcome& out) {
  TestShelf shelf(file.c_str(), nullptr);
  QDX_Oops* stop = shelf.parseCatalog();
  out.stopped = stop != nullptr;
  out.chain = stop ? stop : shelf.handOutOopsChain();
  if (shelf.thisDOM) {
    out.tree = true;
    const XMLCh* t = shelf.thisDOM->getDocumentElement()->getTextContent();
    int32_t rc = 0;
    char* s = nullptr;
    if (t && xlat_fromUTF16(QDX_conv, &s, -1, t, -1, rc)) out.text = s;
    std::free(s);
  }
}

}  // namespace

TEST(Parser, ValidCatalogsParseCleanAndXmllintAgrees) {
  Started lib;
  for (const char* name : {"valid_full.qdx", "valid_minimal.qdx", "valid_utf16.qdx"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(xmllintAcceptsCatalog(fixture(name)));
    Outcome o;
    parse(fixture(name), o);
    EXPECT_FALSE(o.stopped);
    EXPECT_TRUE(o.tree);
    ASSERT_NE(o.chain, nullptr);
    EXPECT_STREQ(o.chain->oopsClass, "summary");
    EXPECT_EQ(o.chain->next, nullptr) << "findings on a valid catalog";
  }
  // The independent validator is not vacuous: it refuses the invalid ones.
  EXPECT_FALSE(xmllintAcceptsCatalog(fixture("invalid_order.qdx")));
  EXPECT_FALSE(xmllintAcceptsCatalog(fixture("not_wellformed.qdx")));
}

TEST(Parser, DtdIsTakenFromTheSystemDirectory) {
  Started lib;
  TestShelf shelf(fixture("valid_full.qdx").c_str(), nullptr);
  QDX_Oops* stop = shelf.parseCatalog();
  ASSERT_EQ(stop, nullptr);
  EXPECT_EQ(std::string(shelf.shelfDTDfileidOrURI), sysDir() + "qdx0100.dtd");
  EXPECT_EQ(QDX_Shelf::momentaryErrorHandler, nullptr);
  EXPECT_EQ(QDX_Shelf::QDX_parser->getErrorHandler(), nullptr);
  QDX_deleteOopsChain(shelf.handOutOopsChain());
}

TEST(Parser, ValidationErrorsAreChainedAndParsingGoesOn) {
  Started lib;
  Outcome o;
  parse(fixture("invalid_order.qdx"), o);
  EXPECT_FALSE(o.stopped);
  EXPECT_TRUE(o.tree);
  ASSERT_TRUE(o.serious());
  const QDX_Oops* e = o.chain->next;
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->oopsClass, "SAXPARS");
  EXPECT_EQ(e->severity, QDX_SEV_ERROR);
  EXPECT_EQ(std::string(e->URI), fixture("invalid_order.qdx"));
  EXPECT_EQ(e->lineNumber, 3);
  EXPECT_FALSE(e->errorInDTD);
}

TEST(Parser, FatalErrorThrowsTheChainAndFreesTheParser) {
  Started lib;
  TestShelf shelf(fixture("not_wellformed.qdx").c_str(), nullptr);
  QDX_Oops* chain = shelf.parseCatalog();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(shelf.oopsAnchor, nullptr);
  EXPECT_EQ(shelf.oopsLast, nullptr);
  EXPECT_EQ(chain->severity, QDX_SEV_FATAL);
  EXPECT_NE(findInChain(chain, "SAXPARS", 0), nullptr);
  EXPECT_EQ(QDX_Shelf::QDX_parser->getErrorHandler(), nullptr);
  QDX_deleteOopsChain(chain);
  // The parser serves the next catalog.
  Outcome o;
  parse(fixture("valid_minimal.qdx"), o);
  EXPECT_FALSE(o.serious());
}

TEST(Parser, MissingFileIsAFatalParseError) {
  Started lib;
  Outcome o;
  parse(tempDir("missing") + "none.qdx", o);
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.serious());
}

TEST(Parser, BusyParserIsRefused) {
  Started lib;
  TestShelf other(fixture("valid_minimal.qdx").c_str(), nullptr);
  QDX_Shelf::QDX_parser->setErrorHandler(other.shelfErrorHandler);
  TestShelf shelf(fixture("valid_minimal.qdx").c_str(), nullptr);
  QDX_Oops* chain = shelf.parseCatalog();
  QDX_Shelf::QDX_parser->setErrorHandler(nullptr);
  ASSERT_NE(chain, nullptr);
  const QDX_Oops* busy = findInChain(chain, "QDXAPI", QDX_E_parserinuse);
  ASSERT_NE(busy, nullptr);
  EXPECT_STREQ(busy->doneTo, "qdx_shelf");
  EXPECT_STREQ(busy->badData, "QDX_parser->getErrorHandler()");
  EXPECT_EQ(chain->severity, QDX_SEV_FATAL);
  QDX_deleteOopsChain(chain);
}

TEST(Parser, MissingLocalDtdRefusesTheCatalogWithCode26) {
  std::string dir = tempDir("nodtd");
  Started lib(dir);
  Outcome o;
  parse(fixture("valid_minimal.qdx"), o);
  ASSERT_NE(o.chain, nullptr);
  EXPECT_TRUE(o.serious());
  const QDX_Oops* info = findInChain(o.chain, "QDXAPI", QDX_E_lclDTDnotavail);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->severity, QDX_SEV_INFO);
  EXPECT_TRUE(info->noLocalDTD);
  EXPECT_EQ(std::string(info->doneTo), "access(" + dir + "qdx0100.dtd,R_OK)");
  EXPECT_TRUE(o.chain->noLocalDTD);
}

TEST(Parser, ErrorInsideTheDtdIsMarked) {
  std::string dir = tempDir("baddtd");
  writeFile(dir + "qdx0100.dtd", "<!ELEMENT QDX (SHELFHEADER>\n");
  Started lib(dir);
  Outcome o;
  parse(fixture("valid_minimal.qdx"), o);
  ASSERT_TRUE(o.serious());
  bool marked = false;
  for (const QDX_Oops* e = o.chain; e; e = e->next)
    if (std::string(e->oopsClass) == "SAXPARS" && e->errorInDTD) marked = true;
  EXPECT_TRUE(marked);
  EXPECT_TRUE(o.chain->errorInDTD);
}

// Hostile catalogs: nothing outside the DTD directory is read, nothing is
// fetched by address, expansion is bounded.
TEST(Parser, ExternalEntitiesNamingLocalFilesAreRefused) {
  Started lib;
  std::string dir = tempDir("hostile");
  writeFile(dir + "secret.txt", "TOPSECRET");
  writeFile(dir + "secret.dtd", "<!ENTITY secret 'TOPSECRET'>");
  struct Case {
    const char* what;
    std::string subset;
  } cases[] = {
      {"general entity, file URL", "<!ENTITY secret SYSTEM \"file://" + dir + "secret.txt\">"},
      {"general entity, plain path", "<!ENTITY secret SYSTEM \"" + dir + "secret.txt\">"},
      {"parameter entity", "<!ENTITY % p SYSTEM \"" + dir + "secret.dtd\"> %p;"},
      {"general entity named like the DTD root",
       "<!ENTITY secret SYSTEM \"http://dtd.lumeleaf.invalid/epubs/df/qdx/../../../../" + dir + "secret.txt\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir + "cat.qdx";
    writeFile(file, std::string("<?xml version=\"1.0\"?>\n") + kDoctype + " [" + c.subset + "]>\n" + kBody);
    Outcome o;
    parse(file, o);
    EXPECT_TRUE(o.serious());
    EXPECT_EQ(o.text.find("TOPSECRET"), std::string::npos);
  }
}

TEST(Parser, DtdAddressesThatClimbOutOfTheDirectoryAreRefused) {
  std::string dir = tempDir("climb");
  std::string dtdDir = dir + "sys/";
  ASSERT_EQ(std::system(("mkdir -p '" + dtdDir + "'").c_str()), 0);
  std::string dtd = readFile(sysDir() + "qdx0100.dtd");
  writeFile(dir + "qdx0100.dtd", dtd);       // a copy one level up
  writeFile(dtdDir + "qdxother.txt", dtd);   // a file that is no DTD
  Started lib(dtdDir);
  for (const char* sysid : {"http://dtd.lumeleaf.invalid/epubs/df/qdx/../qdx0100.dtd",
                            "http://dtd.lumeleaf.invalid/epubs/df/qdx/../../qdx0100.dtd",
                            "http://dtd.lumeleaf.invalid/epubs/df/qdxother.txt"}) {
    SCOPED_TRACE(sysid);
    std::string file = dir + "cat.qdx";
    writeFile(file, std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"") + sysid +
                        "\">\n<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/>"
                        "</SHELFHEADER></QDX>\n");
    Outcome o;
    parse(file, o);
    EXPECT_TRUE(o.serious());
    const QDX_Oops* info = findInChain(o.chain, "QDXAPI", QDX_E_lclDTDnotavail);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->noLocalDTD);
  }
}

// A catalog may name its DTD by a bare file name: that file is read from the
// catalog's folder, else from the DTD directory, and from nowhere else.
TEST(Parser, DtdNamedByBareFileName) {
  const std::string dtd = readFile(sysDir() + "qdx0100.dtd");
  const std::string dtdDir = tempDir("baresys");
  writeFile(dtdDir + "sysonly.dtd", dtd);
  Started lib(dtdDir);
  struct Case {
    const char* what;
    std::string systemId;
    bool besideCatalog;   // a copy of the DTD lies beside the catalog
    std::string takenFrom;  // "" = refused; else "catalog" or "system"
  } cases[] = {
      {"beside the catalog", "qdx0100.dtd", true, "catalog"},
      {"only in the DTD directory", "sysonly.dtd", false, "system"},
      {"beside wins over the DTD directory", "sysonly.dtd", true, "catalog"},
      {"nowhere", "qdx0100.dtd", false, ""},
      {"a sub-folder", "sub/qdx0100.dtd", true, ""},
      {"the parent folder", "../qdx0100.dtd", true, ""},
      {"not a DTD file", "qdx0100.txt", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tempDir("bare");
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "sub'").c_str()), 0);
    const std::string file = c.systemId.substr(c.systemId.rfind('/') + 1);
    if (c.besideCatalog) {
      writeFile(dir + file, dtd);
      writeFile(dir + "sub/" + file, dtd);
      writeFile(dir + "../" + file, dtd);
    }
    const std::string cat = dir + "cat.qdx";
    writeFile(cat, "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"" + c.systemId + "\">\n" +
                       "<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/>"
                       "</SHELFHEADER></QDX>\n");
    TestShelf shelf(cat.c_str(), nullptr);
    QDX_Oops* stop = shelf.parseCatalog();
    QDX_Oops* chain = stop ? stop : shelf.handOutOopsChain();
    if (c.takenFrom.empty()) {
      EXPECT_TRUE(stop || (chain && chain->severity >= QDX_SEV_WARNING));
      if (c.systemId.find('/') == std::string::npos && c.systemId.ends_with(".dtd")) {
        const QDX_Oops* info = findInChain(chain, "QDXAPI", QDX_E_lclDTDnotavail);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->noLocalDTD);
      }
    } else {
      EXPECT_EQ(stop, nullptr);
      EXPECT_TRUE(shelf.thisDOM);
      ASSERT_NE(chain, nullptr);
      EXPECT_EQ(chain->next, nullptr) << "findings on a valid catalog";
      EXPECT_EQ(std::string(shelf.shelfDTDfileidOrURI), (c.takenFrom == "catalog" ? dir : dtdDir) + file);
    }
    QDX_deleteOopsChain(chain);
  }
  // A catalog named relative to the current directory finds the DTD beside it.
  const std::string dir = tempDir("barerel");
  writeFile(dir + "qdx0100.dtd", dtd);
  writeFile(dir + "cat.qdx", std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"qdx0100.dtd\">\n") +
                                 "<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/>"
                                 "</SHELFHEADER></QDX>\n");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  {
    QDX_Shelf shelf("cat.qdx", nullptr);
    try {
      EXPECT_TRUE(shelf.openRead());
    } catch (QDX_Oops* o) {
      ADD_FAILURE() << "the catalog beside its DTD could not be opened";
      QDX_deleteOopsChain(o);
    }
    EXPECT_EQ(std::string(shelf.getShelfDTDfileidOrURI()), dir + "qdx0100.dtd");
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// A bare name in an internal subset is no way around the refusal of
// internal subsets.
TEST(Parser, BareDtdNamesInTheInternalSubsetReadNothing) {
  Started lib;
  std::string dir = tempDir("barehostile");
  writeFile(dir + "secret.dtd", "<!ENTITY secret 'TOPSECRET'>");
  for (const std::string subset : {std::string("<!ENTITY % p SYSTEM \"secret.dtd\"> %p;"),
                                   std::string("<!ENTITY secret SYSTEM \"secret.dtd\">")}) {
    SCOPED_TRACE(subset);
    std::string file = dir + "cat.qdx";
    writeFile(file, std::string("<?xml version=\"1.0\"?>\n") + kDoctype + " [" + subset + "]>\n" + kBody);
    Outcome o;
    parse(file, o);
    EXPECT_TRUE(o.serious());
    EXPECT_EQ(o.text.find("TOPSECRET"), std::string::npos);
  }
}

TEST(Parser, NetworkDtdIsNeverFetched) {
  Started lib;
  int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  fcntl(server, F_SETFL, O_NONBLOCK);
  // Any connection is counted and closed at once, so a regression fails fast.
  std::atomic<int> connections{0};
  std::atomic<bool> done{false};
  std::thread acceptor([&] {
    while (!done) {
      int client = accept(server, nullptr, nullptr);
      if (client >= 0) {
        ++connections;
        close(client);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });

  std::string dir = tempDir("net");
  std::string file = dir + "cat.qdx";
  for (const std::string& path : {std::string("/epubs/df/qdx0100.dtd"), std::string("/other.dtd")}) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    writeFile(file, "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"" + url +
                        "\">\n<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/>"
                        "</SHELFHEADER></QDX>\n");
    Outcome o;
    parse(file, o);
    EXPECT_TRUE(o.serious());
  }
  done = true;
  acceptor.join();
  EXPECT_EQ(connections.load(), 0) << "the parser connected to the address";
  close(server);
}

TEST(Parser, EntityBombIsStopped) {
  Started lib;
  std::string subset = "<!ENTITY a0 \"xxxxxxxxxx\">";
  for (int i = 1; i <= 9; ++i) {
    std::string prev = "&a" + std::to_string(i - 1) + ";";
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += prev;
    subset += "<!ENTITY a" + std::to_string(i) + " \"" + ten + "\">";
  }
  subset += "<!ENTITY secret \"&a9;\">";
  std::string dir = tempDir("bomb");
  std::string file = dir + "cat.qdx";
  writeFile(file, std::string("<?xml version=\"1.0\"?>\n") + kDoctype + " [" + subset + "]>\n" + kBody);
  Outcome o;
  parse(file, o);
  EXPECT_TRUE(o.serious());
  EXPECT_LT(o.text.size(), 1000000u);
}

// Expansions are counted, but one large entity used a few hundred times
// made the parser build gigabytes, and the parser that ran out of memory
// refused every later catalog until the process ended. Each catalog names a
// DTD beside it that defines a 1 MB entity.
TEST(Parser, LargeEntitiesAreRefusedWithinTheMemoryLimit) {
  Started lib;
  const std::string dir = tempDir("largeentity");
  const std::string dtd = readFile(sysDir() + "qdx0100.dtd");
  const std::string mega(1 << 20, 'x');
  std::string uses, parameterUses;
  for (int i = 0; i < 300; ++i) {
    uses += "&big;";
    parameterUses += "%big;";
  }
  const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"big.dtd\">\n";
  auto catalog = [&](const std::string& name, const std::string& title) {
    return head + "<QDX><SHELFHEADER NAME=\"" + name + "\"><TITLE>" + title +
           "</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/></SHELFHEADER></QDX>\n";
  };
  // Each expansion outgrows the largest block: a value too long.
  struct Case {
    const char* what;
    std::string dtdTail, catalog;
    int32_t code;
    const char* doneTo;
  } cases[] = {
      {"in text", "<!ENTITY big \"" + mega + "\">", catalog("H", uses), QDX_E_texttoolong, "TITLE"},
      // Inside an entity the parser does not say where in the catalog it is:
      // the innermost open element is named.
      {"in an attribute", "<!ENTITY big \"" + mega + "\">", catalog(uses, "T"), QDX_E_texttoolong, "QDX"},
      // Parameter entities are expanded while the DTD is read.
      {"in the DTD alone", "<!ENTITY % big \"" + mega + "\"><!ENTITY huge \"" + parameterUses + "\">",
       catalog("H", "T"), QDX_E_texttoolong, "parse"},
  };
  rusage usage{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir + "big.dtd", dtd + c.dtdTail);
    writeFile(dir + "cat.qdx", c.catalog);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, residentPages = 0;
    statm >> pages >> residentPages;
    const long residentBefore = residentPages * (sysconf(_SC_PAGESIZE) / 1024);
    QDX_Shelf shelf((dir + "cat.qdx").c_str(), nullptr);
    try {
      shelf.openRead();
      ADD_FAILURE() << "the catalog was read";
    } catch (QDX_Oops* chain) {
      EXPECT_GE(chain->severity, QDX_SEV_FATAL);
      const QDX_Oops* refusal = findInChain(chain, "QDXAPI", c.code);
      ASSERT_NE(refusal, nullptr);
      if (c.doneTo) EXPECT_STREQ(refusal->doneTo, c.doneTo);
      QDX_deleteOopsChain(chain);
    }
    // The files are about 1 MB: the floor of the limit holds.
    EXPECT_LE(QDX_ParseMemory::instance().lastParsePeak(), QDX_ParseMemory::kFloor);
    // The process as a whole (under a sanitizer: with its shadow and its
    // quarantine of freed blocks) stayed far below what expansion would take.
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - residentBefore, 1024L * 1024) << "kB grown";
    // The next catalog reads.
    QDX_Shelf next(fixture("valid_full.qdx").c_str(), nullptr);
    EXPECT_TRUE(next.openRead());
  }
  // A large valid catalog stays within its share of the limit.
  std::string documents;
  for (int i = 0; i < 40000; ++i)
    documents += "<DOCUMENT DOCID=\"D" + std::to_string(i) +
                 "\"><INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"B\"><TITLE>Book number " + std::to_string(i) +
                 "</TITLE><UPDATE DATETIME=\"2007-04-10T18:57:39\"/></INSTANCE></DOCUMENT>\n";
  writeFile(dir + "large.qdx", std::string("<?xml version=\"1.0\"?>\n") + kDoctype +
                                   ">\n<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE "
                                   "DATETIME=\"2026-01-02T03:04:05\"/></SHELFHEADER>" + documents + "</QDX>\n");
  QDX_Shelf large((dir + "large.qdx").c_str(), nullptr);
  EXPECT_TRUE(large.openRead());
  EXPECT_GT(QDX_ParseMemory::instance().lastParsePeak(), QDX_ParseMemory::kFloor);
}

// The parser opens what it is given and waits on a pipe for a writer: a
// pipe named as a catalog, or as the DTD beside one, is refused at once.
TEST(Parser, PipesAreRefusedAtOnce) {
  Started lib;
  const std::string dir = tempDir("pipes");
  const std::string header =
      "<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/></SHELFHEADER></QDX>\n";
  ASSERT_EQ(::mkfifo((dir + "pipe.qdx").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir + "pipe.dtd").c_str(), 0600), 0);
  writeFile(dir + "cat.qdx", "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"pipe.dtd\">\n" + header);
  llfstest::PipeWatch catalogWatch(dir + "pipe.qdx"), dtdWatch(dir + "pipe.dtd");
  {
    QDX_Shelf shelf((dir + "pipe.qdx").c_str(), nullptr);
    try {
      shelf.openRead();
      ADD_FAILURE() << "a pipe was read as a catalog";
    } catch (QDX_Oops* chain) {
      const QDX_Oops* refusal = findInChain(chain, "QDXAPI", QDX_E_fileaccess);
      ASSERT_NE(refusal, nullptr);
      EXPECT_EQ(refusal->severity, QDX_SEV_FATAL);
      QDX_deleteOopsChain(chain);
    }
  }
  Outcome o;
  parse(dir + "cat.qdx", o);
  EXPECT_TRUE(o.serious());
  const QDX_Oops* info = findInChain(o.chain, "QDXAPI", QDX_E_lclDTDnotavail);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->noLocalDTD);
  EXPECT_FALSE(catalogWatch.released()) << "the parser waited on the catalog";
  EXPECT_FALSE(dtdWatch.released()) << "the parser waited on the DTD";
  // The next catalog reads.
  QDX_Shelf next(fixture("valid_full.qdx").c_str(), nullptr);
  EXPECT_TRUE(next.openRead());
}

TEST(Shelf, ConstructorChecksTheLibraryAndTheFileName) {
  try {
    TestShelf s("x.qdx", nullptr);
    FAIL() << "constructed without a started library";
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_uninitialized);
    EXPECT_STREQ(o->doneTo, "x.qdx");
    delete o;
  }
  Started lib;
  for (const std::string& bad : {std::string(), std::string("   "), std::string(261, 'a')}) {
    try {
      TestShelf s(bad.c_str(), nullptr);
      FAIL() << "accepted '" << bad << "'";
    } catch (QDX_Oops* o) {
      EXPECT_EQ(o->code, QDX_E_invalidfileid);
      EXPECT_EQ(o->severity, QDX_SEV_FATAL);
      delete o;
    }
  }
  TestShelf longest(std::string(260, 'a').c_str(), nullptr);
  EXPECT_TRUE(longest.usable);
  EXPECT_EQ(longest.shelfConv, QDX_conv);
  EXPECT_STREQ(longest.shelfCodePage, "UTF-8");
  EXPECT_EQ(longest.dop_used, 2);
  EXPECT_STREQ(longest.dop[1].docobjtype, "application/pdf");
  TestShelf own("y.qdx", "ibm-850");
  EXPECT_NE(own.shelfConv, QDX_conv);
  EXPECT_STREQ(own.shelfCodePage, "ibm-850");
  try {
    TestShelf s("z.qdx", "no-such-codepage-xyz");
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_STREQ(o->oopsClass, "ICU");
    EXPECT_STREQ(o->doneTo, "ucnv_open");
    delete o;
  }
}

// A refused catalog must not damage the shared parser: reads after it work
// and the end of the library frees the parser cleanly (checked under ASan).
TEST(Parser, RefusedCatalogsLeaveTheParserSound) {
  std::string dir = tempDir("sound");
  std::string subset = dir + "subset.qdx";
  writeFile(subset, std::string("<?xml version=\"1.0\"?>\n") + kDoctype + " [<!ENTITY secret \"x\">]>\n" + kBody);
  {
    Started lib;
    for (const std::string& file : {subset, fixture("valid_minimal.qdx"), fixture("not_wellformed.qdx"),
                                    fixture("valid_full.qdx"), subset, fixture("valid_utf16.qdx")}) {
      SCOPED_TRACE(file);
      Outcome o;
      parse(file, o);
      bool valid = file.find("valid_") != std::string::npos && file.find("not_") == std::string::npos;
      EXPECT_EQ(o.serious(), !valid);
      EXPECT_EQ(o.tree, valid);
    }
  }
  Started again;
  Outcome o;
  parse(fixture("valid_full.qdx"), o);
  EXPECT_FALSE(o.serious());
}

// Sequences of catalogs that once left one DTD grammar owned both by the
// parser and by its grammar cache: a parse that left a grammar under the
// cache's placeholder key (no DOCTYPE, no external DTD, a DTD already
// cached), then one that read a DTD not yet cached. The grammar was freed
// twice at the next parse after a fatal error, or at the library's end, and
// read after being freed in between (checked under ASan).
TEST(Parser, GrammarCacheSurvivesEverySequenceOfCatalogs) {
  const std::string dir = tempDir("sequence");
  const std::string dtdFile = sysDir() + "qdx0100.dtd";
  const std::string header =
      "<QDX><SHELFHEADER NAME=\"H\"><TITLE>T</TITLE><UPDATE DATETIME=\"2026-01-02T03:04:05\"/></SHELFHEADER></QDX>\n";
  const std::string noDoctype = dir + "nodoctype.qdx";
  writeFile(noDoctype, "<?xml version=\"1.0\"?>\n" + header);
  const std::string noExternal = dir + "noexternal.qdx";
  writeFile(noExternal, "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX>\n" + header);
  const std::string subset = dir + "subset.qdx";
  writeFile(subset, std::string("<?xml version=\"1.0\"?>\n") + kDoctype + " [<!ENTITY secret \"x\">]>\n" + kBody);
  // A second DTD file: the same DTD beside a catalog that names it bare.
  const std::string besideDir = tempDir("sequence-beside");
  writeFile(besideDir + "qdx0100.dtd", readFile(dtdFile));
  const std::string beside = besideDir + "cat.qdx";
  writeFile(beside, "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX SYSTEM \"qdx0100.dtd\">\n" + header);
  const std::string valid = fixture("valid_minimal.qdx"), full = fixture("valid_full.qdx");
  const std::string broken = fixture("not_wellformed.qdx"), invalid = fixture("invalid_order.qdx");

  enum Expect { clean, findings, stops };
  struct Step {
    std::string file;
    Expect expect;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"no DOCTYPE, then a fatal error after an uncached DTD",
       {{noDoctype, findings}, {broken, stops}, {valid, clean}, {full, clean}}},
      {"no DOCTYPE, then an uncached DTD, then the cached one",
       {{noDoctype, findings}, {full, clean}, {valid, clean}, {full, clean}, {invalid, findings}}},
      {"no external DTD, then a fatal error", {{noExternal, findings}, {broken, stops}, {valid, clean}}},
      {"a cached DTD, then a second DTD file, then a fatal error",
       {{full, clean}, {valid, clean}, {beside, clean}, {broken, stops}, {beside, clean}, {valid, clean}}},
      {"refusals between",
       {{subset, stops}, {noDoctype, findings}, {full, clean}, {subset, stops}, {noDoctype, findings},
        {beside, clean}, {invalid, findings}, {broken, stops}, {noExternal, findings}, {valid, clean}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Started lib;
      int n = 0;
      for (const Step& step : c.steps) {
        SCOPED_TRACE("step " + std::to_string(++n) + ": " + step.file);
        Outcome o;
        parse(step.file, o);
        EXPECT_EQ(o.stopped, step.expect == stops);
        EXPECT_EQ(o.serious(), step.expect != clean);
        EXPECT_EQ(o.tree, step.expect != stops);
      }
      // The DTD read from the system directory stays cached under its file.
      XMLCh* key = xercesc::XMLString::transcode(dtdFile.c_str());
      EXPECT_NE(QDX_Shelf::QDX_parser->getGrammar(key), nullptr);
      xercesc::XMLString::release(&key);
      // An internal subset is still refused with the DTD in the cache.
      Outcome o;
      parse(subset, o);
      EXPECT_TRUE(o.stopped);
    }
    // The library's end frees every grammar once.
  }
}
// Each refused catalog's half-built document was kept by the shared parser
// until the library's end: a reader meeting many damaged catalogs grew by
// the size of each one.
TEST(Parser, RefusedCatalogsLeaveNoDocumentBehind) {
  Started lib;
  const std::string dir = tempDir("nodocument");
  const std::string subset = dir + "subset.qdx";
  writeFile(subset, std::string("<?xml version=\"1.0\"?>\n") + kDoctype + " [<!ENTITY secret \"x\">]>\n" + kBody);
  const std::string files[] = {fixture("not_wellformed.qdx"), subset, dir + "missing.qdx"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Outcome o;
    parse(file, o);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(QDX_Shelf::QDX_parser->getDocument(), nullptr);
  }
  // Heap in use stays flat over many refusals (glibc's count; a sanitizer's
  // allocator reports none, and then only the check above holds).
  auto inUse = [] { return size_t(mallinfo2().uordblks); };
  for (int i = 0; i < 20; ++i) {
    Outcome o;
    parse(files[i % 3], o);
  }
  const size_t before = inUse();
  for (int i = 0; i < 300; ++i) {
    Outcome o;
    parse(files[i % 3], o);
  }
  if (before > 0) EXPECT_LT(inUse(), before + 1024 * 1024) << "the heap grew with each refused catalog";
  // A valid catalog still reads after them.
  Outcome o;
  parse(fixture("valid_full.qdx"), o);
  EXPECT_TRUE(o.tree);
  EXPECT_FALSE(o.serious());
}

