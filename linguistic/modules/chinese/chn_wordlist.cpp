// The Chinese dictionary module as the word lists' segmenter: the pieces
// of double-byte text that word-list requests meet are checked for unknown
// words and cut into words by the open sub-dictionary.
#include <vector>

#include "chinese/cdb_module.h"
#include "tok_cjk.h"

namespace yvd {
namespace {

struct ModuleSegmenter : CjkSegmenter {
  std::vector<uint8_t> copy;
  // The module reads NUL-terminated text.
  const uint8_t* terminated(const uint8_t* text, uint32_t length) {
    copy.assign(text, text + length);
    copy.push_back(0);
    return copy.data();
  }
  int check(const uint8_t* text, uint32_t length, std::vector<Stretch>& unknown) override {
    unknown.clear();
    const uint8_t* t = terminated(text, length);
    cdb::CdbCheckResult* r = nullptr;
    const int status = cdb::YvdCdbCheckText(t, 30, &r);
    if (r)
      for (const cdb::CdbSegmentRecord* s = r->first; s; s = s->next)
        unknown.push_back({uint32_t(s->text - t), s->length});
    return unknown.empty() ? cdb::kCdbAllKnown : status == cdb::kCdbTooLong ? cdb::kCdbUnknownFound : status;
  }
  int segment(const uint8_t* text, uint32_t length, std::vector<uint32_t>& starts) override {
    cdb::CdbSegmentResult r;
    const int rc = cdb::YvdCdbMapStatus(cdb::YvdCdbSegment(terminated(text, length), 0x4000, &r));
    if (rc != 73) return rc;
    starts.assign(r.starts, r.starts + r.count);
    return 73;
  }
};

}  // namespace

CjkSegmenter* chineseModuleSegmenter() {
  static ModuleSegmenter segmenter;
  return cdb::cdbIsOpen() ? &segmenter : nullptr;
}

}  // namespace yvd
