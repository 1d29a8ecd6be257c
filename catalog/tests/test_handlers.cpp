// The entity resolver called directly, and the error handlers' construction
// and the DOM writer's handler.
#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;
using namespace xercesc;

namespace {

// A shelf whose handler stands on the parser, as during a read.
struct Reading : ::testing::Test {
  // Declared first so that the library is up before the shelf and resolver are built and goes down
  // after them, since members are destroyed in reverse order.
  Started lib;
  std::unique_ptr<TestShelf> owned = std::make_unique<TestShelf>("reading.qdx", nullptr);
  TestShelf& shelf = *owned;
  QDX_EntityResolver resolver;
  Reading() {
    // The resolver is given no shelf of its own: it reaches one through this static handler, and
    // without it resolveEntity throws QDX_E_shelfaccesserr.
    QDX_Shelf::momentaryErrorHandler = shelf.shelfErrorHandler;
    resolver.setQDX_DTD_Root(QDX_DTD_BeginsWith);
    resolver.setQDX_LocalDirectory(QDX_DTDpath);
  }
  ~Reading() override {
    // The static outlives the fixture, so it is cleared here, before the members and the handler
    // it points to are destroyed.
    QDX_Shelf::momentaryErrorHandler = nullptr;
    QDX_deleteOopsChain(shelf.handOutOopsChain());
  }
  // The converted text arrives in a buffer that is copied and then freed here; if none arrives the
  // result is empty, so a failed conversion shows up as a mismatch in the comparison.
  std::string systemIdOf(InputSource* source) {
    char* s = nullptr;
    int32_t rc = 0;
    xlat_fromUTF16(QDX_conv, &s, -1, source->getSystemId(), -1, rc);
    std::string out = s ? s : "";
    std::free(s);
    return out;
  }
  // Widens each char to one UTF-16 unit, which is correct for ASCII only.
  std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

}  // namespace

TEST_F(Reading, RootIsMatchedWithoutRegardToCase) {
  std::u16string id = u"HTTP://DTD.LUMELEAF.INVALID/EPUBS/DF/qdx0100.dtd";
  InputSource* source = resolver.resolveEntity(nullptr, id.c_str());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(systemIdOf(source), sysDir() + "qdx0100.dtd");
  EXPECT_EQ(std::string(shelf.shelfDTDfileidOrURI), sysDir() + "qdx0100.dtd");
  // The caller owns the source that resolveEntity returns.
  delete source;
  EXPECT_EQ(shelf.oopsAnchor, nullptr);
  // The file part keeps its own letters: a differently written name is
  // another file, which is missing.
  id = u"http://dtd.lumeleaf.invalid/epubs/df/QDX0100.DTD";
  EXPECT_EQ(resolver.resolveEntity(nullptr, id.c_str()), nullptr);
  ASSERT_NE(shelf.oopsAnchor, nullptr);
  EXPECT_EQ(shelf.oopsAnchor->code, QDX_E_lclDTDnotavail);
  // After a refusal the field holds the URI as requested, not the local path it holds after a
  // success.
  EXPECT_EQ(std::string(shelf.shelfDTDfileidOrURI), "http://dtd.lumeleaf.invalid/epubs/df/QDX0100.DTD");
}

TEST_F(Reading, OtherEntitiesAreDeclinedWithoutFindings) {
  // A null return without a finding leaves the entity to the parser's default handling.
  EXPECT_EQ(resolver.resolveEntity(u"-//X//EN", u"http://example.invalid/other.dtd"), nullptr);
  EXPECT_EQ(resolver.resolveEntity(nullptr, nullptr), nullptr);
  EXPECT_EQ(shelf.oopsAnchor, nullptr);
  EXPECT_EQ(shelf.shelfDTDfileidOrURI, empty_string);
}

TEST_F(Reading, LongLocalNamesAreRefused) {
  // Directory and file part of 259 characters in all exceed the limit.
  std::string dir = "/" + std::string(240, 'd') + "/";
  resolver.setQDX_LocalDirectory(dir.c_str());
  // The directory has 242 characters, leaving 17 for the file: "qdx", ten x and ".dtd". The length
  // test adds 2, so 259 gives 261, over the limit of 260.
  std::string file259(259 - dir.size(), 'x');
  file259.replace(0, 3, "qdx");
  file259.replace(file259.size() - 4, 4, ".dtd");
  std::string id = std::string("http://dtd.lumeleaf.invalid/epubs/df/") + file259;
  EXPECT_EQ(resolver.resolveEntity(nullptr, u16(id).c_str()), nullptr);
  ASSERT_NE(shelf.oopsAnchor, nullptr);
  EXPECT_EQ(std::string(shelf.oopsAnchor->doneTo), "DTD_LocalFileID_length+2 (261)  >  PATH_MAX (260)");
  // Empties the chain so that the next anchor can only come from the second call.
  QDX_deleteOopsChain(shelf.handOutOopsChain());
  // 258 pass the length test and fail only for the missing file.
  std::string id258 = id;
  // Drops the x just before ".dtd", keeping prefix and suffix intact: 258 + 2 = 260, which is not
  // greater than the limit.
  id258.erase(id258.size() - 5, 1);
  EXPECT_EQ(resolver.resolveEntity(nullptr, u16(id258).c_str()), nullptr);
  ASSERT_NE(shelf.oopsAnchor, nullptr);
  EXPECT_EQ(std::string(shelf.oopsAnchor->doneTo).rfind("access(", 0), 0u);
}

TEST_F(Reading, DataSetDirectoriesGetTheirClosingMarks) {
  // The directory ends in an open parenthesis inside an open quote, so the )' expected after the
  // file name must come from the resolver.
  resolver.setQDX_LocalDirectory("//'QDX.DTDS(");
  EXPECT_EQ(resolver.resolveEntity(nullptr, u"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd"), nullptr);
  ASSERT_NE(shelf.oopsAnchor, nullptr);
  std::string doneTo = shelf.oopsAnchor->doneTo;
  EXPECT_NE(doneTo.find("qdx0100.dtd)',R_OK)"), std::string::npos) << doneTo;
}

TEST_F(Reading, ConfigurationAndShelfAreRequired) {
  QDX_Shelf::momentaryErrorHandler = nullptr;
  try {
    resolver.resolveEntity(nullptr, u"http://example.invalid/x.dtd");
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_shelfaccesserr);
    delete o;
  }
  // The handler is still null here, yet the error is QDX_E_ERnotinit: the resolver's configuration
  // is checked before the shelf.
  QDX_EntityResolver bare;
  try {
    bare.resolveEntity(nullptr, u"http://example.invalid/x.dtd");
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_ERnotinit);
    EXPECT_STREQ(o->badData, "theQDX_DTD_Root");
    EXPECT_EQ(o->severity, QDX_SEV_DISASTER);
    delete o;
  }
}

TEST(Handlers, ConstructionNeedsTheLibraryAndAShelf) {
  try {
    // The shelf is null here too, but the library check comes first; the same call after the start
    // below reports the missing shelf.
    QDX_SAXErrorHandler h(nullptr);
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_uninitialized);
    delete o;
  }
  Started lib;
  try {
    QDX_SAXErrorHandler h(nullptr);
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_missingshelf);
    EXPECT_STREQ(o->doneTo, "QDX_SAXErrorHandler");
    delete o;
  }
  TestShelf shelf("x.qdx", nullptr);
  shelf.usable = false;
  try {
    QDX_DOMErrorHandler h(&shelf);
    FAIL();
  } catch (QDX_Oops* o) {
    EXPECT_EQ(o->code, QDX_E_badshelf);
    delete o;
  }
}

// The writer's severities 1 to 3 arrive as 0 to 2, and the writer goes on.
TEST(Handlers, DomWriterProblemsAreChained) {
  Started lib;
  TestShelf shelf("x.qdx", nullptr);
  QDX_DOMErrorHandler handler(&shelf);
  auto* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
  DOMDocument* doc = impl->createDocument(nullptr, u"QDX", nullptr);
  // A CDATA section cannot contain its own end mark, so the writer has to split this one and
  // reports that as a warning.
  doc->getDocumentElement()->appendChild(doc->createCDATASection(u"a]]>b"));
  DOMLSSerializer* writer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
  // The configuration keeps only the pointer, so the handler must live until the writer is
  // released.
  writer->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, &handler);
  XMLCh* out = writer->writeToString(doc);
  ASSERT_NE(out, nullptr);
  XMLString::release(&out);
  writer->release();
  doc->release();
  ASSERT_NE(shelf.oopsAnchor, nullptr);
  const QDX_Oops* e = shelf.oopsAnchor;
  EXPECT_STREQ(e->oopsClass, "DOMVAL");
  EXPECT_EQ(e->code, QDX_NOCODE);
  EXPECT_EQ(e->severity, QDX_SEV_WARNING);
  EXPECT_NE(std::string(e->msg), "");
  QDX_deleteOopsChain(shelf.handOutOopsChain());
}
