// Running out of heap at any point of an open for update or of a commit:
// the caller gets the library's chain with its storage failure, never a
// standard-library exception. The heap's failure is injected: this
// program's operator new fails at the nth allocation once armed.
#include <atomic>
#include <cstdlib>
#include <new>

#include "qdx_test_support.h"

using namespace com_kwd_tessel_quillan_qdx;
using namespace qdxtest;

namespace {
// Allocations left before one fails; negative: none fails.
std::atomic<long> allocationsLeft{-1};
}  // namespace

// The sanitizers bring operator new of their own (gcc says so by a macro,
// clang by a feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QDX_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QDX_OWN_NEW 0
#endif
#endif
#ifndef QDX_OWN_NEW
#define QDX_OWN_NEW 1
#endif

#if QDX_OWN_NEW
void* operator new(size_t n) {
  if (allocationsLeft.load(std::memory_order_relaxed) >= 0 && allocationsLeft.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

enum Outcome { kDone, kStorageChain, kOtherChain, kBadAlloc, kOtherException };

// Runs one operation with the nth allocation failing.
template <class F>
Outcome failingAt(long n, F&& f) {
  allocationsLeft = n;
  Outcome o = kDone;
  try {
    f();
  } catch (QDX_Oops* chain) {
    o = findInChain(chain, QDX_QDX, QDX_E_nostorage) ? kStorageChain : kOtherChain;
    allocationsLeft = -1;
    QDX_deleteOopsChain(chain);
  } catch (const std::bad_alloc&) {
    o = kBadAlloc;
  } catch (...) {
    o = kOtherException;
  }
  allocationsLeft = -1;
  return o;
}

// The allocations an operation makes, counted by one run without failure.
template <class F>
long allocationsOf(F&& f) {
  allocationsLeft = std::numeric_limits<long>::max();
  f();
  const long used = std::numeric_limits<long>::max() - allocationsLeft;
  allocationsLeft = -1;
  return used;
}

TEST(OutOfHeap, EachAllocationOfAnOpenAndACommitGivesTheStorageChain) {
  Started lib;
  const std::string dir = tempDir("outofheap");
  const std::string file = dir + "C.QDX";
  writeFile(file, readFile(fixture("valid_full.qdx")));
  auto open = [&](QDX_Shelf& s) { s.openUpdate(); };
  auto commit = [&](QDX_Shelf& s) { s.commitChanges(); };
  long opening = 0, committing = 0;
  {
    QDX_Shelf s(file.c_str(), nullptr);
    opening = allocationsOf([&] { open(s); });
    s.setShelfTitle("Changed");
    committing = allocationsOf([&] { commit(s); });
  }
  ASSERT_GT(opening, 0);
  ASSERT_GT(committing, 0);
  for (long n = 0; n < opening; ++n) {
    QDX_Shelf s(file.c_str(), nullptr);
    const Outcome o = failingAt(n, [&] { open(s); });
    EXPECT_TRUE(o == kStorageChain || o == kDone) << "allocation " << n << " of the open: " << o;
  }
  for (long n = 0; n < committing; ++n) {
    QDX_Shelf s(file.c_str(), nullptr);
    open(s);
    s.setShelfTitle("Changed");
    const Outcome o = failingAt(n, [&] { commit(s); });
    EXPECT_TRUE(o == kStorageChain || o == kDone) << "allocation " << n << " of the commit: " << o;
    EXPECT_FALSE(exists(dir + "C.ONE") || exists(dir + "C.TWO")) << "allocation " << n << " of the commit";
  }
}

}  // namespace
#endif
