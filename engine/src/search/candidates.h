// A leaf's candidate records from its terms' records, read beforehand: the
// records that may hold a group, the topic restriction and the hit limit.
#pragma once
#include <cstdint>
#include <vector>

#include "search/search.h"

namespace vmkwam {

// One term of a group, looked up: the records holding its codes.
struct CandidateTerm {
  std::vector<uint8_t> bits;
  uint32_t count = 0;
  uint8_t flags = 0;
  size_t at = 0;  // its place in the group
  const GroupRuns* kept = nullptr;  // its list as kept for the book, when it has one group
};

// A leaf's candidate records (Searcher::leafCandidates).
struct LeafCandidates {
  std::vector<std::vector<uint8_t>> byGroup;  // each group's candidate records
  std::vector<uint8_t> all;                   // the groups' candidates together
  uint32_t firstCount = 0;                    // the first group's candidates
  // How many records are candidates (with one group, as its count found them).
  uint64_t count() const;
};

// Records that may hold a group of `groupSize` terms, from its terms other
// than any word (none missing from the book); `limited`: an operand's
// search within some topics. `count` receives the candidates, `weighed`
// those the group's weight counts, `rarest` the rarest term's count.
std::vector<uint8_t> groupCandidates(Book& b, const Search& s, std::vector<CandidateTerm> terms, size_t groupSize,
                                     bool limited, uint32_t& count, uint32_t& weighed, uint32_t& rarest);

bool topicAdmitted(const Search& s, int topic);  // the topic restriction

// A leaf with more candidates than the hit limit stops the search
// (LimitExceeded).
void checkLimit(Book& b, int32_t hitLimit, const std::vector<uint8_t>& candidates, uint64_t positions);

}  // namespace vmkwam
