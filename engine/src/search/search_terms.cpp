// Term codes of a request's leaves: the codes each term matches, its
// forms' and (format 3) its related groups' codes.
#include "terms.h"

#include <algorithm>

#include "wordforms.h"

namespace vmkwam {

namespace {

void addRelated(Book& b, Search& s, uint8_t number, TermCodes& out);

void resolveTerm(Book& b, Search& s, const QueryTerm& term, uint8_t number, TermCodes& out) {
  const bool exact = s.option == 1 || s.option == 5;
  auto add = [&](uint32_t code, uint8_t flags) {
    out.codes.push_back(code);
    s.codeList.push_back(MarkedCode{code, number, flags, b.wordOf(Code{code, uint8_t(code > 0xFFFF ? 3 : 2)})});
  };
  if (term.flags & kTermLoneWildcard) {
    out.any = true;
    return;
  }
  if (term.flags & kTermWildcard) {
    PatternWalk walk;
    const std::u16string* pattern = &term.text;
    while (auto g = b.matchNext(walk, pattern, exact)) {
      pattern = nullptr;
      bool any = false;
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        bool unused = false;
        if (exact && !b.matches(b.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)}), term.text, unused)) {
          out.wholeGroups = false;
          continue;
        }
        add(c, uint8_t((c == g->first ? 0x80 : 0) | 0x01));
        any = true;
      }
      if (any) out.firsts.push_back(g->first);
    }
  } else {
    auto g = b.groupOf(term.text);
    if (!g && s.option >= 3) {
      // Not a word of the book: its forms that are. The forms dictionary
      // is opened on this first need, not for every search.
      if (!b.session().table().dbcs()) prepareForms(b.session(), b);
      FormExpander* forms = b.session().forms.get();
      if (forms && forms->ready() && !b.session().table().dbcs())
        for (const std::u16string& form : forms->expand(b.session(), term.text)) {
          auto fg = b.groupOf(form);
          if (!fg || std::find(out.firsts.begin(), out.firsts.end(), fg->first) != out.firsts.end()) continue;
          for (uint32_t c = fg->first; c < fg->first + fg->count; ++c)
            add(c, uint8_t((c == fg->first ? 0x80 : 0) | (c == fg->exact ? 0x01 : 0)));
          out.firsts.push_back(fg->first);
        }
    }
    if (g) {
      if (exact) {
        if (g->exact) add(g->exact, g->exact == g->first ? 0x81 : 0x01), out.firsts.push_back(g->first);
        if (g->exact && g->count > 1) out.wholeGroups = false;
      } else {
        for (uint32_t c = g->first; c < g->first + g->count; ++c)
          add(c, uint8_t((c == g->first ? 0x80 : 0) | (c == g->exact ? 0x01 : 0)));
        out.firsts.push_back(g->first);
      }
    }
  }
  addRelated(b, s, number, out);
  std::sort(out.codes.begin(), out.codes.end());
  out.codes.erase(std::unique(out.codes.begin(), out.codes.end()), out.codes.end());
}

// Format 3: the groups related to the term's groups join the term, each
// with all its forms (at most 50 related codes for each group; with the
// exact options only when the request has a single term).
void addRelated(Book& b, Search& s, uint8_t number, TermCodes& out) {
  if (b.format() != 3 || out.firsts.empty()) return;
  if ((s.option == 1 || s.option == 2 || s.option == 5) && s.query.termCount != 1) return;
  const std::vector<uint32_t> own = out.firsts;
  for (uint32_t first : own)
    for (uint32_t rc : b.relatedCodes(first, 50)) {
      if (std::find(out.firsts.begin(), out.firsts.end(), rc) != out.firsts.end()) continue;
      const std::u16string word = b.wordOf(Code{rc, uint8_t(rc > 0xFFFF ? 3 : 2)});
      auto g = b.groupOf(word);
      if (!g || g->first != rc) continue;  // not the first code of a group: passed over
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        out.codes.push_back(c);
        s.codeList.push_back(MarkedCode{c, number, uint8_t(c == g->first ? 0x80 : 0),
                                         b.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)})});
      }
      out.firsts.push_back(rc);
    }
}

}  // namespace

void resolveTerms(Book& b, Search& s) {
  s.plans.assign(s.query.nodes.size(), LeafPlan{});
  s.codeList.clear();
  uint8_t number = 0;
  for (size_t n = 0; n < s.query.nodes.size(); ++n) {
    const QueryNode& node = s.query.nodes[n];
    if (node.kind != kLeaf) continue;
    LeafPlan& plan = s.plans[n];
    plan.terms.resize(node.terms.size());
    for (size_t j = 0; j < node.terms.size(); ++j) {
      plan.termFlags.push_back(node.terms[j].flags);
      resolveTerm(b, s, node.terms[j], ++number, plan.terms[j]);
      uint8_t g = node.terms[j].group;
      if (plan.groups.size() < g) plan.groups.resize(g);
      plan.groups[g - 1].push_back(j);
    }
    plan.groups.erase(std::remove_if(plan.groups.begin(), plan.groups.end(), [](auto& v) { return v.empty(); }),
                      plan.groups.end());
  }
}

}  // namespace vmkwam
