/*
 * Turns the bytes of a dictionary file into a LoadedDic. loadMainFile opens the file and
 * readMainFile fills a DicImage from it; loadMainImage then checks the header, adjusts some of its
 * fields and finds the sections that the header names by block number. The sections are pointers
 * into the image, not copies, so they hold only while that image's memory does. Order matters
 * inside loadMainImage: header fields are adjusted before the sections are read from them, and
 * morphology and module data are looked up only after that. probeBinaryHeader stands apart and
 * reads just the few header fields it reports.
 */
#include "dic_file.h"
#include "fs/regularfile.h"
#include "morph_tables.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace yvd {

const uint8_t kSignatureBytes[23] = {
    0xD3, 0xE4, 0xD4, 0xC5, 0xD3, 0xC5, 0xC1, 0xC6, 0x40,  // LUMELEAF
    0xE6, 0xD6, 0xD9, 0xC4, 0x40,                          // WORD
    0xC4, 0xC1, 0xE3, 0xC1, 0x40,                          // DATA
    0xE5, 0xF1, 0x4B, 0xF0};                               // V1.0
const uint8_t kTagV10[4] = {0xE5, 0xF1, 0x4B, 0xF0};
const uint8_t kTagNlp[3] = {0xD5, 0xD3, 0xD7};
const uint8_t kTagFF0[3] = {0xC6, 0xC6, 0xF0};

// The -1 for a byte that is no digit lets readDate tell a malformed date from a zero: 0xF7 gives
// 7, 0x40 gives -1.
int ebcdicDigit(uint8_t b) { return b >= 0xF0 && b <= 0xF9 ? b - 0xF0 : -1; }

namespace {

// Indexed by language number. Two ids occur twice, 4841 at 3 and 35 and 14034 at 4 and 22, so
// going from id back to number yields the lower one.
constexpr uint16_t kLanguageIds[37] = {
    0,     6011, 5997,  4841,  14034, 7011,  7013,  9771,  6156,  18835, 6754,  4714, 14122,
    16077, 9752, 5942,  2168,  8422,  2511,  3820,  16072, 4839,  14034, 14134, 5991, 17919,
    15840, 11438, 4029, 4030,  10564, 19621, 8914,  4365,  19311, 4841,  19124};

// {first block, block count} of a header at `at`.
Section section(ByteView header, ByteView image, size_t at, unsigned blockSize, bool& bad) {
  // A count of zero means the section is absent, whatever the first block says. With 128-byte
  // blocks, first 3 and count 2 give bytes 384 to 639. The flag `bad` is only ever set here, so
  // one flag can gather the outcome of many calls.
  unsigned first = header.u16(at), count = header.u16(at + 2);
  if (count == 0) return {};
  size_t start = size_t(first) * blockSize, n = size_t(count) * blockSize;
  if (!image.has(start, n)) {
    bad = true;
    return {};
  }
  return {image.data() + start, n};
}

// A section given by one block number that runs to the end of the image.
Section blockSection(ByteView header, ByteView image, size_t at, unsigned blockSize, bool& bad) {
  // Block 0 holds the header itself, so 0 can stand for "no section".
  unsigned first = header.u16(at);
  if (first == 0) return {};
  size_t start = size_t(first) * blockSize;
  if (start >= image.size()) {
    bad = true;
    return {};
  }
  return {image.data() + start, image.size() - start};
}

// Sections of a header whose blocks count from `base` with its own block size.
bool recordSections(ByteView header, ByteView image, YvdDicData& d) {
  // Used for the main header and for a sub-header; the caller passes an image that starts where
  // block 0 of that header lies. A section outside the image fails the whole header, but rewrite
  // rules without their version tag are just left out.
  unsigned bs = header.u16(hdr::kBlockSize);
  if (bs < 16) return false;
  bool bad = false;
  d.header = header.data();
  d.sectionA = section(header, image, hdr::kSectionA, bs, bad);
  d.sectionB = section(header, image, hdr::kSectionB, bs, bad);
  d.sectionD = section(header, image, hdr::kSectionD, bs, bad);
  d.sectionE = section(header, image, hdr::kSectionE, bs, bad);
  d.sectionF = section(header, image, hdr::kSectionF, bs, bad);
  d.sectionG = section(header, image, hdr::kSectionG, bs, bad);
  d.sectionH = section(header, image, hdr::kSectionH, bs, bad);
  d.sectionI = section(header, image, hdr::kSectionI, bs, bad);
  d.sectionJ = section(header, image, hdr::kSectionJ, bs, bad);
  if (d.sectionH) d.hEnd = d.sectionH.data + d.sectionH.size;
  Section rules = blockSection(header, image, hdr::kRewriteRules, bs, bad);
  if (rules && rules.size >= 4 && std::memcmp(rules.data, kTagV10, 4) == 0) d.rewriteRules = rules;
  return !bad;
}

// Section H names the substitution class in its class directory's entry 0
// when its last category record carries "FF0".
void noteSubstitutionClass(YvdDicData& d) {
  // Records are 8 bytes each from offset 4, and the directory follows the last one. With c = 3 the
  // last record is at 20, its tag is compared at 24 and the directory entry is read at 28.
  if (!d.sectionH) return;
  ByteView h(d.sectionH.data, d.sectionH.size);
  unsigned c = h.u16(2);
  if (c == 0 || c == 1) return;
  size_t last = 4 + size_t(c - 1) * 8;
  if (!h.has(last + 4, 3) || std::memcmp(h.data() + last + 4, kTagFF0, 3) != 0) return;
  size_t directory = 4 + size_t(c) * 8;
  if (!h.has(directory, 2)) return;
  d.substitutionClassNumber = int(h.u16(directory));
  // Decoded by the table morphology; the buffer is kept ready for it.
  d.substitutionClass.assign(4096, 0);
}

// Walks the first-letter index into its table; false when an entry lies
// outside the image.
bool buildFirstLetterTable(LoadedDic& dic) {
  // The table has three parts: t[0] is the entry count, t[1] to t[31] give the slot of the first
  // entry for each class, and slots from 32 on hold the entries' offsets in the image. For three
  // entries of classes 1, 1 and 3, t[1] is 32, t[2] and t[3] are 34, and the later classes get 35,
  // one past the last entry. A class without entries thus starts where the next one does.
  ByteView img(dic.image.data(), dic.image.size());
  unsigned start = img.u16(hdr::kFirstLetterIndex), n = img.u16(hdr::kFirstLetterCount);
  unsigned scan = img.u16(hdr::kFirstLetterScan);
  std::vector<uint16_t> t;
  try {
    t.assign(32 + size_t(n), 0);
  } catch (const std::bad_alloc&) {
    return true;  // the table is skipped when no memory
  }
  t[0] = uint16_t(n);
  unsigned filled = 0, longest = 0;
  size_t at = start;
  for (unsigned k = 0; k < n; ++k) {
    if (!img.has(at, 1)) return false;
    unsigned cls = img.u8(at) & 0x7F;
    if (cls > 31) cls = 31;
    for (unsigned c = filled + 1; c <= cls; ++c) t[c] = uint16_t(32 + k);
    if (cls > filled) filled = cls;
    t[32 + k] = uint16_t(at);
    unsigned run = 0;
    // Steps over one entry to reach the next. In version 23 an entry ends early, at a zero byte
    // followed by a nonzero one; in other versions it takes the full `scan` bytes, or what the
    // image still has.
    while (run < scan && img.has(at, 1)) {
      uint8_t b = img.u8(at);
      ++at;
      ++run;
      if (dic.version == 23 && b == 0 && img.u8(at) != 0) break;
    }
    if (run > longest) longest = run;
  }
  for (unsigned c = filled + 1; c <= 31; ++c) t[c] = uint16_t(n + 32);
  dic.image.writable()[hdr::kFirstLetterScan] = uint8_t(longest);
  dic.image.writable()[hdr::kFirstLetterScan + 1] = uint8_t(longest >> 8);
  dic.longestIndexRun = longest;
  dic.data.firstLetterTable = std::move(t);
  return true;
}

// Takes two layouts, told apart by an EBCDIC slash in the third byte: month/day/two-digit year,
// which is counted from 1900, or eight digits with the year in full. Digits 06171991 give month 6,
// day 17, year 1991. Only digits are checked, not whether the month or day exists.
bool readDate(LoadedDic& dic) {
  const uint8_t* d = dic.image.data() + hdr::kDate;
  auto two = [&](int i) {
    int a = ebcdicDigit(d[i]), b = ebcdicDigit(d[i + 1]);
    return a < 0 || b < 0 ? -1 : a * 10 + b;
  };
  const bool slash = d[2] == 0x61;
  dic.month = two(0);
  if (slash) {
    dic.day = two(3);
    int y = two(6);
    dic.year = y < 0 ? -1 : 1900 + y;
  } else {
    dic.day = two(2);
    int hi = two(4), lo = two(6);
    dic.year = hi < 0 || lo < 0 ? -1 : hi * 100 + lo;
  }
  return dic.month >= 0 && dic.day >= 0 && dic.year >= 0;
}

}  // namespace

int languageIdOfNumber(int number) { return number >= 0 && number <= 36 ? kLanguageIds[number] : 0; }

// The search starts at 1 so that id 0 does not match the empty entry 0. Ids outside the table may
// still map to a number through the switch; 37 means unknown.
int languageNumberOfId(int id) {
  for (int i = 1; i < 37; ++i)
    if (kLanguageIds[i] == id) return i;
  switch (id) {
    case 5992: case 6009: return 2;
    case 6153: return 8;
    case 7012: case 7029: return 5;
    case 9789: return 7;
    case 14032: return 4;
    case 14138: return 12;
    default: return 37;
  }
}

// For example, C:\dic\a.dic becomes _SEM32_C__dic_a_dic. Forward slashes are kept.
std::string loadLockName(const std::string& path) {
  std::string name = "\\SEM32\\" + path;
  for (char& c : name)
    if (c == '.' || c == ':' || c == '\\') c = '_';
  return name;
}

// Accepts kinds 4, 5 and 6 as well, which loadMainImage refuses, so a good probe does not promise
// that the main loader takes the file. Kind 6 reports a fixed language id and ignores the header's
// language byte.
ProbeResult probeBinaryHeader(const uint8_t* bytes, size_t n) {
  ProbeResult r;
  if (n < hdr::kProbeBytes) {
    r.rc = kRcNotDictionary;
    return r;
  }
  ByteView h(bytes, n);
  int kind = h.u8(hdr::kKind) & 15, version = h.u8(hdr::kVersion);
  if (version < 21 || version > 23 || (kind > 2 && kind != 4 && kind != 5 && kind != 6)) {
    r.rc = kRcNotDictionary;
    return r;
  }
  r.kind = kind;
  r.subKind = h.u8(hdr::kSubKind);
  r.version = version;
  r.languageId = kind == 6 ? 10564 : languageIdOfNumber(h.u8(hdr::kLanguage));
  r.hasStopList = h.u16(hdr::kStopList) != 0;
  r.rc = kRcOk;
  return r;
}

// Drops an earlier result first, so it can be called again on the same dictionary. A missing
// section or a wrong tag leaves `extra` null and is not an error.
void locateExtraSection(LoadedDic& dic) {
  dic.extra.reset();
  ByteView img(dic.image.data(), dic.image.size());
  if (img.size() < hdr::kHeaderBytes) return;
  if (unsigned eb = img.u16(hdr::kExtraSection)) {
    size_t at = size_t(eb) * img.u16(hdr::kBlockSize);
    if (img.has(at, 4) && std::memcmp(img.data() + at, kTagV10, 4) == 0)
      dic.extra = std::make_unique<ExtraSection>(ExtraSection{img.data() + at, img.size() - at});
  }
}

DicImage::DicImage(std::vector<uint8_t> bytes) {
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  size_ = held->size();
  // This pointer shares ownership with the vector but points at its bytes, so the vector lives as
  // long as a copy of the pointer does.
  bytes_ = std::shared_ptr<uint8_t>(held, held->data());
}

// Reports lack of memory by returning an empty image instead of throwing; readMainFile relies on
// that.
DicImage DicImage::sized(size_t n) {
  DicImage image;
  // Pages made present in one call: each first touch of a page one at a
  // time costs a fault, which for a large dictionary is most of its load.
  constexpr size_t kMapped = size_t(256) << 10;
  if (n >= kMapped) {
    void* at = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED) return image;
    image.bytes_ = std::shared_ptr<uint8_t>(static_cast<uint8_t*>(at), [n](uint8_t* p) { munmap(p, n); });
    image.size_ = n;
    return image;
  }
  try {
    return DicImage(std::vector<uint8_t>(n));
  } catch (const std::bad_alloc&) {
    return image;
  }
}

int loadMainImage(std::vector<uint8_t> image, bool loadExtra, LoadedDic& out) {
  return loadMainImage(DicImage(std::move(image)), loadExtra, out);
}

int loadMainImage(DicImage image, bool loadExtra, LoadedDic& out) {
  // Clears what an earlier load left behind. After a failure `out` may be partly filled, so only
  // kRcOk makes it usable.
  out = LoadedDic{};
  out.image = std::move(image);
  ByteView img(out.image.data(), out.image.size());
  if (img.size() < hdr::kHeaderBytes) return kRcReadFailed;
  if (std::memcmp(img.data() + hdr::kSignature, kSignatureBytes, sizeof kSignatureBytes) != 0)
    return kRcNotDictionary;
  out.kind = img.u8(hdr::kKind) & 15;
  out.subKind = img.u8(hdr::kSubKind);
  out.version = img.u8(hdr::kVersion);
  out.languageNumber = img.u8(hdr::kLanguage);
  if (out.version < 21 || out.version > 23) return kRcBadVersion;
  if (out.kind > 2) return kRcNotDictionary;
  bool dated = false;
  if (out.version == 23) {
    if (readDate(out)) {
      // Copies the stop list's block number into the module header field, which is read further
      // down, so this must come before that.
      if (out.languageNumber == 30 && out.year < 1994) {
        out.image.writable()[hdr::kModuleHeader] = out.image[hdr::kStopList];
        out.image.writable()[hdr::kModuleHeader + 1] = out.image[hdr::kStopList + 1];
      }
      // True from 17 June 1991 on; an unreadable date leaves it false.
      dated = out.year > 1991 || (out.year == 1991 && (out.month > 6 || (out.month == 6 && out.day > 16)));
    }
  } else {
    // Zeroed fields read as absent sections, so this has to run before recordSections. Version 21
    // loses its rewrite rules this way and version 22 its section J.
    std::memset(out.image.writable() + (out.version == 21 ? hdr::kRewriteRules : hdr::kSectionJ), 0,
                out.version == 21 ? 12 : 4);
  }
  if (!recordSections(img, img, out.data)) return kRcNotDictionary;
  const unsigned bs = img.u16(hdr::kBlockSize);
  if (img.u16(hdr::kHasSubHeader)) {
    size_t at = size_t(img.u16(hdr::kSubHeaderBlock)) * bs;
    if (!img.has(at, hdr::kHeaderBytes - 40)) return kRcNotDictionary;
    out.data.subHeader = std::make_shared<YvdDicData>();
    // The sub-header's blocks count from its own start and in its own block size, hence the image
    // cut at `at`.
    if (!recordSections(img.sub(at, hdr::kHeaderBytes - 40), img.sub(at, img.size() - at), *out.data.subHeader))
      return kRcNotDictionary;
    const ByteView subView = img.sub(at, img.size() - at);
    if (subView.u16(hdr::kIndexBlocks)) {
      auto sub = std::make_shared<LoadedDic>();
      const int rc = openWordData(subView, sub->words);
      if (rc != kRcOk && rc != kRcEmptyList) return kRcNotDictionary;
      sub->kind = out.kind;
      sub->subKind = subView.u8(hdr::kSubKind);
      sub->version = out.version;
      // A language number of zero in the sub-header means that of the main dictionary.
      sub->languageNumber = subView.u8(hdr::kLanguage) ? subView.u8(hdr::kLanguage) : out.languageNumber;
      out.subDictionary = std::move(sub);
    }
  }
  noteSubstitutionClass(out.data);
  // Morphology tables that do not fit the image make the file unusable.
  if (out.data.sectionG && out.data.sectionH) {
    morph::Tables tables;
    // Tables that do not bind are passed over without an error; only bound tables that fail
    // validation reject the file.
    if (tables.bind(out)) {
      if (!tables.validate()) return kRcNotDictionary;
      out.morphCache = tables.makeCache();
    }
  }
  // Language module data: located here, loaded by the session's loader.
  if (unsigned mb = img.u16(hdr::kModuleHeader)) {
    size_t at = size_t(mb) * bs;
    if (!img.has(at, 26)) return kRcNotDictionary;
    out.data.moduleHeader = img.data() + at;
    ByteView mh = img.sub(at, 26);
    // Block count without module data: not a dictionary.
    if (mh.u16(24) == 0 && mh.u16(8) != 0) return kRcNotDictionary;
    if (unsigned rel = mh.u16(4)) {
      // With 128-byte blocks, module block 10 and relative block 2, the address is 1280 + 256 =
      // 1536. An address at or past the image's end is no error: moduleData stays empty while the
      // address and the load wish are kept.
      out.moduleDataAddress = at + size_t(rel) * bs;
      out.moduleDataOffset = size_t(mh.u16(22)) * bs;
      out.moduleLoadWanted = mh.u16(24) != 0;
      if (out.moduleDataAddress < img.size())
        out.data.moduleData = Section{img.data() + out.moduleDataAddress, img.size() - out.moduleDataAddress};
    }
  }
  if (loadExtra) locateExtraSection(out);
  if (img.u16(hdr::kFirstLetterIndex) && !buildFirstLetterTable(out)) return kRcNotDictionary;
  if (img.u16(hdr::kIndexBlocks)) {
    int rc = openWordData(img, out.words);
    if (rc != kRcOk && rc != kRcEmptyList) return kRcNotDictionary;
  }
  if (out.data.sectionG) out.workBuffer.assign(128, 0);
  // The sub-kind byte forms the low bits and the slot flags are added on top. They follow the
  // header fields, so a dictionary with an empty word list still gets kSlotWordIndex.
  out.slotFlags = uint32_t(out.subKind);
  if (img.u16(hdr::kFirstLetterIndex)) out.slotFlags |= kSlotFirstLetterIndex;
  if (img.u16(hdr::kIndexBlocks)) out.slotFlags |= kSlotWordIndex;
  if (img.u16(hdr::kHasSubHeader)) out.slotFlags |= kSlotSubHeader;
  if (dated) out.slotFlags |= kSlotDated;
  if (out.subDictionary)
    out.subDictionary->slotFlags = uint32_t(out.subDictionary->subKind) | kSlotWordIndex | (dated ? kSlotDated : 0);
  return kRcOk;
}

int readMainFile(int fd, uint64_t size, DicImage& image) {
  // Checked before the size is narrowed and memory is asked for. An empty file passes here and is
  // turned down by loadMainImage for want of a header.
  if (size > kMaxImageBytes) return kRcNoMemory;
  image = DicImage::sized(size_t(size));
  if (size > 0 && image.empty()) return kRcNoMemory;
  return readFileStart(fd, image.writable(), image.size()) == image.size() ? kRcOk : kRcReadFailed;
}

// Reads at explicit offsets, so the descriptor's own position does not matter. Short reads are
// continued and interrupted ones retried; a result below n means end of file or an error.
size_t readFileStart(int fd, uint8_t* to, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, to + got, n - got, off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

int loadMainFile(const std::string& path, bool loadExtra, LoadedDic& out) {
  struct stat st {};
  const int fd = llfs::openRegular(path.c_str(), O_RDONLY, 0, &st);
  if (fd < 0) return kRcCannotOpen;
  DicImage image;
  const int rc = readMainFile(fd, uint64_t(st.st_size), image);
  ::close(fd);
  if (rc != kRcOk) return rc;
  try {
    return loadMainImage(std::move(image), loadExtra, out);
  } catch (const std::bad_alloc&) {
    // The exception may have struck halfway, so the partial result is released before the error
    // code is returned.
    out = LoadedDic{};
    return kRcNoMemory;
  }
}

}  // namespace yvd
