// Parse of one catalog with the shared validating parser.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "fs/sharedfile.h"
#include "qdx_fd_input.h"
#include "qdx_debug.h"
#include "qdx_document_checks.h"
#include "qdx_dump.h"
#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_catalogwait.h"
#include "qdx_parse_memory.h"
#include "qdx_parser.h"
#include "qdx_past_model_checks.h"
#include "qdx_shelf.h"
#include "qdx_shelf_stamp.h"
#include "qdx_text.h"
#include "qdx_tree.h"
#include "qdx_value_site.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// Removes this shelf's handler from the shared parser; a failure is a
// disaster object for the chain.
QDX_Oops* removeHandler(QDX_Shelf* shelf) {
  QDX_Shelf::momentaryErrorHandler = nullptr;
  if (QDX_Shelf::QDX_parser->getErrorHandler() != shelf->shelfErrorHandler) return nullptr;
  try {
    QDX_Shelf::QDX_parser->setErrorHandler(nullptr);
  } catch (const XMLException& e) {
    auto* o = new QDX_Oops(shelf->shelfConv, e, "QDX_parser->setErrorHandler(0)", "error recovery");
    o->severity = QDX_SEV_DISASTER;
    return o;
  }
  return nullptr;
}

// After a parse that gave no tree. The parser keeps the document of such a
// parse until its own end unless told to free it, so a reader that met many
// damaged catalogs grew without bound. The grammar cache is dropped too: the
// parse may have cached a DTD grammar it had only begun to read.
void dropFailedParse() {
  QDX_Shelf::QDX_parser->resetDocumentPool();
  QDX_Shelf::QDX_parser->resetCachedGrammarPool();
}

// A tree nested deeper than the parser allows is refused as a fatal parse
// error of the catalog, through the shelf's handler like any other.
void refuseNesting(QDX_Shelf* shelf) {
  static const std::u16string text =
      u"elements are nested deeper than " +
      [] {
        std::string n = std::to_string(QDX_DOMParser::kDeepestNesting);
        return std::u16string(n.begin(), n.end());
      }() +
      u" levels";
  int32_t rc = 0;
  QdxU16 file(qdxToU16(shelf->shelfConv, shelf->shelfFileid, rc));
  shelf->shelfErrorHandler->fatalError(SAXParseException(text.c_str(), nullptr, file.p, 0, 0));
}

// A parser that met the end of the heap cannot parse again: it is replaced
// at once, or, when there is no room for a new one then, before the next
// parse (which fails for storage itself while there is still none).
bool parserSpoiled = false;
void renewSpoiledParser() {
  parserSpoiled = true;
  QDX_renewSharedParser();
  parserSpoiled = false;
}

// Bounds the memory of one parse for as long as it runs. The parser keeps
// what it grew for a parse (a level of its element stack per level of
// nesting, a child slot per child, its value buffers) for the next one:
// after a parse that held more than a few megabytes, or left elements out
// of its tree (which would have held that much: the parser still keeps a
// slot per child), it is replaced, which costs about as much as reading the
// DTD again.
class BoundedParse {
  static uint64_t position() {
    try {
      return QDX_Shelf::QDX_parser->getSrcOffset();
    } catch (const XMLException&) {
      return 0;  // before the catalog is open
    }
  }

 public:
  static constexpr uint64_t kRenewAbove = 4ull << 20;
  // fd: the catalog being parsed (negative for a missing one).
  explicit BoundedParse(int fd) {
    struct stat st {};
    QDX_ParseMemory::instance().startParse(fd >= 0 && fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0, position);
  }
  ~BoundedParse() {
    QDX_ParseMemory& memory = QDX_ParseMemory::instance();
    memory.endParse();
    QDX_DOMParser* parser = QDX_Shelf::QDX_parser;
    if (memory.lastParsePeak() <= kRenewAbove && !(parser && parser->leftElementsOut()) && !parserSpoiled) return;
    try {
      renewSpoiledParser();
    } catch (...) {
      // Without the storage for a new one the old parser stays until the
      // next parse.
    }
  }
};

// Parses the file one piece at a time and stops at the first element
// nested too deep, or past the instances the caller takes: the parser's
// element stack and its reading of the rest would otherwise grow with the
// file. The tree of a parse stopped past the instances is taken from the
// parser when keepStopped (the parser's reset frees it); null otherwise.
DOMDocument* parseUntilTooDeep(const InputSource& source, bool keepStopped) {
  QDX_DOMParser& parser = *QDX_Shelf::QDX_parser;
  XMLPScanToken token;
  bool more = parser.parseFirst(source, token);
  while (more && !parser.nestedTooDeep() && !parser.pastInstanceLimit() && !parser.pastUnreadBudget())
    more = parser.parseNext(token);
  // A parse stopped inside a document built aside.
  parser.endBuildingAside();
  DOMDocument* kept = keepStopped && more && parser.pastInstanceLimit() ? parser.adoptDocument() : nullptr;
  if (more) parser.parseReset(token);
  return kept;
}

// The parse hands the catalog's documents to the read's checks as it ends
// them, once it has a finding, and its children past a content model; no
// later parse does.
struct HandedOver {
  HandedOver(QDX_DOMParser::DocumentTaker* documents, QDX_DOMParser::PastModelTaker* pastModel) {
    QDX_Shelf::QDX_parser->setDocumentTaker(documents);
    QDX_Shelf::QDX_parser->setPastModelTaker(pastModel);
  }
  // A parse that ended told its open parents already (parseUntilTooDeep);
  // one broken off has no tree the read looks at.
  ~HandedOver() {
    QDX_DOMParser* parser = QDX_Shelf::QDX_parser;
    if (!parser) return;
    parser->setDocumentTaker(nullptr);
    parser->setPastModelTaker(nullptr);
    parser->endBuildingAside();
  }
  HandedOver(const HandedOver&) = delete;
  HandedOver& operator=(const HandedOver&) = delete;
};

// The object for a parse refused storage, made while the parser still
// knows where it stopped: a value larger than one block is named by its
// attribute ("ELEMENT NAME=") or, for a text, its element.
QDX_Oops* storageRefusal(QDX_Shelf* shelf) {
  if (!QDX_ParseMemory::instance().refusedLargestBlock())
    return new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "parse", shelf->shelfFileid);
  constexpr uint64_t kLimit = QDX_ParseMemory::kLargestBlock;
  // A value's buffer grows by doubling: it began at most four blocks back.
  std::string where = QDX_attributeAt(shelf->shelfFileid, QDX_ParseMemory::instance().refusedAt(), 4 * kLimit);
  const XMLCh* element = QDX_Shelf::QDX_parser->openElement();
  if (where.empty() && element) {
    int32_t rc = 0;
    char* name = qdxFromUTF16(shelf->shelfConv, element, rc);
    if (name) where = name;
    std::free(name);
  }
  return new QDX_Oops(QDX_QDX, QDX_E_texttoolong, QDX_SEV_FATAL, where.empty() ? "parse" : where.c_str(),
                      qdxFormat("%llu bytes", static_cast<unsigned long long>(kLimit)).c_str());
}

// A parse under way (this thread's own, should a handler read a catalog)
// keeps the shared parser: true, with the refusal chained.
bool parserBusy(QDX_Shelf& shelf) {
  if (QDX_Shelf::QDX_parser && !QDX_Shelf::QDX_parser->getErrorHandler()) return false;
  shelf.chainOops(new QDX_Oops(QDX_QDX, QDX_E_parserinuse, QDX_SEV_FATAL, "qdx_shelf", "QDX_parser->getErrorHandler()"));
  return true;
}

}  // namespace

// The steps of one catalog's parse, each with the shelf's state it needs.
struct QDX_CatalogParse {
  // The descriptor the catalog is parsed from: a commit's own (from its
  // start, no lock), or the file opened under a shared lock, so that no
  // commit replaces it halfway, and its read stamp taken. The parser would
  // wait for a writer on a pipe: only regular files (or a missing one,
  // which the parser reports) are parsed. False when the parse cannot go
  // on, its refusal on the shelf's chain.
  static bool open(QDX_Shelf& shelf, llfs::LockedFile& file, int& fd) {
    fd = shelf.readThrough;
    if (fd >= 0) {
      shelf.readStampTaken = false;
      if (::lseek(fd, 0, SEEK_SET) != 0) fd = -1;
      return true;
    }
    bool ended = false;
    const int openErr =
        QDX_CatalogWait::run(shelf, [&] { return file.lock(shelf.shelfFileid, llfs::LockKind::Shared); }, ended);
    // Another thread may have ended the library meanwhile, or be parsing
    // with the shared parser.
    if (ended) {
      shelf.chainOops(new QDX_Oops(QDX_QDX, QDX_E_uninitialized, QDX_SEV_FATAL, "parse", shelf.shelfFileid));
      return false;
    }
    if (parserBusy(shelf)) return false;
    if (openErr == EINVAL || openErr == EWOULDBLOCK) {
      // Another program held the catalog for the whole wait.
      shelf.chainOops(new QDX_Oops(QDX_QDX, openErr == EINVAL ? QDX_E_fileaccess : QDX_E_catalogbusy, QDX_SEV_FATAL,
                                   "parse", shelf.shelfFileid));
      return false;
    }
    shelf.readStampTaken = openErr == 0 && llfs::ReadStamp::take(file.fd(), QDX_ShelfStamp::fresh(shelf));
    fd = file.fd();
    return true;
  }

  // The catalog made the parser build more than its limit (or the heap ran
  // out): refused like a catalog that cannot be parsed. The parser that met
  // the exception cannot parse again and is replaced, outside the bound
  // that the old parser's buffers may still fill.
  static QDX_Oops* refused(QDX_Shelf& shelf) {
    QDX_Oops* o = nullptr;
    try {
      o = storageRefusal(&shelf);
    } catch (const std::bad_alloc&) {
      // The open's own storage failure says it.
    }
    QDX_ParseMemory::instance().endParse();
    QDX_Shelf::momentaryErrorHandler = nullptr;
    try {
      renewSpoiledParser();
    } catch (...) {
      // Replaced before the next parse; this shelf's handler goes now.
      QDX_Shelf::QDX_parser->setErrorHandler(nullptr);
    }
    if (!o) throw std::bad_alloc();
    shelf.chainOops(o);
    return shelf.handOutOopsChain();
  }

  // Parses the catalog into the shelf's tree: null to go on, or the chain
  // that stops the read. Throws what the parser throws.
  static QDX_Oops* tree(QDX_Shelf& shelf, const InputSource& source) {
    QDX_DOMParser& parser = *QDX_Shelf::QDX_parser;
    parser.dropPlaceholderGrammar();
    // A dump of the tree shows it whole.
    parser.setLeaveOutUnread(!(QDX_debug & QDX_D_dumpDOMtree));
    parser.setKeepOnlyChecked(shelf.keeping == QDX_Shelf::Keeping::onlyChecked);
    parser.setUnreadBudget(shelf.keeping == QDX_Shelf::Keeping::budgeted ? QDX_DOMParser::readBudget : 0);
    parser.setInstanceLimit(shelf.instanceLimit);
    HandedOver handedOver(shelf.takenDocuments, shelf.pastModelChecks);
    DOMDocument* stopped = parseUntilTooDeep(source, shelf.headerPastLimit);
    struct Owned {
      DOMDocument*& tree;
      ~Owned() {
        if (tree) tree->release();
      }
    } ownStopped{stopped};
    if (parser.nestedTooDeep() && !shelf.shelfErrorHandler->fatalSeen) refuseNesting(&shelf);
    if (shelf.shelfErrorHandler->fatalSeen) throw shelf.handOutOopsChain();
    if (parser.pastUnreadBudget()) {
      // Read again: what the checks read first, then, when they find
      // nothing, the whole catalog.
      shelf.unreadPastBudget = true;
      dropFailedParse();
      return nullptr;
    }
    if (parser.pastInstanceLimit()) {
      shelf.instancesPastLimit = true;
      if (!stopped) {
        // What was built so far goes; the read stops with what was found.
        dropFailedParse();
        shelf.chainOops(removeHandler(&shelf));
        return shelf.handOutOopsChain();
      }
    }
    if (shelf.thisDOM) shelf.retiredTrees.push_back(shelf.thisDOM);
    // The tree read so far, for its header.
    shelf.thisDOM = stopped ? std::exchange(stopped, nullptr) : parser.adoptDocument();
    return nullptr;
  }

  // tree, with what the parser throws turned into the chain that stops the
  // read.
  static QDX_Oops* guardedTree(QDX_Shelf& shelf, const InputSource& source) {
    try {
      return tree(shelf, source);
    } catch (QDX_Oops* chain) {
      // A fatal parse error: the shelf's chain stops the read.
      dropFailedParse();
      if (QDX_Oops* d = removeHandler(&shelf)) {
        QDX_Oops* last = chain;
        while (last->next) last = last->next;
        last->next = d;
        if (chain->isSummary() && chain->severity < d->severity) chain->severity = d->severity;
      }
      shelf.oopsAnchor = shelf.oopsLast = nullptr;
      return chain;
    } catch (const QDX_DOMParser::Stopped&) {
      // The parser's own limit: its fatal finding is on the chain. A parser
      // stopped in the middle of a tag is not used again.
      parserSpoiled = true;
      try {
        dropFailedParse();
      } catch (...) {
        // Replaced all the same.
      }
      return failed(shelf, nullptr);
    } catch (const DOMException& e) {
      dropFailedParse();
      return failed(shelf, new QDX_Oops(shelf.shelfConv, e, "parse", shelf.shelfFileid));
    } catch (const XMLException& e) {
      dropFailedParse();
      return failed(shelf, new QDX_Oops(shelf.shelfConv, e, "parse", shelf.shelfFileid));
    } catch (const SAXException& e) {
      // The resolver's refusal of an entity can surface this way.
      dropFailedParse();
      return failed(shelf, new QDX_Oops(QDX_XML, 0, QDX_SEV_FATAL, "parse", shelf.shelfFileid));
    } catch (const OutOfMemoryException&) {
      return refused(shelf);
    } catch (const std::bad_alloc&) {
      return refused(shelf);
    } catch (...) {
      pQDXdbgWrtr(
          "\n**************************************\nUnknown exception occurred during XML parsing.\nParser error "
          "handler may still be locked.\nQuit and restart the program, before attempting to process any more QDX "
          "shelves.\n**************************************\n\n");
      // The handler is taken off so that later reads are not refused as busy.
      delete removeHandler(&shelf);
      try {
        dropFailedParse();
      } catch (...) {
        // A parser that refuses to be reset is replaced.
        QDX_renewSharedParser();
      }
      throw;
    }
  }

  // A parse that ended with an exception: its object (when one), then the
  // handler's removal, end the shelf's chain.
  static QDX_Oops* failed(QDX_Shelf& shelf, QDX_Oops* what) {
    if (what) shelf.chainOops(what);
    shelf.chainOops(removeHandler(&shelf));
    return shelf.handOutOopsChain();
  }
};

QDX_Oops* QDX_Shelf::parseCatalog() {
  QDX_LibraryLock lock;
  startOopsChain();
  if (parserBusy(*this)) return handOutOopsChain();
  if (parserSpoiled) renewSpoiledParser();
  llfs::LockedFile file;
  int fd = -1;
  if (!QDX_CatalogParse::open(*this, file, fd)) return handOutOopsChain();
  XMLCh* systemId = XMLString::transcode(shelfFileid);
  QDX_FdInputSource source(systemId, fd);
  XMLString::release(&systemId);
  QDX_parser->setErrorHandler(shelfErrorHandler);
  momentaryErrorHandler = shelfErrorHandler;
  shelfErrorHandler->fatalSeen = false;
  BoundedParse bounded(fd);
  if (QDX_Oops* stop = QDX_CatalogParse::guardedTree(*this, source)) return stop;
  if (QDX_Oops* d = removeHandler(this)) {
    chainOops(d);
    return handOutOopsChain();
  }
  if ((QDX_debug & QDX_D_dumpDOMtree) && thisDOM)
    fdumpDOMNode(thisDOM, shelfConv, "parseCatalog", __LINE__, "parse", "thisDOM", 99, nullptr);
  return nullptr;
}

}  // namespace com_kwd_tessel_quillan_qdx
