/*
 * Turns the text form of a user dictionary into stored entries and formats a stored entry back
 * into text lines. Reading is a state machine over the bytes: it collects a word and its tagged
 * fields, and hands the entry over when the next word or the end of the body shows that it is
 * complete. The word then becomes a key through the word engine, the fields are converted to
 * internal characters, and the entry is written to the session's slot. Formatting goes the other
 * way and must keep to the reader's rules for tags, blanks and continuation lines, or its output
 * will not read back.
 */
#include "userdict_text.h"

#include <array>
#include <cstring>

#include "alphabet.h"
#include "codepage.h"
#include "session.h"
#include "word_engine.h"

namespace yvd {

namespace {

constexpr size_t kMaxTypedWord = 64;
constexpr size_t kLineWidth = 80;
constexpr size_t kMaxTag = 64;
constexpr uint8_t kInnerTypeUser = 5;

struct TagName {
  TextTag tag;
  const char* keyword;
};
constexpr TagName kTags[] = {
    {TextTag::Abbreviation, "abbr"}, {TextTag::FirstList, "list1"}, {TextTag::Spelling, "hyph"},
    {TextTag::Forms, "form"},        {TextTag::SecondList, "list2"}, {TextTag::Data, "data"},
    {TextTag::Continuation, "cont"},
};

// The bytes that frame the text form in a code page: '<', '>' and the line end.
struct Syntax {
  // EBCDIC text may end a line with 0x25 (line feed) or 0x15 (new line), so there are two line-end
  // bytes; elsewhere both hold the same value.
  uint8_t open, close, lineEnd, lineEnd2;
  explicit Syntax(const YvdCodePage& cp) {
    const bool ebcdic = cp.flags & kCpEbcdic;
    open = ebcdic ? 0x4C : '<';
    close = ebcdic ? 0x6E : '>';
    lineEnd = ebcdic ? 0x25 : '\n';
    lineEnd2 = ebcdic ? 0x15 : '\n';
  }
  bool isLineEnd(uint8_t b) const { return b == lineEnd || b == lineEnd2; }
};

bool isBlank(const YvdCodePage& cp, uint8_t b) {
  if (cp.values[b] == kSpace) return true;
  // Tabs and the carriage returns of files written on other systems.
  return !(cp.flags & kCpEbcdic) && (b == '\t' || b == '\r');
}

enum Field { kFirst, kSpelling, kForms, kSecond, kData, kFieldCount };

// Abbreviation, continuation and unknown tags must be sorted out before the call, since the
// default would turn them into the data field.
Field fieldOf(TextTag t) {
  switch (t) {
    case TextTag::FirstList: return kFirst;
    case TextTag::Spelling: return kSpelling;
    case TextTag::Forms: return kForms;
    case TextTag::SecondList: return kSecond;
    default: return kData;
  }
}

// A character allowed in a field outside data mode: letters, digits,
// blanks, the hyphenation character, and the middle dot, hyphen, comma and
// apostrophe.
bool fieldCharacter(const YvdSession& s, const YvdCodePage& cp, uint8_t b) {
  const uint16_t v = cp.values[b];
  if (v == kNotInAlphabet || v == kValueUnderscore) return true;
  // Larger values are refused here, before the value is used as an index into classTable.
  if (v >= 256) return false;
  if (v == kSpace || v == kMiddleDot || v == kHyphen || v == kComma || v == kApostrophe) return true;
  const uint8_t c = s.classTable[v];
  return (c & (kClassLower | kClassUpper | kClassDigit)) && !(c & kClassDelimiter);
}

// One entry being read.
struct PendingEntry {
  std::string word;
  bool wordTooLong = false;
  std::array<std::string, kFieldCount> fields;
  // Tells an empty field from a missing one: an empty spelling tag still stops finish() from using
  // the typed word as the spelling.
  std::array<bool, kFieldCount> given{};
  bool abbreviation = false;
  bool invalid = false;
  void reset() { *this = PendingEntry{}; }
};

class TextReader {
 public:
  TextReader(YvdSession& s, int number, uint16_t languageId, YvdAddFault* fault)
      : s_(s), cp_(currentCodePage(s)), syn_(cp_), number_(number), languageId_(languageId), fault_(fault) {}

  uint16_t read(std::string_view body) {
    // inWord holds until the word's first blank, tag or line end. inField and lineStart change at
    // each line end, but dataMode and current outlive it, so that a continuation tag on the next
    // line can resume the same field in the same mode.
    bool lineStart = true, inWord = true, inField = false, dataMode = false;
    bool blankAtFieldEnd = false;  // the last character stored was a blank ending the field
    int current = -1;
    size_t i = 0;
    while (i < body.size()) {
      const uint8_t b = uint8_t(body[i]);
      if (skipLine_ && !syn_.isLineEnd(b)) {
        ++i;
        continue;
      }
      // 1. A tag.
      if (b == syn_.open && !(inField && dataMode)) {
        // Inside data text the opening byte is plain text, so a tag can follow data only on a
        // later line, where inField has been cleared.
        inWord = false;
        size_t j = i + 1;
        std::string keyword;
        // Stops at the closing byte, a line end or 64 keyword bytes. The closing byte is optional:
        // a known keyword cut off by the line end still counts, and the line end itself is left
        // for the main loop.
        while (j < body.size() && j - i <= kMaxTag && uint8_t(body[j]) != syn_.close &&
               !syn_.isLineEnd(uint8_t(body[j])))
          keyword += char(cp_.toInternal[uint8_t(body[j++])]);
        if (j < body.size() && uint8_t(body[j]) == syn_.close) ++j;
        i = j;
        const bool firstOnLine = lineStart;
        lineStart = false;
        bool removed = false;
        // The blank just before a tag separates it from the field's text and is taken off again. A
        // blank before a line end stays, because the line end clears blankAtFieldEnd; this keeps a
        // blank that falls at the end of a wrapped line.
        if (blankAtFieldEnd && current >= 0 && !e_.fields[current].empty()) {
          e_.fields[current].pop_back();
          removed = true;
        }
        blankAtFieldEnd = false;
        inField = true;
        const TextTag tag = textTagOf(keyword);
        if (tag == TextTag::Abbreviation) {
          e_.abbreviation = true;
          inField = dataMode = false;
          current = -1;
        } else if (tag == TextTag::Continuation && firstOnLine && current >= 0) {
          // the current field goes on
        } else if (tag != TextTag::None && tag != TextTag::Continuation) {
          current = fieldOf(tag);
          // A tag given twice in one entry starts its field afresh, so the last one wins.
          e_.fields[current].clear();
          e_.given[current] = true;
          dataMode = tag == TextTag::Data;
        } else {
          // An unknown tag, or a continuation that is not first on its line, ends the field. The
          // blank goes back as the byte it was, and any non-blank text after the tag on that line
          // makes the entry invalid.
          if (removed) e_.fields[current] += char(lastBlank_);
          inField = false;
          current = -1;
        }
        continue;
      }
      ++i;
      // 2. A line end.
      if (syn_.isLineEnd(b)) {
        inWord = inField = false;
        lineStart = true;
        blankAtFieldEnd = false;
        skipLine_ = false;
        continue;
      }
      // 3. A blank.
      if (isBlank(cp_, b)) {
        if (inField && current >= 0 && !lineStart) {
          e_.fields[current] += char(b);
          lastBlank_ = b;
          blankAtFieldEnd = true;
        } else {
          inWord = false;
        }
        continue;
      }
      blankAtFieldEnd = false;
      // 4. The first character of a line starts the next entry.
      if (lineStart) {
        lineStart = false;
        // The previous entry is written only now, because lines with further tags could still have
        // belonged to it.
        uint16_t rc = finish();
        if (rc != kEntryOk) return rc;
        inWord = true;
        inField = dataMode = false;
        current = -1;
      }
      // A double-byte character takes the next byte along.
      std::string ch(1, char(b));
      if (cp_.classes[b] == 0xFF && i < body.size()) ch += body[i++];
      if (!inWord) {
        // 5. Field text, or text that makes the entry invalid.
        if (inField && current >= 0 && (dataMode || (ch.size() == 1 ? fieldCharacter(s_, cp_, b) : true)))
          e_.fields[current] += ch;
        else
          e_.invalid = true;
        continue;
      }
      // 6. The word.
      if (e_.word.size() + ch.size() > kMaxTypedWord) {
        e_.wordTooLong = true;
        skipLine_ = true;
        continue;
      }
      e_.word += ch;
    }
    // No further word follows the last entry, so it is written here.
    uint16_t rc = finish();
    return rc != kEntryOk ? rc : result_;
  }

 private:
  // Writes the pending entry; kEntryOk unless the import must stop.
  uint16_t finish() {
    skipLine_ = false;
    // The pending entry is taken out and reset before the first return, so a rejected entry leaves
    // nothing behind for the next one.
    PendingEntry e = std::move(e_);
    e_.reset();
    if (e.word.empty() && !e.wordTooLong) return kEntryOk;
    // Codes 37 and 100 concern one entry and are remembered while the import goes on; other
    // failures stop it. Entries written before a stop are not undone here.
    if (e.invalid || e.wordTooLong) return remember(37);
    std::string key;
    uint16_t rc = YvdWrdToInternal(s_, number_, reinterpret_cast<const uint8_t*>(e.word.data()), e.word.size(), key);
    if (rc == 37) return remember(37);
    if (rc != 73) return rc;
    const bool dbcs = cp_.doubleByte();
    std::array<std::string, kFieldCount> f;
    // The second list of a double-byte page and the data field keep their original bytes;
    // YvdAddFormatEntry makes the same exceptions.
    for (int k : {kFirst, kForms, kSecond})
      f[k] = (k == kSecond && dbcs) ? e.fields[k] : convert(e.fields[k], false);
    if (e.given[kSpelling]) f[kSpelling] = convert(e.fields[kSpelling], true);
    else if (key.size() != e.word.size() && !dbcs) f[kSpelling] = convert(e.word, true);
    f[kData] = e.fields[kData];
    YvdAddEntryDesc d;
    d.abbreviation = e.abbreviation ? 1 : 0;
    // The descriptor only points into f, so f must stay unchanged until the write returns. Lengths
    // are 16-bit: 70000 bytes of data are cut to 65535.
    auto set = [&](uint16_t& len, const uint8_t*& p, const std::string& t) {
      len = uint16_t(t.size() > 0xFFFF ? 0xFFFF : t.size());
      p = reinterpret_cast<const uint8_t*>(t.data());
    };
    set(d.firstListLength, d.firstList, f[kFirst]);
    set(d.spellingLength, d.spelling, f[kSpelling]);
    set(d.formsLength, d.forms, f[kForms]);
    set(d.secondListLength, d.secondList, f[kSecond]);
    set(d.dataLength, d.data, f[kData]);
    // Slot numbers count from 1, and the caller must pass a valid one.
    const YvdDictSlot& slot = s_.slots[number_ - 1];
    rc = YvdAddWriteWord(key, kWriteAddOnly, languageId_, slot.userRegistry, slot.storeHandle, d, dbcs, fault_);
    if (rc == 37 || rc == 100) return remember(rc);
    return rc;
  }

  // Keeps the first such code as the result of the whole import and returns kEntryOk so that
  // reading continues.
  uint16_t remember(uint16_t rc) {
    if (result_ == kEntryOk) result_ = rc;
    return kEntryOk;
  }

  std::string convert(const std::string& text, bool spelling) const {
    std::string out;
    for (char c : text) {
      const uint8_t b = uint8_t(c);
      if (spelling && cp_.values[b] == kValueUnderscore) out += char(kInternalHyphenMark);
      else out += char(cp_.toInternal[b]);
    }
    return out;
  }

  YvdSession& s_;
  // Must stay declared before syn_, which is built from it.
  const YvdCodePage& cp_;
  Syntax syn_;
  int number_;
  uint16_t languageId_;
  YvdAddFault* fault_;
  PendingEntry e_;
  uint16_t result_ = kEntryOk;
  uint8_t lastBlank_ = ' ';
  bool skipLine_ = false;
};

// Output of one entry's lines, wrapped at 80 characters.
class LineWriter {
 public:
  explicit LineWriter(std::vector<std::string>& lines) : lines_(lines) { lines_.emplace_back(); }
  std::string& line() { return lines_.back(); }
  void newLine(const std::string& start) { lines_.push_back(start); }
  // A blank, the tag and the text; the text continues on further lines.
  void field(const std::string& tag, const std::string& text, const std::string& contTag) {
    // A field that does not fit starts a new line: 70 characters, a blank, a 7-character tag and 5
    // of text make 83, over the 80 allowed.
    if (line().size() + 1 + tag.size() + text.size() > kLineWidth && !line().empty()) newLine(" ");
    line() += ' ';
    line() += tag;  // the text follows at once: a blank would be read as text
    for (char c : text) {
      // The two blanks and the continuation tag take 8 characters, which leaves 72 for text on
      // each further line.
      if (line().size() >= kLineWidth) newLine("  " + contTag);
      line() += c;
    }
  }

 private:
  std::vector<std::string>& lines_;
};

}  // namespace

// Expects the keyword in internal characters, as the reader converts it, not in code page bytes.
// The table's letters are converted to the same codes for the comparison.
TextTag textTagOf(std::string_view keyword) {
  for (const TagName& t : kTags) {
    const size_t n = std::strlen(t.keyword);
    if (n != keyword.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; ++i)
      same = lowerOf(uint8_t(keyword[i])) == unicodeValue(char32_t(uint8_t(t.keyword[i])), Script::Western);
    if (same) return t.tag;
  }
  return TextTag::None;
}

const char* textTagKeyword(TextTag tag) {
  for (const TagName& t : kTags)
    if (t.tag == tag) return t.keyword;
  return "";
}

uint16_t YvdWrdToInternal(YvdSession& s, int number, const uint8_t* text, size_t length, std::string& key) {
  if (!s.engine) return 86;
  // The word reference holds a 16-bit length, so longer text is refused rather than cut.
  if (length == 0 || length > 0xFFFF) return 37;
  YvdEngineState& e = *s.engine;
  const uint8_t list[1] = {uint8_t(number)};
  YvdWrdBindState(e, kInnerTypeUser, nullptr, 0, s.slots.data(), 1, list, uint16_t(s.mixedMode));
  YvdWordRef ref{text, uint16_t(length), 0, 0, 0, 0, 0};
  e.wordList = &ref;
  e.wordCount = 1;
  // The whole view: double-byte words need the page's converter too.
  cpEngineView(s, e.cp);
  try {
    const int n = YvdWrdPrepareWord(e);
    key.assign(reinterpret_cast<const char*>(e.area.word), size_t(n));
  } catch (const EngineTrap& t) {
    // The engine was given a pointer to the local ref, so both paths clear it before returning. On
    // failure key keeps its old contents.
    e.wordList = nullptr;
    e.wordCount = 0;
    if (t.status == kStNotWord) return 37;
    recordInternalError(s, "ukzmzd1a", 232);
    return 86;
  }
  e.wordList = nullptr;
  e.wordCount = 0;
  return 73;
}

uint16_t YvdAddReadTextEntries(YvdSession& s, std::string_view body, int number, uint16_t languageId,
                               YvdAddFault* fault) {
  TextReader r(s, number, languageId, fault);
  return r.read(body);
}

void YvdAddFormatEntry(const YvdCodePage& cp, std::string_view key, const YvdAddEntryDesc& d,
                       std::vector<std::string>& lines) {
  uint8_t hyphenation = cp.toExternal[kInternalHyphenMark];
  // The first byte with the underscore value is preferred, because the reader turns such bytes
  // back into the internal hyphenation mark.
  for (int b = 0; b < 256; ++b)
    if (cp.values[b] == kValueUnderscore) {
      hyphenation = uint8_t(b);
      break;
    }
  const bool dbcs = cp.doubleByte();
  auto external = [&](const uint8_t* p, size_t n, bool spelling) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
      out += char(spelling && p[i] == kInternalHyphenMark ? hyphenation : cp.toExternal[p[i]]);
    return out;
  };
  auto tag = [](TextTag t) { return std::string("<") + textTagKeyword(t) + ">"; };
  const std::string cont = tag(TextTag::Continuation);
  LineWriter w(lines);
  // A stored spelling stands in the word's place instead of under its own tag; the reader derives
  // the key from it again.
  if (d.spellingLength) w.line() = external(d.spelling, d.spellingLength, true);
  else w.line() = external(reinterpret_cast<const uint8_t*>(key.data()), key.size(), false);
  if (d.abbreviation == 1) w.field(tag(TextTag::Abbreviation), "", cont);
  if (d.secondListLength)
    w.field(tag(TextTag::SecondList),
            dbcs ? std::string(reinterpret_cast<const char*>(d.secondList), d.secondListLength)
                 : external(d.secondList, d.secondListLength, false),
            cont);
  if (d.firstListLength) w.field(tag(TextTag::FirstList), external(d.firstList, d.firstListLength, false), cont);
  if (d.formsLength) w.field(tag(TextTag::Forms), external(d.forms, d.formsLength, false), cont);
  // Data comes last because the reader takes an opening byte after it as text, so no other tag
  // could follow on the same line.
  if (d.dataLength)
    w.field(tag(TextTag::Data), std::string(reinterpret_cast<const char*>(d.data), d.dataLength), cont);
}

}  // namespace yvd
