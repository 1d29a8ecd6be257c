// Insert, replace and delete: record building, overflow chains, node
// changes with their splits, and the parent updates they cause.
#include <algorithm>
#include <cstring>

#include "compact_store_impl.h"
#include "packing.h"

namespace yvd {

using namespace addfmt;

namespace {

// A leaf entry's length word counts what follows it, with the top bit masked off because it marks
// overflow. An unpacked record with a 5-byte key and 10 data bytes stores 1 + 5 + 10 = 16 and
// takes 18 bytes.
uint16_t runEntrySize(const std::string& run, size_t at, bool leaf) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(run.data()) + at;
  return leaf ? uint16_t((get16(p) & 0x7FFF) + 2) : uint16_t(kIndexEntryFixed + p[6]);
}

// The view points into run, so it holds only while run is neither changed nor destroyed.
std::string_view runKey(const std::string& run, size_t at, bool leaf) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(run.data()) + at;
  return leaf ? std::string_view(run.data() + at + 3, p[2])
              : std::string_view(run.data() + at + kIndexEntryFixed, p[6]);
}

// The key length has one byte here, so a key must not exceed 255 bytes. The child field can be
// filled with 0 in a dry run, as it doesn't affect the entry's size.
std::string indexEntry(uint32_t ordinal, uint16_t child, std::string_view key) {
  std::string e(kIndexEntryFixed, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(e.data());
  put32(p, ordinal);
  put16(p + 4, child);
  p[6] = uint8_t(key.size());
  e += key;
  return e;
}

// A node starts with a two-byte count of used bytes, so its first entry is at offset 2. The caller
// must pass no more than kMaxUsed bytes, and the rest of the page stays zero.
PageBytes nodeImage(std::string_view bytes) {
  PageBytes out{};
  put16(out.data(), uint32_t(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), out.begin() + 2);
  return out;
}

// Where an assembled run of entries is cut: at the first entry that ends at
// or beyond half the run, before it, or after it when the rest would not fit.
size_t splitPoint(const std::string& run, bool leaf) {
  const size_t t = run.size();
  for (size_t at = 0; at < t;) {
    const size_t end = at + runEntrySize(run, at, leaf);
    // With six entries of 200 bytes, t / 2 is 600 and the third entry is the first to end there.
    // The cut is at 400 if the remaining 800 bytes fit a page, otherwise at 600.
    if (end >= t / 2) return t - at > kMaxUsed ? end : at;
    at = end;
  }
  // Only an empty run gets here, since the last entry of any other ends at t.
  return t;
}

}  // namespace

std::string CompactStore::buildRecord(std::string_view key, std::string_view data, std::string& spill) {
  const bool packed = (run_ & kRunPacked) != 0;
  std::string packedBytes;
  if (packed) {
    const AddStatus st = packData(packing_, data, packedBytes);
    if (st != kAddOk) fault(st);
  }
  const std::string_view payload = packed ? std::string_view(packedBytes) : data;
  const size_t k = key.size();
  // The extra byte is the key length. Packed records need two more for the unpacked length, which
  // unpackData is given when the record is read.
  const size_t inlineLen = k + 1 + payload.size() + (packed ? 2 : 0);
  std::string rec(3, '\0');
  uint8_t head[2];
  if (inlineLen <= kMaxInline) {
    put16(reinterpret_cast<uint8_t*>(rec.data()), uint32_t(inlineLen));
    rec[2] = char(k);
    rec += key;
    if (packed) { put16(head, uint32_t(data.size())); rec.append(reinterpret_cast<char*>(head), 2); }
    rec += payload;
    spill.clear();
  } else {
    // The k + 5 bytes are the key length byte, the key, the data length and the first overflow
    // page, two bytes each for the last two. The whole payload goes to the chain and none of it
    // stays in the leaf.
    put16(reinterpret_cast<uint8_t*>(rec.data()), uint32_t(kOverflowBit + k + 5));
    rec[2] = char(k);
    rec += key;
    put16(head, uint32_t(data.size()));
    rec.append(reinterpret_cast<char*>(head), 2);
    rec.append(2, '\0');  // first overflow page, set once the chain is written
    spill.assign(payload);
  }
  return rec;
}

uint16_t CompactStore::writeChain(std::string_view bytes) {
  const uint16_t first = allocPage();
  uint16_t cur = first;
  size_t at = 0;
  for (;;) {
    const size_t n = std::min<size_t>(bytes.size() - at, kChunk);
    // A full chunk is always followed by another page, so a payload of exactly two chunks takes
    // three pages, the last one empty. The space estimate in insert counts the same way. The next
    // page is allocated first because its number is written into the current one.
    const uint16_t next = n == kChunk ? allocPage() : 0;
    PageBytes pg{};
    put16(pg.data(), next);
    put16(pg.data() + 2, uint32_t(n));
    std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n), pg.begin() + 4);
    writeNode(cur, pg.data());
    at += n;
    if (next == 0) return first;
    cur = next;
  }
}

// The pages of an overflow chain, checked: inside the file, chunk lengths
// within a page, and no longer than the largest packed block could need.
std::vector<uint16_t> CompactStore::chainPages(uint16_t first) {
  std::vector<uint16_t> pages;
  const size_t limit = (2 * kMaxData) / kChunk + 2;
  for (uint16_t p = first; p != 0;) {
    // The limit also ends the walk when damaged links form a loop.
    if (pages.size() >= limit) fault(kAddStructure);
    const uint8_t* b = fetch(p, false);
    if (get16(b + 2) > kChunk) fault(kAddStructure);
    pages.push_back(p);
    p = get16(b);
  }
  // A record marked as overflowing must have at least one page, so a first page of 0 means damage.
  if (pages.empty()) fault(kAddStructure);
  return pages;
}

std::string CompactStore::readRecordData(const LeafRecord& r) {
  std::string stored;
  if (!r.overflow) {
    stored.assign(r.inlineData);
  } else {
    for (uint16_t p : chainPages(r.firstOverflow)) {
      const uint8_t* b = fetch(p, false);
      stored.append(reinterpret_cast<const char*>(b) + 4, get16(b + 2));
    }
  }
  if (run_ & kRunPacked) {
    std::string out;
    const AddStatus st = unpackData(packing_, stored, r.dataLength, out);
    if (st != kAddOk) fault(st);
    return out;
  }
  // Unpacked data must add up to exactly the length kept in the record. For packed data that
  // length goes to unpackData instead.
  if (stored.size() != r.dataLength) fault(kAddStructure);
  return stored;
}

// ---- node changes -----------------------------------------------------------

void CompactStore::modifyNode(int lvl, uint16_t p, uint16_t removeSize, std::string_view blob, bool dry) {
  // Replaces removeSize bytes at offset p of the path's node on this level with blob, which may
  // hold several entries. A removeSize of 0 inserts, and p equal to the node's end appends. A dry
  // run follows the same splits upwards without writing, to find out whether the tree would need
  // too many levels.
  const uint16_t page = path_[lvl].page;
  if (!dry) {
    // The common case: the change fits, and is made in the cached page.
    Slot& slot = slotFor(page, true, true);
    uint8_t* b = slot.buf.data();
    const NodeView v(b, lvl == height_ - 1);
    if (p < 2 || p > v.end() || removeSize > v.end() - p) fault(kAddStructure);
    const size_t used = size_t(v.used()) - removeSize + blob.size();
    if (used <= kMaxUsed) {
      // The tail has to move before blob is copied in, or a longer blob would overwrite it. The
      // two ranges can overlap, hence memmove.
      const size_t tail = size_t(v.end()) - p - removeSize;
      std::memmove(b + p + blob.size(), b + p + removeSize, tail);
      std::memcpy(b + p, blob.data(), blob.size());
      put16(b, uint32_t(used));
      slot.dirty = true;
      // A parent entry repeats the first key of its child, so a new first entry must be carried
      // up. The new key may be longer than the old one, and the parent can then split in turn.
      if (p == 2 && lvl > 0 && used > 0) {
        const std::string first(NodeView(b, v.leaf()).key(2));
        const PathLevel par = path_[lvl - 1];
        const NodeView pv(fetch(par.page, true), false);
        const uint16_t e = pv.entrySize(par.offset);
        const uint32_t ord = pv.ordinal(par.offset);
        modifyNode(lvl - 1, par.offset, e, indexEntry(ord, page, first), false);
      }
      return;
    }
  }
  PageBytes node;
  {
    const uint8_t* src = fetch(page, true);
    std::copy(src, src + kPageSize, node.begin());
  }
  const NodeView v(node.data(), lvl == height_ - 1);
  if (p < 2 || p > v.end() || removeSize > v.end() - p) fault(kAddStructure);
  // The new content is the bytes before the change, then blob, then the bytes after it. These
  // three sizes decide below where the run is cut.
  const size_t before = p - 2u, s = blob.size(), after = size_t(v.end()) - p - removeSize;
  std::string run(reinterpret_cast<const char*>(node.data()) + 2, before);
  run += blob;
  run.append(reinterpret_cast<const char*>(node.data()) + p + removeSize, after);
  const size_t t = run.size();
  bool firstChanged = p == 2 && lvl > 0;

  auto updateParent = [&](int at, uint16_t child, const std::string* newFirst, const std::string& seps) {
    const PathLevel par = path_[at - 1];
    const NodeView pv(fetch(par.page, true), false);
    const uint16_t e = pv.entrySize(par.offset);
    // The first record below the entry keeps its position: so does the
    // entry's ordinal.
    const uint32_t ord = pv.ordinal(par.offset);
    // A changed first key replaces the parent's entry and puts the separators behind it in one
    // step. Otherwise the entry stays and the separators go in right after it.
    if (newFirst)
      modifyNode(at - 1, par.offset, e, indexEntry(ord, child, *newFirst) + seps, dry);
    else if (!seps.empty())
      modifyNode(at - 1, uint16_t(par.offset + e), 0, seps, dry);
  };

  // A dry run that fits at this level must still follow a changed first key upwards, because a
  // node above may be the one that overflows.
  if (t <= kMaxUsed) {
    if (!dry) writeNode(page, nodeImage(run).data());
    if (firstChanged && t > 0) {
      const std::string first(runKey(run, 0, v.leaf()));
      updateParent(lvl, page, &first, std::string());
    }
    return;
  }

  // From here on path_ may no longer lead to the record, and this flag makes insert and remove
  // search again.
  if (!dry) reshaped_ = true;
  if (lvl == 0) {
    if (height_ >= kMaxHeight) fault(kAddStructure);  // a fifth level
    if (dry) return;
    // The old root gets a new root above it and is then split like any other node. The path moves
    // down one place: with height 2, root and leaf become levels 1 and 2 and the height becomes 3.
    const uint16_t newRoot = allocPage();
    const std::string oldFirst(v.end() > 2 ? v.key(2) : std::string_view());
    writeNode(newRoot, nodeImage(indexEntry(1, page, oldFirst)).data());
    for (int i = height_; i > 0; --i) path_[i] = path_[i - 1];
    path_[0] = {newRoot, 2, 1};
    pathDepth_ = std::min(pathDepth_ + 1, int(kMaxHeight));
    ++height_;
    root_ = newRoot;
    headerDirty_ = true;
    lvl = 1;
    firstChanged = true;
  }
  const bool leaf = lvl == height_ - 1;

  std::vector<std::pair<size_t, size_t>> parts;
  // A change at the end of a node puts blob alone on a new page and leaves the old entries
  // together, so keys added in ascending order fill their pages. A change at the start keeps blob
  // in the old page and moves the rest.
  if (after == 0) {
    parts = {{0, before}, {before, t}};
  } else if (before == 0) {
    parts = {{0, s}, {s, t}};
  } else if (s + p < kPageSize || s + after + 2 < kPageSize) {
    const size_t cut = splitPoint(run, leaf);
    if (cut > 0 && cut < t && cut <= kMaxUsed && t - cut <= kMaxUsed) parts = {{0, cut}, {cut, t}};
  }
  if (parts.empty()) parts = {{0, before}, {before, before + s}, {before + s, t}};

  // The first part stays in the original page, so the parent's existing entry still points to the
  // right child.
  std::vector<uint16_t> pages{page};
  for (size_t i = 1; i < parts.size(); ++i) pages.push_back(dry ? 0 : allocPage());
  std::string seps;
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto [from, to] = parts[i];
    if (!dry) writeNode(pages[i], nodeImage(std::string_view(run).substr(from, to - from)).data());
    // When insert keeps ordinals, the new record lies past all others and begins the new page, so
    // ordinal_ is the right number for it. In other cases insert has already cleared kFlagOrdinals
    // and set ordinal_ to 0.
    if (i > 0) seps += indexEntry(ordinal_, pages[i], runKey(run, from, leaf));
  }
  const std::string first(runKey(run, 0, leaf));
  updateParent(lvl, page, firstChanged ? &first : nullptr, seps);
}

uint16_t CompactStore::rootEntryCount() {
  const NodeView v(fetch(root_, true), false);
  uint16_t n = 0;
  for (uint16_t off = 2; off < v.end(); off += v.entrySize(off)) ++n;
  return n;
}

void CompactStore::removeEntry(int lvl, bool dry) {
  const PathLevel at = path_[lvl];
  PageBytes node;
  {
    const uint8_t* src = fetch(at.page, true);
    std::copy(src, src + kPageSize, node.begin());
  }
  const NodeView v(node.data(), lvl == height_ - 1);
  const uint16_t p = at.offset;
  const uint16_t e = v.entrySize(p);
  const uint8_t keepFlags = hflags_ & (kFlagContinued | kFlagReadOnly);

  // The entry is the only one in its node, so the page goes and its entry in the parent goes with
  // it, which may empty the parent too.
  if (v.used() == e) {
    if (!dry) reshaped_ = true;
    // The last leaf of a two-level tree is emptied and kept, because the tree never has fewer than
    // a root and one leaf.
    const bool onlyLeaf = lvl == 1 && height_ == 2 && rootEntryCount() == 1;
    if (lvl == 0 || onlyLeaf) {
      // Back to one root entry with an empty key; ordinals are valid again.
      const uint16_t child = lvl == 0 ? v.child(p) : at.page;
      if (!dry) {
        if (onlyLeaf) writeNode(at.page, nodeImage({}).data());
        writeNode(root_, nodeImage(indexEntry(1, child, {})).data());
        hflags_ = kFlagOrdinals | keepFlags;
        headerDirty_ = true;
      }
      return;
    }
    if (!dry) freePage(at.page);
    removeEntry(lvl - 1, dry);
    return;
  }
  std::string run(reinterpret_cast<const char*>(node.data()) + 2, p - 2u);
  run.append(reinterpret_cast<const char*>(node.data()) + p + e, size_t(v.end()) - p - e);
  if (!dry) writeNode(at.page, nodeImage(run).data());
  // The parent must now carry the key of the entry that moved into first place. That key can be
  // longer, which is why even a removal may split nodes above.
  if (p == 2 && lvl > 0) {
    const PathLevel par = path_[lvl - 1];
    const NodeView pv(fetch(par.page, true), false);
    const uint16_t pe = pv.entrySize(par.offset);
    const uint32_t ord = pv.ordinal(par.offset);
    modifyNode(lvl - 1, par.offset, pe, indexEntry(ord, at.page, runKey(run, 0, v.leaf())), dry);
  }
}

void CompactStore::collapseRoot() {
  while (height_ > 2) {
    const NodeView v(fetch(root_, true), false);
    if (v.used() == 0) fault(kAddStructure);
    // If the first entry takes up all used bytes, it is the only one and the root adds nothing to
    // the search. The loop goes on because the child may also have a single entry: a tree of
    // height 4 can shrink to 2 in one call.
    if (v.entrySize(2) != v.used()) return;
    const uint16_t old = root_;
    root_ = v.child(2);
    checkPage(root_);
    --height_;
    pathDepth_ = 0;
    freePage(old);
    writeHeader();
  }
}

// ---- operations ------------------------------------------------------------

uint32_t CompactStore::insert(std::string_view key, std::string_view data, bool replace) {
  if (readOnly_) fault(kAddReadOnly);
  if (key.empty() || key.size() > kMaxKey || data.size() > kMaxData) fault(kAddStructure);
  // The search leaves path_ at the record, or at the place where it belongs if it is absent. The
  // changes below work from that path.
  const bool found = search(key, AddMode::Exact);
  if (found && !replace) fault(kAddDuplicate);
  if (!found && replace) fault(kAddAbsent);
  std::string spill;
  std::string rec = buildRecord(key, data, spill);
  const int leaf = height_ - 1;
  const uint16_t p = path_[leaf].offset;
  uint16_t removeSize = 0;
  std::vector<uint16_t> oldChain;
  if (replace) {
    const NodeView v(fetch(path_[leaf].page, true), true);
    removeSize = v.entrySize(p);
    const LeafRecord old = parseLeaf(v, p);
    // The old chain is read and checked before anything is written, so a damaged one is refused
    // while the store is still unchanged.
    if (old.overflow) oldChain = chainPages(old.firstOverflow);
  }
  // Pages this insert could take: its chain, two per level, a new root.
  const size_t need = (spill.empty() ? 0 : spill.size() / kChunk + 1) + 2 * height_ + 1;
  // The estimate is the worst case: at height 3 with two and a half chunks to spill, it is 3 + 6 +
  // 1 = 10 pages. Checking it here keeps page numbers within 16 bits before the first page is
  // taken.
  if (nextNew_ + need > 0xFFFF) fault(kAddStructure);
  // A change that would need a fifth level is refused before anything moves.
  if (height_ == kMaxHeight) modifyNode(leaf, p, removeSize, rec, true);
  if (!spill.empty()) {
    const uint16_t first = writeChain(spill);
    // The page number goes behind the 3-byte head, the key and the 2-byte data length, into the
    // zeros buildRecord left. The record's size doesn't change, so the dry run's answer still
    // holds.
    put16(reinterpret_cast<uint8_t*>(rec.data()) + 3 + key.size() + 2, first);
  }
  // Ordinals survive only when the record goes after all others. Anywhere else it would shift the
  // numbers of the records behind it.
  if ((hflags_ & kFlagOrdinals) && !(run_ & kRunPastAll)) {
    hflags_ &= ~kFlagOrdinals;
    ordinal_ = 0;
    headerDirty_ = true;
  }
  reshaped_ = false;
  modifyNode(leaf, p, removeSize, rec, false);
  // The old chain is given up only after the new record is in place. Its pages are already linked,
  // so its first and last page are enough to hand it over.
  if (!oldChain.empty()) appendToFreeList(oldChain.front(), oldChain.back());
  if (reshaped_) {
    pathDepth_ = 0;
    search(key, AddMode::Exact);
  } else {
    // The record went in where the search stopped, and every level above
    // kept its offsets: that is where searching again would lead.
    run_ &= ~(kRunInsertPoint | kRunPastAll);
    curKey_ = std::string(key);
    level_ = int16_t(leaf);
    pathDepth_ = height_;
    setOrdinalFromPath();
  }
  finishChange();
  return ordinal_;
}

void CompactStore::remove(std::string_view key) {
  if (readOnly_) fault(kAddReadOnly);
  if (key.size() > kMaxKey) fault(kAddStructure);
  if (!search(key, AddMode::Exact)) fault(kAddAbsent);
  const int leaf = height_ - 1;
  const LeafRecord r = parseLeaf(NodeView(fetch(path_[leaf].page, true), true), path_[leaf].offset);
  std::vector<uint16_t> chain;
  // The chain's pages must be collected now, since the record naming the first one is about to
  // disappear.
  if (r.overflow) chain = chainPages(r.firstOverflow);
  if (height_ == kMaxHeight) removeEntry(leaf, true);
  const bool ordinalsWereKept = (hflags_ & kFlagOrdinals) != 0;
  const uint16_t p = path_[leaf].offset;
  reshaped_ = false;
  removeEntry(leaf, false);
  if (!chain.empty()) appendToFreeList(chain.front(), chain.back());
  const uint16_t heightBefore = height_;
  collapseRoot();
  if (ordinalsWereKept) {
    hflags_ &= ~kFlagOrdinals;
    headerDirty_ = true;
  }
  // After the first entry of a page goes, the deleted key sorts before that page's new first key,
  // so a search for it may end in another page. The path has to be found again then, as after a
  // reshaped tree or a lost level.
  if (reshaped_ || p == 2 || height_ != heightBefore) {
    pathDepth_ = 0;
    // Finding the key again after its removal means the tree is damaged.
    if (search(key, AddMode::Exact)) fault(kAddStructure);
  } else {
    // The successor moved into the deleted record's place.
    run_ |= kRunInsertPoint;
    level_ = int16_t(leaf);
    pathDepth_ = height_;
    ordinal_ = 0;
  }
  finishChange();
}

}  // namespace yvd
