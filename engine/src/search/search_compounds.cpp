// Double-byte sessions: request words that the book's compound-word table
// splits are searched as their component words.
#include "search/terms.h"

#include "session/bytes.h"
#include "session/codetable.h"
#include "session/errors.h"
#include "session/pageref.h"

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

}  // namespace vmkwam
