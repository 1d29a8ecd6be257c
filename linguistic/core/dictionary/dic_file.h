// Loading a main dictionary into memory and identifying dictionary files.
#pragma once

#include "dic_format.h"
#include "word_data.h"
#include "zeroed_array.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace yvd {

namespace morph {
class TableCache;
}

// A section of the image: {first block, block count} times the block size.
struct Section {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

// One loaded main dictionary (or its sub-header's sections): pointers into
// the image, null when absent.
struct YvdDicData {
  Section sectionA;
  std::shared_ptr<YvdDicData> subHeader;  // read-only once loaded
  Section sectionB, sectionE, sectionF, sectionD, sectionG, sectionH, sectionI;
  Section moduleData;
  Section rewriteRules;  // kept only when it starts with "V1.0"
  Section sectionJ;
  std::vector<uint8_t> substitutionClass;  // 4096 bytes when section H names one
  int substitutionClassNumber = -1;        // class-directory entry 0
  const uint8_t* header = nullptr;
  const uint8_t* moduleHeader = nullptr;
  const uint8_t* hEnd = nullptr;
  std::vector<uint16_t> firstLetterTable;  // 32 + n values
};

// The optional extra section (header offset 86), loaded on request.
struct ExtraSection {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Slot flags the loader sets.
constexpr uint32_t kSlotFirstLetterIndex = 0x100;
constexpr uint32_t kSlotSubHeader = 0x200;
constexpr uint32_t kSlotWordIndex = 0x400;
constexpr uint32_t kSlotDated = 0x2000;  // dated after 16 June 1991: skip points usable

// A language module's own object for one dictionary (its tables).
struct ModuleObject {
  virtual ~ModuleObject() = default;
};

// The first four letters of every entry of a word list (each word and each
// derived form), gathered by the first listing that needs them, so that a
// listing passes over a text that no entry can begin. A double-byte list
// without derived forms, whose words lie in sort order and whose letters
// each have a sort value of their own, also keeps every word as its sort
// values, so that a listing finds the words that begin a text by halving.
struct WordStarts {
  std::once_flag gathered;
  std::atomic<bool> ready{false};  // gathered: later look-ups skip call_once
  bool usable = false;         // every entry has four letters or more
  std::vector<uint64_t> bits;  // 65536 bits, indexed by the low halves of the four letters
  bool sorted = false;             // `values` holds every word, in sort order
  std::vector<uint8_t> values;     // the words' letters as sort values, one word after the other
  std::vector<uint32_t> ends;      // where each word's values end
  std::array<uint8_t, 256> letterOf{};  // the letter of each sort value
  // The sorted words as a tree of characters (four sort values each), built
  // with them when every word is whole characters and none comes twice, so
  // that a listing steps from character to character among a node's few
  // children instead of halving over every word. A node is the record of
  // the edge that leads to it (node 0, the root, has one of its own): the
  // step to a child reads the child's key and where its own children lie
  // together. A node's children lie side by side in ascending order, the
  // nodes in depth-first order, so that a walk into the deeper, smaller
  // nodes reads memory close to where it just was.
  static constexpr uint32_t kNodeIsWord = 0x80000000u;
  struct TreeNode {
    uint32_t key = 0;    // the character's four sort values, the first highest
    uint32_t first = 0;  // the node's first child; kNodeIsWord when its characters are a word
    uint32_t count = 0;  // its count of children
    uint32_t firstChild() const { return first & ~kNodeIsWord; }
    bool isWord() const { return first & kNodeIsWord; }
  };
  bool tree = false;
  std::vector<TreeNode> nodes;
  // Per node: its character's four letters (1-16, less one) as nibbles,
  // ascending among a node's children as their keys are, so that a node of
  // many children is halved over two bytes a child; empty when a letter lies
  // outside 1-16 or the orders differ.
  std::vector<uint16_t> keyIndex;
  // The root's child by its character's four letters as keyIndex has them,
  // 0 for none; empty when keyIndex is.
  std::vector<uint32_t> rootChild;

  // The same tree built a branch at a time instead of whole (nothing above
  // is then gathered): a branch holds the words that begin with one
  // character, and is built by the first look-up that reaches that
  // character, so that a first request reads the blocks of its own
  // characters rather than the whole list. Used for a double-byte list
  // whose first letters are 1-16 and whose letters 1-16 sort in their
  // order with values of their own (every double-byte dictionary's); a
  // branch whose words the whole tree would not hold (derived forms, a
  // word not of whole characters or out of order, a letter past 16) is
  // left to the engine's scan.
  bool branches = false;
  enum BranchState : uint8_t { kUnknown = 0, kNoWord, kScanned, kBuilt };
  std::mutex branchLock;            // held while a branch is built
  uint32_t branchNodesUsed = 1;     // under branchLock; node 0 stands for the root
  ZeroedArray<TreeNode> branchNodes;
  ZeroedArray<uint16_t> branchKeys;  // keyIndex of branchNodes
  // Per first character (its four letters, less one, as nibbles): its
  // BranchState (through std::atomic_ref) and, once built, its node.
  ZeroedArray<uint8_t> branchState;
  ZeroedArray<uint32_t> branchRoot;

  // The nodes and their two-byte keys (null when not kept) of whichever
  // tree is used, and how many node numbers it has room for.
  const TreeNode* treeNodes() const { return branches ? branchNodes.data() : nodes.data(); }
  const uint16_t* treeKeys() const {
    return branches ? branchKeys.data() : keyIndex.empty() ? nullptr : keyIndex.data();
  }
  uint32_t nodeCount() const { return uint32_t(branches ? branchNodes.size() : nodes.size()); }
};

// What a scan of a single-byte word list reads at every look-up, read once
// when the process's scans have asked for it `readFirst` times: the blocks
// that have a key, and every block's skip points with the length of their
// words and the sort values of their first letters (as many as a scan
// compares), so that a scan neither checks each key's place nor decodes a
// word at each skip point.
struct ScanKeys {
  std::once_flag gathered;
  std::atomic<bool> ready{false};  // gathered
  // Blocks [keyFrom, keyTo) have a key, keyLength bytes each from keyBase.
  unsigned keyFrom = 0, keyTo = 0;
  const uint8_t* keyBase = nullptr;
  // The same keys as numbers that compare as the keys do, first byte
  // highest, without the first byte's top bit; empty when keys are longer
  // than 7 bytes.
  std::vector<uint64_t> packedKeys;
  bool pointsRead = false;
  unsigned letters = 0;         // sort values kept per skip point
  unsigned stride = 0;          // bytes per block
  // Per block: the count of points, the block's first word number (its
  // three header bytes), then per point: position and word offset (u16
  // each), length, values.
  static constexpr unsigned kPointsAt = 4;
  std::vector<uint8_t> blocks;
  // The order of the word blocks' entries by the sort values of their
  // letters after the first: per block, where its last entry that sorts
  // before the one read just before it begins (0 when none), and whether its
  // first word sorts at or after the previous block's last. `mostAdded`:
  // the most letters a derived form puts after what it keeps of its word.
  bool orderRead = false;
  std::vector<uint16_t> orderBreak;
  std::vector<uint8_t> followsBefore;
  unsigned mostAdded = 0;
  // Places to start a block's exact scan later than its skip points allow:
  // every few words, the word read (`at`: its length, then its letters in
  // `markLetters`), where the entry after it begins and that entry's word
  // offset in the block. Block b has marks [markFrom[b], markFrom[b + 1]);
  // none after a marker entry, which ends the exact scan of a block. The
  // word's length and the sort values of its first letters after the first
  // are kept in the mark too, so that halving over a block's marks mostly
  // reads the marks alone.
  static constexpr unsigned kMarkValues = 7;
  struct Mark {
    uint16_t next = 0, words = 0;
    uint32_t at = 0;
    uint8_t length = 0;
    uint8_t values[kMarkValues] = {};  // sort values of letters 1 to kMarkValues
  };
  std::vector<uint32_t> markFrom;
  // Where the letters of block b's marks begin in `markLetters`, so that
  // they can be asked for before the marks are read.
  std::vector<uint32_t> lettersFrom;
  std::vector<Mark> marks;
  std::vector<uint8_t> markLetters;
  // Gathering decodes every block of the dictionary, which the few
  // look-ups of a short-lived process never earn back: the scans read the
  // blocks they need as they are the first `readFirst` times they ask for
  // the keys (a look-up asks one to three times), and the next ask
  // gathers. Gathering zuvengl.dic (about 15 ms) costs about what the keys
  // save 65,000 asks (about 0.2 us each), so a process that gathers then
  // has paid at most about twice what the better of the two ways would
  // have cost it. The answers are the same either way. Last, so that what
  // every look-up reads keeps its place and the count's writes stay off it.
  static constexpr unsigned kReadFirst = 65536;
  unsigned readFirst = kReadFirst;
  std::atomic<unsigned> asked{0};  // asks before the keys were gathered
};

// The tag numbers of the readings of double-byte words already looked up in
// a main dictionary, keyed by the language id (two bytes) and the word's
// codes; null for a word without usable readings. The dictionary's data
// never changes while it is loaded, so the segmenters ask each word once.
// A list is shared so that a caller may keep using it after another thread
// has started the cache again empty.
struct DbcsValueCache {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  static constexpr size_t kMaxWords = 65536;  // then it starts again empty
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<uint32_t>>, Hash, std::equal_to<>> values;

  // The same lists by the word's node in the tree of the dictionary's words
  // (WordStarts), where a segmenter found the word through the tree: each
  // list is made once and kept while the dictionary is loaded, so that
  // it costs no key and no lock. 0: not asked yet. A list of at most three
  // values below 65536 (most words') is the entry itself, so that a look-up
  // reads it where it finds it: the lowest bit set, the count in the next
  // two, each value in 16 bits from bit 16 on. A longer list is the address
  // of a block, its count and then its values.
  std::once_flag nodesSized;
  std::atomic<bool> nodesReady{false};  // sized: later look-ups skip call_once
  ZeroedArray<uint64_t> byNode;         // read and written through kept()
  std::atomic_ref<uint64_t> kept(size_t node) const { return std::atomic_ref<uint64_t>(byNode[node]); }
  static constexpr uint64_t kInline = 1;
  static constexpr size_t kMaxInline = 3;
  static uint64_t makeValues(const uint32_t* values, size_t count) {
    bool small = count <= kMaxInline;
    for (size_t i = 0; small && i < count; ++i) small = values[i] <= 0xFFFF;
    if (small) {
      uint64_t list = kInline | uint64_t(count) << 1;
      for (size_t i = 0; i < count; ++i) list |= uint64_t(values[i]) << (16 * (i + 1));
      return list;
    }
    auto* block = new uint32_t[count + 1];
    block[0] = uint32_t(count);
    std::copy(values, values + count, block + 1);
    return uint64_t(reinterpret_cast<uintptr_t>(block));
  }
  static void freeValues(uint64_t list) {
    if (list && !(list & kInline)) delete[] reinterpret_cast<uint32_t*>(uintptr_t(list));
  }
  // Keeps `list` for `node` unless a list is kept there already (another
  // thread's, say): false then, and `list` is freed. A block is noted so
  // that the cache frees it without walking its table of nodes, which is
  // sized for the whole tree and mostly never touched.
  bool keep(size_t node, uint64_t list) {
    uint64_t none = 0;
    if (list & kInline) return kept(node).compare_exchange_strong(none, list, std::memory_order_acq_rel);
    const std::lock_guard<std::mutex> hold(lock);
    try {
      if (blocks.size() == blocks.capacity()) blocks.reserve(std::max<size_t>(64, 2 * blocks.size()));
    } catch (const std::bad_alloc&) {
      freeValues(list);
      return false;
    }
    if (!kept(node).compare_exchange_strong(none, list, std::memory_order_acq_rel)) {
      freeValues(list);
      return false;
    }
    blocks.push_back(reinterpret_cast<uint32_t*>(uintptr_t(list)));
    return true;
  }
  DbcsValueCache() = default;
  DbcsValueCache(const DbcsValueCache&) = delete;
  DbcsValueCache& operator=(const DbcsValueCache&) = delete;
  ~DbcsValueCache() {
    for (uint32_t* block : blocks) delete[] block;
  }

 private:
  std::vector<uint32_t*> blocks;  // the lists kept by node that are blocks; under `lock`
};

// The bytes of a main dictionary file as loaded: written by the loader,
// then only read, by every slot that has the file open.
class DicImage {
 public:
  DicImage() = default;
  DicImage(std::vector<uint8_t> bytes);
  // `n` bytes, zero, for a file's contents to be read into; none when no
  // memory is left.
  static DicImage sized(size_t n);
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t operator[](size_t i) const { return bytes_.get()[i]; }
  // For the loader, before any slot shares the image.
  uint8_t* writable() { return bytes_.get(); }

 private:
  std::shared_ptr<uint8_t> bytes_;
  size_t size_ = 0;
};

// A main dictionary read whole into memory and used in place. What loading
// builds (the image and the tables read from it) is shared by the slots of
// every session that has the same file open (see dic_share.h); the language
// module's object, the extra section's descriptor and the work buffer are
// the slot's own.
struct LoadedDic {
  DicImage image;
  // Language module data: where it lies in the image (0: none), its byte
  // offset in the file, whether the header asks for the module's load, and
  // the module's object once loaded (freed before the image).
  size_t moduleDataAddress = 0;
  size_t moduleDataOffset = 0;
  bool moduleLoadWanted = false;
  std::unique_ptr<ModuleObject> module;
  YvdDicData data;
  std::unique_ptr<ExtraSection> extra;
  std::vector<uint8_t> workBuffer;  // 128 bytes when section G exists
  uint32_t slotFlags = 0;
  int kind = 0, subKind = 0, version = 0, languageNumber = 0;
  unsigned longestIndexRun = 0;     // longest first-letter index entry, its 0 included
  WordData words;                   // the dictionary's own word data
  std::shared_ptr<WordStarts> starts = std::make_shared<WordStarts>();  // of `words`
  std::shared_ptr<ScanKeys> scanKeys = std::make_shared<ScanKeys>();    // of `words`
  std::shared_ptr<DbcsValueCache> dbcsValues = std::make_shared<DbcsValueCache>();
  std::shared_ptr<morph::TableCache> morphCache;  // what the morphology tables decoded, when it has them
  // The sub-dictionary (a sub-header with word data of its own, its blocks
  // counted from the sub-header's block): its word data, sub-kind, language
  // number and slot flags; it owns no image.
  std::shared_ptr<LoadedDic> subDictionary;
  int year = 0, month = 0, day = 0; // compilation date (version 23)
  // The dictionary loaded from the file, which a slot's own shares; null
  // in the loaded one itself.
  std::shared_ptr<const LoadedDic> origin;
  // Internal error noted by the loader (module name and line), for the session.
  const char* errorModule = nullptr;
  int errorLine = 0;
};

// Largest file read into memory; larger ones are refused as out of memory.
constexpr size_t kMaxImageBytes = size_t(256) << 20;

// Loads a main dictionary image (the whole file). 73, or 9 (not a main
// dictionary or damaged), 125 (version), 47 (no memory). Module data is
// only located here; the session's loader binds the module.
int loadMainImage(std::vector<uint8_t> image, bool loadExtra, LoadedDic& out);
int loadMainImage(DicImage image, bool loadExtra, LoadedDic& out);

// Reads the file whole and loads it: 50 when it cannot be opened, 58 on a
// short read, else as loadMainImage.
int loadMainFile(const std::string& path, bool loadExtra, LoadedDic& out);

// Reads the `size` bytes of an open file: 73, 58 on a short read, 47 when
// it is too large or no memory is left.
int readMainFile(int fd, uint64_t size, DicImage& image);

// Up to `n` bytes from an open file's start: how many, fewer at its end or
// on an error.
size_t readFileStart(int fd, uint8_t* to, size_t n);

// Sets `extra` to the image's extra section (header offset 86), when it
// has one that starts with "V1.0".
void locateExtraSection(LoadedDic& dic);

// Identification of the first bytes of a file (the binary probe).
struct ProbeResult {
  int rc = 0;  // 73, 9, or 49
  int kind = 0, subKind = 0, version = 0, languageId = 0;
  bool hasStopList = false;  // kinds 0-2: bytes 104-105 nonzero
};
ProbeResult probeBinaryHeader(const uint8_t* bytes, size_t n);

// Name of the cross-process load lock of a dictionary file.
std::string loadLockName(const std::string& path);

// Language id of a language number (0 above 36).
int languageIdOfNumber(int number);
// Language number of a language id (37 for an unknown id).
int languageNumberOfId(int id);

}  // namespace yvd
