/*
 * Cuts a book line into dictionary words and rebuilds a line from such words, with the case and
 * UTF-8 conversions that words need. Splitting leaves out the single blank between words, because
 * assembly writes one after each plain word; only departures from that, glue and extra blanks,
 * become words of their own. The two halves must change together: assembling a split line has to
 * give the line back without its trailing blanks.
 */
#include "words.h"

#include "cptable.h"
#include "error.h"

#include <unicode/ustring.h>

namespace lumeleaf::bookwriter {

const Word kGlue = u"\u0001";
const Word kBlankMark = u"\u0001 ";
const Word kDoubleBlank = u"\u0001  ";

namespace {

bool wordChar(char16_t u) {
  return (cptable::classOf(u) & (cptable::kClassLetter | cptable::kClassDigit)) != 0;
}

// Pieces of a token, glued by S0.
void appendToken(std::vector<Word>& out, const std::u16string& token) {
  size_t i = 0;
  bool first = true;
  while (i < token.size()) {
    size_t j = i + 1;
    // Letters and digits run on together, while other units group only with equal neighbours:
    // "x1)," gives "x1", ")" and ",", with glue between.
    if (wordChar(token[i])) {
      while (j < token.size() && wordChar(token[j])) ++j;
    } else {
      while (j < token.size() && token[j] == token[i]) ++j;
    }
    if (!first) out.push_back(kGlue);
    out.push_back(token.substr(i, j - i));
    first = false;
    i = j;
  }
}

}  // namespace

std::vector<Word> splitLine(const std::u16string& raw) {
  // assembleLine reads a first unit below 4 as a join mode, so text with such units could not be
  // told from glue.
  for (char16_t u : raw)
    if (u < 0x20 || u == 0x7F)
      throw BookError("line holds a control character (U+" + std::to_string(static_cast<int>(u)) + "): " + toUtf8(raw));
  std::u16string line = raw;
  while (!line.empty() && line.back() == u' ') line.pop_back();
  std::vector<Word> words;
  if (line.empty()) return words;
  size_t i = 0;
  if (line[0] == u' ') {
    while (i < line.size() && line[i] == u' ') ++i;
    words.push_back(std::u16string(i, u' '));
  } else {
    // A control or prefix line's name (with its value up to the first blank)
    // is one word, so identifiers are found whole.
    while (i < line.size() && line[i] != u' ') ++i;
    words.push_back(line.substr(0, i));
  }
  while (i < line.size()) {
    size_t blanks = 0;
    while (i < line.size() && line[i] == u' ') ++i, ++blanks;
    // One blank is implied between words, so three blanks are stored as a word of two.
    if (blanks > 1) words.push_back(std::u16string(blanks - 1, u' '));
    size_t j = i;
    while (j < line.size() && line[j] != u' ') ++j;
    appendToken(words, line.substr(i, j - i));
    i = j;
  }
  return words;
}

std::u16string assembleLine(const std::vector<Word>& words) {
  std::u16string out;
  int mode = 3;
  for (const Word& w0 : words) {
    Word w = w0;
    mode = 3;
    if (!w.empty() && w[0] < 4) {
      mode = w[0];
      w.erase(0, 1);
    }
    if (!out.empty()) {
      // Glue left takes back the one unit written after the previous word.
      if (mode == 1) {
        out.pop_back();
        if (w.empty()) mode = 2;
      } else if (mode == 0) {
        out.pop_back();
        mode = 2;
      }
    }
    out += w;
    // A word ending in a blank brings its own spacing: "a", " ", "b" gives "a", two blanks, "b".
    if (!w.empty() && w.back() == u' ') mode = 2;
    else if (mode != 2) out += u' ';
  }
  if (out.size() > 1 && mode != 2 && out.back() == u' ') out.pop_back();
  return out;
}

char16_t lowerUnit(char16_t u) { return u < 0x3000 ? cptable::lowerOf(u) : u; }
char16_t upperUnit(char16_t u) { return u < 0x3000 ? cptable::upperOf(u) : u; }

Word lowerWord(const Word& w) {
  Word r = w;
  for (auto& u : r) u = lowerUnit(u);
  return r;
}

Word upperWord(const Word& w) {
  Word r = w;
  for (auto& u : r) u = upperUnit(u);
  return r;
}

bool caseStable(const Word& w) {
  for (char16_t u : w)
    if (u >= 0x3000 && (cptable::lowerOf(u) != u || cptable::upperOf(u) != u)) return false;
  return true;
}

std::u16string fromUtf8(const std::string& s) {
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this size suffices, with room
  // for the terminator.
  std::u16string out(s.size() + 1, u'\0');
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, s.data(),
                static_cast<int32_t>(s.size()), &err);
  if (U_FAILURE(err)) throw BookError("text is not valid UTF-8: " + s);
  out.resize(len);
  return out;
}

std::string toUtf8(const std::u16string& s) {
  // A unit needs at most three bytes, and a surrogate pair four for its two units; a lone
  // surrogate becomes U+FFFD, also three bytes.
  std::string out(s.size() * 3 + 1, '\0');
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(s.data()),
                     static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return {};
  out.resize(len);
  return out;
}

}  // namespace lumeleaf::bookwriter
