// Test words written in UTF-8 and turned into a code page by iconv.
#pragma once
#include <iconv.h>

#include <stdexcept>
#include <string>

// UTF-8 text in another character set, converted by iconv (which judges
// the bytes independently of the library's own tables). A stateful set
// such as IBM933 ends in its initial shift state.
inline std::string encoded(const char* charset, const std::string& utf8) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == iconv_t(-1)) throw std::runtime_error(std::string("iconv has no ") + charset);
  std::string in = utf8, out(utf8.size() * 4 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error(std::string("not convertible to ") + charset + ": " + utf8);
  out.resize(out.size() - ol);
  return out;
}

// The language modules' tests name it in their own namespace.
namespace modtest {
using ::encoded;
}  // namespace modtest
