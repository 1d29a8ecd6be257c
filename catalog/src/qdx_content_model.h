// Which children an element's DTD content model still takes, asked one
// child at a time as the parse meets them. Xerces checks an element's
// content only at its end tag, so a flood of children the model refuses
// (a million TITLEs in one INSTANCE) was built whole before the one finding
// that refuses it; this tells the parser at each child, at the cost of a
// few bit operations.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <xercesc/framework/XMLElementDecl.hpp>

namespace com_kwd_tessel_quillan_qdx {

// The models of one parse's grammar, each made once from its element's
// declared content (the positions of its element names, which names
// may start the content and which may follow which) and kept until reset.
class QDX_ContentModels {
 public:
  struct Model;
  // Where the content of one open element stands.
  struct State {
    const Model* model = nullptr;  // null: not asked yet
    uint64_t at = 0;               // the positions the children so far may end on
    bool started = false;          // a child was taken
    bool past = false;             // a child was refused: every later one is past the model too
  };

  // The model of an element: for an undeclared element, one whose model is
  // ANY or too large to follow (more than 64 names), every child is taken.
  const Model* of(const xercesc::XMLElementDecl& decl);
  // Whether the content, with this child added, may still be valid; once
  // false, false for every later child.
  static bool takes(State& state, const xercesc::XMLElementDecl& child);
  // A new parse: its grammar may be another.
  void reset() { models.clear(); }

 private:
  std::unordered_map<const xercesc::XMLElementDecl*, std::unique_ptr<Model>> models;
};

struct QDX_ContentModels::Model {
  bool takesAll = false;
  uint64_t first = 0;
  std::vector<uint64_t> follow;     // per position
  std::vector<const XMLCh*> names;  // per position; null for #PCDATA
};

}  // namespace com_kwd_tessel_quillan_qdx
