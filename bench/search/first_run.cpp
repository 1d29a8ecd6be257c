// A process's first search, for the peer benchmark's fresh-process case:
// run as `search_first_engine BOOK REQUEST` or `search_first_xapian DATABASE
// REQUEST` (REQUEST an index into the peer requests), it searches once with
// its own side only and prints the nanoseconds from before the open to
// after the close, then the hit topics in topic order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef LL_FIRST_XAPIAN
#include "peer_xapian.h"
#else
#include "peer_engine.h"
#endif

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int request = std::atoi(argv[2]);
  if (request < 0 || request >= llbench::kPeerRequestCount) return 2;
  const llbench::PeerRequest& r = llbench::kPeerRequests[request];
  const auto t0 = std::chrono::steady_clock::now();
#ifdef LL_FIRST_XAPIAN
  const std::vector<int> topics = llbench::xapianTopics(argv[1], r, false);
#else
  const std::vector<int> topics = llbench::engineTopics(argv[1], r, 0);
#endif
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
  for (int t : topics) std::printf("%d ", t);
  std::printf("\n");
  return 0;
}
