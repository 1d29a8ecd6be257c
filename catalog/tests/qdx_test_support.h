// Shared helpers of the catalog library's tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qdx_debug.h"
#include "qdx_globals.h"
#include "qdx_oops.h"
#include "qdx_shelf.h"

namespace qdxtest {

namespace q = com_kwd_tessel_quillan_qdx;

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
inline std::string sysDir() { return env("LL_SYS_DIR") + "/"; }
inline std::string fixture(const std::string& name) { return env("LL_SOURCE_DIR") + "/catalog/tests/fixtures/" + name; }

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh private directory under the build tree.
inline std::string tempDir(const std::string& tag) {
  std::string base = env("LL_BUILD_DIR") + "/tmp-catalog-tests";
  std::string cmd = "mkdir -p '" + base + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::string templ = base + "/" + tag + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) + "/" : "";
}

// Collects everything the library writes through its debug writer.
inline std::string& captured() {
  static std::string text;
  return text;
}
inline int captureWriter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* out = nullptr;
  int n = vasprintf(&out, format, args);
  va_end(args);
  if (n >= 0) captured().append(out, size_t(n));
  std::free(out);
  return 0;
}
struct Capture {
  q::QDX_WriterFn saved;
  Capture() : saved(q::pQDXdbgWrtr) {
    captured().clear();
    q::pQDXdbgWrtr = captureWriter;
  }
  ~Capture() { q::pQDXdbgWrtr = saved; }
  std::string text() const { return captured(); }
};

// Starts the library with the build's system directory for one test.
struct Started {
  explicit Started(const std::string& dir = sysDir(), const char* codePage = "UTF-8", uint32_t flags = 0) {
    q::QDX_Shelf::initializeQDX(dir.c_str(), codePage, flags, nullptr, nullptr, nullptr);
  }
  ~Started() { q::QDX_Shelf::terminateQDX(); }
};

// A shelf with its protected parse step reachable from tests.
struct TestShelf : q::QDX_Shelf {
  using q::QDX_Shelf::parseCatalog;
  using q::QDX_Shelf::QDX_Shelf;
};

// Length of a chain and whether it holds an object of class/code.
inline int chainLength(const q::QDX_Oops* o) {
  int n = 0;
  for (; o; o = o->next) ++n;
  return n;
}
inline const q::QDX_Oops* findInChain(const q::QDX_Oops* o, const char* cls, int32_t code) {
  for (; o; o = o->next)
    if (std::string(o->oopsClass) == cls && o->code == code) return o;
  return nullptr;
}

// xmllint --valid against the built DTD (an XML catalog maps the DTD address
// to the file; nothing is fetched).
inline bool xmllintAcceptsCatalog(const std::string& file) {
  std::string dir = tempDir("xmllint");
  writeFile(dir + "catalog.xml",
            "<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
            "<system systemId=\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\" uri=\"file://" +
                sysDir() + "qdx0100.dtd\"/>\n</catalog>\n");
  std::string cmd = "XML_CATALOG_FILES='" + dir + "catalog.xml' xmllint --noout --valid --nonet '" + file +
                    "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace qdxtest
