#pragma once

#include <stdexcept>
#include <string>

namespace lumeleaf::bookwriter {

// A book description the writer cannot turn into a valid book.
class BookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lumeleaf::bookwriter
