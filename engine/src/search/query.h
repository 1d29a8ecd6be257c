// The query tree of a search request: leaves of terms joined by AND, OR
// and NOT nodes, as the request parser builds it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vmkwam {

class CodeTable;

enum NodeKind : int16_t { kAnd = 1, kOr = 2, kNot = 3, kLeaf = 4 };

// Term flags set by the parser; 0x02, 0x08 and 0x10 belong to evaluation.
enum TermFlag : uint8_t {
  kTermWildcard = 0x01,   // holds a wildcard and is longer than one cell
  kTermLoneWildcard = 0x04,
  kTermPart = 0x20,       // one part of a compound word
  kTermFirstPart = 0x40,  // the first part of a compound word
};

constexpr char16_t kAnyRunMark = 0xE800, kAnyOneMark = 0xE801;

struct QueryTerm {
  uint8_t group = 1;
  uint8_t flags = 0;
  uint8_t tokenStart = 0, tokenEnd = 0;  // cells of the whole token, end exclusive
  uint8_t inRequest = 1;                 // 1 when the text is a slice of the request
  uint8_t tokenEndPos = 0;
  int16_t number = -1;                   // earlier-search references are off
  std::u16string text;                   // wildcards as U+E800 / U+E801
};

struct QueryNode {
  int16_t kind = kLeaf;
  int16_t next = -1, child = -1;  // operators: child = left operand, its next = right
  uint8_t start = 0, length = 0;
  std::vector<QueryTerm> terms;   // leaves only
  uint64_t commaSet = 0, periodSet = 0;
};

struct Query {
  std::u16string request;
  std::vector<QueryNode> nodes;
  int16_t root = -1;
  uint8_t termCount = 0;
};

// Parse codes.
enum ParseCode : int {
  kSyntaxError = 12204,
  kWordTooLong = 12205,
  kTooManyTerms = 12206,
  kRequestTooLong = 12207,
  kOpenQuotedSymbol = 12208,
};

// A request's units up to its terminating 0. The copy stops far past the
// parser's limit, which then refuses it.
std::u16string requestUnits(const uint16_t* request);

// A request of operators, wildcards and blanks alone holds no word.
bool onlyDelimiters(const std::u16string& request);

// Parses q.request with the session's operator symbols (AND, OR, NOT) and
// character classes; mode is the book format (1, 2 or 3). 0 or a parse code.
int parseQuery(Query& q, const std::u16string symbols[3], CodeTable& table, bool fullWidthFolding, int mode);

}  // namespace vmkwam
