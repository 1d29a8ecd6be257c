/*
 * Loads a whole store file into memory and walks it from the header down, gathering errors in one
 * CheckResult. The descriptive records are read before the tree because they supply the weights,
 * alphabet positions and packing flag that the tree walk depends on. Each walk claims the pages it
 * visits in a shared owner table, which exposes pages used twice and lets unclaimed ones be
 * reported afterwards. The tree walk holds keys to bounds handed down by the parent and collects
 * the leaf records; a last pass recounts them against the stored ordinals.
 */
#include "page_checker.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace yvdtest {

namespace {

constexpr size_t kPage = 1024;

// The casts to uint8_t matter because char may be signed, and a byte such as 0x90 would otherwise
// spread its sign over the high half. Bytes 34 12 (hex) give 0x1234.
uint16_t u16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(const std::string& b, size_t at) {
  return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16;
}

class Checker {
 public:
  Checker(const std::string& path, std::function<bool(const std::string&, const std::string&)> less)
      : less_(std::move(less)) {
    // A file that cannot be opened leaves file_ empty, so run() reports it as shorter than one
    // page.
    std::ifstream in(path, std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in), {});
  }

  CheckResult run() {
    if (file_.size() < kPage) return fail("file shorter than one page");
    const std::string p1 = page(1);
    r_.height = u16(p1, 2);
    const uint16_t pageSize = u16(p1, 4), root = u16(p1, 6);
    r_.nextNew = u16(p1, 8);
    r_.freeHead = u16(p1, 10);
    r_.flags = uint8_t(p1[18]);
    if (uint8_t(p1[16]) != 16) err("byte 16 is not 16");
    if (pageSize != kPage) err("page size is not 1024");
    if (r_.height < 2 || r_.height > 4) err("height outside 2-4");
    if (p1[19] != 0 || u32(p1, 20) != 0) err("bytes 19-23 are not zero");
    // Pages 1 to nextNew - 1 must be present: nextNew 5 needs at least 4096 bytes, and a longer
    // file is accepted. A nextNew of 0 wraps to a huge size and is rejected here too.
    if (size_t(r_.nextNew - 1) * kPage > file_.size()) err("next new page beyond the file");
    // A header error ends the run, since the steps below size the owner table by nextNew and find
    // the leaf level from the height.
    if (!r_.ok()) return r_;
    owner_.assign(r_.nextNew, "");
    records(p1);
    freeList();
    if (root < 2 || root >= r_.nextNew) return fail("root outside the file");
    std::string dummy;
    node(root, 0, nullptr, nullptr, dummy);
    for (uint16_t p = 2; p < r_.nextNew; ++p)
      if (owner_[p].empty()) err("page " + std::to_string(p) + " belongs to nothing");
    if (r_.flags & 1) ordinals(root, 0, 1);
    return r_;
  }

 private:
  CheckResult& fail(const std::string& m) { err(m); return r_; }
  // The cap keeps the report of a badly damaged file short; ok() is already false by then.
  void err(const std::string& m) { if (r_.errors.size() < 50) r_.errors.push_back(m); }
  std::string page(uint16_t n) const { return file_.substr(size_t(n - 1) * kPage, kPage); }

  // Callers stop their walk on false, so a chain that loops back to one of its own pages ends at
  // the second visit.
  bool own(uint16_t p, const std::string& what) {
    if (p < 2 || p >= r_.nextNew) { err(what + ": page " + std::to_string(p) + " outside the file"); return false; }
    if (!owner_[p].empty()) {
      err("page " + std::to_string(p) + " is both " + owner_[p] + " and " + what);
      return false;
    }
    owner_[p] = what;
    return true;
  }

  void records(const std::string& p1) {
    std::string stream;
    if (r_.flags & 2) {
      // Here bytes 0-1 name a page instead of a length, so the 1000 bytes after the header belong
      // wholly to the stream. Joining the pieces before parsing lets a record run across a page
      // boundary.
      stream = p1.substr(24);
      for (uint16_t p = u16(p1, 0); p != 0;) {
        if (!own(p, "header continuation")) return;
        const std::string c = page(p);
        const uint16_t len = u16(c, 2);
        if (len > 1020) { err("continuation length past a page"); return; }
        stream += c.substr(4, len);
        p = u16(c, 0);
      }
    } else {
      // The used count leaves out its own two bytes: 300 means the records end at offset 302 and
      // take 278 bytes.
      const size_t end = size_t(u16(p1, 0)) + 2;
      if (end <= 24 || end > kPage) { err("used length of page 1 out of range"); return; }
      stream = p1.substr(24, end - 24);
    }
    bool weights = false, alphabet = false;
    for (size_t at = 0; at < stream.size();) {
      if (stream.size() - at < 3) { err("descriptive record cut"); return; }
      const uint16_t len = u16(stream, at);
      const uint8_t type = uint8_t(stream[at + 2]);
      if (stream.size() - at - 3 < len) { err("descriptive record past the end"); return; }
      const std::string body = stream.substr(at + 3, len);
      if (type < 1 || type > 7) err("descriptive record of type " + std::to_string(type));
      if (type == 1) {
        if (len != 256) err("weight table is not 256 bytes");
        for (int i = 0; i < 256 && i < len; ++i) weight_[i] = uint8_t(body[size_t(i)]);
        weights = true;
      }
      if (type == 2) {
        for (int i = 0; i < 256; ++i) pos_[i] = 255;
        // 255 marks a byte without a position. When a byte occurs twice, its first place counts:
        // in "aba", a gets 0 and b gets 1.
        for (size_t i = 0; i < body.size(); ++i)
          if (pos_[uint8_t(body[i])] == 255) pos_[uint8_t(body[i])] = uint8_t(i);
        alphabet = true;
      }
      if (type == 3) rules_ = true;
      if (type == 5) r_.packed = true;
      at += 3 + len;
    }
    if (!weights) err("no weight table");
    if (!alphabet) err("no alphabet");
  }

  void freeList() {
    for (uint16_t p = r_.freeHead; p != 0;) {
      if (!own(p, "free")) return;
      r_.freePages.push_back(p);
      p = u16(page(p), 0);
    }
  }

  bool before(const std::string& a, const std::string& b) const {
    // A caller's order replaces the built-in one entirely; the comparison below does not apply
    // rewrite rules.
    if (less_) return less_(a, b);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (weight_[uint8_t(a[i])] != weight_[uint8_t(b[i])])
        return weight_[uint8_t(a[i])] < weight_[uint8_t(b[i])];
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i)
      if (pos_[uint8_t(a[i])] != pos_[uint8_t(b[i])]) return pos_[uint8_t(a[i])] < pos_[uint8_t(b[i])];
    // Equal keys are not before each other, so the neighbour check in node() also catches
    // duplicates.
    return false;
  }

  void chain(uint16_t first, const CheckedRecord& rec, std::string& data) {
    size_t pages = 0;
    for (uint16_t p = first; p != 0;) {
      if (!own(p, "overflow of a record")) return;
      const std::string c = page(p);
      const uint16_t len = u16(c, 2);
      const uint16_t next = u16(c, 0);
      if (len > 1020) { err("overflow chunk past a page"); return; }
      // The last chunk must have room left, so data of exactly 1020 bytes takes a full page and
      // then an empty one. That is why the page count is dataLength / 1020 + 1: 1019 bytes give 1
      // page, 1020 give 2 and 2500 give 3.
      if (next != 0 && len != 1020) err("overflow chunk before the last is not full");
      if (next == 0 && len == 1020) err("last overflow chunk is full");
      data += c.substr(4, len);
      ++pages;
      p = next;
    }
    // In a packed file the stored bytes need not match the recorded length, so both comparisons
    // are left out.
    if (!r_.packed && data.size() != rec.dataLength) err("overflow data length differs from the record");
    if (!r_.packed && pages != rec.dataLength / 1020 + 1) err("overflow chain has the wrong page count");
  }

  // Checks the subtree at page; lowest receives its first key. Keys must
  // not sort before low (the separator that leads here).
  void node(uint16_t p, int level, const std::string* low, const std::string* high, std::string& lowest) {
    // Levels count from 0 at the root, so with height 2 the root's children are the leaves.
    const bool leaf = level == r_.height - 1;
    if (!own(p, leaf ? "leaf" : "index node")) return;
    const std::string b = page(p);
    const uint16_t used = u16(b, 0);
    if (used > 1022) { err("node " + std::to_string(p) + " count past the page"); return; }
    struct Entry { std::string key; uint16_t child; };
    std::vector<Entry> entries;
    size_t at = 2;
    while (at < size_t(2) + used) {
      const size_t room = 2 + used - at;
      if (leaf) {
        if (room < 3) { err("leaf record cut"); return; }
        const uint16_t L = u16(b, at);
        // L does not count its own two bytes, and its top bit is the overflow mark, so the
        // record's full size is the low 15 bits plus 2.
        const size_t size = size_t(L & 0x7fff) + 2;
        const uint8_t k = uint8_t(b[at + 2]);
        if (size > room || size < size_t(3) + k || k == 0) { err("leaf record bad length"); return; }
        CheckedRecord rec;
        rec.key = b.substr(at + 3, k);
        if (L & 0x8000) {
          // The k + 5 bytes are the key length byte, the key, a u16 data length and the u16 first
          // overflow page.
          if ((L & 0x7fff) != k + 5) { err("overflow record length is not k + 5"); return; }
          rec.overflow = true;
          rec.dataLength = u16(b, at + 3 + k);
          // For unpacked data with a 5-byte key, 1014 data bytes make 1020 and must stay in the
          // leaf; 1015 may overflow.
          if (size_t(k) + 1 + rec.dataLength + (r_.packed ? 2 : 0) <= 1020 && !r_.packed)
            err("record in overflow that fits in the leaf");
          chain(u16(b, at + 5 + k), rec, rec.storedData);
        } else if (r_.packed) {
          // A packed record puts the u16 data length between key and data. With k = 3 and 4 packed
          // bytes, L is 10, size is 12, and 12 - 5 - 3 gives back the 4.
          rec.dataLength = u16(b, at + 3 + k);
          rec.storedData = b.substr(at + 5 + k, size - 5 - k);
        } else {
          rec.dataLength = uint32_t(size - 3 - k);
          rec.storedData = b.substr(at + 3 + k, rec.dataLength);
        }
        entries.push_back({rec.key, 0});
        r_.records.push_back(rec);
        at += size;
      } else {
        if (room < 7) { err("index entry cut"); return; }
        const uint8_t k = uint8_t(b[at + 6]);
        if (size_t(7) + k > room) { err("index entry past the count"); return; }
        entries.push_back({b.substr(at + 7, k), u16(b, at + 4)});
        at += 7 + k;
      }
    }
    for (size_t i = 1; i < entries.size(); ++i)
      if (!before(entries[i - 1].key, entries[i].key)) err("keys out of order in page " + std::to_string(p));
    if (!leaf && entries.empty()) err("index node " + std::to_string(p) + " without entries");
    // The one empty leaf allowed is that of a two-level tree whose root has a single entry, which
    // is how a store without records looks.
    if (level > 0 && entries.empty() && !(r_.height == 2 && rootSingle_))
      err("empty node " + std::to_string(p) + " below the root");
    if (level == 0 && r_.height > 2 && entries.size() < 2) err("a tall root with one entry");
    // Set before the recursion below, because the leaf's emptiness check reads it.
    if (level == 0) rootSingle_ = entries.size() == 1;
    lowest.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string& key = entries[i].key;
      if (low && before(key, *low)) err("key below its separator in page " + std::to_string(p));
      if (high && !before(key, *high)) err("key not below the next separator in page " + std::to_string(p));
      if (!leaf) {
        const std::string* nextHigh = i + 1 < entries.size() ? &entries[i + 1].key : high;
        std::string childLowest;
        // Entry i covers the keys from its own key up to the next entry's key. The first child
        // takes the inherited lower bound instead of its entry's key, and the last one inherits
        // the upper bound. With keys c and m, the children get [low, m) and [m, high).
        node(entries[i].child, level + 1, i == 0 ? low : &key, nextHigh, childLowest);
        if (i > 0 && childLowest.empty() && !(r_.height == 2 && entries.size() == 1))
          err("separator leads to an empty child");
        if (i > 0 && !childLowest.empty() && before(childLowest, key))
          err("child's first key below its separator");
        if (i == 0) lowest = childLowest;
      } else if (i == 0) {
        lowest = key;
      }
    }
  }

  // Each index entry's ordinal is one more than the records before it.
  size_t ordinals(uint16_t p, int level, uint32_t first) {
    const std::string b = page(p);
    const uint16_t used = u16(b, 0);
    if (level == r_.height - 1) {
      size_t n = 0;
      // Stepping by record length relies on node() having gone over these lengths first.
      for (size_t at = 2; at < size_t(2) + used; at += size_t(u16(b, at) & 0x7fff) + 2) ++n;
      return n;
    }
    size_t total = 0;
    for (size_t at = 2; at < size_t(2) + used; at += 7 + uint8_t(b[at + 6])) {
      // The due value comes from the records counted so far, not from earlier ordinals, so one
      // wrong ordinal does not make the next look wrong. Children with 3, 4 and 2 records must
      // carry 1, 4 and 8 when first is 1.
      const uint32_t ord = u32(b, at);
      if (ord != first + total) err("ordinal " + std::to_string(ord) + " where " + std::to_string(first + total) + " was due");
      total += ordinals(u16(b, at + 4), level + 1, uint32_t(first + total));
    }
    return total;
  }

  std::function<bool(const std::string&, const std::string&)> less_;
  std::string file_;
  CheckResult r_;
  // Indexed by page number; an empty string means the page is unclaimed.
  std::vector<std::string> owner_;
  uint8_t weight_[256] = {};
  uint8_t pos_[256] = {};
  bool rules_ = false;
  bool rootSingle_ = false;
};

}  // namespace

std::string CheckResult::report() const {
  std::ostringstream o;
  for (const auto& e : errors) o << e << "\n";
  return o.str();
}

CheckResult checkStoreFile(const std::string& path,
                           std::function<bool(const std::string&, const std::string&)> less) {
  return Checker(path, std::move(less)).run();
}

}  // namespace yvdtest
