// The file format of compact stores: hand-made byte fixtures read through
// the store, the bytes a new store writes, and the edge cases of records,
// overflow chains, free pages, ordinals and deletion.
#include "page_checker.h"
#include "store_format.h"
#include "store_test_support.h"

namespace {

using namespace yvd;
using yvdtest::bytes;
using yvdtest::internal;

// Fills the content up to one page with zero bytes. Content has to be 1024 bytes or shorter, as
// resize would cut off the rest.
std::string pageOf(const std::string& content) {
  std::string p = content;
  p.resize(1024, '\0');
  return p;
}

class StoreFormat : public yvdtest::StoreTest {};

TEST_F(StoreFormat, NewStoreWritesHeaderRootAndEmptyLeaf) {
  const std::string path = file("new.adb");
  YvdAddStoreDesc d;
  d.kind = 8;
  d.ccsid = 999;  // no built-in table: identity weights, empty alphabet
  d.languageId = 2168;
  // Creating and closing without any insert shows the bytes that a store writes of its own accord.
  const YvdAddHandle h = create(path, d);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  const std::string f = yvdtest::readFileBytes(path);
  ASSERT_EQ(f.size(), 3u * 1024) << "pages 1 to 3 only";
  // 0x011C bytes used after bytes 0-1 (24 + 259 + 3 - 2), height 2, 1024,
  // root 2, next new 4, no free page, CCSID 999, language 2168, version 16,
  // kind 8, ordinal flag, zeros; then the weight record (256, type 1).
  EXPECT_EQ(f.substr(0, 27), bytes({0x1C, 0x01, 0x02, 0x00, 0x00, 0x04, 0x02, 0x00, 0x04, 0x00,
                                    0x00, 0x00, 0xE7, 0x03, 0x78, 0x08, 0x10, 0x08, 0x01, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
  // The weights begin at byte 27, after 24 header bytes and the record's 3-byte head of length and
  // type.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(uint8_t(f[27 + i]), i) << "identity weight " << i;
  EXPECT_EQ(uint8_t(f[27 + 255]), 0) << "255 weighs 0";
  // The alphabet record follows the 256 weights, at 27 + 256 = 283. It has length 0 and type 2.
  EXPECT_EQ(f.substr(283, 3), bytes({0x00, 0x00, 0x02})) << "empty alphabet record";
  // Root: 7 bytes used, one entry {ordinal 1, child 3, empty key}.
  EXPECT_EQ(f.substr(1024, 9), bytes({0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00}));
  EXPECT_EQ(f.substr(2048, 1024), std::string(1024, '\0')) << "empty leaf";
}

// A store written byte by byte: identity weights, root page 2 with one entry
// for leaf 3; the leaf holds "ab" = 01 02 with data "xyz" and "c" = 03 whose
// 1025 data bytes lie in overflow pages 4 (1020 x 'q') and 5 (5 x 'r');
// page 6 is free.
std::string handMadeStore() {
  std::string p1(24, '\0');
  p1 += bytes({0x00, 0x01, 0x01});
  for (int i = 0; i < 256; ++i) p1 += char(i == 255 ? 0 : i);
  p1 += bytes({0x00, 0x00, 0x02});
  // The used length does not count its own two bytes: 24 + 259 + 3 - 2 = 284, or 0x011C. It is
  // computed after both records are appended, so it has to stay below them.
  const int used = int(p1.size()) - 2;
  p1[0] = char(used & 0xFF);
  p1[1] = char(used >> 8);
  // Seventeen bytes replace seventeen, so the records behind them do not move. They set height 2,
  // root 2, next new page 7 and free list head 6, matching the six pages joined at the end.
  p1.replace(2, 17, bytes({0x02, 0x00, 0x00, 0x04, 0x02, 0x00, 0x07, 0x00, 0x06, 0x00, 0xE7, 0x03,
                           0x00, 0x00, 0x10, 0x08, 0x01}));
  // Here the root entry has the one-byte key 01, the first byte of the leaf's first key, so the
  // used length is 8 and not the 7 of an empty root.
  const std::string root = bytes({0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x01});
  // "ab": L = 6 (k 1 + key 2 + data 3); "c": L = 0x8006, 1025 = 0x0401, page 4.
  const std::string leaf = bytes({0x10, 0x00, 0x06, 0x00, 0x02, 0x01, 0x02, 'x', 'y', 'z',
                                  0x06, 0x80, 0x01, 0x03, 0x01, 0x04, 0x04, 0x00});
  // An overflow page starts with the next page number and the chunk length: page 5 and 0x03FC =
  // 1020.
  const std::string o1 = bytes({0x05, 0x00, 0xFC, 0x03}) + std::string(1020, 'q');
  // Next page 0 ends the chain, and the last chunk holds the remaining 5 bytes.
  const std::string o2 = bytes({0x00, 0x00, 0x05, 0x00}) + "rrrrr";
  // A free page begins with the number of the next free page; 0 makes this the only one.
  const std::string freePage = bytes({0x00, 0x00});
  // A page's number is its place in the file, so this order must agree with the page numbers
  // written in the header, root, leaf and chain.
  return pageOf(p1) + pageOf(root) + pageOf(leaf) + pageOf(o1) + pageOf(o2) + pageOf(freePage);
}

TEST_F(StoreFormat, ReadsAHandMadeFile) {
  const std::string path = file("hand.adb");
  yvdtest::writeFileBytes(path, handMadeStore());
  // The page checker judges the fixture first, so a later failure points to the store's reading
  // and not to a mistake in the bytes above.
  ASSERT_TRUE(yvdtest::checkStoreFile(path).ok()) << yvdtest::checkStoreFile(path).report();
  YvdAddOpenInfo info;
  YvdAddHandle h = 0;
  ASSERT_EQ(YvdAddOpenStore(reg, path, 0, false, &h, &info), kAddOk);
  EXPECT_EQ(info.kind, 8);
  EXPECT_EQ(info.ccsid, 999);
  EXPECT_FALSE(info.readOnly);
  std::string key, data;
  uint32_t ord = 0, len = 0;
  // A newly opened store stands before its first record, so the first step gives "ab" with ordinal
  // 1.
  ASSERT_EQ(YvdAddStep(reg, h, &key, &ord, &len), kAddOk);
  EXPECT_EQ(key, bytes({1, 2}));
  EXPECT_EQ(ord, 1u);
  EXPECT_EQ(len, 3u);
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  EXPECT_EQ(data, "xyz");
  ASSERT_EQ(YvdAddStep(reg, h, &key, &ord, &len), kAddOk);
  EXPECT_EQ(key, bytes({3}));
  EXPECT_EQ(ord, 2u);
  EXPECT_EQ(len, 1025u);
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  // The data comes back as one string, joined across the two overflow pages.
  EXPECT_EQ(data, std::string(1020, 'q') + "rrrrr");
  EXPECT_EQ(YvdAddStep(reg, h, &key, &ord, &len), kAddEnd);
  // The free page 6 is taken before the file grows.
  ASSERT_EQ(YvdAddInsert(reg, h, bytes({4}), std::string(1500, 'd')), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  EXPECT_EQ(c.nextNew, 8) << "page 6 reused, page 7 new";
  EXPECT_EQ(c.freeHead, 0);
}

// A record counts as key length byte, key and data. With a one-byte key the limit of 1020 is
// reached at 1018 data bytes, and one byte more moves the data to overflow pages.
TEST_F(StoreFormat, RecordsUpTo1020BytesStayInTheLeaf) {
  const std::string path = file("sizes.adb");
  YvdAddHandle h = create(path);
  const std::string k1 = internal("a"), k2 = internal("b"), k3 = internal("c");
  ASSERT_EQ(YvdAddInsert(reg, h, k1, std::string(1018, 'x')), kAddOk);  // 1 + 1 + 1018 = 1020
  ASSERT_EQ(YvdAddInsert(reg, h, k2, std::string(1019, 'y')), kAddOk);  // 1021: overflow
  // The data fills the first chunk of 1020 exactly, and the store still adds a second page with an
  // empty chunk. Readers must therefore accept a chunk of length 0 at the end of a chain.
  ASSERT_EQ(YvdAddInsert(reg, h, k3, std::string(1020, 'z')), kAddOk);  // two pages
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  ASSERT_EQ(c.records.size(), 3u);
  // The checker lists records in key order, so the indexes 0, 1 and 2 stand for "a", "b" and "c".
  EXPECT_FALSE(c.records[0].overflow);
  EXPECT_TRUE(c.records[1].overflow);
  EXPECT_TRUE(c.records[2].overflow);
  const std::string f = yvdtest::readFileBytes(path);
  // Find the chain of "c": its second page holds an empty chunk.
  bool emptyChunk = false;
  // Here p counts from 0, so the search starts at page 4, after the header, root and first leaf.
  // Next page 0, length 0 and no data byte behind them identify the empty chunk.
  for (size_t p = 3; p * 1024 < f.size(); ++p)
    if (f.substr(p * 1024, 4) == bytes({0, 0, 0, 0}) && f[p * 1024 + 4] == 0) emptyChunk = true;
  EXPECT_TRUE(emptyChunk);
  EXPECT_EQ(c.nextNew, 8) << "root, leaf, one page for b, a second leaf, two pages for c";
  h = open(path);
  std::string data;
  uint32_t len = 0, ord = 0;
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Exact, k3, nullptr, &ord, &len), kAddOk);
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  EXPECT_EQ(data, std::string(1020, 'z'));
}

TEST_F(StoreFormat, FreedPagesAreReusedBeforeTheFileGrows) {
  const std::string path = file("reuse.adb");
  YvdAddHandle h = create(path);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("big"), std::string(3000, 'b')), kAddOk);  // 3 pages
  ASSERT_EQ(YvdAddInsert(reg, h, internal("small"), "s"), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  // This is the mark the file must not pass later. It is read after closing, when the file on disk
  // is complete.
  const uint16_t grown = yvdtest::checkStoreFile(path).nextNew;
  h = open(path);
  ASSERT_EQ(YvdAddDelete(reg, h, internal("big")), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  EXPECT_EQ(c.freePages.size(), 3u);
  h = open(path);
  // The new record needs three pages, 1020, 1020 and 460 bytes, exactly as many as the deleted
  // chain freed. The free list must end up empty and the next new page unchanged.
  ASSERT_EQ(YvdAddInsert(reg, h, internal("other"), std::string(2500, 'o')), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  EXPECT_EQ(c.nextNew, grown) << "the chain's pages were reused one by one";
  EXPECT_TRUE(c.freePages.empty());
}

TEST_F(StoreFormat, NewStoreFindsNothingAndStepsToTheEndTwice) {
  YvdAddHandle h = create(file("empty.adb"));
  uint32_t ord, len;
  std::string key;
  EXPECT_EQ(YvdAddFind(reg, h, AddMode::Exact, internal("x"), &key, &ord, &len), kAddAbsent);
  EXPECT_EQ(YvdAddStep(reg, h, &key, &ord, &len), kAddEnd);
  // Stepping again at the end repeats the answer; it neither fails nor starts over at the first
  // record.
  EXPECT_EQ(YvdAddStep(reg, h, &key, &ord, &len), kAddEnd);
  // Neither the failed find nor the steps made a record current, so there is nothing to read.
  EXPECT_EQ(YvdAddReadData(reg, h, &key, &ord, nullptr, &len), kAddNoCurrent);
}

TEST_F(StoreFormat, OrdinalsHoldWhileKeysComeInAscendingOrder) {
  const std::string path = file("ord.adb");
  YvdAddHandle h = create(path);
  // Enough records for several leaves and a third level.
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    char buf[16];
    // The number is padded with zeros, so key order equals insertion order: k00009 comes before
    // k00010, where plain numbers would put 10 before 9.
    std::snprintf(buf, sizeof buf, "k%05d", i);
    // The long tail makes each record 130 bytes: 2 length, 1 key length, 126 key and 1 data. A
    // leaf holds at most seven of them, so 400 records need at least 58 leaves.
    keys.push_back(internal(std::string(buf) + std::string(120, 'p')));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    uint32_t ord = 0;
    ASSERT_EQ(YvdAddInsert(reg, h, keys[i], "d"), kAddOk);
    // The ordinal is looked up after each insert, so leaf and root splits along the way are
    // checked too, not just the finished tree.
    ASSERT_EQ(YvdAddFind(reg, h, AddMode::Exact, keys[i], nullptr, &ord, nullptr), kAddOk);
    ASSERT_EQ(ord, i + 1);
  }
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  EXPECT_EQ(c.flags & addfmt::kFlagOrdinals, addfmt::kFlagOrdinals);
  EXPECT_GE(c.height, 3);
  h = open(path);
  // Starting from 99 shows that the insert itself sets the ordinal to 0, the value for a store
  // without ordinals.
  uint32_t ord = 99;
  ASSERT_EQ(YvdAddInsert(reg, h, internal("a"), "first", &ord), kAddOk);
  EXPECT_EQ(ord, 0u) << "a key below the others ends the ordinals";
  // This key sorts after all others and would have continued the numbering, but ordinals do not
  // return once an insert out of order has ended them.
  ASSERT_EQ(YvdAddInsert(reg, h, internal("zz"), "last", &ord), kAddOk);
  EXPECT_EQ(ord, 0u) << "for good";
  std::string key;
  uint32_t len;
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Exact, keys[5], &key, &ord, &len), kAddOk);
  EXPECT_EQ(ord, 0u);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  // The loss is recorded in the file: the ordinal flag is cleared, so the next opening knows it as
  // well.
  EXPECT_EQ(c.flags & addfmt::kFlagOrdinals, 0);
}

TEST_F(StoreFormat, DeletingEverythingShrinksTheTreeBackToOneLeaf) {
  const std::string path = file("shrink.adb");
  YvdAddHandle h = create(path);
  std::vector<std::string> keys;
  // Multiplying by 7919, which shares no factor with 300, visits each number from 0 to 299 once in
  // mixed order: 0, 119, 238, 57 and so on. The keys are distinct, yet inserts and deletions hit
  // leaves all over the tree.
  for (int i = 0; i < 300; ++i) keys.push_back(internal("w" + std::to_string(i * 7919 % 300) + std::string(100, 'e')));
  for (const auto& k : keys) ASSERT_EQ(YvdAddInsert(reg, h, k, std::string(50, 'v')), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  ASSERT_GE(yvdtest::checkStoreFile(path).height, 3);
  h = open(path);
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(YvdAddDelete(reg, h, keys[i]), kAddOk) << i;
    // Checking at every fiftieth key catches a tree broken halfway, which the final check of an
    // empty store could miss. The file is closed for the check and then opened again.
    if (i % 50 == 0) {
      ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
      const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
      ASSERT_TRUE(c.ok()) << "after " << i << " deletions\n" << c.report();
      h = open(path);
    }
  }
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  // Height 2, a root above one leaf, is also what a new store has; the tree does not shrink below
  // it.
  EXPECT_EQ(c.height, 2);
  EXPECT_TRUE(c.records.empty());
  const std::string f = yvdtest::readFileBytes(path);
  // The root's page number is read from header bytes 6 and 7, because a tree that has grown and
  // shrunk need not have its root on page 2.
  const uint16_t root = uint16_t(uint8_t(f[6]) | uint8_t(f[7]) << 8);
  const std::string r = f.substr(size_t(root - 1) * 1024, 9);
  EXPECT_EQ(r.substr(0, 6), bytes({0x07, 0x00, 0x01, 0x00, 0x00, 0x00})) << "one entry, ordinal 1";
  // Bytes 6 and 7 of the root hold the leaf's page number, which may be any page, so the
  // comparison passes over them and goes on with the key length.
  EXPECT_EQ(r[8], 0) << "empty key";
}

TEST_F(StoreFormat, RootRebuildKeepsTheContinuedHeaderFlag) {
  const std::string path = file("cont.adb");
  YvdAddStoreDesc d = latin();
  const std::string block(1500, 'B');
  d.block7 = block;
  YvdAddHandle h = create(path, d);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("x"), "1"), kAddOk);
  // Deleting the only record empties the tree, which is the case where the root is set up again.
  // The header flags must come through that unchanged.
  ASSERT_EQ(YvdAddDelete(reg, h, internal("x")), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  EXPECT_EQ(c.flags & addfmt::kFlagContinued, addfmt::kFlagContinued);
  YvdAddOpenInfo info;
  ASSERT_EQ(YvdAddOpenStore(reg, path, 0, false, &h, &info), kAddOk);
  // Opening must still find the whole block, which shows that the continued header is readable and
  // not merely flagged.
  EXPECT_EQ(info.block7Length, 1500u);
}

TEST_F(StoreFormat, PrimaryModeIgnoresCaseAndFindsTheStoredSpelling) {
  YvdAddHandle h = create(file("case.adb"));
  ASSERT_EQ(YvdAddInsert(reg, h, internal("Apple"), "1"), kAddOk);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("apricot"), "2"), kAddOk);
  std::string found;
  uint32_t ord, len;
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Primary, internal("apple"), &found, &ord, &len), kAddOk);
  // The search key was "apple"; the result is the key as stored, so callers can learn the real
  // spelling from a primary search.
  EXPECT_EQ(found, internal("Apple"));
  EXPECT_EQ(YvdAddFind(reg, h, AddMode::Exact, internal("apple"), &found, &ord, &len), kAddAbsent);
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Prefix, internal("apr"), &found, &ord, &len), kAddOk);
  EXPECT_EQ(found, internal("apricot"));
  // A listing starts by finding the empty key: the next step gives the
  // first record.
  EXPECT_EQ(YvdAddFind(reg, h, AddMode::Exact, "", &found, &ord, &len), kAddAbsent);
  ASSERT_EQ(YvdAddStep(reg, h, &found, &ord, &len), kAddOk);
  EXPECT_EQ(found, internal("Apple"));
  // Both spellings may be stored; exact mode tells them apart.
  ASSERT_EQ(YvdAddInsert(reg, h, internal("apple"), "3"), kAddOk);
  std::string data;
  ASSERT_EQ(YvdAddFind(reg, h, AddMode::Exact, internal("apple"), &found, &ord, &len), kAddOk);
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  EXPECT_EQ(data, "3");
  // The value -1 is none of the comparison results, so a call that left r unset would show up in
  // the first case.
  int r = -1;
  // The result is 0 when the first key sorts lower, 1 when the two match and 2 when the first
  // sorts higher. Case counts in exact mode only, where "apple" comes before "Apple". Prefix mode
  // matches when the second key begins the first, so "apples" against "apple" gives 1.
  const struct { AddMode mode; const char *a, *b; int want; } cases[] = {
      {AddMode::Primary, "apple", "Apple", 1}, {AddMode::Exact, "apple", "Apple", 0},
      {AddMode::Exact, "Apple", "apple", 2},   {AddMode::Prefix, "apples", "apple", 1},
      {AddMode::Exact, "apples", "apple", 2},  {AddMode::Primary, "b", "apple", 2},
      {AddMode::Primary, "9", "a", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(YvdAddCompareKeys(reg, h, c.mode, internal(c.a), internal(c.b), &r), kAddOk);
    EXPECT_EQ(r, c.want) << c.a << " vs " << c.b;
  }
}

TEST_F(StoreFormat, ReplaceAndStatusesOfMisuse) {
  const std::string path = file("misuse.adb");
  YvdAddHandle h = create(path);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("word"), std::string(3000, 'w')), kAddOk);
  EXPECT_EQ(YvdAddInsert(reg, h, internal("word"), "again"), kAddDuplicate);
  EXPECT_EQ(YvdAddReplace(reg, h, internal("none"), "x"), kAddAbsent);
  EXPECT_EQ(YvdAddDelete(reg, h, internal("none")), kAddAbsent);
  ASSERT_EQ(YvdAddReplace(reg, h, internal("word"), "short"), kAddOk);
  std::string data;
  uint32_t len;
  // The replaced record is current after the call, so its data can be read without a find.
  ASSERT_EQ(YvdAddReadData(reg, h, nullptr, nullptr, &data, &len), kAddOk);
  EXPECT_EQ(data, "short");
  EXPECT_EQ(YvdAddInsert(reg, h, "", "x"), kAddStructure) << "keys have 1 to 255 bytes";
  // One byte over the limit: the key length is stored in a single byte.
  EXPECT_EQ(YvdAddInsert(reg, h, std::string(256, 'k'), "x"), kAddStructure);
  // A data length of 65536 no longer fits in the 16 bits that a record has for it.
  EXPECT_EQ(YvdAddInsert(reg, h, internal("big"), std::string(65536, 'x')), kAddStructure);
  EXPECT_EQ(YvdAddFind(reg, h + 100, AddMode::Exact, internal("word"), nullptr, nullptr, nullptr),
            kAddUnknownHandle);
  EXPECT_EQ(YvdAddFind(nullptr, h, AddMode::Exact, internal("word"), nullptr, nullptr, nullptr),
            kAddNoRegistry);
  EXPECT_EQ(YvdAddCreateStore(reg, path, 0, false, latin(), nullptr), kAddExists) << "open already";
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  EXPECT_EQ(YvdAddClose(reg, h), kAddUnknownHandle);
  // The bytes are kept so that the refused creation can be shown to have left the file exactly as
  // it was.
  const std::string before = yvdtest::readFileBytes(path);
  YvdAddHandle h2 = 0;
  EXPECT_EQ(YvdAddCreateStore(reg, path, 0, false, latin(), &h2), kAddExists);
  EXPECT_EQ(yvdtest::readFileBytes(path), before) << "an existing dictionary is left alone";
  const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  // The 3000 bytes had three overflow pages; "short" fits in the leaf, so all three must now be
  // free. The check also shows that the refused calls above did not disturb the structure.
  EXPECT_TRUE(c.freePages.size() == 3u) << "the replaced record's chain was freed";
  // An empty file may be taken over (the working copy of an import).
  yvdtest::writeFileBytes(file("empty.adb"), "");
  EXPECT_EQ(YvdAddCreateStore(reg, file("empty.adb"), 0, false, latin(), &h2), kAddOk);
  // The store creates files but not directories, so a missing directory gives the status for a
  // file that cannot be opened.
  EXPECT_EQ(YvdAddCreateStore(reg, dir + "/missing/x.adb", 0, false, latin(), &h2), kAddCannotOpen);
}

TEST_F(StoreFormat, ReadOnlyStoresRefuseChanges) {
  const std::string path = file("ro.adb");
  YvdAddHandle h = create(path);
  ASSERT_EQ(YvdAddInsert(reg, h, internal("kept"), "k"), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  std::string f = yvdtest::readFileBytes(path);
  // The flag is set directly in the file, after closing, so that the store meets it on opening.
  f[18] = char(f[18] | addfmt::kFlagReadOnly);
  yvdtest::writeFileBytes(path, f);
  YvdAddOpenInfo info;
  ASSERT_EQ(YvdAddOpenStore(reg, path, 0, false, &h, &info), kAddOk);
  EXPECT_TRUE(info.readOnly);
  EXPECT_EQ(YvdAddInsert(reg, h, internal("new"), "n"), kAddReadOnly);
  EXPECT_EQ(YvdAddReplace(reg, h, internal("kept"), "n"), kAddReadOnly);
  EXPECT_EQ(YvdAddDelete(reg, h, internal("kept")), kAddReadOnly);
  // Searching still works; the flag blocks changes only.
  EXPECT_EQ(YvdAddFind(reg, h, AddMode::Exact, internal("kept"), nullptr, nullptr, nullptr), kAddOk);
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  // Comparing all bytes after closing shows that neither the refused changes nor the close itself
  // wrote anything.
  EXPECT_EQ(yvdtest::readFileBytes(path), f);
}

TEST_F(StoreFormat, ProbeReportsStoresAndRefusesOtherFiles) {
  const std::string path = file("probe.adb");
  YvdAddStoreDesc d = latin();
  d.kind = 11;
  d.languageId = 6156;
  ASSERT_EQ(YvdAddClose(reg, create(path, d)), kAddOk);
  YvdAddProbe p;
  ASSERT_EQ(YvdAddProbeHeader(path, &p), kAddOk);
  EXPECT_TRUE(p.isStore);
  EXPECT_EQ(p.kind, 11);
  EXPECT_EQ(p.version, 16);
  EXPECT_EQ(p.languageId, 6156);
  std::string f = yvdtest::readFileBytes(path);
  // Byte 16 is the version, and 15 in place of 16 makes the file no store. The probe still answers
  // kAddOk, because it could read the file, so callers must look at isStore too.
  f[16] = 15;
  yvdtest::writeFileBytes(path, f);
  ASSERT_EQ(YvdAddProbeHeader(path, &p), kAddOk);
  EXPECT_FALSE(p.isStore);
  // The same p held kind 11 from the first probe, so a 0 here shows that the probe clears old
  // results.
  EXPECT_EQ(p.kind, 0);
  yvdtest::writeFileBytes(file("text.add"), "KWD v1.0 t4-English\n");
  ASSERT_EQ(YvdAddProbeHeader(file("text.add"), &p), kAddOk);
  EXPECT_FALSE(p.isStore);
  EXPECT_EQ(YvdAddProbeHeader(file("missing.adb"), &p), kAddCannotOpen);
}

TEST_F(StoreFormat, WriteThroughKeepsTheFileCurrent) {
  const std::string path = file("wt.adb");
  YvdAddHandle h = 0;
  // The fifth argument turns write-through on, which the other stores in these tests leave off.
  ASSERT_EQ(YvdAddCreateStore(reg, path, 2, true, latin(), &h), kAddOk);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(YvdAddInsert(reg, h, internal("w" + std::to_string(i)), std::string(40, 'd')), kAddOk);
  // Not closed: the file already holds every record.
  const yvdtest::CheckResult c = yvdtest::checkStoreFile(path);
  ASSERT_TRUE(c.ok()) << c.report();
  EXPECT_EQ(c.records.size(), 200u);
}

}  // namespace
