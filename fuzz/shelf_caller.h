// The shelf-search caller of the targets: keeps nothing, so that an input
// costs only the reading.
#pragma once
#include <string>

#include "fuzz_support.h"
#include "vmkwam/shelf.h"

namespace llfuzz {

class NullShelfCaller : public vmkwam::ShelfSearchCaller {
 public:
  std::string runDir() const override { return sysDir(); }
  void setVerifyShelfResult(int) override {}
  void setVerifyIndexResult(int) override {}
  void setReturnedNativeString(const std::string& v) override { bytes += v.size(); }
  void setReturnedNativeInt(int) override {}
  void addElementToVector(int) override { ++elements; }
  size_t bytes = 0, elements = 0;
};

}  // namespace llfuzz
