// Host code page <-> UTF-16 through the session's QOVW<cp>.TAB file.
// Every map is an array of big-endian 16-bit entries, 2048 to a page.
#include "session/codetable.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>

#include "session/engine_mutex.h"
#include "session/errors.h"
#include "session/infile_tables.h"
#include "session/kept_bounds.h"
#include "session/session.h"

namespace vmkwam {

namespace {
// Membership here selects the file layout in setCodePage and keeps a page away from the shared
// SbcsMaps, which hold single-byte tables only.
constexpr int kDbcsPages[] = {932, 933, 935, 937, 938, 939, 942, 948, 949, 950, 1381};
constexpr char16_t kShiftOut = 0x0E, kShiftIn = 0x0F;
// Single-byte files hold six pages per map (units U+0000-U+2FFF); the class
// map, last in the file, reaches U+37FF.
constexpr char16_t kSbcsLimit = 0x3000;
constexpr char16_t kSbcsClassLimit = 0x3800;
constexpr uint32_t kEntriesPerPage = 2048;
// Arrays of bytes, so sizeof counts units. The loop that fills toHost and the test against
// kEntriesPerPage before indexing it both rely on this size.
static_assert(sizeof(CodeTable::SbcsMaps::toHost) == kEntriesPerPage);
// The two arrays must meet without a gap: 0x800 + 0x2800 = 0x3000 units, which lets toHost treat
// kSbcsLimit as the end of toHostHigh.
static_assert(sizeof(CodeTable::SbcsMaps::toHost) + std::tuple_size_v<decltype(CodeTable::SbcsMaps::toHostHigh)::element_type> ==
              kSbcsLimit);

// The maps of single-byte table files by the file's identity. Every
// operation of the application opens a session and so its table file: the
// maps are read once per unchanged file. Never destroyed, like the other
// engine-wide tables; a few code pages at most.
struct MapsKey {
  // A table file that changes under the same path gets a new identity and so a new entry; the old
  // entry stays and still counts towards kMaxKeptMaps.
  std::string path;
  FileIdentity file;
  bool operator<(const MapsKey& o) const { return std::tie(path, file) < std::tie(o.path, o.file); }
};

// Shared by the sessions: sbcsMaps holds the engine mutex from its lookup to its insertion.
std::map<MapsKey, std::shared_ptr<const CodeTable::SbcsMaps>>& keptMaps() {
  static auto* m = new std::map<MapsKey, std::shared_ptr<const CodeTable::SbcsMaps>>;
  return *m;
}
}  // namespace

bool isDbcsCodePage(int cp) {
  for (int d : kDbcsPages)
    if (d == cp) return true;
  return false;
}

// Sets where each map starts in the file. Double-byte maps lie 32 pages apart, and 32 * 2048 =
// 65536 entries cover every 16-bit value. Single-byte maps lie 6 pages apart, 6 * 2048 = 0x3000
// entries, and have no narrow map, so narrow returns before it would use narrow_ = 0.
void CodeTable::setCodePage(int cp) {
  cp_ = cp;
  dbcs_ = isDbcsCodePage(cp);
  shift_ = cp == 933 || cp == 935 || cp == 937 || cp == 939;
  if (dbcs_) {
    toHost_ = 1, toUni_ = 33, upper_ = 65, lower_ = 97, class_ = 129, narrow_ = 161;
  } else {
    toHost_ = 1, toUni_ = 7, upper_ = 13, lower_ = 19, class_ = 25, narrow_ = 0;
  }
  // What was read for the previous code page must go, or lowerMap and upperMap would go on
  // answering from it inline. Clearing mapsTried_ lets sbcsMaps look at the new file.
  caseLoaded_ = false;
  mapsTried_ = false;
  maps_.reset();
}

// The shared maps of the session's single-byte file, or null, on which the callers read entry by
// entry instead. The outcome is remembered, null included, until setCodePage is called again.
const CodeTable::SbcsMaps* CodeTable::sbcsMaps() {
  if (mapsTried_) return maps_.get();
  mapsTried_ = true;
  FileBlock* f = s_.tableFile();
  struct stat st {};
  if (dbcs_ || !f || ::fstat(f->fd, &st) != 0) return nullptr;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // A file turned down here gets no shared maps for as long as this code page stays set, since
  // mapsTried_ is already true; entry serves its conversions.
  if (!fileSettled(st, now)) return nullptr;
  const MapsKey key{f->name, FileIdentity::of(st)};
  // Held across lookup, reading and insertion, so that two sessions opening the same file do not
  // both read it.
  std::lock_guard<EngineMutex> lock(engineMutex());
  auto& kept = keptMaps();
  if (auto it = kept.find(key); it != kept.end()) {
    maps_ = it->second;
    return maps_.get();
  }
  auto maps = std::make_shared<SbcsMaps>();
  // Each page is read into one buffer for the length of its copy: pool
  // buffers would each be a fresh heap page, and a passing mapping would
  // cost its unmapping, which is dearer than the reads.
  std::array<uint8_t, kPageSize> buffer;
  // Each call overwrites the one buffer, so a returned pointer holds good only until the next
  // call; the host bytes are copied out before first256 asks for another page.
  auto page = [&](uint32_t n) -> const uint8_t* {
    s_.readPage(*f, n, buffer.data());
    return buffer.data();
  };
  // Takes the first 512 bytes of a map's first page: unit u lies at bytes 2u and 2u + 1, high byte
  // first.
  auto first256 = [&](uint32_t n, auto& out) {
    const uint8_t* p = page(n);
    for (uint32_t u = 0; u < 256; ++u) out[u] = uint16_t(p[2 * u] << 8 | p[2 * u + 1]);
  };
  try {
    // The host byte is the low byte of each entry.
    const uint8_t* p = page(toHost_);
    for (uint32_t k = 0; k < kEntriesPerPage; ++k) maps->toHost[k] = p[2 * k + 1];
    first256(toUni_, maps->toUnicode);
    first256(lower_, maps->lower);
    first256(upper_, maps->upper);
    first256(class_, maps->classes);
  } catch (const EngineError&) {
    return nullptr;  // a damaged file: each conversion meets its own error
  }
  maps_ = std::move(maps);
  // Once the limit is reached the maps still serve this session through maps_, but are not shared
  // with others.
  if (kept.size() < kMaxKeptMaps) kept.emplace(key, maps_);
  return maps_.get();
}

// Reads entry v of the map that starts at firstPage. With toUni_ = 33, v = 0x8140 (33088) is 16
// pages and 320 entries in: page 49, byte 640. Callers must keep v within the map: in a
// single-byte file, 0x3000 from page 1 would land on page 7, the start of the next map.
uint16_t CodeTable::entry(uint32_t firstPage, uint32_t v) {
  FileBlock* f = s_.tableFile();
  if (!f) raise(kNoTableBlock);
  const uint8_t* p = s_.fetchPage(*f, firstPage + v / 2048, kReservedPage);
  uint32_t off = (v % 2048) * 2;
  return uint16_t(p[off] << 8 | p[off + 1]);
}

// Lead bytes of the double-byte pages that have no shift codes. The shift pages would get false,
// but toUnicode handles them before it asks.
bool CodeTable::leadByte(uint8_t b) const {
  switch (cp_) {
    case 932: case 942: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 938: case 948: return b >= 0x81 && b <= 0xFC;
    case 949: return b >= 0x8F && b <= 0xFE;
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1381: return b >= 0x8C && b <= 0xFE;
    default: return false;
  }
}

void CodeTable::toUnicode(std::string_view host, std::u16string& out) {
  out.clear();
  if (const SbcsMaps* m = dbcs_ ? nullptr : sbcsMaps()) {
    out.resize(host.size());
    for (size_t i = 0; i < host.size(); ++i) out[i] = m->toUnicode[uint8_t(host[i])];
    return;
  }
  bool inDouble = false;
  for (size_t i = 0; i < host.size(); ++i) {
    uint8_t b = uint8_t(host[i]);
    if (!dbcs_) {
      out.push_back(char16_t(entry(toUni_, b)));
    } else if (shift_) {
      // Shift codes switch the state and give no unit themselves: 0E 41 42 0F becomes the single
      // unit at entry 0x4142.
      if (b == kShiftOut) { inDouble = true; continue; }
      if (b == kShiftIn) { inDouble = false; continue; }
      // A last byte without a partner is looked up as a single byte, which keeps the read inside
      // the string. The lead-byte branch below does the same.
      if (inDouble && i + 1 < host.size()) {
        out.push_back(char16_t(entry(toUni_, uint32_t(b) << 8 | uint8_t(host[++i]))));
      } else {
        out.push_back(char16_t(entry(toUni_, b)));
      }
    } else if (leadByte(b) && i + 1 < host.size()) {
      out.push_back(char16_t(entry(toUni_, uint32_t(b) << 8 | uint8_t(host[++i]))));
    } else {
      out.push_back(char16_t(entry(toUni_, b)));
    }
  }
}

void CodeTable::toHost(std::u16string_view text, std::string& out) {
  out.clear();
  const uint8_t sub = uint8_t(s_.substitution & 0xFF);
  if (const SbcsMaps* m = dbcs_ ? nullptr : sbcsMaps()) {
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t u = text[i];
      // From U+3000 up the file has no entry, so the substitution byte is used without a lookup.
      const uint8_t b = u < kEntriesPerPage ? m->toHost[u] : u < kSbcsLimit ? highHostByte(*m, u) : sub;
      // An entry of 0x1A also gives way to the session's substitution byte.
      out[i] = char(b == 0x1A ? sub : b);
    }
    return;
  }
  bool inDouble = false;
  for (char16_t u : text) {
    if (!dbcs_) {
      uint8_t b = u < kSbcsLimit ? uint8_t(entry(toHost_, u) & 0xFF) : sub;
      out.push_back(char(b == 0x1A ? sub : b));
      continue;
    }
    uint16_t e = entry(toHost_, u);
    // The size of the entry tells the two forms apart: 0x8140 goes out as bytes 81 40, 0x0041 as
    // the byte 41 alone. On shift pages a shift code is written just where the form changes, so a
    // run of double-byte characters shares one pair.
    if (e >= 256) {
      if (shift_ && !inDouble) { out.push_back(char(kShiftOut)); inDouble = true; }
      out.push_back(char(e >> 8));
      out.push_back(char(e & 0xFF));
    } else {
      if (shift_ && inDouble) { out.push_back(char(kShiftIn)); inDouble = false; }
      out.push_back(char(e));
    }
  }
  // Text ending in a double-byte run is closed, so the host string ends in the single-byte state
  // it began in.
  if (inDouble) out.push_back(char(kShiftIn));
}

// Host byte of a unit from U+0800 to U+2FFF; the caller checks the range. The first such unit
// loads all five remaining pages into the shared maps, for the other sessions too. U+2500 lies in
// page toHost_ + 4 and ends up at index 0x2500 - 0x800 = 0x1D00.
uint8_t CodeTable::highHostByte(const SbcsMaps& m, char16_t u) {
  if (!m.toHostHigh) {
    std::lock_guard<EngineMutex> lock(engineMutex());
    FileBlock* f = s_.tableFile();
    auto high = std::make_shared<std::array<uint8_t, kSbcsLimit - kEntriesPerPage>>();
    std::array<uint8_t, kPageSize> buffer;
    try {
      for (uint32_t u0 = kEntriesPerPage; u0 < kSbcsLimit; u0 += kEntriesPerPage) {
        // Raised inside the try, a missing block reaches the catch below, where entry raises it
        // again for the caller.
        if (!f) raise(kNoTableBlock);
        s_.readPage(*f, toHost_ + u0 / kEntriesPerPage, buffer.data());
        for (uint32_t k = 0; k < kEntriesPerPage; ++k) (*high)[u0 - kEntriesPerPage + k] = buffer[2 * k + 1];
      }
      // Set only after the last page is read, so a failure leaves it null and no partly filled
      // array is seen.
      m.toHostHigh = std::move(high);
    } catch (const EngineError&) {
      // A damaged file: the unit meets its own page's error, if any.
      return uint8_t(entry(toHost_, u) & 0xFF);
    }
  }
  return (*m.toHostHigh)[u - kEntriesPerPage];
}

// The slow half of lowerMap. The first unit below 256 loads both case arrays, after which lowerMap
// and upperMap answer inline. Units past a single-byte map are their own lower case.
char16_t CodeTable::lowerMapRead(char16_t u) {
  if (!dbcs_ && u >= kSbcsLimit) return u;
  if (u < 256) {
    if (!caseLoaded_) {
      if (const SbcsMaps* m = dbcs_ ? nullptr : sbcsMaps()) {
        std::copy(m->lower.begin(), m->lower.end(), lower256_);
        std::copy(m->upper.begin(), m->upper.end(), upper256_);
      } else {
        for (int i = 0; i < 256; ++i) {
          lower256_[i] = char16_t(entry(lower_, uint32_t(i)));
          upper256_[i] = char16_t(entry(upper_, uint32_t(i)));
        }
      }
      // Set last: if a page read raises midway, the flag stays false and the half-filled arrays
      // are not used.
      caseLoaded_ = true;
    }
    return lower256_[u];
  }
  return char16_t(entry(lower_, u));
}

char16_t CodeTable::upperMapRead(char16_t u) {
  if (!dbcs_ && u >= kSbcsLimit) return u;
  if (u < 256) {
    // Called for its side effect of filling both arrays; the returned unit is dropped.
    if (!caseLoaded_) lowerMapRead(0);
    return upper256_[u];
  }
  return char16_t(entry(upper_, u));
}

// Below U+00C0 only A to Z change, without touching the table; from there on the file's map
// decides.
char16_t CodeTable::lower(char16_t u) {
  if (u < 192) return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
  return lowerMap(u);
}

// The shortcut reaches up to U+00DE; U+00DF is the first unit left to the map, whereas
// upperCounted never changes it.
char16_t CodeTable::upper(char16_t u) {
  if (u < 223) return (u >= 'a' && u <= 'z') ? char16_t(u - 32) : u;
  return upperMap(u);
}

// The single-byte class map is seven pages long, 7 * 2048 = 0x3800, so units beyond it get a fixed
// class instead of a read past the map.
uint16_t CodeTable::charClass(char16_t u) {
  if (!dbcs_ && u >= kSbcsClassLimit) return 0x0010;
  if (const SbcsMaps* m = !dbcs_ && u < 256 ? sbcsMaps() : nullptr) return m->classes[u];
  return entry(class_, u);
}

char16_t CodeTable::narrow(char16_t u) {
  if (!dbcs_) return u;
  return char16_t(entry(narrow_, u));
}

// Works in place and goes straight to the map, so the table decides even for A to Z, unlike lower.
void CodeTable::lowerCounted(std::u16string& w) {
  for (auto& u : w) u = lowerMap(u);
}

void CodeTable::upperCounted(std::u16string& w) {
  for (auto& u : w)
    if (u != 0x00DF) u = upperMap(u);
}

// Narrows unit by unit. A voiced or semi-voiced katakana gains a separate mark after its narrow
// form, so the result can be longer than the input: U+30AC gives narrow(U+30AC), then U+FF9E. `in`
// must not view `out`, which is cleared first.
bool CodeTable::narrowString(std::u16string_view in, std::u16string& out) {
  out.clear();
  if (!dbcs_) {
    out.assign(in);
    return false;
  }
  static constexpr char16_t kVoiced[] = {0x30AC, 0x30AE, 0x30B0, 0x30B2, 0x30B4, 0x30B6, 0x30B8, 0x30BA,
                                         0x30BC, 0x30BE, 0x30C0, 0x30C2, 0x30C5, 0x30C7, 0x30C9, 0x30D0,
                                         0x30D3, 0x30D6, 0x30D9, 0x30DC, 0x30F4, 0x30FE};
  static constexpr char16_t kSemiVoiced[] = {0x30D1, 0x30D4, 0x30D7, 0x30DA, 0x30DD};
  bool changed = false;
  for (char16_t u : in) {
    char16_t n = narrow(u);
    out.push_back(n);
    if (n != u) changed = true;
    for (char16_t v : kVoiced)
      if (u == v) { out.push_back(0xFF9E); changed = true; }
    for (char16_t v : kSemiVoiced)
      if (u == v) { out.push_back(0xFF9F); changed = true; }
  }
  return changed;
}

// Compares at most n units by lower case. Past its end a string reads as 0, so a shorter one sorts
// first, and a 0 in both ends the comparison as equal. "ab" against "ABC" gives -1 for n = 3 but 0
// for n = 2.
int CodeTable::compare(std::u16string_view a, std::u16string_view b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char16_t x = i < a.size() ? lower(a[i]) : 0;
    char16_t y = i < b.size() ? lower(b[i]) : 0;
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
  return 0;
}

uint8_t lineMapUnit(char16_t u, bool topicLine) {
  if (u < 256) {
    if (u == 0x00A8) return ']';
    if (u == 0x00DD) return '[';
    return uint8_t(u);
  }
  switch (u) {
    case 0x2190: return '<';
    case 0x2191: return '^';
    case 0x2192: return '>';
    case 0x2193: return 'V';
    case 0x2264: return 0x01;
    case 0x2265: return 0x02;
    case 0x2500: return '_';
    case 0x25BA: return topicLine ? 0x10 : 0xB0;
    case 0x2666: return topicLine ? 0x10 : 0xB0;
    default: break;
  }
  // U+2500 and U+25BA were answered above. Of the rest, horizontal lines become '_', the top
  // corners and top tee a blank, and what no test below picks out becomes '|', as U+2514 does.
  if (u >= 0x2501 && u <= 0x25B9) {
    switch (u) {
      case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509: case 0x254C:
      case 0x254D: case 0x2550: case 0x257C: case 0x257E:
        return '_';
      case 0x250C: case 0x2510: case 0x252C:
        return ' ';
      default: break;
    }
    // The gaps are deliberate in effect: U+2575, U+2579 and U+257F pass through them and give '|'.
    if ((u >= 0x256D && u <= 0x2574) || (u >= 0x2576 && u <= 0x2578) || u == 0x257A || u == 0x257B ||
        u == 0x257D || u >= 0x2580)
      return 0xA8;
    return '|';
  }
  return 0xA8;
}

// Units U+E800 to U+E83F carry their key byte directly in either kind of book, U+E805 giving 5.
// The others are found by searching a table backwards, from unit to byte.
uint8_t keyByte(int bookCodePage, char16_t u) {
  if (u >= 0xE800 && u <= 0xE83F) return uint8_t(u - 0xE800);
  struct Pair { char16_t u; uint8_t b; };
  if (bookCodePage == 500) {
    if ((u >= 0x20 && u <= 0x7E) || (u >= 0xA1 && u <= 0xFE)) {
      // The lowest matching byte wins. 0xFF is left out of the search because it is the answer for
      // no match.
      for (int b = 0x40; b < 0xFF; ++b)
        if (kTableA[b] == u) return uint8_t(b);
      return 0xFF;
    }
    if (u == 1 || u == 4) return uint8_t(u);
    // The printable ranges have returned by now. U+007F and U+00FF are not caught here either;
    // they go through the list below and end as 0xFF.
    if (u < 0x20 || (u >= 0x80 && u <= 0xA0)) return 0;
    static constexpr Pair kMap[] = {
        {0x2190, 0x2B}, {0x2191, 0x14}, {0x2192, 0x2A}, {0x2193, 0x15}, {0x2264, 0x2F}, {0x2265, 0x2E},
        {0x2500, 0x2D}, {0x2502, 0xBF}, {0x250C, 0x1C}, {0x2510, 0x1B}, {0x2514, 0x1E}, {0x2518, 0x1F},
        {0x251C, 0x3D}, {0x2524, 0x3F}, {0x252C, 0x3B}, {0x2534, 0x3E}, {0x253C, 0x2C}, {0x2550, 0x22},
        {0x2551, 0x21}, {0x2554, 0x23}, {0x2557, 0x26}, {0x255A, 0x33}, {0x255D, 0x35}, {0x2560, 0x30},
        {0x2563, 0x32}, {0x2566, 0x24}, {0x2569, 0x34}, {0x256C, 0x31}, {0x2580, 0x29}, {0x2584, 0x28},
        {0x2588, 0x38}, {0x258C, 0x37}, {0x2590, 0x39}, {0x25A0, 0x3A}, {0x25BA, 0x10}, {0x25CB, 0x09},
        {0x2666, 0x04}};
    for (auto& p : kMap)
      if (p.u == u) return p.b;
    // U+2666 is the highest unit listed. Beyond it the answer is 0, as for U+3000; an unlisted
    // unit below it, such as U+2592, gives 0xFF.
    return u > 0x2666 ? 0 : 0xFF;
  }
  if (u >= 0x20 && u <= 0x7F) {
    for (int b = 0x40; b < 0x100; ++b)
      if (kTableB[b] == u) return uint8_t(b);
    return 0xFF;
  }
  if (u >= 0x80 && u <= 0xFF) {
    // Not reversible: U+00F0 and U+00F7 share 0xC9. A result of 0 is a real key byte here, that of
    // U+00E0.
    static constexpr Pair kLatin[] = {
        {0x82, 0x4A}, {0x84, 0x9C}, {0x86, 0x6A}, {0x87, 0x2B}, {0x8C, 0x71}, {0x90, 0x77}, {0x91, 0x9E},
        {0x92, 0x32}, {0x93, 0x33}, {0x96, 0x3A}, {0x99, 0x31}, {0xB7, 0xB6}, {0xD7, 0xB8}, {0xE0, 0x00},
        {0xE1, 0x01}, {0xE2, 0x02}, {0xE3, 0x03}, {0xE4, 0x7B}, {0xE5, 0x09}, {0xE6, 0xD3}, {0xE7, 0x27},
        {0xE8, 0xD4}, {0xE9, 0xD5}, {0xEA, 0xC3}, {0xEB, 0x0B}, {0xEC, 0x0C}, {0xED, 0x0D}, {0xEE, 0x0E},
        {0xEF, 0x0F}, {0xF0, 0xC9}, {0xF1, 0xBA}, {0xF2, 0xC8}, {0xF3, 0xCB}, {0xF4, 0xC7}, {0xF5, 0xB4},
        {0xF6, 0x08}, {0xF7, 0xC9}, {0xF8, 0x18}, {0xF9, 0x19}, {0xFA, 0xCC}, {0xFB, 0xBF}, {0xFC, 0xDA},
        {0xFD, 0x1D}, {0xFE, 0xC0}, {0xFF, 0xD9}};
    for (auto& p : kLatin)
      if (p.u == u) return p.b;
    return 0xFF;
  }
  if (u == 1 || u == 2) return uint8_t(u);
  static constexpr Pair kMap[] = {
      {0x2190, 0x9F}, {0x2191, 0x8A}, {0x2192, 0x8F}, {0x2193, 0x8B}, {0x2500, 0x2D}, {0x2502, 0xBF},
      {0x250C, 0x1C}, {0x2510, 0x1B}, {0x2514, 0x1E}, {0x2518, 0x1F}, {0x251C, 0x3D}, {0x2524, 0x3F},
      {0x252C, 0x3B}, {0x2534, 0x3E}, {0x253C, 0x2C}, {0x2580, 0x08}, {0x2584, 0x28}, {0x2588, 0x18},
      {0x25A0, 0xB5}, {0x25B2, 0xBB}, {0x25BA, 0x10}, {0x25BC, 0xBA}, {0x25CB, 0x9D}, {0x2666, 0xB9}};
  for (auto& p : kMap)
    if (p.u == u) return p.b;
  // Unlike code page 500, unlisted units above the list also give 0xFF, not 0.
  return 0xFF;
}

}  // namespace vmkwam
