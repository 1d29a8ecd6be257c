// Stepping through the records in key order and reading the current one.
#include "compact_store_impl.h"

namespace yvd {

using namespace addfmt;

// First moves the entry at the current level, then climbs out of used-up nodes and goes down
// through first children until it stands on a leaf entry. After the last record it returns kAddEnd
// with level_ at -1, so the next call starts again from the first record.
AddStatus CompactStore::step(std::string* key, uint32_t* ordinal, uint32_t* dataLength) {
  run_ &= ~kRunPastAll;
  int lv;
  bool moved = true;
  if (level_ < 0) {
    // A synthetic entry that leads to the root: start before its first entry.
    path_[0] = {root_, 0, 0};
    pathDepth_ = 1;
    ordinal_ = 0;
    run_ &= ~kRunInsertPoint;
    lv = 0;
  } else {
    lv = level_;
  }
  {
    PathLevel& at = path_[lv];
    const NodeView v(fetch(at.page, true), lv == height_ - 1);
    // Offset 0 is the synthetic start set above; real entries begin at 2.
    if (at.offset == 0) {
      at.offset = 2;
      at.entryNo = 1;
    } else if (run_ & kRunInsertPoint) {
      // The record at an insertion point is the next one.
      run_ &= ~kRunInsertPoint;
      moved = false;
    } else if (at.offset < v.end()) {
      at.offset += v.entrySize(at.offset);
      ++at.entryNo;
    }
  }
  for (;;) {
    PathLevel& at = path_[lv];
    const NodeView v(fetch(at.page, true), lv == height_ - 1);
    if (at.offset >= v.end()) {
      if (lv == 0) {
        level_ = -1;
        return kAddEnd;
      }
      --lv;
      pathDepth_ = lv + 1;
      PathLevel& up = path_[lv];
      const NodeView u(fetch(up.page, true), false);
      // This entry led to the node just used up, so it must move on before its child is read. An
      // empty leaf is passed over in the same way.
      up.offset += u.entrySize(up.offset);
      ++up.entryNo;
      moved = true;
      continue;
    }
    if (lv == height_ - 1) break;
    const uint16_t child = v.child(at.offset);
    ++lv;
    path_[lv] = {child, 2, 1};
    pathDepth_ = lv + 1;
    moved = true;
  }
  level_ = int16_t(lv);
  if ((hflags_ & kFlagOrdinals) && moved) ++ordinal_;
  const PathLevel& at = path_[lv];
  const LeafRecord r = parseLeaf(NodeView(fetch(at.page, true), true), at.offset);
  curKey_ = std::string(r.key);
  if (key) *key = curKey_;
  if (dataLength) *dataLength = r.dataLength;
  if (ordinal) *ordinal = (hflags_ & kFlagOrdinals) ? ordinal_ : 0;
  return kAddOk;
}

AddStatus CompactStore::readData(std::string* key, uint32_t* ordinal, std::string* data,
                                 uint32_t* dataLength) {
  // A failed search leaves a place between records, where there is nothing to read, although
  // level_ is the leaf level.
  if (level_ < 0 || level_ != height_ - 1 || (run_ & kRunInsertPoint)) return kAddNoCurrent;
  const PathLevel at = path_[level_];
  const NodeView v(fetch(at.page, true), true);
  if (at.offset < 2 || at.offset >= v.end()) return kAddNoCurrent;
  const LeafRecord r = parseLeaf(v, at.offset);
  if (key) *key = std::string(r.key);
  if (dataLength) *dataLength = r.dataLength;
  if (ordinal) *ordinal = (hflags_ & kFlagOrdinals) ? ordinal_ : 0;
  if (data) *data = readRecordData(r);
  return kAddOk;
}

}  // namespace yvd
