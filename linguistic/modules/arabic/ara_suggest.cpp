// The Arabic spelling aid: candidates made by fixed edit rules for Arabic
// spelling and the Arabic keyboard (hamza seats, final letters, confusable
// letters, neighbouring keys, transpositions, deletions, insertions), kept
// when the analyser reads them, in the order they were made.
#include <cstring>
#include <string>
#include <string_view>

#include "ara_module.h"
#include "ara_text.h"

namespace yvd::ara {
namespace {

// Normalises a word and, when the analyser already reads it, gives it back as the only item.
// Otherwise Generator writes edited copies into the table set's candidate area, one per fixed-size
// slot, and YvdAraSuggest runs the analyser over the slots and copies the readable ones to the
// caller's block. Order is the only ranking: what is made first is listed first and survives when
// slots or items run out. The fields h and p decide which letter edits apply, so they are set
// before letters() runs. The area belongs to the table set, so calls sharing one set must not
// overlap.
struct ConfusableRow {
  uint8_t letter;
  const char* basic[3];     // first, middle, last position
  const char* extended[3];
};

// Generated from the confusable-letter table: per letter, the letters that
// may replace it at the first, a middle and the last position, basic then
// extended.
constexpr ConfusableRow kConfusable[] = {
    {0x51, {"\x53\x56\x52", "\x54\x55\x6B\x56\x53\x52", "\x54\x55\x6B\x53\x52"}, {"\x62", "\x7D\x62", "\x62"}},
    {0x52, {"", "", "\x7C"}, {"", "\x59", ""}},
    {0x53, {"\x6B", "\x55\x54\x51\x6B", "\x6D\x55\x54\x51\x6B"}, {"\x6D\x68\x69", "\x6D\x59\x68\x69", "\x68\x69"}},
    {0x54, {"\x60\x7B\x53\x56\x52", "\x60\x51\x7B\x6B\x56\x53\x52", "\x60\x51\x6B\x53\x52"}, {"\x57", "\x57\x7D", "\x57"}},
    {0x55, {"\x5A\x6F\x56\x53\x52", "\x51\x54\x6B\x56\x53\x52", "\x51\x6B\x53\x54\x52"}, {"\x63\x62", "\x5A\x59\x6F\x62\x63", "\x5A\x62\x63"}},
    {0x56, {"\x59\x6D\x6B", "\x59\x6D", "\x6D\x51\x7C"}, {"\x69\x68", "\x69\x68", "\x69\x68"}},
    {0x57, {"\x6D\x7D", "\x6D\x7D", "\x6D"}, {"\x6F\x6B\x60\x6A", "\x6F\x6B\x60\x6A\x54", "\x6B\x60\x6A\x54"}},
    {0x58, {"\x7A\x7B\x59", "\x59\x7A\x7B", "\x7C"}, {"\x6F", "\x6F", "\x7C"}},
    {0x59, {"\x6F\x5A\x66", "\x6F\x5A", "\x56\x5A\x66"}, {"\x6B\x68\x7A", "\x6B\x66\x7D\x55\x68\x7A", "\x6B\x68\x7C\x55"}},
    {0x5A, {"\x6B\x64", "\x6B\x64\x59\x62", "\x6B\x64\x62"}, {"\x6F\x62", "\x6F\x55\x7D", "\x55"}},
    {0x5B, {"\x5C\x5E", "\x5C\x5E", "\x5C\x5E"}, {"\x5D\x66", "\x5D\x66", "\x5D\x66"}},
    {0x5C, {"\x5B\x5D", "\x5B\x5D", "\x5B\x5D"}, {"\x6C", "\x6C", ""}},
    {0x5D, {"\x5C\x7A", "\x5C\x7A", "\x5C\x7A"}, {"\x5B\x6E", "\x5B\x6E", "\x5B\x6E"}},
    {0x5E, {"\x5B\x5F\x65", "\x5B\x5F\x65", "\x5B\x5F\x65"}, {"", "", ""}},
    {0x5F, {"\x66\x5E\x61\x67", "\x66\x5E\x61\x67", "\x66\x5E\x61\x67"}, {"\x6F", "\x6F", ""}},
    {0x60, {"\x61", "\x61\x54", "\x54\x61"}, {"\x6D\x57", "\x6D\x57", "\x6D\x57"}},
    {0x61, {"\x67\x7B\x5F\x60", "\x67\x7B\x5F\x60", "\x67\x5F"}, {"\x6C\x6E", "\x6C\x6E", "\x60\x6E"}},
    {0x62, {"\x7D\x63\x64\x5A", "\x7D\x63\x64\x5A", "\x63\x64\x5A"}, {"", "\x51\x55", "\x51\x55"}},
    {0x63, {"\x62\x65", "\x62\x65", "\x62\x65"}, {"", "\x55", "\x55"}},
    {0x64, {"\x5A\x65\x62", "\x5A\x65\x62", "\x5A\x65\x62"}, {"", "", ""}},
    {0x65, {"\x64\x5E", "\x64\x5E", "\x64\x5E"}, {"\x63", "\x63", "\x63"}},
    {0x66, {"\x5F\x6C\x59\x5E", "\x5F\x6C\x59\x5E", "\x5F\x5E"}, {"\x67\x5B", "\x67\x5B", "\x67\x5B"}},
    {0x67, {"\x61\x5F", "\x61\x5F", "\x61\x5F"}, {"\x66\x6C", "\x66\x6C", "\x66"}},
    {0x68, {"\x7A\x69", "\x7A\x69", "\x7A\x69"}, {"", "\x59", ""}},
    {0x69, {"\x68\x6A", "\x68\x6A\x5B", "\x68\x6A"}, {"", "", ""}},
    {0x6A, {"\x69\x6B", "\x69\x6B", "\x69\x6B"}, {"\x6F\x6D", "\x6F\x6D", "\x6D"}},
    {0x6B, {"\x5A\x6A\x6C\x56\x53", "\x6A\x5A\x6C\x51\x53\x54\x55", "\x6A\x5A\x51\x53\x54\x55"}, {"\x59\x57", "\x59\x57", "\x57"}},
    {0x6C, {"\x66\x6E\x6B", "\x66\x6E\x6B", "\x66\x6E\x6B"}, {"\x5B\x5C\x61\x67", "\x5C\x61\x5B\x67", "\x5C\x61\x5B\x67"}},
    {0x6D, {"\x57", "\x57", "\x56\x57"}, {"\x6A\x69\x60", "\x6A\x69\x60", "\x6A\x69\x60"}},
    {0x6E, {"\x6F\x6C", "\x6C\x6F", ""}, {"\x5D\x5C\x61\x7B", "\x5D\x61\x5C\x7B", "\x5D\x5C\x61"}},
    {0x6F, {"\x6E\x59", "\x6E\x59", "\x6E"}, {"\x5A\x6A\x57\x7A\x7B\x5D\x5F", "\x6A\x57\x55\x5A\x7A\x7B\x5D\x5F", "\x5A\x57\x6A\x5D\x55\x5F"}},
    {0x7A, {"\x5D\x68", "\x5D\x68", "\x5D\x68"}, {"\x6F", "\x6F", ""}},
    {0x7B, {"\x61", "\x61\x60\x54", "\x61\x58\x54"}, {"\x60\x6E\x6F", "\x6E\x6F", "\x60\x6E"}},
    {0x7C, {"\x7D", "\x7D", "\x58"}, {"", "\x59", ""}},
    {0x7D, {"\x57\x62", "\x57\x62\x55", "\x57\x62"}, {"\x5A\x6B", "\x59\x5A\x6B\x51", "\x5A\x54\x6B\x51"}},
};

// Linear search. Null for a code without a row, such as shadda 0x7E or an Arabic-Indic digit,
// which substitutions() takes as nothing to replace.
const ConfusableRow* rowOf(uint8_t letter) {
  for (const auto& r : kConfusable)
    if (r.letter == letter) return &r;
  return nullptr;
}

// Codes the normalisation changes; every other code stays as it is.
struct CharMap {
  uint8_t to[256];
  // Starts from the identity, then overwrites the listed codes: 0x99, 0x9A and 0xA5 all become
  // 0xC3. Of the new codes only 0xC2, 0xC3, 0xC7 and 0xC8 pass isLetter or isDigit, so a word with
  // one of the others is refused right after the mapping.
  constexpr CharMap() : to{} {
    for (int i = 0; i < 256; ++i) to[i] = uint8_t(i);
    const struct {
      uint8_t to;
      const char* from;
    } changes[] = {{0xC3, "\x99\x9A\xA5"}, {0xC7, "\x9D\x9E\xA8"}, {0xC2, "\xA2\xF9\xFA"}, {0xC8, "\xA9"},
                   {0x20, "\x9F"},         {0xCA, "\xAA"},         {0xCB, "\xAB"},         {0xCC, "\xAD"},
                   {0xCD, "\xAE"},         {0xCE, "\xAF"},         {0xE1, "\xBA"},         {0xD3, "\xBC"},
                   {0xD4, "\xBD"},         {0xD5, "\xBE"},         {0xD9, "\xC5\xDF\xEC"}, {0xD6, "\xEB"},
                   {0xDA, "\xED\xEE\xF7"}, {0xE5, "\xEF"},         {0xF1, "\xF0"},         {0xE6, "\xF2"},
                   {0xE7, "\xF3\xF4"},     {0xE9, "\xF5"},         {0xEA, "\xF6\xFD"},     {0xE2, "\xF8"},
                   {0xE4, "\xFB"},         {0xE3, "\xFC"}};
    for (const auto& c : changes)
      for (const char* p = c.from; *p; ++p) to[uint8_t(*p)] = c.to;
  }
};
constexpr CharMap kCharMap;

// The sets are walked from left to right, so a letter's place in its string decides how early its
// candidates are made.
constexpr std::string_view kBasicInsert = "\x56\x6E\x60\x59\x7D\x6F\x7B\x6D\x57", kBasicAppend = "\x56\x6F\x6E\x7D",
                           kBasicFront = "\x53\x62";
constexpr std::string_view kExtInsert1 = "\x6A\x5E\x6B\x62\x68\x5B\x5C\x6C", kExtAppend1 = "\x6C\x7A\x59\x58\x7C",
                           kExtFront1 = "\x6F\x7D\x59\x56";
constexpr std::string_view kExtInsert2 = "\x5D\x53\x61\x63\x64\x66\x69\x7A\x51\x52\x54\x55\x5A\x5F\x67\x65",
                           kExtAppend2 = "\x7B", kExtFront2 = "\x6E\x52";
// The letters a digit's key stands next to.
constexpr const char* kDigitNeighbours[10] = {"\x5C\x5D", "\x65\x56", "\x64\x65", "\x64\x5A", "\x5A\x6B",
                                              "\x6B\x6A", "\x6A\x69", "\x69\x68", "\x68\x7A", "\x7A\x5D"};
// Stands for "no marker" in tests such as p < l - 1 only while it is at least the last position of
// the longest word, so it must grow if longer words are allowed.
constexpr size_t kNoMarker = 15;

// The candidates of one call, in the table set's candidate area.
struct Generator {
  Generator(uint8_t* area, std::string word) : slots(area), w(std::move(word)) {}
  // Borrowed, not owned: must point to kCandidateSlots * kCandidateSlot zeroed bytes.
  uint8_t* slots;
  size_t used = 0;
  std::string w;
  // When false, finalHamza, hamzaSeats and finalLetters do nothing, transpositions makes a single
  // swap, deletions and substitutions touch at most the first letter, and insertions adds nothing
  // inside the word.
  bool h = true;          // the word does not begin with a hamza letter
  size_t p = kNoMarker;   // first teh marbuta or alef maksura
  size_t len() const { return w.size(); }

  // A candidate that is empty, too long or past the last slot is dropped silently. The size must
  // stay below kCandidateSlot because no terminator is written: the zeroed byte after the text
  // ends it.
  void add(const std::string& c) {
    if (used >= kCandidateSlots || c.empty() || c.size() >= kCandidateSlot) return;
    std::memcpy(slots + used * kCandidateSlot, c.data(), c.size());
    ++used;
  }
  // Edits a copy, so w stays the same for every rule. An empty `by` deletes n letters, and the
  // result may be shorter or longer than w.
  void replaced(size_t at, std::string_view by, size_t n = 1) {
    std::string c = w;
    c.replace(at, n, by);
    add(c);
  }
  void replacedBy(size_t at, uint8_t letter) { replaced(at, std::string(1, char(letter))); }

  // Trades a final 0x55 for the pair 0x7D 0x51 and back, so the candidate is one letter longer or
  // shorter than the word.
  void finalHamza() {
    if (!h) return;
    const size_t l = len();
    if (w[l - 1] == '\x55') replaced(l - 1, "\x7D\x51");
    else if (l >= 2 && w.compare(l - 2, 2, "\x7D\x51") == 0) replaced(l - 2, "\x55", 2);
  }

  void hamzaSeats() {
    const size_t l = len();
    // A marker before the last position rules this out; one in the last position is fine and is
    // itself exchanged below.
    if (!h || p < l - 1) return;
    for (size_t i = 0; i < l; ++i) {
      switch (uint8_t(w[i])) {
        case 0x56: replacedBy(i, 0x53); replacedBy(i, 0x52); break;
        case 0x53: replacedBy(i, 0x56); replacedBy(i, 0x52); break;
        case 0x52: replacedBy(i, 0x56); replacedBy(i, 0x53); break;
      }
    }
    // Only the last letter changes here, within the pairs 0x58/0x7A and 0x7C/0x7D.
    switch (uint8_t(w[l - 1])) {
      case 0x58: replacedBy(l - 1, 0x7A); break;
      case 0x7A: replacedBy(l - 1, 0x58); break;
      case 0x7C: replacedBy(l - 1, 0x7D); break;
      case 0x7D: replacedBy(l - 1, 0x7C); break;
    }
  }

  void transpositions() {
    const size_t l = len();
    // The length test comes first because l - 2 would wrap round for a one-letter word.
    if (l < 2 || !(p == kNoMarker || p == l - 1 || p == l - 2)) return;
    // With the marker second to last only the last pair is swapped, which moves the marker to the
    // end. Otherwise every neighbouring pair is swapped in turn.
    for (size_t i = p == l - 2 ? l - 2 : 0; i + 1 < l; ++i) {
      std::string c = w;
      std::swap(c[i], c[i + 1]);
      add(c);
      if (!h) return;
    }
  }

  void deletions() {
    const size_t l = len();
    // Words of one or two letters are never shortened.
    if (l <= 2) return;
    if (!h) {
      add(w.substr(1));
      return;
    }
    for (size_t j = 0; j < l; ++j) {
      // With the marker second to last, only the marker or the letter after it may go.
      if (p == l - 2 && j < p) continue;
      // With the marker further forward, only the marker itself may go.
      if (p < l - 2 && j != p) continue;
      // Deleting either of two equal neighbours gives the same word, so only the last of a run is
      // deleted.
      if (j + 1 < l && w[j] == w[j + 1]) continue;
      replaced(j, "");
    }
  }

  // Each position (only P when P is before the last one) replaced by the
  // confusable letters of its row; a shadda takes the row of the letter
  // before it (at the start, hamza's).
  void substitutions(bool extended) {
    const size_t l = len();
    for (size_t j = 0; j < l; ++j) {
      if (p < l - 1 && j != p) continue;
      uint8_t letter = uint8_t(w[j]);
      // The shadda itself is what gets replaced; only the row is borrowed. A second shadda in a
      // row finds no row and is skipped.
      if (letter == 0x7E) letter = j == 0 ? 0x51 : uint8_t(w[j - 1]);
      const ConfusableRow* row = rowOf(letter);
      if (!row) continue;
      const char* const* lists = extended ? row->extended : row->basic;
      const char* list = nullptr;
      // The first position wins over the last, so a one-letter word uses the first list.
      if (j == 0) list = lists[0];
      else if (!h) continue;
      else list = j == l - 1 ? lists[2] : lists[1];
      for (const char* q = list; *q; ++q) replacedBy(j, uint8_t(*q));
    }
  }

  void insertions(std::string_view inner, int farthest, std::string_view append, std::string_view front) {
    const size_t l = len();
    // A marker before the last position blocks all three kinds of insertion.
    if (!(p == kNoMarker || p == l - 1)) return;
    if (h)
      for (char x : inner)
        for (size_t b = 1; b <= size_t(farthest) && b < l; ++b) {
          // b counts back from the end, and b < l keeps the first letter in front. With four
          // letters and farthest 6, x goes in at 3, 2 and 1, so the nine basic letters make 27
          // candidates.
          std::string c = w;
          c.insert(l - b, 1, x);
          add(c);
        }
    // Nothing is appended after a final marker, which would then no longer be last.
    if (p == kNoMarker)
      for (char x : append) add(w + x);
    for (char x : front) add(std::string(1, x) + w);
  }

  void lamAlef() {
    const size_t l = len();
    // Runs whatever h and p are. Each pair 0x6D 0x56 shrinks to 0x60, and a pair that ends the
    // word also to 0x7C.
    for (size_t i = 0; i + 1 < l; ++i) {
      if (w[i] != '\x6D' || w[i + 1] != '\x56') continue;
      replaced(i, "\x60", 2);
      if (i + 2 == l) replaced(i, "\x7C", 2);
    }
  }

  void finalLetters() {
    const size_t l = len();
    if (!h) return;
    // The last letter is exchanged when no marker stands before it. A letter is not replaced by
    // itself, since that would only repeat the word.
    if (p >= l - 1)
      for (uint8_t x : {0x6C, 0x59, 0x7B, 0x6F})
        if (uint8_t(w[l - 1]) != x) replacedBy(l - 1, x);
    // Needs three letters, so the letter changed is never the first.
    if (l >= 3 && p >= l - 2)
      for (uint8_t x : {0x7D, 0x7B, 0x56})
        if (uint8_t(w[l - 2]) != x) replacedBy(l - 2, x);
  }

  // The order of these calls is the order of the suggestions. The extended sets come last, so they
  // cannot push basic candidates out of the slots.
  void letters(bool extended) {
    finalHamza();
    hamzaSeats();
    transpositions();
    deletions();
    substitutions(false);
    insertions(kBasicInsert, 6, kBasicAppend, kBasicFront);
    lamAlef();
    finalLetters();
    if (!extended) return;
    insertions(kExtInsert1, 3, kExtAppend1, kExtFront1);
    substitutions(true);
    insertions(kExtInsert2, 3, kExtAppend2, kExtFront2);
  }

  // A word with one European digit: the letters of the digit's key
  // neighbours in its place; then the word without its first digit.
  void digits() {
    // w.size() marks that no digit has been found yet; the caller comes here only when there is
    // one.
    size_t first = w.size(), count = 0;
    for (size_t i = 0; i < w.size(); ++i)
      if (isEuropeanDigit(uint8_t(w[i]))) {
        if (first == w.size()) first = i;
        ++count;
      }
    // The codes run from 0x40 for digit 0, so 0x43 picks entry 3 and tries 0x64, then 0x5A. With
    // several digits this step is left out.
    if (count == 1)
      for (const char* q = kDigitNeighbours[uint8_t(w[first]) - 0x40]; *q; ++q) replacedBy(first, uint8_t(*q));
    // Only the first digit goes, so with several digits the candidate still holds the others.
    if (w.size() > 2) replaced(first, "");
  }
};

// An item is the text padded with zeros, then its length at byte 15 as four bytes, lowest first.
// The text must fit in 15 bytes or the length would overwrite its end.
void putItem(uint8_t* block, int i, const uint8_t* text, size_t n) {
  uint8_t* item = block + size_t(i) * kCandidateItem;
  std::memset(item, 0, kCandidateItem);
  std::memcpy(item, text, n);
  const uint32_t v = uint32_t(n);
  for (int k = 0; k < 4; ++k) item[15 + k] = uint8_t(v >> (8 * k));
}

// Only a reading found makes a word known (a failure of the analyser does not).
bool known(const std::string& w, int strict, const AraTableSet& set) {
  uint16_t n = 0;
  return YvdAraAnalyseWord(reinterpret_cast<const uint8_t*>(w.data()), int(w.size()), strict, 1, &n, nullptr,
                           &set) == 1;
}

}  // namespace

int YvdAraSuggest(const YvdAraWordDesc* word, uint16_t* count, uint8_t* block, int extended, ModuleObject* area) {
  // Cleared before any return, so a failed call reports no items.
  if (count) *count = 0;
  auto* set = dynamic_cast<AraTableSet*>(area);
  // Generator writes without knowing the size of the area, so this check is what keeps its slots
  // inside the buffer. A null `area` also ends here.
  if (!set || !set->globals || set->candidates.size() < kCandidateSlots * kCandidateSlot) return kAraNoTables;
  if (!word || word->length == 0 || !word->word) return kAraEmpty;
  if (word->length > uint32_t(kMaxLetters)) return kAraTooLong;
  try {
    std::string w(reinterpret_cast<const char*>(word->word), word->length);
    const size_t l = w.size();
    // Must come before the mapping, which would change 0xF5. The two last codes merge into one, so
    // 0x7C 0x51 becomes 0x55.
    if (l >= 2 && w[l - 1] == '\x51' && (w[l - 2] == '\x7C' || uint8_t(w[l - 2]) == 0xF5)) {
      w.pop_back();
      w.back() = '\x55';
    }
    std::erase(w, '\xE0');
    for (char& c : w) c = char(kCharMap.to[uint8_t(c)]);
    for (char c : w)
      if (!isLetter(uint8_t(c)) && !isDigit(uint8_t(c))) return kAraNotLetters;
    // A word made only of 0xE0 is empty by now. The code below reads w[0] and len() - 1, so it
    // must not go on.
    if (w.empty()) return kAraNotLetters;
    // The item is the caller's own spelling, not the normalised one that was looked up.
    if (known(w, word->strict, *set)) {
      if (block) putItem(block, 0, word->word, word->length);
      if (count) *count = 1;
      return kAraOk;
    }
    bool europeanOnly = true, anyEuropean = false;
    for (char c : w) {
      anyEuropean |= isEuropeanDigit(uint8_t(c));
      europeanOnly &= isEuropeanDigit(uint8_t(c));
    }
    if (europeanOnly) return kAraEuropeanDigits;
    // Leftovers of an earlier call would lengthen shorter candidates and hide the first empty
    // slot, where the reading loop stops.
    std::memset(set->candidates.data(), 0, set->candidates.size());
    Generator gen(set->candidates.data(), w);
    gen.h = !(w[0] == '\x51' || w[0] == '\x54' || w[0] == '\x55');
    for (size_t i = 0; i < w.size(); ++i)
      if (w[i] == '\x58' || w[i] == '\x7C') {
        gen.p = i;
        break;
      }
    if (anyEuropean) gen.digits();
    else gen.letters(extended == 1);
    // Kept in the order made, at most 19 written.
    int kept = 0;
    for (size_t i = 0; i < gen.used && kept < 20; ++i) {
      const uint8_t* slot = set->candidates.data() + i * kCandidateSlot;
      const size_t n = strnlen(reinterpret_cast<const char*>(slot), kCandidateSlot);
      if (n == 0) break;
      // An insertion into a word of full length gives one letter too many. It fits a slot, but not
      // an item.
      if (n > size_t(kMaxLetters)) continue;
      if (!known(std::string(reinterpret_cast<const char*>(slot), n), word->strict, *set)) continue;
      // A null block still lets the candidates be tested and counted.
      if (kept < kMaxItems && block) putItem(block, kept, slot, n);
      ++kept;
    }
    if (count) *count = uint16_t(kept < kMaxItems ? kept : kMaxItems);
  } catch (const std::bad_alloc&) {
    // The count is still 0 here, although some items may already be in the block.
    return kAraNoMemory;
  }
  return kAraOk;
}

}  // namespace yvd::ara
