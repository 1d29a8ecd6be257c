// Conversions between the session's host code page and UTF-16 through the
// code-page table file QOVW<cp>.TAB, with its case, class and narrow maps.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vmkwam {

class Session;

bool isDbcsCodePage(int cp);

class CodeTable {
 public:
  explicit CodeTable(Session& s) : s_(s) {}
  void setCodePage(int cp);

  // Raising conversions. `out` receives what was converted so far even
  // when a table page fails.
  void toUnicode(std::string_view host, std::u16string& out);
  void toHost(std::u16string_view text, std::string& out);

  char16_t lower(char16_t u);       // single-unit rules (ASCII shortcut)
  char16_t upper(char16_t u);
  // The maps themselves; the first 256 units, once read, inline: a
  // dictionary leaf is decoded through them a character at a time.
  char16_t lowerMap(char16_t u) { return u < 256 && caseLoaded_ ? lower256_[u] : lowerMapRead(u); }
  char16_t upperMap(char16_t u) { return u < 256 && caseLoaded_ ? upper256_[u] : upperMapRead(u); }
  // True when the unit is known to be its own lower case (lowerMap leaves
  // it); false when it is not, or not known without reading the table.
  bool ownLower(char16_t u) const { return u < 256 && caseLoaded_ && lower256_[u] == u; }
  uint16_t charClass(char16_t u);
  char16_t narrow(char16_t u);
  void lowerCounted(std::u16string& w);
  void upperCounted(std::u16string& w);
  bool narrowString(std::u16string_view in, std::u16string& out);  // true when changed
  int compare(std::u16string_view a, std::u16string_view b, size_t n);

  bool dbcs() const { return dbcs_; }

  // The conversion maps of a single-byte table file and the case and class
  // maps of the first 256 units.
  struct SbcsMaps {
    std::array<uint8_t, 0x800> toHost{};  // host byte of each unit below U+0800
    // The same for U+0800 to U+2FFF, read with the first of them that is
    // converted (most text has none); set under the engine mutex.
    mutable std::shared_ptr<const std::array<uint8_t, 0x2800>> toHostHigh;
    std::array<char16_t, 256> toUnicode{};
    std::array<char16_t, 256> lower{}, upper{};
    std::array<uint16_t, 256> classes{};
  };

 private:
  uint16_t entry(uint32_t firstPage, uint32_t v);
  bool leadByte(uint8_t b) const;
  const SbcsMaps* sbcsMaps();
  char16_t lowerMapRead(char16_t u);
  char16_t upperMapRead(char16_t u);
  uint8_t highHostByte(const SbcsMaps& m, char16_t u);

  Session& s_;
  int cp_ = 0;
  bool dbcs_ = false, shift_ = false;
  // First pages of the maps in the file.
  uint32_t toHost_ = 1, toUni_ = 7, upper_ = 13, lower_ = 19, class_ = 25, narrow_ = 0;
  // Units of the first 256 of the case maps, read once through the pool.
  bool caseLoaded_ = false;
  char16_t lower256_[256] = {}, upper256_[256] = {};
  // Shared by the sessions on the same unchanged file; none while the
  // file is fresh or could not be read whole (then the pool serves).
  bool mapsTried_ = false;
  std::shared_ptr<const SbcsMaps> maps_;
};

// Line mapping of UTF-16 text to 8-bit text: variant X (Jov_Xlate_Unicode)
// or G (the topic-line entry); they differ for U+25BA and U+2666.
uint8_t lineMapUnit(char16_t u, bool topicLine);

// Key byte of a unit in the dictionary of a book of code page 500 (or,
// for any other value, 351).
uint8_t keyByte(int bookCodePage, char16_t u);

}  // namespace vmkwam
