// Damaged store files: every damage gives the store's status (4 not a
// store, 16 structure) and never a crash, a hang or a read outside a page.
#include <functional>

#include "page_checker.h"
#include "store_test_support.h"

namespace {

using namespace yvd;
using yvdtest::internal;

// Writes the value low byte first, as the store keeps its numbers: 900 is 0x0384 and becomes 84
// 03. Both bytes must already exist in the string.
void put16(std::string& f, size_t at, int v) {
  f[at] = char(v & 0xFF);
  f[at + 1] = char((v >> 8) & 0xFF);
}
// Pages are numbered from 1, so page 3 starts at byte 2048.
size_t pageAt(int page) { return size_t(page - 1) * 1024; }

// One way to spoil a good file, with the statuses it must give. When opening is expected to fail,
// the operation status is not compared and is just filled with kAddOk.
struct Damage {
  const char* what;
  std::function<void(std::string&)> patch;
  AddStatus open;        // status of opening
  AddStatus operation;   // status of reading every record, when it opens
};

// base() builds a file whose page layout is known, a test patches a copy of it, and exercise()
// runs the store's operations over the result.
class StoreDamage : public yvdtest::StoreTest {
 protected:
  // Root 2, leaf 3; "beta" has 2500 bytes in pages 4-6; "gamma" (pages 7,
  // 8) was deleted, so the free list is 7 -> 8; next new page 9.
  std::string base() {
    const std::string path = file("base.adb");
    YvdAddHandle h = create(path);
    EXPECT_EQ(YvdAddInsert(reg, h, internal("alpha"), "0123456789"), kAddOk);
    // An overflow page carries up to 1020 data bytes, so 2500 bytes take three pages: 1020, 1020
    // and 460.
    EXPECT_EQ(YvdAddInsert(reg, h, internal("beta"), std::string(2500, 'b')), kAddOk);
    // These 1500 bytes take two pages, 1020 and 480, which the deletion below turns into the free
    // list.
    EXPECT_EQ(YvdAddInsert(reg, h, internal("gamma"), std::string(1500, 'g')), kAddOk);
    EXPECT_EQ(YvdAddDelete(reg, h, internal("gamma")), kAddOk);
    EXPECT_EQ(YvdAddClose(reg, h), kAddOk);
    // The patches write at fixed page numbers, so the layout is confirmed first. If page
    // allocation changes, these checks fail before the damage cases can hit the wrong pages.
    const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
    EXPECT_TRUE(c.ok()) << c.report();
    EXPECT_EQ(c.nextNew, 9);
    EXPECT_EQ(c.freePages, (std::vector<uint16_t>{7, 8}));
    return yvdtest::readFileBytes(path);
  }

  // Opens the file and reads every record (find, step, read data).
  std::pair<AddStatus, AddStatus> exercise(const std::string& path) {
    YvdAddHandle h = 0;
    YvdAddOpenInfo info;
    const AddStatus o = YvdAddOpenStore(reg, path, 0, false, &h, &info);
    if (o != kAddOk) return {o, kAddOk};
    AddStatus op = kAddOk;
    // Keeps the first real failure. Reaching the end and not finding a key are normal answers, so
    // they do not count as damage.
    auto note = [&](AddStatus s) { if (op == kAddOk && s != kAddOk && s != kAddEnd && s != kAddAbsent) op = s; };
    std::string key, data;
    uint32_t ord, len;
    // Starting with "beta" sends the first read down the overflow chain that several cases damage.
    note(YvdAddFind(reg, h, AddMode::Exact, internal("beta"), &key, &ord, &len));
    note(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len));
    // A sound file has just two records here. The limit of ten ends the loop even if a damaged
    // store went on handing out records.
    for (int i = 0; i < 10; ++i) {
      const AddStatus s = YvdAddStep(reg, h, &key, &ord, &len);
      note(s);
      if (s != kAddOk) break;
      note(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len));
    }
    // The new record needs two pages, 1020 and 180 bytes, so it draws on the free list, and
    // deleting "beta" has to walk its chain to free it. Writing is thus tested on damaged files as
    // well as reading.
    note(YvdAddInsert(reg, h, internal("delta"), std::string(1200, 'd')));
    note(YvdAddDelete(reg, h, internal("beta")));
    YvdAddClose(reg, h);
    return {o, op};
  }
};

TEST_F(StoreDamage, DamagedFilesGiveTheirStatus) {
  const std::string good = base();
  // The header holds the height at byte 2, page size at 4, root at 6, next new page at 8 and free
  // list head at 10. Damage to the header or free list must show on opening; damage to the root,
  // leaf or overflow pages shows only when an operation reaches them. Limits are passed narrowly
  // where possible: a page has 1022 bytes after its count, so 1023 is one too many, and a chunk of
  // 1021 exceeds its 1020.
  const Damage cases[] = {
      {"nothing", [](std::string&) {}, kAddOk, kAddOk},
      {"byte 16 not 16", [](std::string& f) { f[16] = 17; }, kAddReadError, kAddOk},
      {"empty file", [](std::string& f) { f.clear(); }, kAddReadError, kAddOk},
      {"height 5", [](std::string& f) { put16(f, 2, 5); }, kAddStructure, kAddOk},
      {"height 1", [](std::string& f) { put16(f, 2, 1); }, kAddStructure, kAddOk},
      {"page size 512", [](std::string& f) { put16(f, 4, 512); }, kAddStructure, kAddOk},
      {"next new page beyond the file", [](std::string& f) { put16(f, 8, 40); }, kAddReadError, kAddOk},
      {"last page cut off", [](std::string& f) { f.resize(f.size() - 1024); }, kAddReadError, kAddOk},
      {"root beyond the pages", [](std::string& f) { put16(f, 6, 9); }, kAddStructure, kAddOk},
      {"root is the header", [](std::string& f) { put16(f, 6, 1); }, kAddStructure, kAddOk},
      {"free head not below next new", [](std::string& f) { put16(f, 10, 9); }, kAddStructure, kAddOk},
      {"free list loops", [](std::string& f) { put16(f, pageAt(8), 7); }, kAddStructure, kAddOk},
      {"free list leaves the file", [](std::string& f) { put16(f, pageAt(8), 300); }, kAddStructure, kAddOk},
      {"page 1 used length 22", [](std::string& f) { put16(f, 0, 22); }, kAddStructure, kAddOk},
      {"page 1 used length past the page", [](std::string& f) { put16(f, 0, 1023); }, kAddStructure, kAddOk},
      {"unknown record type", [](std::string& f) { f[26] = 9; }, kAddStructure, kAddOk},
      {"weight record of 255 bytes", [](std::string& f) { put16(f, 24, 255); }, kAddStructure, kAddOk},
      {"record past page 1's end", [](std::string& f) { put16(f, 24, 900); }, kAddStructure, kAddOk},
      {"leaf count past the page", [](std::string& f) { put16(f, pageAt(3), 1023); }, kAddOk, kAddStructure},
      {"leaf record past the count", [](std::string& f) { put16(f, pageAt(3) + 2, 700); }, kAddOk, kAddStructure},
      {"root count past the page", [](std::string& f) { put16(f, pageAt(2), 2000); }, kAddOk, kAddStructure},
      {"root key past the count", [](std::string& f) { f[pageAt(2) + 8] = char(200); }, kAddOk, kAddStructure},
      {"root child beyond the file", [](std::string& f) { put16(f, pageAt(2) + 6, 60); }, kAddOk, kAddStructure},
      {"root without entries", [](std::string& f) { put16(f, pageAt(2), 0); }, kAddOk, kAddStructure},
      {"overflow chain loops", [](std::string& f) { put16(f, pageAt(6), 4); }, kAddOk, kAddStructure},
      {"overflow chunk past a page", [](std::string& f) { put16(f, pageAt(4) + 2, 1021); }, kAddOk, kAddStructure},
      {"overflow chain leaves the file", [](std::string& f) { put16(f, pageAt(5), 70); }, kAddOk, kAddStructure},
      {"overflow chain too short", [](std::string& f) { put16(f, pageAt(5), 0); }, kAddOk, kAddStructure},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // Each case patches a new copy, so damage does not add up from one case to the next.
    std::string f = good;
    d.patch(f);
    const std::string path = file("damaged.adb");
    yvdtest::writeFileBytes(path, f);
    const auto [o, op] = exercise(path);
    EXPECT_EQ(o, d.open);
    if (o == kAddOk) {
      EXPECT_EQ(op, d.operation);
    }
  }
}

TEST_F(StoreDamage, DamagedHeaderContinuation) {
  const std::string path = file("cont.adb");
  YvdAddStoreDesc d = latin();
  // A block of 1500 bytes cannot fit in page 1, which forces the header to go on in another page.
  const std::string block(1500, 'B');
  d.block7 = block;
  ASSERT_EQ(YvdAddClose(reg, create(path, d)), kAddOk);
  const std::string good = yvdtest::readFileBytes(path);
  ASSERT_EQ(good[18] & 2, 2) << "the header is continued";
  // In a continued header the first two bytes name the next header page, where a header of one
  // page keeps its used length. The patches below depend on this: writing 90 there points past the
  // end of the file.
  const int cont = uint8_t(good[0]) | uint8_t(good[1]) << 8;
  ASSERT_EQ(cont, 2);
  const Damage cases[] = {
      {"continuation loops", [](std::string& f) { put16(f, pageAt(2), 2); }, kAddStructure, kAddOk},
      {"continuation length past a page", [](std::string& f) { put16(f, pageAt(2) + 2, 1021); }, kAddStructure, kAddOk},
      {"continuation beyond the file", [](std::string& f) { put16(f, 0, 90); }, kAddStructure, kAddOk},
  };
  for (const Damage& dm : cases) {
    SCOPED_TRACE(dm.what);
    std::string f = good;
    dm.patch(f);
    yvdtest::writeFileBytes(path, f);
    YvdAddHandle h = 0;
    YvdAddOpenInfo info;
    // No handle is closed, since each case expects the open to fail.
    EXPECT_EQ(YvdAddOpenStore(reg, path, 0, false, &h, &info), dm.open);
  }
}

}  // namespace
