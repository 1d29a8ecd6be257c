#include "dbcs_tables.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "alphabet.h"
#include "dbcs_gen.h"

namespace yvd {
namespace {

constexpr uint32_t kUcs2Id = 100000;

// A two-level table with its own pages.
struct OwnedTable {
  TwoLevelTable table;
  std::vector<std::unique_ptr<uint16_t[]>> pages;
  void set(uint16_t code, uint16_t value) {
    const uint16_t*& p = table.pages[code >> 8];
    if (!p) {
      pages.push_back(std::make_unique<uint16_t[]>(256));
      p = pages.back().get();
    }
    const_cast<uint16_t*>(p)[code & 0xFF] = value;
  }
};

struct Built {
  OwnedTable to, from;
  bool tables = false;
  const uint16_t* widen = nullptr;
};

// The tables of each page, built when the page is first asked for: a
// session reads text in one or two pages, and building every page's
// tables costs more than the rest of opening it.
struct Lazy {
  std::once_flag once;
  Built built;
};

std::map<uint32_t, Lazy>& allPages() {
  // Its keys never change once made; each page's tables are built under its flag.
  static std::map<uint32_t, Lazy> pages = [] {
    std::map<uint32_t, Lazy> out;
    for (int i = 0; i < kDbcsPairListCount; ++i) out[kDbcsPairLists[i].id];
    return out;
  }();
  return pages;
}

// Every list of the page, in their order: the last one's widening and
// presence hold, and the pairs of all of them are merged.
void build(uint32_t id, Built& b) {
  for (int i = 0; i < kDbcsPairListCount; ++i) {
    const DbcsPairList& l = kDbcsPairLists[i];
    if (l.id != id) continue;
    b.widen = l.widen;
    b.tables = l.pairs != nullptr;
    for (uint32_t k = 0; k < l.count; ++k) {
      const uint16_t code = l.pairs[2 * k], dict = l.pairs[2 * k + 1];
      b.to.set(code, dict);
      // The first code of a dictionary code is the one written back.
      if (b.from.table.at(dict) == 0) b.from.set(dict, code);
    }
  }
}

const Built* find(uint32_t id) {
  auto& pages = allPages();
  const auto it = pages.find(id);
  if (it == pages.end()) return nullptr;
  Lazy& page = it->second;
  std::call_once(page.once, [&] { build(id, page.built); });
  return &page.built;
}

std::vector<DbcsClassRow> buildClassRows() {
  std::vector<DbcsClassRow> rows(static_cast<size_t>(kDbcsClassRowCount));
  for (int i = 0; i < kDbcsClassRowCount; ++i) {
    DbcsClassRow& r = rows[size_t(i)];
    for (int c = 1; c <= 15; ++c) r.code[c] = kDbcsClassCodes[i * 15 + (c - 1)];
    const uint16_t u = r.code[1];
    // Full-width forms class as the characters they widen. The prolonged
    // sound mark and the iteration marks have no class of their own: like
    // the kana and kanji they follow (characters without an internal code),
    // they continue a run of them.
    char32_t base = u >= 0xFF01 && u <= 0xFF5E ? char32_t(u - 0xFEE0) : u;
    uint16_t v = unicodeValue(base, Script::Any);
    if (u == 0x3000) r.cls = 0x09;
    else if (u == 0x3005 || u == 0x309D || u == 0x309E || u == 0x30FC || u == 0x30FD || u == 0x30FE)
      r.cls = 256;
    else r.cls = v < 256 ? kBuiltinClassTable[v] : classOfValue(v);
  }
  return rows;
}

}  // namespace

const TwoLevelTable* dbcsToDict(uint32_t ccsid) {
  const Built* b = ccsid < kUcs2Id ? find(ccsid) : nullptr;
  return b && b->tables ? &b->to.table : nullptr;
}

const TwoLevelTable* dbcsFromDict(uint32_t ccsid) {
  const Built* b = ccsid < kUcs2Id ? find(ccsid) : nullptr;
  return b && b->tables ? &b->from.table : nullptr;
}

const uint16_t* dbcsWiden(uint32_t ccsid) {
  const Built* b = ccsid < kUcs2Id ? find(ccsid) : nullptr;
  return b ? b->widen : nullptr;
}

const TwoLevelTable* ucs2ToDict(int group) {
  const Built* b = group >= 8 && group <= 11 ? find(kUcs2Id + uint32_t(group)) : nullptr;
  return b && b->tables ? &b->to.table : nullptr;
}

const TwoLevelTable* ucs2FromDict(int group) {
  const Built* b = group >= 8 && group <= 11 ? find(kUcs2Id + uint32_t(group)) : nullptr;
  return b && b->tables ? &b->from.table : nullptr;
}

uint16_t ucs2Widen(uint16_t u) {
  if (u == 0x20) return 0x3000;
  if (u >= 0x21 && u <= 0x7E) return uint16_t(u + 0xFEE0);
  if (u >= 0xFF61 && u <= 0xFF9F) return kHalfwidthKana[u - 0xFF61];
  return 0;
}

const DbcsClassRow* dbcsClassRows(int& count) {
  static const std::vector<DbcsClassRow> rows = buildClassRows();
  count = int(rows.size());
  return rows.data();
}

uint16_t dbcsClassRowOf(int column, uint32_t code) {
  if (column < 1 || column > 15 || code == 0 || code > 0xFFFF) return kNoClassRow;
  // Text asks a class a character: each column's codes are indexed once,
  // and once indexed read without entering call_once.
  static std::array<std::once_flag, 16> built;
  static std::array<std::vector<uint16_t>, 16> byCode;
  static std::array<std::atomic<const uint16_t*>, 16> ready{};
  if (const uint16_t* indexed = ready[size_t(column)].load(std::memory_order_acquire)) return indexed[code];
  std::vector<uint16_t>& classes = byCode[size_t(column)];
  std::call_once(built[size_t(column)], [&] {
    int count = 0;
    const DbcsClassRow* rows = dbcsClassRows(count);
    classes.assign(65536, kNoClassRow);
    for (int i = count; i-- > 0;)
      if (rows[i].code[column] != 0) classes[rows[i].code[column]] = rows[i].cls;
    ready[size_t(column)].store(classes.data(), std::memory_order_release);
  });
  return classes[code];
}

}  // namespace yvd
