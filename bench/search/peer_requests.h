// The requests of the search peer benchmark, in the engine's query language
// and as the Xapian query that finds the same topics. Plain data, so that
// the fresh-process runners each link only their own side.
#pragma once

namespace llbench {

enum class PeerOp { Term, Phrase, And, Or, AndNot, Wildcard };

struct PeerRequest {
  const char* name;
  const char16_t* engine;
  PeerOp op;
  const char* a;
  const char* b = nullptr;  // second term of a two-term request
  bool sequence = false;
};

inline constexpr PeerRequest kPeerRequests[] = {
    {"rare", u"quasar", PeerOp::Term, "quasar"},
    {"common", u"the", PeerOp::Term, "the"},
    {"sequence", u"north star", PeerOp::Phrase, "north", "star", true},
    {"and", u"north & comet", PeerOp::And, "north", "comet"},
    {"or", u"quasar | comet", PeerOp::Or, "quasar", "comet"},
    {"not", u"comet ! north", PeerOp::AndNot, "comet", "north"},
    {"narrow prefix", u"quas*", PeerOp::Wildcard, "quas"},
    {"wide prefix", u"ka*", PeerOp::Wildcard, "ka"},
};
inline constexpr int kPeerRequestCount = int(sizeof kPeerRequests / sizeof kPeerRequests[0]);

}  // namespace llbench
