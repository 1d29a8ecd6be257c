// The parser's large blocks: packed into spans without overlapping, each
// span given back to the kernel once its last block goes, on two threads at
// once; under the address sanitizer, the bytes past a block are refused.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "qdx_big_blocks.h"
#include "qdx_parse_memory.h"

using com_kwd_tessel_quillan_qdx::QDX_BigBlocks;
using com_kwd_tessel_quillan_qdx::QDX_ParseMemory;

namespace {

constexpr size_t kSpan = QDX_BigBlocks::kSpan;

struct Block {
  unsigned char* p;
  size_t size;
};

// Whether the page holding the address is mapped: mincore refuses an
// unmapped range with ENOMEM.
bool mapped(const void* address) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(address) / uintptr_t(getpagesize()) * uintptr_t(getpagesize());
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0 || errno != ENOMEM;
}

// How many of the pages wholly inside the block are resident.
size_t residentPages(const unsigned char* p, size_t size) {
  const uintptr_t page = uintptr_t(getpagesize());
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) / page * page;
  std::vector<unsigned char> in((end - start) / page);
  if (in.empty() || mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return 0;
  return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// Each block filled with its own byte, then every block read back: a block
// that overlaps another loses some of its bytes.
void fillAndCheck(const std::vector<Block>& blocks, unsigned salt) {
  for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i].p, int((i + salt) & 0xff), blocks[i].size);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const unsigned char want = (i + salt) & 0xff;
    ASSERT_TRUE(std::all_of(blocks[i].p, blocks[i].p + blocks[i].size, [&](unsigned char c) { return c == want; }))
        << "block " << i << " of " << blocks[i].size << " bytes was overwritten";
  }
}

// count blocks of the size, each filled with its own byte.
std::vector<Block> filledBlocks(QDX_BigBlocks& big, size_t size, int count, unsigned salt) {
  std::vector<Block> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back({static_cast<unsigned char*>(big.allocate(size)), size});
  fillAndCheck(blocks, salt);
  return blocks;
}

}  // namespace

TEST(BigBlocks, BlocksOfEverySizeAreAlignedAndApart) {
  QDX_BigBlocks big;
  // Below the usual sizes, the usual ones, the largest that fits a span's
  // rest, one that needs a span of its own and one of several spans.
  const std::vector<size_t> sizes = {1,        4000,     QDX_BigBlocks::kSmallest, 512u << 10, 512u << 10,
                                     kSpan / 2, kSpan - 64, kSpan, 5 * kSpan + 3, 300u << 10, 512u << 10};
  std::vector<Block> blocks;
  for (size_t size : sizes) {
    auto* p = static_cast<unsigned char*>(big.allocate(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
    blocks.push_back({p, size});
  }
  for (const Block& a : blocks)
    for (const Block& b : blocks)
      if (&a != &b) {
        EXPECT_TRUE(a.p + a.size <= b.p || b.p + b.size <= a.p) << a.size << " and " << b.size;
      }
  fillAndCheck(blocks, 1);
  for (const Block& b : blocks) big.release(b.p, b.size);
}

TEST(BigBlocks, SpansGoBackToTheKernelWithTheirLastBlock) {
  QDX_BigBlocks big;
  const size_t size = 512u << 10;
  // Enough blocks for three spans; the first span's blocks are released
  // one by one, then a span of its own.
  const std::vector<Block> blocks = filledBlocks(big, size, 10, 7);
  const unsigned char* first = blocks.front().p;
  ASSERT_TRUE(mapped(first));
  std::vector<Block> firstSpan;
  for (const Block& b : blocks)
    if (reinterpret_cast<uintptr_t>(b.p) / kSpan == reinterpret_cast<uintptr_t>(first) / kSpan) firstSpan.push_back(b);
  ASSERT_GT(firstSpan.size(), 1u);
  for (size_t i = 0; i + 1 < firstSpan.size(); ++i) big.release(firstSpan[i].p, size);
  EXPECT_TRUE(mapped(first)) << "a span went while a block in it lived";
  big.release(firstSpan.back().p, size);
  EXPECT_FALSE(mapped(first)) << "a span outlived its blocks";

  auto* own = static_cast<unsigned char*>(big.allocate(3 * kSpan));
  ASSERT_NE(own, nullptr);
  own[3 * kSpan - 1] = 1;
  big.release(own, 3 * kSpan);
  EXPECT_FALSE(mapped(own));
  EXPECT_FALSE(mapped(own + 3 * kSpan - 1));

  // The newest span stays when emptied, and its room is handed out again.
  const unsigned char* newest = blocks.back().p;
  for (const Block& b : blocks)
    if (std::find_if(firstSpan.begin(), firstSpan.end(), [&](const Block& f) { return f.p == b.p; }) == firstSpan.end())
      big.release(b.p, size);
  EXPECT_TRUE(mapped(newest));
  void* again = big.allocate(size);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(again) / kSpan, reinterpret_cast<uintptr_t>(newest) / kSpan);
  big.release(again, size);
}

// A released block's pages go back at once, though its span stays for the
// blocks that live on; the newest span's pages go when it empties.
TEST(BigBlocks, ReleasedBlocksGiveTheirPagesBack) {
  QDX_BigBlocks big;
  const size_t size = 512u << 10;
  const std::vector<Block> blocks = filledBlocks(big, size, 3, 3);
  for (const Block& b : blocks) ASSERT_GT(residentPages(b.p, b.size), 0u);
  big.release(blocks[0].p, size);
  EXPECT_EQ(residentPages(blocks[0].p, size), 0u) << "a released block kept its pages";
  EXPECT_GT(residentPages(blocks[1].p, size), 0u);
  big.release(blocks[1].p, size);
  big.release(blocks[2].p, size);
  // The span, the newest, is still there but holds no page.
  EXPECT_TRUE(mapped(blocks[2].p));
  EXPECT_EQ(residentPages(blocks[1].p, size) + residentPages(blocks[2].p, size), 0u);
}

// The tree of one catalog may be read (and so allocate) on a worker thread
// while another catalog is parsed.
TEST(BigBlocks, TwoThreadsAtOnce) {
  QDX_BigBlocks big;
  auto work = [&big](unsigned salt) {
    std::vector<Block> live;
    for (int round = 0; round < 200; ++round) {
      const size_t size = (128u << 10) + size_t((round * 7919 + salt * 104729) % (700u << 10));
      auto* p = static_cast<unsigned char*>(big.allocate(size));
      if (!p) {
        ADD_FAILURE() << "no memory for " << size << " bytes";
        return;
      }
      live.push_back({p, size});
      if (live.size() > 6) {
        fillAndCheck(live, salt + unsigned(round));
        for (size_t i = 0; i < live.size(); i += 2) big.release(live[i].p, live[i].size);
        std::vector<Block> kept;
        for (size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
        live = kept;
      }
    }
    fillAndCheck(live, salt);
    for (const Block& b : live) big.release(b.p, b.size);
  };
  std::thread a(work, 1u);
  std::thread b(work, 2u);
  a.join();
  b.join();
}

// The parser's manager hands the large blocks out this way and counts them
// like the others.
TEST(BigBlocks, ParseMemoryCountsLargeBlocks) {
  QDX_ParseMemory& memory = QDX_ParseMemory::instance();
  const uint64_t before = memory.held();
  void* large = memory.allocate(1u << 20);
  void* small = memory.allocate(100);
  EXPECT_EQ(memory.held(), before + (1u << 20) + 100);
  std::memset(large, 0x5a, 1u << 20);
  memory.deallocate(large);
  memory.deallocate(small);
  EXPECT_EQ(memory.held(), before);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(BigBlocksDeathTest, BytesPastABlockAndReleasedBlocksAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QDX_BigBlocks big;
  const size_t size = (256u << 10) + 5;
  auto* p = static_cast<unsigned char*>(big.allocate(size));
  auto* next = static_cast<unsigned char*>(big.allocate(size));
  p[size - 1] = 1;
  EXPECT_DEATH(p[size] = 1, "use-after-poison");
  big.release(p, size);
  EXPECT_DEATH(p[0] = 1, "use-after-poison");
  big.release(next, size);
}
#endif
