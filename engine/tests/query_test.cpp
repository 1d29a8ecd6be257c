// The request parser: the lexer's tokens, the tree it builds, its codes,
// and a comparison with a small reference parser over generated requests.
#include <gtest/gtest.h>

#include <random>

#include "search/query.h"
#include "session/session.h"
#include "test_env.h"

using namespace vmkwam;

namespace {

// The table file is loaded before the code page is set on the table itself. Each test builds a
// session of its own, so nothing a parse leaves in it reaches another test.
std::unique_ptr<Session> session850() {
  auto s = std::make_unique<Session>(256, 0);
  s->codePage = 850;
  s->substitution = 0xFFFF;
  s->openTableFile(enginetest::sysDir() + "/QOVW850.TAB");
  s->table().setCodePage(850);
  return s;
}

// Units other than the two marks are cut to a char, so this suits ASCII requests only. A literal
// "*" and the any-run mark print alike: the trees of "*" and "'*'" are both "L[*]", and only a
// look at the term's own text or flags tells them apart.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) out += u == kAnyRunMark ? '*' : u == kAnyOneMark ? '?' : char(u);
  return out;
}

// The tree as text: AND(x,y), OR, NOT, leaves as L[terms] with '|'
// between groups and '+' joining the parts of a compound word.
std::string describe(const Query& q, int16_t n) {
  const QueryNode& node = q.nodes[size_t(n)];
  if (node.kind != kLeaf) {
    // Indexed by the node's kind, so the order of the names has to follow the values of the
    // operator kinds.
    static const char* names[] = {"", "AND", "OR", "NOT"};
    // An operator node holds its left operand as its child, and the right one is that child's next
    // sibling.
    int16_t l = node.child, r = q.nodes[size_t(l)].next;
    return std::string(names[node.kind]) + "(" + describe(q, l) + "," + describe(q, r) + ")";
  }
  std::string out = "L[";
  for (size_t i = 0; i < node.terms.size(); ++i) {
    const QueryTerm& t = node.terms[i];
    // A change of group wins over the other separators; then a part that is not the first of its
    // compound word takes "+", and the rest a blank. So "e-mail x" gives "e+-+mail x".
    if (i) out += t.group != node.terms[i - 1].group ? "|" : (t.flags & kTermPart) && !(t.flags & kTermFirstPart) ? "+" : " ";
    out += narrow(t.text);
  }
  return out + "]";
}

// The tree is empty whenever the code is not 0, so failing requests are compared by their code
// alone.
struct Parsed {
  int code;
  std::string tree;
};

// Stderr is captured to keep the parser's messages out of the test output. Google Test allows one
// such capture at a time, so this must not be called while another is open.
Parsed parse(Session& s, const std::u16string& request, int mode = 2) {
  std::u16string symbols[3] = {u"&", u"|", u"!"};
  Query q;
  q.request = request;
  testing::internal::CaptureStderr();
  int code = parseQuery(q, symbols, s.table(), false, mode);
  testing::internal::GetCapturedStderr();
  return Parsed{code, code == 0 ? describe(q, q.root) : ""};
}

TEST(QueryParser, TreesAndCodes) {
  auto s = session850();
  // Mode 2 splits "a&b" into three parts where mode 3 keeps one word. The two longest requests
  // part the limits: a single word of 255 units gives 12205, while 256 units give 12207.
  struct Case {
    std::u16string request;
    int mode;
    int code;
    std::string tree;
  } cases[] = {
      {u"a & b | c ! d", 2, 0, "OR(AND(L[a],L[b]),NOT(L[c],L[d]))"},
      {u"a b , c d", 2, 0, "L[a b|c d]"},
      {u"a&b", 2, 0, "L[a+&+b]"},
      {u"a&b", 3, 0, "L[a&b]"},
      {u"a & b", 2, 0, "AND(L[a],L[b])"},
      {u"'&'", 2, 0, "L[&]"},
      {u"'&x", 2, 12208, ""},
      {u"wor*", 2, 0, "L[wor*]"},
      {u"*", 2, 0, "L[*]"},
      {u"'*'", 2, 0, "L[*]"},
      {u"e-mail x", 2, 0, "L[e+-+mail x]"},
      {u"a && b", 2, 0, "L[a && b]"},
      {u"A AND b", 2, 0, "L[A AND b]"},
      {u"(a | b) & c", 2, 0, "AND(OR(L[a],L[b]),L[c])"},
      {u"a ! b ! c", 2, 0, "NOT(NOT(L[a],L[b]),L[c])"},
      {u"don''t", 2, 0, "L[don+'+t]"},
      {u"(a", 2, 12204, ""},
      {u"! a", 2, 12204, ""},
      {u"(a) b", 2, 12204, ""},
      {u"a (b)", 2, 12204, ""},
      {u"a ,", 2, 12204, ""},
      {std::u16string(255, u'a'), 2, 12205, ""},
      {std::u16string(256, u'a'), 2, 12207, ""},
      {std::u16string(60, u'a'), 2, 0, "L[" + std::string(60, 'a') + "]"},
  };
  for (const auto& c : cases) {
    Parsed p = parse(*s, c.request, c.mode);
    EXPECT_EQ(p.code, c.code) << narrow(c.request);
    EXPECT_EQ(p.tree, c.tree) << narrow(c.request);
  }
}

TEST(QueryParser, TermFlagsGroupsAndSets) {
  auto s = session850();
  std::u16string symbols[3] = {u"&", u"|", u"!"};
  Query q;
  q.request = u"x.y wor* ? , 'a'";
  ASSERT_EQ(parseQuery(q, symbols, s->table(), false, 2), 0);
  const auto& t = q.nodes[size_t(q.root)].terms;
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].flags, kTermPart | kTermFirstPart);
  EXPECT_EQ(t[1].flags, kTermPart);
  EXPECT_EQ(t[1].text, u".");
  // The "." has index 1 and its bit is 62, that is 63 less the index.
  EXPECT_EQ(q.nodes[size_t(q.root)].periodSet, uint64_t(1) << 62);  // term 2 is a lone "."
  EXPECT_EQ(t[3].flags, kTermWildcard);
  EXPECT_EQ(t[3].text, std::u16string(u"wor") + kAnyRunMark);
  EXPECT_EQ(t[4].flags, kTermLoneWildcard);
  EXPECT_EQ(t[5].group, 2);
  EXPECT_EQ(t[5].text, u"a");
  EXPECT_EQ(t[5].inRequest, 0);
  // Offsets count units of the request, the end being one past the token: "wor*" fills 4 to 7.
  EXPECT_EQ(t[3].tokenStart, 4);
  EXPECT_EQ(t[3].tokenEnd, 8);
}

TEST(QueryParser, NestingDepthAndTermLimit) {
  auto s = session850();
  auto nested = [](int n) { return std::u16string(size_t(n), u'(') + u"a" + std::u16string(size_t(n), u')'); };
  EXPECT_EQ(parse(*s, nested(100)).code, 0);
  EXPECT_EQ(parse(*s, nested(127)).code, 0);
  // Captured here rather than through parse(), which drops the text. An unclosed bracket gives
  // 12204 too, so only the message shows that the stack overflowed.
  testing::internal::CaptureStderr();
  std::u16string symbols[3] = {u"&", u"|", u"!"};
  Query q;
  q.request = std::u16string(200, u'(') + u"a";
  EXPECT_EQ(parseQuery(q, symbols, s->table(), false, 2), 12204);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("YACC stack overflow; consider increasing \"YYMAXDEPTH\""), std::string::npos);
  std::u16string terms;
  for (int i = 0; i < 64; ++i) terms += u"a ";
  EXPECT_EQ(parse(*s, terms).code, 0);
  EXPECT_EQ(parse(*s, terms + u"b").code, 12206);
  // 40 terms on one side and 30 on the other: each leaf is under the limit of 64, but the count
  // runs over the whole request.
  EXPECT_EQ(parse(*s, terms.substr(0, 80) + u"& " + terms.substr(0, 60)).code, 12206);
}

// ---- Reference parser ------------------------------------------------------
// Requests of the generated form: tokens separated by blanks, except that
// "(", ")" and "," may be glued to a token other than an operator; words of letters, wildcards and one inner
// period. A plain recursive-descent parser with one function per level.

class Reference {
 public:
  // Operators are not split off here: "&" counts as one only when it stands alone between blanks,
  // brackets or commas.
  explicit Reference(const std::string& request) {
    std::string cur;
    auto flush = [&] {
      if (!cur.empty()) toks_.push_back(cur), cur.clear();
    };
    for (char c : request) {
      if (c == ' ') flush();
      else if (c == '(' || c == ')' || c == ',') flush(), toks_.push_back(std::string(1, c));
      else cur += c;
    }
    flush();
  }

  // The levels throw their code as an int, so the first error from the left decides between 12204
  // and 12206. Tokens left over are an error too: in "(a) b" the expression ends at the bracket
  // and "b" remains.
  Parsed run() {
    try {
      std::string t = orLevel();
      if (i_ != toks_.size()) throw 12204;
      return {0, t};
    } catch (int code) {
      return {code, ""};
    }
  }

 private:
  bool isOp(const std::string& t) const { return t == "&" || t == "|" || t == "!"; }
  bool isWord(size_t k) const {
    return k < toks_.size() && !isOp(toks_[k]) && toks_[k] != "(" && toks_[k] != ")" && toks_[k] != ",";
  }
  bool at(const char* t) const { return i_ < toks_.size() && toks_[i_] == t; }

  // The loosest operator is read first and calls the next tighter level for its operands. Each
  // loop wraps what it has so far, so equal operators group to the left: "a ! b ! c" becomes
  // NOT(NOT(a,b),c).
  std::string orLevel() {
    std::string l = andLevel();
    while (at("|")) ++i_, l = "OR(" + l + "," + andLevel() + ")";
    return l;
  }
  std::string andLevel() {
    std::string l = notLevel();
    while (at("&")) ++i_, l = "AND(" + l + "," + notLevel() + ")";
    return l;
  }
  std::string notLevel() {
    std::string l = primary();
    while (at("!")) ++i_, l = "NOT(" + l + "," + primary() + ")";
    return l;
  }
  // "!" takes two operands, so "! a" fails here, where a word or a bracket has to begin.
  std::string primary() {
    if (at("(")) {
      ++i_;
      std::string e = orLevel();
      if (!at(")")) throw 12204;
      ++i_;
      return e;
    }
    std::string leaf = "L[";
    bool firstInGroup = true;
    for (;;) {
      // Every group needs a word, which makes "a ," fail after its comma.
      if (!isWord(i_)) throw 12204;
      while (isWord(i_)) {
        if (!firstInGroup) leaf += " ";
        firstInGroup = false;
        addWord(leaf, toks_[i_++]);
      }
      if (!at(",")) break;
      ++i_;
      leaf += "|";
      firstInGroup = true;
    }
    return leaf + "]";
  }
  // A word with a period counts as three terms, so "h.i" becomes "h+.+i". Only the first period is
  // split at, which is enough for the words generated.
  void addWord(std::string& leaf, const std::string& w) {
    size_t dot = w.find('.');
    if (dot == std::string::npos) {
      count(1);
      leaf += w;
    } else {
      count(3);
      leaf += w.substr(0, dot) + "+.+" + w.substr(dot + 1);
    }
  }
  void count(int n) {
    for (int k = 0; k < n; ++k)
      if (++terms_ > 64) throw 12206;
  }

  std::vector<std::string> toks_;
  size_t i_ = 0;
  // Never reset between leaves, as the limit holds for the whole request.
  int terms_ = 0;
};

std::string generate(std::mt19937& rng) {
  static const char* words[] = {"a", "bc", "d*", "?e", "f?g", "h.i", "jk.*", "lm"};
  static const char* others[] = {"&", "|", "!", "(", ")", ","};
  std::string out;
  int n = 1 + int(rng() % 24);
  bool afterOperator = false;  // an operator symbol needs a blank or the end after it
  for (int k = 0; k < n; ++k) {
    const char* t = rng() % 3 ? words[rng() % 8] : others[rng() % 6];
    // Only a bracket or comma can be glued to what stands before it; a word or an operator gets a
    // blank, even after "(".
    bool glue = (t[0] == '(' || t[0] == ')' || t[0] == ',') && !afterOperator && rng() % 2;
    afterOperator = t[0] == '&' || t[0] == '|' || t[0] == '!';
    if (!out.empty() && !glue) out += ' ';
    out += t;
  }
  // Long runs of terms now and then, to reach the term limit.
  if (rng() % 10 == 0)
    for (int k = 0; k < 70; ++k) out += " a";
  return out;
}

TEST(QueryParser, AgreesWithTheReferenceParser) {
  auto s = session850();
  // A fixed seed gives the same requests on each run, so a failure can be repeated.
  std::mt19937 rng(20261213);
  int valid = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string request = generate(rng);
    // Longer requests are refused for their length, which the reference does not model.
    if (request.size() > 255) continue;
    Parsed expected = Reference(request).run();
    Parsed got = parse(*s, std::u16string(request.begin(), request.end()));
    ASSERT_EQ(got.code, expected.code) << request;
    ASSERT_EQ(got.tree, expected.tree) << request;
    valid += expected.code == 0;
  }
  // Without this floor the comparison could pass on requests that nearly all fail, with hardly a
  // tree compared.
  EXPECT_GT(valid, 500);  // the generator reaches both sides
}

}  // namespace
