/*
 * Turns a DTD content model into a table of positions and steps through it one child at a time.
 * Each name in the declared content becomes one bit of a 64-bit word, and build() works out which
 * bits may start the content and which may follow each bit. of() makes that table once per element
 * declaration and caches it; takes() then moves the caller's State from one set of bits to the
 * next.
 */
#include "qdx_content_model.h"

#include <utility>

#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/common/ContentSpecNode.hpp>

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

constexpr size_t kMostPositions = 64;

// What a piece of the declared content gives: whether it may be empty, the
// positions it may start and end on.
struct Piece {
  bool nullable = false;
  uint64_t first = 0, last = 0;
};

// Clearing the lowest set bit each round hands f the positions in rising order (0b1010 gives 1,
// then 3); the loop test keeps zero from __builtin_ctzll, whose result is then undefined.
template <class F>
void eachBit(uint64_t bits, F&& f) {
  for (; bits; bits &= bits - 1) f(size_t(__builtin_ctzll(bits)));
}

// Fills the model from the declared content, walking it with a stack of its
// own (a long sequence nests as deep as it is long). False when the model
// cannot be followed: more positions than a word holds, or a node kind a
// DTD does not make.
bool build(const ContentSpecNode* declared, QDX_ContentModels::Model& m) {
  struct Step {
    const ContentSpecNode* node;
    bool visited;
  };
  std::vector<Step> todo{{declared, false}};
  std::vector<Piece> done;
  while (!todo.empty()) {
    const Step step = todo.back();
    todo.pop_back();
    const ContentSpecNode* n = step.node;
    const ContentSpecNode::NodeTypes type = n->getType();
    if (type == ContentSpecNode::Leaf) {
      // A 65th position would need a shift by 64, which is undefined for this word; exactly 64
      // still fit.
      if (m.names.size() == kMostPositions) return false;
      const QName* q = n->getElement();
      const bool pcdata = !q || q->getURI() == XMLElementDecl::fgPCDataElemId;
      const uint64_t at = uint64_t(1) << m.names.size();
      // #PCDATA takes a position too, but its null name matches no child in takes(). The other
      // names are borrowed from the grammar, so the model must not outlive it.
      m.names.push_back(pcdata ? nullptr : q->getRawName());
      m.follow.push_back(0);
      done.push_back(Piece{false, at, at});
      continue;
    }
    const bool binary = type == ContentSpecNode::Choice || type == ContentSpecNode::Sequence;
    const bool unary = type == ContentSpecNode::ZeroOrOne || type == ContentSpecNode::ZeroOrMore ||
                       type == ContentSpecNode::OneOrMore;
    if ((!binary && !unary) || !n->getFirst()) return false;
    const ContentSpecNode* second = binary ? n->getSecond() : nullptr;
    if (!step.visited) {
      // The node goes back beneath its operands, so both are finished before it is combined, and
      // the second operand's Piece ends up on top of done.
      todo.push_back({n, true});
      if (second) todo.push_back({second, false});
      todo.push_back({n->getFirst(), false});
      continue;
    }
    Piece b;
    if (second) {
      b = done.back();
      done.pop_back();
    }
    Piece a = done.back();
    done.pop_back();
    Piece r = a;
    if (second && type == ContentSpecNode::Sequence) {
      // For (a, b?), a is bit 1 and b is bit 2: a's follow gains 2, first stays 1, and last
      // becomes 2 | 1 = 3 because b may be absent.
      eachBit(a.last, [&](size_t p) { m.follow[p] |= b.first; });
      r.first = a.first | (a.nullable ? b.first : 0);
      r.last = b.last | (b.nullable ? a.last : 0);
      r.nullable = a.nullable && b.nullable;
    } else if (second) {
      r.first = a.first | b.first;
      r.last = a.last | b.last;
      r.nullable = a.nullable || b.nullable;
    } else if (type == ContentSpecNode::ZeroOrOne) {
      r.nullable = true;
    } else if (unary) {
      // A repeated piece may start over, so its starting positions follow each of its ending ones.
      eachBit(a.last, [&](size_t p) { m.follow[p] |= a.first; });
      r.nullable = r.nullable || type == ContentSpecNode::ZeroOrMore;
    }
    done.push_back(r);
  }
  m.first = done.back().first;
  return true;
}

}  // namespace

const QDX_ContentModels::Model* QDX_ContentModels::of(const XMLElementDecl& decl) {
  auto found = models.find(&decl);
  if (found != models.end()) return found->second.get();
  auto m = std::make_unique<Model>();
  const ContentSpecNode* declared = decl.getContentSpec();
  if (!decl.isDeclared() || decl.getObjectType() != XMLElementDecl::DTD) {
    m->takesAll = true;
  } else {
    const auto type = static_cast<const DTDElementDecl&>(decl).getModelType();
    // EMPTY takes no child; ANY every one.
    if (type == DTDElementDecl::Any || (type != DTDElementDecl::Empty && (!declared || !build(declared, *m)))) {
      *m = Model{};
      // The blank model drops whatever positions a build() that gave up had added. EMPTY does not
      // come here: its first stays 0, which refuses any child.
      m->takesAll = true;
    }
  }
  const Model* model = m.get();
  models.emplace(&decl, std::move(m));
  return model;
}

// The caller must have set state.model. With (a, b?), child a leaves at = 1, b leaves 2, and a
// second b finds nothing to follow and sets past. Content that ends too early is not noticed here.
bool QDX_ContentModels::takes(State& state, const XMLElementDecl& child) {
  if (state.past) return false;
  const Model& m = *state.model;
  if (m.takesAll) return true;
  uint64_t next = 0;
  if (!state.started) {
    next = m.first;
  } else {
    eachBit(state.at, [&](size_t p) { next |= m.follow[p]; });
  }
  uint64_t named = 0;
  const XMLCh* name = child.getFullName();
  eachBit(next, [&](size_t p) {
    if (m.names[p] && XMLString::equals(m.names[p], name)) named |= uint64_t(1) << p;
  });
  state.started = true;
  state.at = named;
  state.past = !named;
  return !state.past;
}

}  // namespace com_kwd_tessel_quillan_qdx
