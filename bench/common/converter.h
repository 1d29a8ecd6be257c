// A text converter over iconv, opened once and used for many texts.
#pragma once

#include <iconv.h>

#include <string>

namespace llbench {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // The whole text converted; false when a character has no code.
  bool run(const std::string& in, std::string& out) {
    if (cd_ == iconv_t(-1)) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string src = in;
    out.assign(in.size() * 4 + 8, '\0');
    char* ip = src.data();
    char* op = out.data();
    size_t il = src.size(), ol = out.size();
    const bool ok = iconv(cd_, &ip, &il, &op, &ol) != size_t(-1) && il == 0;
    out.resize(out.size() - ol);
    return ok;
  }

 private:
  iconv_t cd_;
};

}  // namespace llbench
