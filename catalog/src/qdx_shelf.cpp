// Construction and destruction of a shelf object.
#include "qdx_shelf.h"

#include <cstdlib>
#include <cstring>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "qdx_globals.h"
#include "qdx_lock.h"
#include "qdx_text.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// Builds a shelf that is ready to be opened, and takes one apart. The constructor checks the
// library and the file name, chooses a code page converter and fills two built-in program entries
// before it marks the shelf usable and registers it. The destructor withdraws the serial first,
// then frees documents, DOM trees and strings, gathering errors in the shelf's chain until the
// end. Both hold the library lock throughout.
constexpr size_t kMaxFileid = 260;

// Only printable ASCII other than the space counts, so a name made up of blanks, control
// characters or bytes above 0x7F is refused.
bool hasGraphic(const char* s) {
  for (; *s; ++s)
    if (*s > ' ' && *s < 0x7F) return true;
  return false;
}

// Text fields can hold the shared empty_string instead of a strdup copy, so they go through
// qdxFreeText and not plain free.
void freeDop(QDX_DocObjProc* dop, int used) {
  for (int i = 0; i < used; ++i) {
    std::free(dop[i].docobjtype);
    qdxFreeText(dop[i].commonname);
    qdxFreeText(dop[i].genericprograms);
    qdxFreeText(dop[i].specificprogramcommand);
  }
  std::free(dop);
}

}  // namespace

QDX_Shelf::QDX_Shelf(const char* fileid, const char* codePage) {
  QDX_LibraryLock lock;
  shelfDTDSuffix = strdup(QDX_DTD_SUFFIX);
  shelfDTDPublicID = strdup(QDX_DTD_PUBLICID);
  // No destructor runs for an object whose constructor throws, so each failure from here on must
  // release the members by hand. Pointers not yet set are null, which free accepts.
  auto fail = [&](QDX_Oops* o) {
    std::free(shelfDTDSuffix);
    std::free(shelfDTDPublicID);
    std::free(shelfFileid);
    if (dop) freeDop(dop, dop_used);
    throw o;
  };
  if (!shelfDTDSuffix || !shelfDTDPublicID)
    fail(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "shelf_DTD_*"));
  shelfDTDfileidOrURI = empty_string;
  shelfConv = QDX_conv;
  if (QDX_initialized <= 0) fail(new QDX_Oops(QDX_QDX, QDX_E_uninitialized, QDX_SEV_FATAL, fileid));
  const char* name = fileid ? fileid : "";
  size_t len = std::strlen(name);
  // A null fileid has become "" and fails the first test; 260 bytes still pass, 261 do not.
  if (len < 1 || len > kMaxFileid || !hasGraphic(name))
    fail(new QDX_Oops(QDX_QDX, QDX_E_invalidfileid, QDX_SEV_FATAL, name));
  shelfFileid = strdup(name);
  if (!shelfFileid) fail(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "shelfFileid"));
  if (codePage) {
    // The converter's own chain is caught only to send it through fail, which would otherwise
    // leave the copied strings behind.
    try {
      Xrc = 0;
      shelfConv = xlat_open(codePage, Xrc);
      Xrc = 0;
    } catch (QDX_Oops* o) {
      fail(o);
    }
    std::snprintf(shelfCodePage, sizeof shelfCodePage, "%s", codePage);
  } else {
    std::snprintf(shelfCodePage, sizeof shelfCodePage, "%s", QDX_cp);
  }
  dop = static_cast<QDX_DocObjProc*>(std::calloc(2, sizeof(QDX_DocObjProc)));
  if (!dop) fail(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "dop"));
  dop_max = 2;
  const struct {
    const char* type;
    const char* common;
    const char* generic;
    const char* context;
  } builtIn[2] = {{"application/x-boo", "BOOK", "PGWRT", "dop[0].*"}, {"application/pdf", "PDF", "PSVIEWER", "dop[1].*"}};
  for (const auto& b : builtIn) {
    QDX_DocObjProc& e = dop[dop_used];
    e.docobjtype = strdup(b.type);
    e.commonname = strdup(b.common);
    e.genericprograms = strdup(b.generic);
    e.specificprogramcommand = empty_string;
    e.element = nullptr;
    // This entry is not yet counted in dop_used, so fail would miss its strings. If the second
    // entry runs out of memory, dop_used is 1: its strings go here, the first entry and the array
    // in fail.
    if (!e.docobjtype || !e.commonname || !e.genericprograms) {
      std::free(e.docobjtype);
      std::free(e.commonname);
      std::free(e.genericprograms);
      fail(new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, b.context, b.type));
    }
    ++dop_used;
  }
  try {
    shelfErrorHandler = new QDX_SAXErrorHandler(this);
  } catch (QDX_Oops* o) {
    fail(o);
  }
  usable = true;
  serial = QDX_registerObject(this, QDX_ObjectKind::shelf);
}

// Destructors are noexcept by default; without noexcept(false) the throw at the end would
// terminate the program.
QDX_Shelf::~QDX_Shelf() noexcept(false) {
  QDX_LibraryLock lock;
  QDX_unregisterObject(serial);
  serial = 0;
  startOopsChain();
  usable = false;
  freeDop(dop, dop_used);
  dop = nullptr;
  dop_max = dop_used = 0;
  // Connected documents keep their elements: the whole tree goes below.
  auto freeChain = [&](delem*& start, delem*& end, bool inTree) {
    // The head moves on before the delete, and a document's chain is merged, so one failing
    // document does not stop the others from being freed.
    while (delem* e = start) {
      start = e->next;
      e->docObj->deletePermitted = inTree;
      e->docObj->keepDOMNode = inTree;
      try {
        delete e->docObj;
      } catch (QDX_Oops* o) {
        mergeOopsChain(o, false);
      }
      std::free(e);
    }
    end = nullptr;
  };
  docCursor = lastFoundDelem = nullptr;
  freeChain(startdocchain, enddocchain, true);
  freeChain(startdocchain2, enddocchain2, false);
  connectedDocids.clear();
  connectedDelems.clear();
  try {
    if (thisDOM) thisDOM->release();
    for (DOMDocument* t : retiredTrees) t->release();
    retiredTrees.clear();
  } catch (const DOMException& e) {
    chainOops(new QDX_Oops(shelfConv, e, "release", shelfFileid));
  } catch (const XMLException& e) {
    chainOops(new QDX_Oops(shelfConv, e, "release", shelfFileid));
  }
  thisDOM = nullptr;
  // The file name had to outlive the release of the trees, whose error reports quote it.
  std::free(shelfDTDSuffix);
  std::free(shelfDTDPublicID);
  std::free(shelfFileid);
  qdxFreeText(shelfDTDfileidOrURI);
  for (char** t : {&shelfTitle, &shelfAuthor, &shelfUpdateTimeStamp, &shelfExpirationTimeStamp, &shelfUpdateComment})
    qdxDropCache(*t);
  freeShelfIndexVariables();
  shelfName[0] = 0;
  delete shelfErrorHandler;
  shelfErrorHandler = nullptr;
  QDX_Oops* chain = handOutOopsChain();
  // A chain of one holds just the summary and is dropped; with a second entry it is thrown, and
  // the catcher then has to free it.
  if (chain && chain->next) throw chain;
  QDX_deleteOopsChain(chain);
}

}  // namespace com_kwd_tessel_quillan_qdx
