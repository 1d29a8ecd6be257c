#include "pdf/pdfinfo.h"

#include <poppler-document.h>
#include <poppler-global.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace llpdf {
namespace {

// Poppler reports repairs of damaged files on the error output; the caller
// only needs the outcome.
void quietErrors(const std::string&, void*) {}

std::once_flag silenced;

}  // namespace

InfoEntry readInfoEntry(const std::string& path, const std::string& key) {
  std::call_once(silenced, [] { poppler::set_debug_error_function(quietErrors, nullptr); });
  InfoEntry out;
  if (key.empty()) {
    out.status = InfoStatus::Missing;
    return out;
  }
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return out;  // Unreadable; an encrypted file that the empty password opens loads here
  if (doc->is_locked()) {
    out.status = InfoStatus::Locked;
    return out;
  }
  const std::vector<std::string> keys = doc->info_keys();
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
    out.status = InfoStatus::Missing;
    return out;
  }
  const poppler::byte_array utf8 = doc->info_key(key).to_utf8();
  out.value.assign(utf8.begin(), utf8.end());
  out.status = InfoStatus::Found;
  return out;
}

}  // namespace llpdf
