// One request on Xapian: the database opened, matched, every document id
// (or the first 400 ranked) read.
#pragma once

#include <xapian.h>

#include <string>
#include <vector>

#include "peer_requests.h"

namespace llbench {

inline Xapian::Query xapianQuery(const PeerRequest& r) {
  switch (r.op) {
    case PeerOp::Term: return Xapian::Query(r.a);
    case PeerOp::Phrase: {
      std::vector<Xapian::Query> q{Xapian::Query(r.a), Xapian::Query(r.b)};
      // Window 2 for two terms means adjacent and in order: north at position 5 matches star at 6,
      // not at 7 or 4.
      return Xapian::Query(Xapian::Query::OP_PHRASE, q.begin(), q.end(), 2);
    }
    case PeerOp::And: return Xapian::Query(Xapian::Query::OP_AND, Xapian::Query(r.a), Xapian::Query(r.b));
    case PeerOp::Or: return Xapian::Query(Xapian::Query::OP_OR, Xapian::Query(r.a), Xapian::Query(r.b));
    case PeerOp::AndNot: return Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query(r.a), Xapian::Query(r.b));
    // Takes the bare prefix, without the engine's asterisk: "quas" expands to indexed terms such
    // as "quasar".
    case PeerOp::Wildcard: return Xapian::Query(Xapian::Query::OP_WILDCARD, r.a);
  }
  // Reached only by an op outside the enum; an empty query matches nothing.
  return Xapian::Query();
}

inline std::vector<int> xapianTopics(const std::string& dbPath, const PeerRequest& r, bool ranked) {
  Xapian::Database db(dbPath);
  Xapian::Enquire e(db);
  e.set_query(xapianQuery(r));
  if (!ranked) {
    // Every weight becomes 0, so document id alone decides the order, and the list can be compared
    // element by element with the engine's rank 0 walk.
    e.set_weighting_scheme(Xapian::BoolWeight());
    e.set_docid_order(Xapian::Enquire::ASCENDING);
  }
  // The document count as limit means no unranked hit is cut off.
  Xapian::MSet m = e.get_mset(0, ranked ? 400 : db.get_doccount());
  std::vector<int> topics;
  for (auto it = m.begin(); it != m.end(); ++it) topics.push_back(int(*it));
  return topics;
}

}  // namespace llbench
