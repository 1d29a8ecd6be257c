// Answers the catalog DTD from the DTD directory. The file taken is one file
// of that directory: a system id whose file part holds a separator or does
// not name a .dtd file is refused like a missing local copy. A catalog may
// also name its DTD by a bare .dtd file name; that file is taken from the
// catalog's own folder, else from the DTD directory, and never from anywhere
// else.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <xercesc/framework/LocalFileInputSource.hpp>

#include "fs/regularfile.h"
#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_handlers.h"
#include "qdx_lock.h"
#include "qdx_oops.h"
#include "qdx_parse_memory.h"
#include "qdx_parser.h"
#include "qdx_shelf.h"
#include "qdx_text.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

constexpr int kPathMax = 260;

bool isOneDtdFile(const std::string& file) {
  if (file.empty() || file == "." || file == "..") return false;
  if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos) return false;
  return file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".dtd") == 0;
}

// The name made absolute against the current directory, as the parser
// reports the file's location; unchanged when that fails.
std::string absoluteName(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return name;
  return std::string(cwd) + "/" + name;
}

// A DTD is read only from a regular file: a pipe would make the parser wait.
bool readableFile(const std::string& name) {
  if (access(name.c_str(), R_OK) != 0) return false;
  if (!llfs::isSpecialFile(name.c_str())) return true;
  errno = EINVAL;
  return false;
}

// The catalog's folder with its trailing '/', or "" for the current one.
std::string folderOf(const char* file) {
  if (!file) return "";
  const char* slash = std::strrchr(file, '/');
  return slash ? std::string(file, size_t(slash - file) + 1) : std::string();
}

// The resolver's trace lines, written while its debug switch is on.
struct ResolverTrace {
  bool on;
  template <class... A>
  void operator()(A... args) const {
    if (on) pQDXdbgWrtr(args...);
  }
};

// One entity being resolved: what the parser asked for and what it gets.
class Resolving {
 public:
  Resolving(const QDX_EntityResolver& resolver, const XMLCh* systemId)
      : resolver(resolver), T{resolver.debug != 0}, systemId(systemId) {}
  ~Resolving() { delete pending; }

  // Translates and traces the two ids; a system id that does not translate
  // is refused at once.
  void readIds(const XMLCh* publicId);
  // Throws when the resolver was never given its DTD root or folder.
  void requireSetUp();
  // Whether the system id is a bare .dtd file name; any other id that does
  // not start with the root is none of ours.
  bool bareName();
  // The shelf whose parse asks, from the parser's handler (throws without).
  QDX_Shelf* shelfOfParse();
  // A bare name: the file beside the catalog, else in the DTD folder.
  void fromCatalogFolder(const QDX_Shelf& shelf);
  // An id under the root: its file part, one .dtd file of the DTD folder.
  void fromDtdFolder();
  // The finding chained, the shelf's DTD location set; the source or null.
  InputSource* finish(QDX_Shelf& shelf);

  bool undecided() const { return result == Result::undecided; }

 private:
  enum class Result { undecided, none, local };
  const QDX_EntityResolver& resolver;
  const ResolverTrace T;
  const XMLCh* const systemId;
  char systemText[kPathMax + 1] = "";
  bool systemOk = false;
  Result result = Result::undecided;
  InputSource* source = nullptr;
  QDX_Oops* pending = nullptr;  // a finding for the shelf's chain
  bool record = true;           // whether the shelf's DTD location is set
  std::string localName;        // the file taken, or the one looked for

  // No local copy: a note that says why (doneTo, badData).
  void refuse(const std::string& doneTo, const std::string& badData) {
    result = Result::none;
    pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO, doneTo.c_str(), badData.c_str());
    pending->noLocalDTD = true;
  }
  // The file localName as the parser's source; false when its name does
  // not translate (result and finding are then set, after the trace line
  // `failed` when there is one).
  bool takeLocal(const char* failed = nullptr);
  [[noreturn]] void setUpFailed(const char* member) {
    T("  Error:  %s not set!\n", member);
    delete pending;
    pending = nullptr;
    throw new QDX_Oops(QDX_QDX, QDX_E_ERnotinit, QDX_SEV_DISASTER, "resolveEntity", member);
  }
};

void Resolving::readIds(const XMLCh* publicId) {
  if (!publicId) {
    T("  IpublicId:    <null pointer>\n");
  } else {
    char publicText[kPathMax + 1] = "";
    char* p = publicText;
    Xrc = 0;
    if (xlat_fromUTF16(QDX_conv, &p, sizeof publicText, publicId, -1, Xrc)) T("  IpublicId:    %s\n", publicText);
  }
  if (!systemId) {
    T("  IsystemId:    <null pointer>\n");
    return;
  }
  char* p = systemText;
  Xrc = 0;
  if (!xlat_fromUTF16(QDX_conv, &p, sizeof systemText, systemId, -1, Xrc)) {
    T("  IsystemId:    <could not be translated to code page %s  --  Xrc=%li>\n  Returning default/0.\n", QDX_cp,
      long(Xrc));
    result = Result::none;
    pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO,
                           qdxFormat("xlat_fromUTF16 at line %i", __LINE__).c_str(), "qdx_entityresolver");
    pending->noLocalDTD = true;
    record = false;
    return;
  }
  systemOk = true;
  T("  IsystemId:    %s\n", systemText);
}

void Resolving::requireSetUp() {
  if (!resolver.theQDX_DTD_Root) setUpFailed("theQDX_DTD_Root");
  if (!resolver.theQDX_LocalDirectory) setUpFailed("theQDX_LocalDirectory");
}

bool Resolving::bareName() {
  const char* root = resolver.theQDX_DTD_Root;
  if (systemId && !(systemOk && strncasecmp(systemText, root, std::strlen(root)) != 0)) return false;
  if (systemOk && isOneDtdFile(systemText)) return true;
  T("  is not a request for QDX DTD/schema.  Returning default/0.\n");
  result = Result::none;
  record = false;
  return false;
}

QDX_Shelf* Resolving::shelfOfParse() {
  QDX_SAXErrorHandler* handler = QDX_Shelf::momentaryErrorHandler;
  if (!handler || !handler->theShelf) {
    T("  QDX_parser has no error handler (@ %8p) or error handler has no shelf pointer.\n", static_cast<void*>(handler));
    delete pending;
    pending = nullptr;
    throw new QDX_Oops(QDX_QDX, QDX_E_shelfaccesserr, QDX_SEV_FATAL, "qdx_entityresolver", "tempeh | tempeh->theShelf");
  }
  QDX_Shelf* shelf = handler->theShelf;
  T("  stored shelf ptr. %8p = %s.\n", static_cast<void*>(shelf),
    shelf->shelfFileid && *shelf->shelfFileid ? shelf->shelfFileid : "<shelfFileid null ptr or empty string>");
  return shelf;
}

bool Resolving::takeLocal(const char* failed) {
  XMLCh* unicode = nullptr;
  Xrc = 0;
  if (!xlat_toUTF16(QDX_conv, &unicode, -1, localName.c_str(), -1, Xrc)) {
    std::free(unicode);
    if (failed) T(failed, long(Xrc));
    refuse(qdxFormat("toUTF16   (%s)", localName.c_str()), qdxFormat("%li", long(Xrc)));
    return false;
  }
  source = new LocalFileInputSource(unicode);
  std::free(unicode);
  result = Result::local;
  return true;
}

void Resolving::fromCatalogFolder(const QDX_Shelf& shelf) {
  const std::string candidates[] = {absoluteName(folderOf(shelf.shelfFileid) + systemText),
                                    absoluteName(std::string(resolver.theQDX_LocalDirectory) + systemText)};
  int err = 0;
  for (const std::string& candidate : candidates) {
    localName = candidate;
    if (readableFile(candidate)) {
      err = 0;
      break;
    }
    err = errno;
    T("  %s is not readable or does not exist (error code (errno)=%i).\n", candidate.c_str(), err);
  }
  if (err != 0) {
    T("  Returning default/0.\n");
    refuse(qdxFormat("access(%s,R_OK)", localName.c_str()), qdxFormat("%li", long(err)));
  } else if (takeLocal()) {
    T("  resolved to:  %s\n  which exists and is readable and will be returned.\n", localName.c_str());
  }
}

void Resolving::fromDtdFolder() {
  const char* root = resolver.theQDX_DTD_Root;
  const char* dir = resolver.theQDX_LocalDirectory;
  const char* slash = std::strrchr(root, '/');
  const std::string filePart = systemText + (slash ? size_t(slash - root) + 1 : 0);
  localName = std::string(dir) + filePart;
  const size_t n = localName.size();
  if (!isOneDtdFile(filePart)) {
    T("  File part '%s' is not one DTD file of the DTD directory.  Returning default/0.\n", filePart.c_str());
    return refuse("DTD file part outside the DTD directory", "qdx_entityresolver");
  }
  if (n + 2 > size_t(kPathMax)) {
    const std::string what = qdxFormat("DTD_LocalFileID_length+2 (%i)  >  PATH_MAX (%i)", int(n + 2), kPathMax);
    T("  Computed %s.  Returning default/0.\n", what.c_str());
    return refuse(what, "qdx_entityresolver");
  }
  const size_t dirLen = std::strlen(dir);
  if (dirLen > 0 && dir[dirLen - 1] == '(') localName += ')';
  if (std::strncmp(dir, "//'", 3) == 0) localName += '\'';
  if (localName[0] != '/') {
    char cwd[kPathMax + 1];
    if (getcwd(cwd, sizeof cwd) && std::strlen(cwd) + 1 + localName.size() <= size_t(kPathMax))
      localName = std::string(cwd) + "/" + localName;
    else
      T("  (%s could not be converted to an absolute path  --  errorInDTD flag might fail to be set, if a parsing "
        "error is detected in the DTD)\n",
        localName.c_str());
  }
  if (!readableFile(localName)) {
    const int err = errno;
    T("  resolved to:  %s\n  which is not readable or does not exist (error code (errno)=%i).  Returning "
      "default/0.\n",
      localName.c_str(), err);
    return refuse(qdxFormat("access(%s,R_OK)", localName.c_str()), qdxFormat("%li", long(err)));
  }
  T("  resolved to:  %s\n  which exists and is readable", localName.c_str());
  if (takeLocal(" but could not be translated to Unicode  --  Xrc=%li.\n  Returning default/0.\n"))
    T(" and will be returned.\n");
}

InputSource* Resolving::finish(QDX_Shelf& shelf) {
  if (pending) shelf.chainOops(std::exchange(pending, nullptr));
  if (result == Result::undecided) {
    pQDXdbgWrtr("  QDX_EntityResolver::resolveEntity internal error! ret<>0 & ret<>LocalFileInputSource\n");
    throw new QDX_Oops(QDX_QDX, QDX_E_ERlogicerror, QDX_SEV_DISASTER, "qdx_entityresolver", "attempt to return ret==1");
  }
  if (record) {
    qdxFreeText(shelf.shelfDTDfileidOrURI);
    shelf.shelfDTDfileidOrURI = qdxCopyOrEmpty(result == Result::local ? localName.c_str() : systemText);
    T("  shelfDTDfileidOrURI set to:  %s\n", shelf.shelfDTDfileidOrURI);
  }
  // A DTD the parse reads widens what the parse may build.
  struct stat st {};
  if (source && stat(localName.c_str(), &st) == 0) QDX_ParseMemory::instance().addFile(uint64_t(st.st_size));
  return source;
}

}  // namespace

QDX_EntityResolver::QDX_EntityResolver() {
  if (QDX_debug != 0) pQDXdbgWrtr("QDX_EntityResolver::QDX_EntityResolver() constructor called.\n");
}

QDX_EntityResolver::~QDX_EntityResolver() {
  if (debug) pQDXdbgWrtr("QDX_EntityResolver::~QDX_EntityResolver() called.\n");
  std::free(theQDX_LocalDirectory);
  std::free(theQDX_DTD_Root);
}

void QDX_EntityResolver::setQDX_LocalDirectory(const char* dir) {
  if (debug) pQDXdbgWrtr("QDX_EntityResolver::setQDX_LocalDirectory(%s) called.\n", dir ? dir : "");
  char* copy = strdup(dir ? dir : "");
  if (!copy)
    throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "QDX_EntityResolver::setQDX_LocalDirectory", dir);
  std::free(theQDX_LocalDirectory);
  theQDX_LocalDirectory = copy;
}

void QDX_EntityResolver::setQDX_DTD_Root(const char* root) {
  if (debug) pQDXdbgWrtr("QDX_EntityResolver::setQDX_DTD_Root(%s) called.\n", root ? root : "");
  char* copy = strdup(root ? root : "");
  if (!copy) throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "QDX_EntityResolver::setQDX_DTD_Root", root);
  std::free(theQDX_DTD_Root);
  theQDX_DTD_Root = copy;
}

InputSource* QDX_EntityResolver::resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) {
  QDX_LibraryLock lock;
  Resolving r(*this, systemId);
  if (debug) pQDXdbgWrtr("\nQDX entity resolver entered:\n");
  r.readIds(publicId);
  r.requireSetUp();
  const bool bareName = r.bareName();
  QDX_Shelf* shelf = r.shelfOfParse();
  if (r.undecided()) {
    if (bareName)
      r.fromCatalogFolder(*shelf);
    else
      r.fromDtdFolder();
  }
  // Null: with default resolution off, the parser refuses the entity.
  return r.finish(*shelf);
}

}  // namespace com_kwd_tessel_quillan_qdx
