// The request lexer and parser: tokens of the boolean query language and
// the tree of leaves and operators built from them. The parser follows the
// grammar's precedence (NOT over AND over OR, all left-associative) and
// counts its symbol stack as a table-driven parser would, so that deep
// nesting fails the same way.
#include <cstdio>
#include <string_view>

#include "session/codetable.h"
#include "search/query.h"

namespace vmkwam {

namespace {

// Token and node positions are stored in uint8_t fields, with ends exclusive, so 255 is the
// largest length whose end still fits.
constexpr size_t kMaxRequest = 255;
constexpr size_t kMaxWordCells = 60;
constexpr size_t kMaxTerms = 64;
// Includes the initial state, so 149 symbols fit and the 150th fails.
constexpr int kStackDepth = 150;

enum Token { kEnd = 0, kAndTok = 1, kOpen = 2, kNotTok = 3, kOrTok = 4, kComma = 5, kClose = 6,
             kWord = 7, kCompound = 8, kErrTok = 10 };

struct Syntax {};  // unwinds a syntax error to the parse entry
struct Failed {
  int code;
};

// Each call of next() overwrites text, the two flags, start and end, so the parser must use them
// before it advances. The request is held by reference and must not change while tokens are read.
class Lexer {
 public:
  Lexer(const std::u16string& r, const std::u16string* symbols, CodeTable& t) : r_(r), sym_(symbols), t_(t) {}

  int next() {
    for (;;) {
      text.clear();
      compound = wildcard = false;
      start = cur_;
      if (cur_ >= r_.size()) return end = cur_, kEnd;
      char16_t c = r_[cur_];
      if (c == u'(' || c == u')' || c == u',') {
        ++cur_, end = cur_;
        return c == u'(' ? kOpen : c == u')' ? kClose : kComma;
      }
      static const int kOps[3] = {kAndTok, kOrTok, kNotTok};
      for (int k = 0; k < 3; ++k) {
        size_t n = symbolAt(cur_, k);
        // An operator counts only before a separator or the end. With OR as a symbol, ORDER
        // therefore stays one word.
        if (n && (cur_ + n == r_.size() || separator(r_[cur_ + n]))) {
          cur_ += n, end = cur_;
          return kOps[k];
        }
      }
      if (c == u'\'') {
        int tok = quoted();
        if (tok >= 0) return tok;
      }
      // Other punctuation forms a word from a run of the same character: -- is one word, while -+
      // gives two.
      if (!wordChar(c) && c != u'*' && c != u'?' && c != u'\'') {
        size_t e = cur_;
        while (e < r_.size() && r_[e] == c) ++e;
        text.assign(r_, cur_, e - cur_);
        cur_ = e;
        // The end is noted before the following separator is swallowed, so the token's span
        // excludes it.
        end = cur_;
        if (cur_ < r_.size() && separator(r_[cur_])) ++cur_;
        if (separator(c)) continue;  // blanks are skipped
        return kWord;
      }
      return gather();
    }
  }

  std::u16string text;
  bool compound = false, wildcard = false;
  size_t start = 0, end = 0;

 private:
  bool wordChar(char16_t u) { return (t_.charClass(u) & 0x6) != 0; }
  bool separator(char16_t u) { return (t_.charClass(u) & 0x8) != 0; }
  bool wild(char16_t u) { return u == u'*' || u == u'?'; }

  // Length of operator symbol k at i (case ignored), 0 when it is not there.
  size_t symbolAt(size_t i, int k) {
    const std::u16string& s = sym_[k];
    if (s.empty() || i + s.size() > r_.size()) return 0;
    for (size_t j = 0; j < s.size(); ++j)
      if (t_.lower(r_[i + j]) != t_.lower(s[j])) return 0;
    return s.size();
  }

  // A quoted form at i: the literal character and the cells it takes
  // (3 for 'x', 2 for two quotes); 0 when there is none.
  size_t quotedAt(size_t i, char16_t& lit) {
    if (i >= r_.size() || r_[i] != u'\'') return 0;
    // Tested before the three-cell form: of three quotes in a row, the first two make the literal
    // and the third is left for the next look.
    if (i + 1 < r_.size() && r_[i + 1] == u'\'') return lit = u'\'', 2;
    if (i + 2 < r_.size() && r_[i + 2] == u'\'') return lit = r_[i + 1], 3;
    return 0;
  }

  // A token that starts with a quote; -1 when the quote starts no quoted form.
  int quoted() {
    for (int k = 0; k < 3; ++k) {
      size_t n = symbolAt(cur_ + 1, k);
      if (!n) continue;
      size_t close = cur_ + 1 + n;
      // A quote directly before an operator symbol must be closed directly after it. Otherwise the
      // rest of the request is consumed and the error token makes the parser fail with
      // kOpenQuotedSymbol.
      if (close >= r_.size() || r_[close] != u'\'') {
        cur_ = r_.size(), end = cur_;
        return kErrTok;
      }
      if (close + 1 == r_.size() || separator(r_[close + 1])) {
        text.assign(r_, cur_ + 1, n);
        cur_ = close + 1, end = cur_;
        return kWord;
      }
    }
    char16_t lit = 0;
    size_t n = quotedAt(cur_, lit);
    if (!n) {
      // A lone quote is a word of its own.
      text = u"'";
      ++cur_, end = cur_;
      return kWord;
    }
    text.push_back(lit);
    cur_ += n;
    char16_t again = 0;
    // Repeats of the same quoted literal merge into one word: '+''+' gives ++, and four quotes
    // give two. A different literal starts a new token.
    while (size_t m = quotedAt(cur_, again)) {
      if (again != lit) break;
      text.push_back(lit);
      cur_ += m;
    }
    end = cur_;
    if (cur_ < r_.size() && separator(r_[cur_])) ++cur_;
    return kWord;
  }

  // Collects a word until a separator, a bracket, a comma or a character that cannot join. Where
  // it breaks off, the cursor stays on that character, which opens the next token.
  int gather() {
    while (cur_ < r_.size()) {
      char16_t u = r_[cur_];
      if (wordChar(u)) {
        text.push_back(u), ++cur_;
      } else if (wild(u)) {
        // Wildcards become private marks, so that a quoted * pushed below stays a literal
        // asterisk.
        text.push_back(u == u'*' ? kAnyRunMark : kAnyOneMark), ++cur_;
        wildcard = true;
      } else if (u == u'(' || u == u')' || u == u',') {
        break;
      } else if (separator(u)) {
        end = cur_++;
        return compound ? kCompound : kWord;
      } else if (u == u'\'') {
        char16_t lit = 0;
        size_t n = quotedAt(cur_, lit);
        // If the quote is no part of a word character, don't breaks here: don, the lone quote and
        // t become three words.
        if (!n || !joins(cur_ + n)) break;
        text.push_back(lit), cur_ += n;
        compound = true;
      } else {
        // Punctuation joins only when something joinable follows: a-b is one compound word, but a-
        // gives a and then -.
        if (!joins(cur_ + 1)) break;
        text.push_back(u), ++cur_;
        compound = true;
      }
    }
    end = cur_;
    return compound ? kCompound : kWord;
  }

  // Whether the cell at i lets a quoted or punctuation character join the
  // word: a word character, a wildcard or a single quote.
  bool joins(size_t i) {
    if (i >= r_.size()) return false;
    char16_t u = r_[i];
    if (wordChar(u) || wild(u)) return true;
    return u == u'\'' && !(i + 1 < r_.size() && r_[i + 1] == u'\'');
  }

  const std::u16string& r_;
  const std::u16string* sym_;
  CodeTable& t_;
  size_t cur_ = 0;
};

// Climbs precedences with one token of lookahead. The depth passed down is not the C++ recursion
// depth but the number of grammar symbols already on the imagined stack.
class Parser {
 public:
  Parser(Query& q, Lexer& lx, CodeTable& t, int mode) : q_(q), lx_(lx), t_(t), mode_(mode) {}

  void run() {
    advance();
    Operand e = expr(0, 0);
    // Whatever expr could not take is an error, such as a closing bracket without an opening one.
    if (tok_ != kEnd) throw Syntax{};
    q_.root = e.node;
  }

 private:
  struct Operand {
    int16_t node;
    size_t start, end;
  };

  void advance() { tok_ = lx_.next(); }

  // The parser's stack holds the symbols below it; one more symbol at
  // `depth` (counted from 1) must still fit beside the initial state.
  void push(int depth) {
    if (depth + 1 > kStackDepth) {
      std::fprintf(stderr, "yyerror: %s:", "YACC stack overflow; consider increasing \"YYMAXDEPTH\"");
      std::fflush(stderr);
      // The overflow unwinds as a syntax error, so parseQuery prints its own message after this
      // one and returns kSyntaxError.
      throw Syntax{};
    }
  }

  static int precedence(int tok) { return tok == kOrTok ? 1 : tok == kAndTok ? 2 : tok == kNotTok ? 3 : 0; }

  Operand expr(int minPrec, int depth) {
    Operand left = primary(depth);
    for (;;) {
      int prec = precedence(tok_);
      if (prec == 0 || prec < minPrec) break;
      int16_t kind = tok_ == kOrTok ? kOr : tok_ == kAndTok ? kAnd : kNot;
      // The left operand and the operator take two places. The left side is reduced to one symbol
      // after each round, so a long chain of operators does not deepen the stack.
      push(depth + 2);
      advance();
      // One level higher makes equal operators group to the left. In a OR b AND c the right side
      // is read with minimum 2, so it takes b AND c whole; in a OR b OR c it stops after b.
      Operand right = expr(prec + 1, depth + 2);
      left = combine(kind, left, right);
    }
    return left;
  }

  Operand primary(int depth) {
    if (tok_ == kOpen) {
      push(depth + 1);
      advance();
      Operand inner = expr(0, depth + 1);
      if (tok_ != kClose) throw Syntax{};
      push(depth + 2);
      advance();
      // A bracket must be followed by an operator, a closing bracket or the end: (a) b is refused.
      if (tok_ != kEnd && tok_ != kClose && !precedence(tok_)) throw Syntax{};
      return inner;
    }
    return group(depth);
  }

  bool item() const { return tok_ == kWord || tok_ == kCompound || tok_ == kErrTok; }

  // Reads adjacent words and comma-separated groups into one leaf: a b, c puts a and b in group 1
  // and c in group 2. Every word and comma stays on the counted stack until the leaf is made. An
  // operator here, such as a leading NOT, is an error, since all three operators are binary.
  Operand group(int depth) {
    if (!item()) throw Syntax{};
    size_t start = lx_.start, end = lx_.end;
    int above = depth;
    for (;;) {
      while (item()) {
        push(++above);
        end = lx_.end;
        addItem();
        advance();
      }
      if (tok_ != kComma) break;
      push(++above);
      ++groupCounter_;
      advance();
      if (!item()) throw Syntax{};
    }
    if (tok_ != kEnd && tok_ != kClose && !precedence(tok_)) throw Syntax{};
    return makeLeaf(start, end);
  }

  void addTerm(QueryTerm term) {
    // The limit covers the whole request, not one leaf, and each part of a split compound word
    // counts.
    if (q_.termCount >= kMaxTerms) throw Failed{kTooManyTerms};
    ++q_.termCount;
    size_t j = pending_.size();
    if (term.text.size() == 1 && j < 64) {
      // The leaf's first term has the top bit: if 3.14 is split into 3, . and 14, the period is
      // term 1 and sets bit 62.
      uint64_t bit = uint64_t(1) << (63 - j);
      if (term.text[0] == u',') comma_ |= bit;
      if (term.text[0] == u'.') period_ |= bit;
    }
    pending_.push_back(std::move(term));
  }

  void addItem() {
    if (tok_ == kErrTok) throw Failed{kOpenQuotedSymbol};
    // Measured in request cells, so quotes count too.
    if (lx_.end - lx_.start > kMaxWordCells) throw Failed{kWordTooLong};
    QueryTerm base;
    base.group = uint8_t(groupCounter_);
    base.tokenStart = uint8_t(lx_.start), base.tokenEnd = uint8_t(lx_.end);
    base.tokenEndPos = uint8_t(lx_.end);
    const std::u16string slice = q_.request.substr(lx_.start, lx_.end - lx_.start);
    // Dropped quotes and replaced wildcards make the text differ from its cells, which clears the
    // mark.
    base.inRequest = lx_.text == slice ? 1 : 0;
    // Mode 3 keeps a compound word as one term; the other modes split it below.
    if (tok_ == kWord || mode_ == 3) {
      QueryTerm t = base;
      t.text = lx_.text;
      if (lx_.wildcard) t.flags |= t.text.size() == 1 ? kTermLoneWildcard : kTermWildcard;
      addTerm(std::move(t));
      return;
    }
    // Compound word: runs of word characters and wildcards, and single
    // other characters.
    const std::u16string& s = lx_.text;
    // With - as punctuation, AB-C* becomes AB, - and C with its mark, flagged 0x60, 0x20 and 0x21.
    // All parts carry the span of the whole token, but only the first keeps tokenEndPos.
    bool first = true;
    for (size_t i = 0; i < s.size();) {
      size_t e = i;
      bool wildPart = false;
      auto inRun = [&](char16_t u) { return u == kAnyRunMark || u == kAnyOneMark || (t_.charClass(u) & 0x6); };
      if (inRun(s[i])) {
        while (e < s.size() && inRun(s[e])) wildPart |= s[e] == kAnyRunMark || s[e] == kAnyOneMark, ++e;
      } else {
        e = i + 1;
      }
      QueryTerm t = base;
      t.inRequest = 0;
      t.text = s.substr(i, e - i);
      t.flags = kTermPart;
      if (first) t.flags |= kTermFirstPart;
      else t.tokenEndPos = 0;
      if (wildPart) t.flags |= t.text.size() == 1 ? kTermLoneWildcard : kTermWildcard;
      first = false;
      addTerm(std::move(t));
      i = e;
    }
  }

  // Takes over the collected terms and resets the sets and the group number, so that the next leaf
  // starts again at group 1.
  Operand makeLeaf(size_t start, size_t end) {
    QueryNode n;
    n.kind = kLeaf;
    n.start = uint8_t(start), n.length = uint8_t(end - start);
    n.terms = std::move(pending_);
    n.commaSet = comma_, n.periodSet = period_;
    pending_.clear();
    comma_ = period_ = 0;
    groupCounter_ = 1;
    q_.nodes.push_back(std::move(n));
    return Operand{int16_t(q_.nodes.size() - 1), start, end};
  }

  // Nodes are linked by index, because the vector may move them as it grows. Operands are stored
  // before their operator, and the span omits outer brackets: (a OR b) AND c starts at cell 1 and
  // has length 13.
  Operand combine(int16_t kind, Operand l, Operand r) {
    QueryNode n;
    n.kind = kind;
    n.child = l.node;
    q_.nodes[size_t(l.node)].next = r.node;
    n.start = uint8_t(l.start), n.length = uint8_t(r.end - l.start);
    q_.nodes.push_back(std::move(n));
    return Operand{int16_t(q_.nodes.size() - 1), l.start, r.end};
  }

  Query& q_;
  Lexer& lx_;
  CodeTable& t_;
  int mode_;
  int tok_ = kEnd;
  int groupCounter_ = 1;
  std::vector<QueryTerm> pending_;
  uint64_t comma_ = 0, period_ = 0;
};

// Replaces one unit by one, so positions in the request stay valid. It must run before the lexer,
// which compares only with the ASCII forms.
void foldFullWidth(std::u16string& r) {
  for (auto& u : r) {
    switch (u) {
      case 0xFF01: u = u'!'; break;
      case 0xFF06: u = u'&'; break;
      case 0xFF07: u = u'\''; break;
      case 0xFF08: u = u'('; break;
      case 0xFF09: u = u')'; break;
      case 0xFF0A: u = u'*'; break;
      case 0xFF0C: u = u','; break;
      case 0xFF1F: u = u'?'; break;
      case 0xFF5C: u = u'|'; break;
      default: break;
    }
  }
}

}  // namespace

// Expects a fresh query, as nodes and the term count are added to and not cleared. The root is set
// only on success; after a failure, nodes already built remain.
int parseQuery(Query& q, const std::u16string symbols[3], CodeTable& table, bool fullWidthFolding, int mode) {
  if (fullWidthFolding) foldFullWidth(q.request);
  if (q.request.size() > kMaxRequest) return kRequestTooLong;
  Lexer lx(q.request, symbols, table);
  Parser p(q, lx, table, mode);
  try {
    p.run();
  } catch (const Syntax&) {
    std::fprintf(stderr, "yyerror: %s:", "syntax error");
    std::fflush(stderr);
    return kSyntaxError;
  } catch (const Failed& f) {
    return f.code;
  }
  return 0;
}

std::u16string requestUnits(const uint16_t* request) {
  std::u16string units;
  for (const uint16_t* u = request; *u; ++u) {
    units.push_back(char16_t(*u));
    // Stops at 1025 units, still well over the 255 that parseQuery accepts.
    if (units.size() > 1024) break;
  }
  return units;
}

// True for an empty request. The set is fixed: operator symbols spelled as words, and full-width
// forms not yet folded, count as other text.
bool onlyDelimiters(const std::u16string& request) {
  for (char16_t u : request)
    if (std::u16string_view(u"* ?,|&!()").find(u) == std::u16string_view::npos) return false;
  return true;
}

}  // namespace vmkwam
