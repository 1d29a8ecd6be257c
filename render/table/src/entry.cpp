// The library's entries: one table in progress per process, one caller at a
// time inside.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "table_model.h"
#include "vmktable/vmktable.h"

namespace vmktable {

namespace {
// Guards the single table state. Each entry takes it before calling table(), since the reference
// returned there is shared by all callers.
std::mutex libraryLock;
TableState& table() {
  static TableState state;
  return state;
}
}  // namespace

bool insertTableText(std::string_view tableLine, std::string_view textLine) {
  std::lock_guard<std::mutex> lock(libraryLock);
  try {
    return receiveLine(table(), tableLine, textLine);
  } catch (const std::bad_alloc&) {
    // The line may have been only partly taken in, so the table is marked failed; later lines are
    // then no longer split into cells but are still kept for the preformatted form.
    table().failed = true;
    return false;
  }
}

void insertAnchor(std::string_view openers, int closerCount) {
  std::lock_guard<std::mutex> lock(libraryLock);
  TableState& t = table();
  try {
    t.anchorOpeners.assign(openers);
  } catch (const std::bad_alloc&) {
    t.anchorOpeners.clear();
  }
  t.closerCount = closerCount;
  // Two flags are needed because they clear at different moments: a line of rule cells uses up the
  // raw one, while the cell one waits for the first text cell.
  t.cellAnchorPending = true;
  t.rawAnchorPending = true;
}

void setIsInFigure(bool on) {
  std::lock_guard<std::mutex> lock(libraryLock);
  table().inFigure = on;
}

void setIsInLblbox(bool on) {
  std::lock_guard<std::mutex> lock(libraryLock);
  table().inLblbox = on;
}

int getTableHTML(std::string& tableHTML, bool preformatted, int /*sizeCode*/) {
  std::lock_guard<std::mutex> lock(libraryLock);
  TableState& t = table();
  try {
    bool isTable = false;
    // Built into a local string first, so running out of memory here skips both the reset and the
    // assignment to tableHTML.
    std::string html = buildTableHTML(t, preformatted, isTable);
    t.reset();
    tableHTML = std::move(html);
    t.textTotal = 0;
    return isTable ? kTable : kPreformatted;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // namespace vmktable

extern "C" {

int insertTableText(const char* tableLine, const char* textLine) {
  // A string_view cannot be made from a null pointer, so null becomes an empty line.
  return vmktable::insertTableText(tableLine ? tableLine : "", textLine ? textLine : "") ? 1 : 0;
}

void insertAnchor(const char* openers, int closerCount) {
  vmktable::insertAnchor(openers ? openers : "", closerCount);
}

void setIsInFigure(int on) { vmktable::setIsInFigure(on != 0); }

void setIsInLblbox(int on) { vmktable::setIsInLblbox(on != 0); }

int getTableHTML(char** tableHTML, int preformatted, int sizeCode) {
  if (!tableHTML) return vmktable::kNoMemory;
  std::string html;
  int result = vmktable::getTableHTML(html, preformatted != 0, sizeCode);
  if (result == vmktable::kNoMemory) return result;
  char* copy = static_cast<char*>(std::malloc(html.size() + 1));
  if (!copy) return vmktable::kNoMemory;
  // The extra byte copies the terminating NUL.
  std::memcpy(copy, html.c_str(), html.size() + 1);
  // The old string is freed only once its replacement exists; on a first call it may be null,
  // which free ignores.
  std::free(*tableHTML);
  *tableHTML = copy;
  return result;
}

}  // extern "C"
