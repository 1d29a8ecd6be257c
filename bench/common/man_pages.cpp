/*
 * Turns gzipped roff pages into plain text for benchmarks. A page is decompressed whole, then each
 * line is cut to its macro's arguments, cleared of escapes and trimmed. The lines left over are
 * either encoded in a double-byte code page with a byte-to-character map, or joined into one ASCII
 * string. Both readers sort the page paths first, because a directory iterator promises no order
 * and the same pages should give the same text on every run.
 */
#include "man_pages.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "converter.h"

namespace llbench {
namespace {

// A file that does not open gives an empty string. A read error (-1) ends the loop just as the end
// of the file (0) does, so what was decompressed before it is kept.
std::string gunzip(const std::string& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[65536];
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  gzclose(f);
  return out;
}

// A macro line's text: the arguments of the font and heading macros.
std::string macroText(const std::string& line) {
  static const char* const kText[] = {"SH", "SS", "B", "I", "BI", "BR", "IB", "IR", "RB", "RI", "SM", "SB"};
  // The search starts at 1 to pass the control character: ".SH NAME" gives end 3, the name "SH"
  // and the text "NAME". A macro without arguments or outside the list gives an empty string,
  // which stripRoff drops as a blank line.
  const size_t end = line.find_first_of(" \t", 1);
  const std::string name = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  if (end == std::string::npos || std::find(std::begin(kText), std::end(kText), name) == std::end(kText)) return {};
  std::string args = line.substr(end + 1);
  args.erase(std::remove(args.begin(), args.end(), '"'), args.end());
  return args;
}

// Escapes: font changes, sizes and named strings go; special characters
// become a blank; escaped punctuation is itself.
std::string unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // A backslash that ends the line has nothing to escape and is kept as text.
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    // Leaves i on the last character of the name, since the loop's own ++i steps past it. In
    // "\f(CW" i goes from the f three places on to the W; a name cut short by the line's end stops
    // at the last character.
    auto skipName = [&] {  // (xx, [name] or one character
      if (i + 1 >= line.size()) return;
      if (line[i + 1] == '(') {
        i = std::min(line.size() - 1, i + 3);
      } else if (line[i + 1] == '[') {
        const size_t close = line.find(']', i + 1);
        i = close == std::string::npos ? line.size() - 1 : close;
      } else {
        ++i;
      }
    };
    switch (c) {
      case '"': return out;  // a comment to the end of the line
      case 'f': case '*': case 'n': skipName(); break;
      // Here i is already on the parenthesis, so two steps reach the end of the name: the m of
      // "\(em".
      case '(': out += ' '; i = std::min(line.size() - 1, i + 2); break;
      case '[': { const size_t close = line.find(']', i); i = close == std::string::npos ? line.size() - 1 : close; out += ' '; break; }
      case 's':
        if (i + 1 < line.size() && (line[i + 1] == '+' || line[i + 1] == '-')) ++i;
        while (i + 1 < line.size() && isdigit(uint8_t(line[i + 1]))) ++i;
        break;
      case '&': case '%': case '|': case '^': case 'c': case ':': break;
      case 'e': out += '\\'; break;
      case ' ': case '~': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> stripRoff(const std::string& source) {
  std::vector<std::string> out;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = macroText(line);
    line = unescape(line);
    const size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    line = line.substr(a, line.find_last_not_of(" \t\r") - a + 1);
    out.push_back(line);
  }
  return out;
}

std::vector<ManLine> manLines(const std::string& root, size_t bytes, const char* encoding, bool (*lead)(uint8_t)) {
  std::vector<ManLine> out;
  size_t total = 0;
  // The UTF-16 text is made from the encoded bytes, not from the UTF-8 source, so both fields of a
  // line hold what the code page kept.
  Converter toPage(encoding, "UTF-8"), toUtf16("UTF-16LE", encoding);
  for (int section = 1; section <= 8 && total < bytes; ++section) {
    const std::filesystem::path dir = root + "/man" + std::to_string(section);
    if (!std::filesystem::is_directory(dir)) continue;
    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".gz") pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    for (const std::string& page : pages) {
      for (const std::string& text : stripRoff(gunzip(page))) {
        if (total >= bytes) return out;
        ManLine l;
        std::string units;
        if (!toPage.run(text, l.encoded) || !toUtf16.run(l.encoded, units)) continue;
        // The low byte comes first: 0x42 0x30 becomes U+3042.
        for (size_t i = 0; i + 1 < units.size(); i += 2)
          l.utf16 += char16_t(uint8_t(units[i]) | uint8_t(units[i + 1]) << 8);
        // Byte i lies in character charAt[i]; the end is the count.
        l.charAt.assign(l.encoded.size() + 1, 0);
        size_t ch = 0;
        // A lead byte and its trail byte share one number: a pair followed by "A" gives 0, 0, 1
        // and the final count 2. A lead byte at the very end counts as a character alone, which
        // keeps the index inside the array.
        for (size_t i = 0; i < l.encoded.size(); ++i) {
          l.charAt[i] = ch;
          if (lead(uint8_t(l.encoded[i])) && i + 1 < l.encoded.size()) l.charAt[++i] = ch;
          ++ch;
        }
        l.charAt[l.encoded.size()] = ch;
        // The counts differ when a character takes two UTF-16 units or when `lead` and the
        // converter disagree on the pairs; charAt could then not index utf16. Skipped lines do not
        // count towards `bytes`.
        if (l.charAt.back() != l.utf16.size() || l.encoded.size() > 4000) continue;
        total += l.encoded.size();
        out.push_back(std::move(l));
      }
    }
  }
  return out;
}

std::string asciiManText(const std::string& dir, size_t bytes) {
  std::vector<std::string> pages;
  if (std::filesystem::is_directory(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".gz") pages.push_back(e.path().string());
  std::sort(pages.begin(), pages.end());
  std::string out;
  for (const std::string& page : pages)
    for (const std::string& line : stripRoff(gunzip(page))) {
      // Cuts at the last blank at or before `bytes`, so no word is split: "ab cd ef" with 7 bytes
      // gives "ab cd".
      if (out.size() >= bytes) return out.substr(0, out.rfind(' ', bytes));
      // The casts matter where char is signed: a byte from 0x80 up would be negative there. A line
      // with a tab inside is dropped too.
      if (std::any_of(line.begin(), line.end(), [](char c) { return uint8_t(c) >= 0x80 || uint8_t(c) < 0x20; }))
        continue;
      if (!out.empty()) out += ' ';
      out += line;
    }
  return out;
}

}  // namespace llbench
