// A page fetched for the length of one read and released afterwards.
#pragma once
#include "session/session.h"

namespace vmkwam {

class PageRef {
 public:
  PageRef(Session& s, FileBlock& f, uint32_t page, uint8_t kind) : s_(s), f_(f), page_(page) {
    data_ = s.fetchPage(f, page, kind);
  }
  ~PageRef() {
    try {
      s_.releasePage(f_, page_);
    } catch (const EngineError&) {
      // A page that is also reserved elsewhere simply stays where it is.
    }
  }
  PageRef(const PageRef&) = delete;
  PageRef& operator=(const PageRef&) = delete;
  const uint8_t* data() const { return data_; }
  uint32_t page() const { return page_; }

 private:
  Session& s_;
  FileBlock& f_;
  uint32_t page_;
  const uint8_t* data_;
};

}  // namespace vmkwam
