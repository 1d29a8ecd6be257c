// A book file's first searches in a process of their own, for the warm
// benchmark: run as `search_first_searches LIBRARY BOOK REQUEST RANK`
// (REQUEST an index into the peer requests, RANK 0 the full list in topic
// order, 1 ranked), it loads the engine library by path, opens the book
// with the application's pool and runs the request three times in a row,
// each with its walk. It prints the nanoseconds of each search, then the
// hit topics of the first and whether the other two found the same.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_engine.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int request = std::atoi(argv[3]), rank = std::atoi(argv[4]);
  if (request < 0 || request >= llbench::kPeerRequestCount || rank < 0 || rank > 1) return 2;
  // This build's linguistic library first, as the warm benchmark loads it:
  // every engine then uses the same copy.
  const std::string linguistic = std::string(LL_SYS_DIR) + "/libyvdnl27w.so";
  if (!dlopen(linguistic.c_str(), RTLD_NOW | RTLD_LOCAL)) std::fprintf(stderr, "cannot load %s\n", linguistic.c_str());
  llbench::SearchLibrary library;
  if (!library.load(argv[1])) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  const llbench::SearchEntries& e = library.entries;
  const llbench::PeerRequest& r = llbench::kPeerRequests[request];
  int s = 0, b = 0;
  e.sopen(llbench::kReaderCacheKB, 850, llbench::peerTableSpec().c_str(), 0, &s);
  if (e.bopen(s, argv[2], &b, nullptr) != 0) return 1;
  e.booleanSym(s, "&", "|", "!");
  constexpr int kSearches = 3;
  long long ns[kSearches];
  std::vector<int> topics[kSearches];
  for (int i = 0; i < kSearches; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    topics[i] = llbench::openBookTopics(e, b, r, uint8_t(rank));
    ns[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  }
  e.close(b);
  e.sclose(s);
  for (long long t : ns) std::printf("%lld ", t);
  std::printf("%d\n", topics[1] == topics[0] && topics[2] == topics[0]);
  for (int t : topics[0]) std::printf("%d ", t);
  std::printf("\n");
  return 0;
}
