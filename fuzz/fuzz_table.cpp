// Table and text lines from outside, handed to the table converter as the
// topic reader hands them: pairs of lines (table line, text line), anchors
// before some lines, the figure and label-box flags, then the HTML in both
// forms and through the C entries.
#include <cstdlib>

#include "fuzz_support.h"
#include "vmktable/vmktable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  auto lines = llfuzz::split(data + 1, size - 1, "\n", 4000);
  vmktable::setIsInFigure(flags & 1);
  vmktable::setIsInLblbox(flags & 2);
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    if (lines[i].substr(0, 2) == "<a") {
      vmktable::insertAnchor(lines[i], int(lines[i + 1].size() % 4));
      continue;
    }
    vmktable::insertTableText(lines[i], lines[i + 1]);
  }
  if (lines.size() % 2) vmktable::insertTableText(lines.back(), lines.back());
  std::string html;
  vmktable::getTableHTML(html, flags & 4, flags >> 4);
  // The C entries over the same lines, NUL-terminated.
  std::string a(lines[0]), b(lines.size() > 1 ? lines[1] : lines[0]);
  insertTableText(a.c_str(), b.c_str());
  insertTableText(b.c_str(), a.c_str());
  char* out = nullptr;
  if (getTableHTML(&out, flags & 8, 0) != -2) std::free(out);
  vmktable::setIsInFigure(false);
  vmktable::setIsInLblbox(false);
  return 0;
}
