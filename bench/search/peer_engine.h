// One request on the engine as the application runs it: a session with the
// application's 500 KB pool, the book opened, searched, its hit topics
// walked, book and session closed.
#pragma once

#include <string>
#include <vector>

#include "peer_requests.h"
#include "vmkwam/vmkwam.h"

namespace llbench {

inline std::string peerTableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

// The hit topics: rank 0 walks them in topic order (all), rank 1 in rank
// order (the first 400).
inline std::vector<int> engineTopics(const std::string& book, const PeerRequest& r, uint8_t rank) {
  constexpr short kReaderCacheKB = 500;  // what the application's sessions ask for
  int s = 0, b = 0;
  Vrk_Sopen(kReaderCacheKB, 850, peerTableSpec().c_str(), 0, &s);
  Vrk_Bopen(s, book.c_str(), &b, nullptr);
  Vrk_BooleanSym(s, "&", "|", "!");
  std::vector<VrkUnit> req(r.engine, r.engine + std::char_traits<char16_t>::length(r.engine));
  req.push_back(0);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = 2, q.focus = 0xFF, q.rank = rank, q.setAlgebra = 1;
  int32_t count = 0;
  int h = 0;
  std::vector<int> topics;
  Vrk_Search(b, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr);
  if (h) {
    for (short first = 1; Vrk_Nxtht(b, h, first, 0) == 0; first = 0) topics.push_back(Vrk_Qrytopic(b));
    Vrk_Srchclose(b, h);
  }
  Vrk_Close(b);
  Vrk_Sclose(s);
  return topics;
}

}  // namespace llbench
