// A request's terms as the book's word codes: the codes each leaf's terms
// match, and, in double-byte sessions, request words that the book's
// compound-word table splits searched as their component words.
#include "search/terms.h"

#include <algorithm>

#include "session/bytes.h"
#include "session/codetable.h"
#include "session/errors.h"
#include "session/pageref.h"
#include "words/wordforms.h"

namespace vmkwam {

namespace {

// Compound-word table (docs/formats.md, "Books"): a chain of pages from
// the header's compound field, each count, next page, then entries sorted by code: the
// word's code (3 bytes), the component count n (2 to 10) and n codes.
bool compoundParts(Book& b, uint32_t code, std::vector<uint32_t>& parts) {
  auto code24 = [](const uint8_t* q) { return uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]; };
  parts.clear();
  uint32_t page = b.hdr16(boo::header::kCompounds);
  for (uint32_t hops = 0; page && hops <= b.file().pageCount; ++hops) {
    PageRef ref = b.pageRef(page, kTextPage);
    const uint8_t* p = ref.data();
    const uint32_t count = be16(p), next = be16(p + 2);
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
      if (at + 4 > kPageSize) raise(kBadHeader);
      const uint32_t entry = code24(p + at);
      const uint32_t n = p[at + 3];
      if (n < 2 || n > kMaxCompoundParts || at + 4 + 3 * n > kPageSize) raise(kBadHeader);
      if (entry == code) {
        for (uint32_t k = 0; k < n; ++k) parts.push_back(code24(p + at + 4 + 3 * k));
        return true;
      }
      if (entry > code) return false;  // sorted: no later entry can match
      at += 4 + 3 * n;
    }
    page = next;
  }
  return false;
}

// Components that split again are replaced by their own; every split adds
// at least one word, so a chain deeper than the limit has too many words.
void expandCompound(Book& b, uint32_t code, int depth, std::vector<uint32_t>& out) {
  std::vector<uint32_t> parts;
  if (depth > int(kMaxCompoundParts)) raise(kTooManyComponents);
  if (!compoundParts(b, code, parts)) {
    out.push_back(code);
    if (out.size() > kMaxCompoundParts) raise(kTooManyComponents);
    return;
  }
  for (uint32_t c : parts) expandCompound(b, c, depth + 1, out);
}

}  // namespace

void splitDbcsWords(Book& b, Search& s) {
  if (!isDbcsCodePage(b.session().codePage) || b.hdr16(boo::header::kCompounds) == 0) return;
  CodeTable& t = b.session().table();
  auto dbcsLetter = [&](char16_t u) { return u != 0x3000 && (t.charClass(u) & 0x20) != 0; };
  auto open = [](char16_t u) { return u == u' ' || u == u'*' || u == u'?'; };
  const std::u16string& r = s.query.request;
  std::u16string out;
  bool split = false;
  for (size_t i = 0; i < r.size();) {
    if (!dbcsLetter(r[i])) {
      out += r[i++];
      continue;
    }
    size_t j = i;
    while (j < r.size() && dbcsLetter(r[j])) ++j;
    const std::u16string run = r.substr(i, j - i);
    std::vector<uint32_t> words;
    auto g = b.groupOf(run);
    if (g) expandCompound(b, g->first, 0, words);
    if (words.size() < 2) {
      out += run;
    } else {
      if (!out.empty() && !open(out.back())) out += u' ';
      for (size_t k = 0; k < words.size(); ++k) {
        if (k) out += u' ';
        out += b.wordOf(Code{words[k], uint8_t(words[k] > 0xFFFF ? 3 : 2)});
      }
      if (j < r.size() && !open(r[j])) out += u' ';
      split = true;
    }
    i = j;
  }
  if (split) {
    s.query.request = std::move(out);
    s.dbcsSplit = true;
  }
}

// The codes of a request's leaves: each term's codes, its forms' and,
// format 3, its related groups' codes.

namespace {

void addRelated(Book& b, Search& s, uint8_t number, TermCodes& out);

void resolveTerm(Book& b, Search& s, const QueryTerm& term, uint8_t number, TermCodes& out) {
  const bool exact = s.option == 1 || s.option == 5;
  auto add = [&](uint32_t code, uint8_t flags) {
    out.codes.push_back(code);
    s.codeList.push_back(
        MarkedCode{code, number, flags, std::u16string(b.wordOf(Code{code, uint8_t(code > 0xFFFF ? 3 : 2)}))});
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
      const std::u16string word(b.wordOf(Code{rc, uint8_t(rc > 0xFFFF ? 3 : 2)}));
      auto g = b.groupOf(word);
      if (!g || g->first != rc) continue;  // not the first code of a group: passed over
      for (uint32_t c = g->first; c < g->first + g->count; ++c) {
        out.codes.push_back(c);
        s.codeList.push_back(MarkedCode{c, number, uint8_t(c == g->first ? 0x80 : 0),
                                         std::u16string(b.wordOf(Code{c, uint8_t(c > 0xFFFF ? 3 : 2)}))});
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
