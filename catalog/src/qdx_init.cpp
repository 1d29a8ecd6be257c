// Counted start and end of the catalog library.
#include <unicode/ucnv.h>
#include <unicode/umachine.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_parse_memory.h"
#include "qdx_parser.h"
#include "qdx_shelf.h"
#include "qdx_text.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

// The parser and the resolver are owned here and deleted by freeState.
QDX_DOMParser* QDX_Shelf::QDX_parser = nullptr;
// Borrowed, not owned: freeState clears it without deleting. The entity resolver reads it to find
// the shelf whose parse is asking.
QDX_SAXErrorHandler* QDX_Shelf::momentaryErrorHandler = nullptr;
QDX_EntityResolver* QDX_Shelf::QDX_entityResolver = nullptr;

namespace {

SecurityManager* securityManager = nullptr;
// Set only after Initialize has succeeded, so that freeState calls Terminate just for a platform
// that was really started.
bool platformStarted = false;

void freeNameConstants() {
  for (const QDX_NameConstant& n : QDX_nameConstants) {
    // Entries not yet made are null, which free ignores, so this also serves a start that failed
    // halfway.
    std::free(*n.target);
    *n.target = nullptr;
  }
}

// Frees whatever a start built; used by the last end and by a failed start.
void freeState() {
  std::free(QDX_DTDpath);
  QDX_DTDpath = nullptr;
  freeNameConstants();
  // The parser goes first because it still points to the security manager and the entity resolver,
  // and because its destructor needs the Xerces platform that is terminated below.
  delete QDX_Shelf::QDX_parser;
  QDX_Shelf::QDX_parser = nullptr;
  delete securityManager;
  securityManager = nullptr;
  if (platformStarted) XMLPlatformUtils::Terminate();
  platformStarted = false;
  delete QDX_Shelf::QDX_entityResolver;
  QDX_Shelf::QDX_entityResolver = nullptr;
  xlat_terminateAndFreeAllCDs();
  QDX_conv = nullptr;
  QDX_cp[0] = 0;
  QDX_Shelf::momentaryErrorHandler = nullptr;
}

void buildState(const char* dtdDirectory, const char* codePage) {
  // The directory is joined with file names, so it ends with a separator.
  std::string dir = dtdDirectory ? dtdDirectory : "";
  // "/usr/dtd" becomes "/usr/dtd/", but an empty directory stays empty: adding a separator would
  // turn the current directory into the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  QDX_DTDpath = strdup(dir.c_str());
  if (!QDX_DTDpath) throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "QDX_DTDpath", dtdDirectory);
  // ICU and Xerces text is exchanged without conversion, which works only while their character
  // units have the same size.
  if (sizeof(UChar) != sizeof(XMLCh))
    throw new QDX_Oops(QDX_QDX, QDX_E_unsupportedenvironment, QDX_SEV_FATAL,
                       qdxFormat("sizeof(UChar)=%d  !=  sizeof(XMLCh)=%d", int(sizeof(UChar)), int(sizeof(XMLCh))).c_str());
  QDX_originalDefaultName = ucnv_getDefaultName();
  // A converter opened with a warning (an alias, the default) is usable.
  Xrc = 0;
  QDX_conv = xlat_open(codePage, Xrc);
  std::snprintf(QDX_cp, sizeof QDX_cp, "%s", codePage ? codePage : "");
  Xrc = 0;
  Xlat_info_structure* names = xlat_open("WINDOWS-1252", Xrc);
  Xrc = 0;
  for (const QDX_NameConstant& n : QDX_nameConstants) {
    XMLCh* out = nullptr;
    if (!xlat_toUTF16(names, &out, -1, n.text, -1, Xrc)) {
      // The buffer of a failed conversion is dropped and the entry set to null, so
      // freeNameConstants finds either an allocated text or null in it.
      std::free(out);
      out = nullptr;
    }
    *n.target = out;
  }
  // Xrc is tested once, after the loop, so by then each entry of the table has been assigned.
  if (Xrc != 0) throw new QDX_Oops(QDX_XLAT, Xrc, QDX_SEV_FATAL, "xlat_toUTF16", "pxz*");
  try {
    XMLPlatformUtils::Initialize();
    platformStarted = true;
  } catch (const XMLException& e) {
    // The exception's text is handed over with QDX_conv, one reason the converter is opened before
    // the platform is started.
    auto* o = new QDX_Oops(QDX_conv, e, "XMLPlatformUtils::Initialize()", nullptr);
    o->severity = QDX_SEV_FATAL;
    throw o;
  }
  try {
    // The security manager and the resolver have to exist before QDX_newSharedParser runs, since
    // QDX_configureParser hands both to the new parser.
    securityManager = new SecurityManager;
    securityManager->setEntityExpansionLimit(QDX_ENTITY_EXPANSION_LIMIT);
    QDX_Shelf::QDX_entityResolver = new QDX_EntityResolver;
    // Switched before the two setters below, so their trace lines already follow the flag.
    if (QDX_debug & QDX_D_EntityResolver)
      QDX_Shelf::QDX_entityResolver->setDebugOn();
    else
      QDX_Shelf::QDX_entityResolver->setDebugOff();
    QDX_Shelf::QDX_entityResolver->setQDX_DTD_Root(QDX_DTD_BeginsWith);
    QDX_Shelf::QDX_entityResolver->setQDX_LocalDirectory(QDX_DTDpath);
    QDX_Shelf::QDX_parser = QDX_newSharedParser();
  } catch (const DOMException& e) {
    // DOMException and XMLException share no base class in Xerces, so each needs its own handler
    // for the same result.
    auto* o = new QDX_Oops(QDX_conv, e, "configure XercesDOMParser", nullptr);
    o->severity = QDX_SEV_FATAL;
    throw o;
  } catch (const XMLException& e) {
    auto* o = new QDX_Oops(QDX_conv, e, "configure XercesDOMParser", nullptr);
    o->severity = QDX_SEV_FATAL;
    throw o;
  }
}

}  // namespace

// The caller owns the parser returned. Both callers here store it in QDX_Shelf::QDX_parser, which
// freeState deletes.
QDX_DOMParser* QDX_newSharedParser() {
  auto* parser = new QDX_DOMParser(nullptr, &QDX_ParseMemory::instance(), nullptr);
  QDX_configureParser(*parser);
  return parser;
}

void QDX_configureParser(XercesDOMParser& parser) {
  parser.setCreateCommentNodes(true);
  parser.setCreateEntityReferenceNodes(false);
  parser.setIncludeIgnorableWhitespace(false);
  parser.setValidationScheme(XercesDOMParser::Val_Always);
  parser.setValidationSchemaFullChecking((QDX_debug & QDX_D_parser) != 0);
  parser.setLoadExternalDTD(true);
  // The parse ends at the first fatal error, but with the next setting a validation error is not
  // fatal, so one parse can report several of them.
  parser.setExitOnFirstFatalError(true);
  parser.setValidationConstraintFatal(false);
  parser.useCachedGrammarInParse(true);
  // The grammar of a DTD read in one parse is kept, so later parses with this parser can use it
  // again.
  parser.cacheGrammarFromParse(true);
  // Source offsets let a refused value be found in the file.
  parser.setCalculateSrcOfs(true);
  // The DGXML scanner handles DTDs only; the IGXML scanner, used while debugging, handles schemas
  // too.
  parser.useScanner(QDX_debug != 0 ? XMLUni::fgIGXMLScanner : XMLUni::fgDGXMLScanner);
  // Only the resolver's answers are read: nothing is fetched by address,
  // and entity expansion is bounded (its memory by QDX_ParseMemory).
  parser.setDisableDefaultEntityResolution(true);
  // Xerces does not adopt the security manager or the resolver, so both must outlive the parser.
  parser.setSecurityManager(securityManager);
  parser.setEntityResolver(QDX_Shelf::QDX_entityResolver);
}

void QDX_renewSharedParser() {
  // Built before the old parser is deleted: if this throws, the shared pointer still names a
  // working parser.
  QDX_DOMParser* fresh = QDX_newSharedParser();
  delete QDX_Shelf::QDX_parser;
  QDX_Shelf::QDX_parser = fresh;
}

void QDX_Shelf::initializeQDX(const char* dtdDirectory, const char* codePage, uint32_t debugFlags, FILE* debugFile,
                              QDX_WriterFn writer, QDX_WriterVFn writerV) {
  QDX_LibraryLock lock;
  // Any non-zero flags also get the basic bit. This runs on each call, so a nested start replaces
  // the flags of the earlier one.
  QDX_debug = debugFlags != 0 ? (debugFlags | QDX_D_BASIC) : 0;
  if ((QDX_debug & QDX_D_verbosely) || (QDX_debug != 0 && QDX_initialized > 0))
    pQDXdbgWrtr("\nQDX_Shelf::initializeQDX(\"%s\",%8lx) called. QDX_initialized=%d on entry.\n",
                dtdDirectory ? dtdDirectory : "NULL", static_cast<unsigned long>(debugFlags), QDX_initialized);
  // Surplus calls of terminateQDX can leave the count below zero. From -1 it is set to 0 here and
  // raised to 1 below, so the state is built as usual.
  if (QDX_initialized < 0) QDX_initialized = 0;
  // Only the call that finds 0 goes on to build. A call that finds 1 raises the count to 2 and
  // returns, leaving its directory, code page, file and writers unused.
  if (QDX_initialized++ > 0) return;
  // Neither rollBack nor the last end lowers this, so a later start gets a different number.
  ++QDX_startCount;

  FILE* oldFile = QDX_debugFile;
  QDX_WriterFn oldWriter = pQDXdbgWrtr;
  QDX_WriterVFn oldWriterV = pQDXdbgWrtrV;
  // A null file keeps the current one, whereas a null writer selects the default writer.
  if (debugFile) QDX_debugFile = debugFile;
  pQDXdbgWrtr = writer ? writer : QDXdebugWriter;
  pQDXdbgWrtrV = writerV ? writerV : QDXdebugWriterV;
  if (QDX_debug != 0) {
    pQDXdbgWrtr("QDX_Shelf::initializeQDX(DTD directory \"%s\", code page \"%s\", flags %8lx, file %8p)\n",
                dtdDirectory ? dtdDirectory : "NULL", codePage ? codePage : "NULL",
                static_cast<unsigned long>(debugFlags), static_cast<void*>(debugFile));
    if (debugFile) pQDXdbgWrtr("QDX_debugFile stored\n");
    pQDXdbgWrtr("QDX library modules: qdx_oops, qdx_xlate, qdx_msgcat, qdx_xmlbase, qdx_entityresolver, "
                "qdx_errorhandlers, qdx_shelf; built %s %s\n",
                __DATE__, __TIME__);
  }
  // A failed start leaves the library as if it had never been started.
  auto rollBack = [&] {
    QDX_Oops::closeMsgCat();
    freeState();
    // Undoes the increment made above, so the next call builds the state afresh.
    QDX_initialized = 0;
    QDX_debugFile = oldFile;
    pQDXdbgWrtr = oldWriter;
    pQDXdbgWrtrV = oldWriterV;
  };
  try {
    buildState(dtdDirectory, codePage);
  } catch (QDX_Oops*) {
    // An error that is already a QDX_Oops passes on unchanged after the clean-up; anything else is
    // replaced by a storage error below.
    rollBack();
    throw;
  } catch (...) {
    rollBack();
    throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "initializeQDX", dtdDirectory);
  }
}

void QDX_Shelf::terminateQDX() {
  QDX_LibraryLock lock;
  if (QDX_debug != 0)
    pQDXdbgWrtr("\nQDX_Shelf::terminateQDX() called.  QDX_initialized=%d on entry.\n", QDX_initialized);
  // Going from 2 to 1 returns here, and only 1 to 0 frees the state. A call without a matching
  // start gives -1 and returns as well, so nothing is freed twice.
  if (--QDX_initialized != 0) return;
  QDX_Oops::closeMsgCat();
  freeState();
}

}  // namespace com_kwd_tessel_quillan_qdx
