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
  enum class Result { undecided, none, local } result = Result::undecided;
  InputSource* source = nullptr;
  QDX_Oops* pending = nullptr;
  bool record = true;
  auto T = [&](auto... args) {
    if (debug) pQDXdbgWrtr(args...);
  };
  T("\nQDX entity resolver entered:\n");
  char publicText[kPathMax + 1] = "";
  char systemText[kPathMax + 1] = "";
  if (!publicId) {
    T("  IpublicId:    <null pointer>\n");
  } else {
    char* p = publicText;
    Xrc = 0;
    if (xlat_fromUTF16(QDX_conv, &p, sizeof publicText, publicId, -1, Xrc)) T("  IpublicId:    %s\n", publicText);
  }
  bool systemOk = false;
  if (!systemId) {
    T("  IsystemId:    <null pointer>\n");
  } else {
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
    } else {
      systemOk = true;
      T("  IsystemId:    %s\n", systemText);
    }
  }
  if (!theQDX_DTD_Root) {
    T("  Error:  theQDX_DTD_Root not set!\n");
    delete pending;
    throw new QDX_Oops(QDX_QDX, QDX_E_ERnotinit, QDX_SEV_DISASTER, "resolveEntity", "theQDX_DTD_Root");
  }
  if (!theQDX_LocalDirectory) {
    T("  Error:  theQDX_LocalDirectory not set!\n");
    delete pending;
    throw new QDX_Oops(QDX_QDX, QDX_E_ERnotinit, QDX_SEV_DISASTER, "resolveEntity", "theQDX_LocalDirectory");
  }
  size_t rootLen = std::strlen(theQDX_DTD_Root);
  // A bare .dtd file name (SYSTEM "qdx0100.dtd") is sought beside the catalog.
  bool bareName = false;
  if (!systemId || (systemOk && strncasecmp(systemText, theQDX_DTD_Root, rootLen) != 0)) {
    if (systemOk && isOneDtdFile(systemText)) {
      bareName = true;
    } else {
      T("  is not a request for QDX DTD/schema.  Returning default/0.\n");
      result = Result::none;
      record = false;
    }
  }
  QDX_SAXErrorHandler* handler = QDX_Shelf::momentaryErrorHandler;
  if (!handler || !handler->theShelf) {
    T("  QDX_parser has no error handler (@ %8p) or error handler has no shelf pointer.\n", static_cast<void*>(handler));
    delete pending;
    throw new QDX_Oops(QDX_QDX, QDX_E_shelfaccesserr, QDX_SEV_FATAL, "qdx_entityresolver", "tempeh | tempeh->theShelf");
  }
  QDX_Shelf* shelf = handler->theShelf;
  T("  stored shelf ptr. %8p = %s.\n", static_cast<void*>(shelf),
    shelf->shelfFileid && *shelf->shelfFileid ? shelf->shelfFileid : "<shelfFileid null ptr or empty string>");
  std::string localName;
  if (result == Result::undecided && bareName) {
    const std::string candidates[] = {absoluteName(folderOf(shelf->shelfFileid) + systemText),
                                      absoluteName(std::string(theQDX_LocalDirectory) + systemText)};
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
    if (err == 0) {
      XMLCh* unicode = nullptr;
      Xrc = 0;
      if (xlat_toUTF16(QDX_conv, &unicode, -1, localName.c_str(), -1, Xrc)) {
        source = new LocalFileInputSource(unicode);
        result = Result::local;
        T("  resolved to:  %s\n  which exists and is readable and will be returned.\n", localName.c_str());
      } else {
        result = Result::none;
        pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO,
                               qdxFormat("toUTF16   (%s)", localName.c_str()).c_str(),
                               qdxFormat("%li", long(Xrc)).c_str());
        pending->noLocalDTD = true;
      }
      std::free(unicode);
    } else {
      T("  Returning default/0.\n");
      result = Result::none;
      pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO,
                             qdxFormat("access(%s,R_OK)", localName.c_str()).c_str(), qdxFormat("%li", long(err)).c_str());
      pending->noLocalDTD = true;
    }
  } else if (result == Result::undecided) {
    const char* slash = std::strrchr(theQDX_DTD_Root, '/');
    size_t k = slash ? size_t(slash - theQDX_DTD_Root) + 1 : 0;
    std::string filePart = systemText + k;
    localName = std::string(theQDX_LocalDirectory) + filePart;
    size_t n = localName.size();
    if (!isOneDtdFile(filePart)) {
      T("  File part '%s' is not one DTD file of the DTD directory.  Returning default/0.\n", filePart.c_str());
      result = Result::none;
      pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO, "DTD file part outside the DTD directory",
                             "qdx_entityresolver");
      pending->noLocalDTD = true;
    } else if (n + 2 > size_t(kPathMax)) {
      std::string what = qdxFormat("DTD_LocalFileID_length+2 (%i)  >  PATH_MAX (%i)", int(n + 2), kPathMax);
      T("  Computed %s.  Returning default/0.\n", what.c_str());
      result = Result::none;
      pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO, what.c_str(), "qdx_entityresolver");
      pending->noLocalDTD = true;
    } else {
      const char* dir = theQDX_LocalDirectory;
      size_t dirLen = std::strlen(dir);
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
      if (readableFile(localName)) {
        T("  resolved to:  %s\n  which exists and is readable", localName.c_str());
        XMLCh* unicode = nullptr;
        Xrc = 0;
        if (!xlat_toUTF16(QDX_conv, &unicode, -1, localName.c_str(), -1, Xrc)) {
          std::free(unicode);
          T(" but could not be translated to Unicode  --  Xrc=%li.\n  Returning default/0.\n", long(Xrc));
          result = Result::none;
          pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO,
                                 qdxFormat("toUTF16   (%s)", localName.c_str()).c_str(),
                                 qdxFormat("%li", long(Xrc)).c_str());
          pending->noLocalDTD = true;
        } else {
          source = new LocalFileInputSource(unicode);
          std::free(unicode);
          result = Result::local;
          T(" and will be returned.\n");
        }
      } else {
        int err = errno;
        T("  resolved to:  %s\n  which is not readable or does not exist (error code (errno)=%i).  Returning "
          "default/0.\n",
          localName.c_str(), err);
        result = Result::none;
        pending = new QDX_Oops(QDX_QDX, QDX_E_lclDTDnotavail, QDX_SEV_INFO,
                               qdxFormat("access(%s,R_OK)", localName.c_str()).c_str(), qdxFormat("%li", long(err)).c_str());
        pending->noLocalDTD = true;
      }
    }
  }
  if (pending) shelf->chainOops(pending);
  if (result == Result::undecided) {
    pQDXdbgWrtr("  QDX_EntityResolver::resolveEntity internal error! ret<>0 & ret<>LocalFileInputSource\n");
    throw new QDX_Oops(QDX_QDX, QDX_E_ERlogicerror, QDX_SEV_DISASTER, "qdx_entityresolver", "attempt to return ret==1");
  }
  if (record) {
    qdxFreeText(shelf->shelfDTDfileidOrURI);
    shelf->shelfDTDfileidOrURI = qdxCopyOrEmpty(result == Result::local ? localName.c_str() : systemText);
    T("  shelfDTDfileidOrURI set to:  %s\n", shelf->shelfDTDfileidOrURI);
  }
  // A DTD the parse reads widens what the parse may build.
  struct stat st {};
  if (source && stat(localName.c_str(), &st) == 0) QDX_ParseMemory::instance().addFile(uint64_t(st.st_size));
  // Null: with default resolution off, the parser refuses the entity.
  return source;
}

}  // namespace com_kwd_tessel_quillan_qdx
