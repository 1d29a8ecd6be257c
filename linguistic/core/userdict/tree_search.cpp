// Node views, the search that every record operation starts with, and find.
#include "compact_store_impl.h"
#include "packing.h"

namespace yvd {

using namespace addfmt;

// Splits a leaf entry into a 2-byte word that carries the overflow bit, a key length byte, the key
// and the rest. An entry of 12 bytes with a 4-byte key leaves 12 - 3 - 4 = 5 bytes, which are the
// data itself when the record is neither overflowed nor packed. inlineData points into the node's
// bytes and lasts no longer than they do.
LeafRecord CompactStore::parseLeaf(const NodeView& v, uint16_t off) const {
  const uint16_t size = v.entrySize(off);
  const uint8_t* p = v.bytes() + off;
  const uint16_t L = get16(p);
  LeafRecord r;
  r.key = v.key(off);
  const uint32_t k = p[2];
  const char* after = reinterpret_cast<const char*>(p) + 3 + k;
  const uint32_t rest = uint32_t(size) - 3 - k;
  if (L & kOverflowBit) {
    if (rest != 4) fault(kAddStructure);
    r.overflow = true;
    r.dataLength = get16(p + 3 + k);
    r.firstOverflow = get16(p + 5 + k);
  } else if (run_ & kRunPacked) {
    if (rest < 2) fault(kAddStructure);
    r.dataLength = get16(p + 3 + k);
    r.inlineData = std::string_view(after + 2, rest - 2);
  } else {
    r.dataLength = rest;
    r.inlineData = std::string_view(after, rest);
  }
  return r;
}

// Walks one node; see the search rules in docs/formats.md. Returns true when
// a record equal to the key was found below.
bool CompactStore::descend(int lvl, uint16_t page, const SearchKey& sk, AddMode mode) {
  path_[lvl] = {page, 2, 1};
  pathDepth_ = lvl + 1;
  const NodeView v(fetch(page, true), lvl == height_ - 1);
  uint16_t off = 2, no = 1, prevOff = 0;
  while (off < v.end()) {
    const uint16_t size = v.entrySize(off);
    const int c = compareKeys(coll_, mode, v.key(off), sk);
    if (v.leaf()) {
      if (c < 0) { prevOff = off; off += size; ++no; continue; }
      run_ &= ~kRunPastAll;
      path_[lvl] = {page, off, no};
      if (c == 0) {
        run_ &= ~kRunInsertPoint;
        curKey_ = std::string(v.key(off));
        return true;
      }
      return false;
    }
    if (c < 0) { prevOff = off; off += size; ++no; continue; }
    run_ &= ~kRunPastAll;
    const uint16_t child = v.child(off);
    if (c == 0 && mode == AddMode::Exact) {
      path_[lvl] = {page, off, no};
      return descend(lvl + 1, child, sk, mode);
    }
    if (no == 1) {
      path_[lvl] = {page, off, no};
      return descend(lvl + 1, child, sk, mode);
    }
    // Equal keys under primary or prefix mode may lie in the previous child
    // as well as in this entry's.
    path_[lvl] = {page, prevOff, uint16_t(no - 1)};
    // With key "ab" in prefix mode, the previous child may hold "aba" while this entry's key is
    // "abc", so going left first finds the earlier match. If c is not 0, only the left child could
    // hold the key, and the path stays where the key would go.
    if (descend(lvl + 1, NodeView(fetch(page, true), false).child(prevOff), sk, mode)) return true;
    if (c != 0) return false;
    path_[lvl] = {page, off, no};
    // The left descent lengthened the path, so the depth returns to this level before the second
    // descent.
    pathDepth_ = lvl + 1;
    return descend(lvl + 1, child, sk, mode);
  }
  if (v.leaf()) {
    path_[lvl] = {page, off, no};
    return false;
  }
  if (no == 1) fault(kAddStructure);  // an index node without entries
  path_[lvl] = {page, prevOff, uint16_t(no - 1)};
  return descend(lvl + 1, v.child(prevOff), sk, mode);
}

// The parent entry holds the ordinal of its child's first record: 41 there and entry 3 in the leaf
// give 41 - 1 + 3 = 43.
void CompactStore::setOrdinalFromPath() {
  if (!(hflags_ & kFlagOrdinals)) { ordinal_ = 0; return; }
  const int leaf = height_ - 1;
  const PathLevel& parent = path_[leaf - 1];
  const uint32_t first = NodeView(fetch(parent.page, true), false).ordinal(parent.offset);
  ordinal_ = first - 1 + path_[leaf].entryNo;
}

// Both flags start set. descend clears kRunInsertPoint only on a match, and kRunPastAll at the
// first entry that is not below the key. Even a failed search leaves level_ at the leaf, so step
// can go on from there.
bool CompactStore::search(std::string_view key, AddMode mode) {
  run_ |= kRunInsertPoint | kRunPastAll;
  const SearchKey sk(coll_, key);
  const bool found = descend(0, root_, sk, mode);
  level_ = int16_t(height_ - 1);
  setOrdinalFromPath();
  return found;
}

bool CompactStore::find(AddMode mode, std::string_view key, std::string* foundKey, uint32_t* ordinal,
                        uint32_t* dataLength) {
  if (key.size() > kMaxKey) fault(kAddStructure);
  if (!search(key, mode)) return false;
  const PathLevel& at = path_[height_ - 1];
  const NodeView v(fetch(at.page, true), true);
  const LeafRecord r = parseLeaf(v, at.offset);
  if (foundKey) *foundKey = std::string(r.key);
  if (dataLength) *dataLength = r.dataLength;
  if (ordinal) *ordinal = ordinal_;
  return true;
}

// The sign tells how a stands to b in the store's collation; the current position is not touched.
int CompactStore::compare(AddMode mode, std::string_view a, std::string_view b) const {
  const SearchKey sk(coll_, b);
  return compareKeys(coll_, mode, a, sk);
}

}  // namespace yvd
