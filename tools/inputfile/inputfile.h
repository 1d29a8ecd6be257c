// Reading the files a tool is given on its command line. Only a regular
// file is read (a pipe would wait for a writer, a device may never end, a
// folder reads as nothing), it is read up to a limit fitting its kind, and
// an empty file is refused: a tool that wrote an empty or partial output
// from such an input would report success for a broken build.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace lltools {

// A named input a tool refuses; the message names the file and the reason.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Limits by kind of input (docs/formats.md, "Files the tools read").
inline constexpr size_t kMaxTextSource = size_t(64) << 20;    // descriptions, word lists
inline constexpr size_t kMaxSmallSource = size_t(1) << 20;    // icons, message texts
inline constexpr size_t kMaxPicture = size_t(64) << 20;       // a book's largest picture

// The whole content of the regular file at path, which holds 1 to
// maxBytes bytes. Throws InputError otherwise.
std::string readInputFile(const std::string& path, size_t maxBytes);

}  // namespace lltools
