/*
 * Finds where a word may be divided and answers either with all its breaks marked or with one
 * break chosen under a limit, respelled as the language asks. The request is bound to the engine
 * state, and a Hyphenator gathers breaks from dictionaries, user entries, tree modules, rewrite
 * rules or the parts of a compound. Break positions count the letters of the typed word before the
 * break; spelling changes are added once the positions are known. Look-ups share the engine's word
 * area, so the word is put back there before a new one starts. An EngineTrap ends the run, and the
 * state's status then decides the return code.
 */
#include "hyphenate.h"

#include <algorithm>
#include <cstring>

#include "alphabet.h"
#include "compound_split.h"
#include "hyphen_breaks.h"
#include "module_iface.h"
#include "nlp.h"
#include "rewrite_rules.h"
#include "session.h"
#include "userdict_open.h"
#include "userdict_requests.h"
#include "word_services.h"
#include "wordlist_writer.h"

namespace yvd {

namespace {

constexpr uint8_t kTypeHyphenate = 10;
constexpr int kStDamaged = 262;  // damaged break data: 86
// Indexed by the numeric value of BreakMark, so the order must follow that enum.
constexpr uint8_t kMarkCodes[] = {kSoftHyphen, kEquals, kComma, kPlus, kHyphen};
constexpr uint32_t kSlotModuleBreaks = 0x01;  // sub-kind: the tree module gives the breaks
constexpr uint8_t kModuleBreak = 0x4E;        // the tree module's '_' (its '+' is kPlus)

// The breaks of a word the tree module marked: '+' a compound boundary,
// '_' a plain break. Empty when the marked letters are not the word's.
std::vector<WordBreak> moduleBreaks(const std::vector<uint8_t>& marked, size_t length) {
  // Marks are not counted as letters: two letters, '+', two letters, for a length of 4, give one
  // compound break at 2.
  std::vector<WordBreak> breaks;
  int letters = 0;
  for (uint8_t c : marked) {
    if (c != kPlus && c != kModuleBreak) {
      ++letters;
      continue;
    }
    // A mark before the first letter or after the last divides nothing.
    if (letters <= 0 || size_t(letters) >= length) continue;
    WordBreak b;
    b.position = letters;
    b.mark = c == kPlus ? BreakMark::Compound : BreakMark::Hyphen;
    breaks.push_back(b);
  }
  if (size_t(letters) != length) breaks.clear();
  return breaks;
}

// The enum's order is the ranking: a higher value wins over a lower one within the window.
int strength(BreakMark m) { return int(m); }

BreakMark markOfKind(uint8_t kind) {
  switch (kind) {
    case 1: return BreakMark::Equals;
    case 2: return BreakMark::Compound;
    case 3: return BreakMark::Comma;
  }
  return BreakMark::Hyphen;
}

bool isVowelCode(uint8_t c) { return standardLetterClass(c) == 4; }

// Internal codes of the accented letters the respellings use.
constexpr uint8_t kEAcute = 0x1E;
// Returns 0 for a letter without a diaeresis, which the caller uses as its test.
uint8_t withoutDiaeresis(uint8_t lower) {
  switch (lower) {
    case 0x2D: return 0x01;  // ä
    case 0x2E: return 0x05;  // ë
    case 0x2F: return 0x09;  // ï
    case 0x30: return 0x0F;  // ö
    case 0x31: return 0x15;  // ü
  }
  return 0;
}
uint8_t sameCase(uint8_t like, uint8_t lower) { return isCapitalCode(like) ? toUpperCode(lower) : lower; }

}  // namespace

// Breaks come in ascending order, so without preferStrong the last one in range wins. With it, a
// stronger earlier break holds while it lies within `window` letters: with window 3, a Compound at
// 5 beats a Soft at 7 but loses to one at 9, since 5 is below 9 - 3.
ChosenBreak YvdWrdChooseBreak(const std::vector<uint8_t>& typed, const std::vector<WordBreak>& breaks, int limit,
                              int minBefore, bool preferStrong, int window) {
  ChosenBreak out;
  out.word = typed;
  const WordBreak* chosen = nullptr;
  for (const WordBreak& b : breaks) {
    if (b.position < minBefore || b.position > limit) continue;
    if (!preferStrong || !chosen || chosen->position < b.position - window ||
        strength(b.mark) >= strength(chosen->mark))
      chosen = &b;
  }
  if (!chosen) return out;
  const int p = chosen->position;
  // Builds the word as it reads when divided there. "backen" with a break at 3, one letter dropped
  // and "k" added before it becomes "bakken", position 3. The position is taken after the added
  // letters, so it counts in the new word, not the typed one.
  std::vector<uint8_t> w(typed.begin(), typed.begin() + (p - chosen->dropBefore));
  w.insert(w.end(), chosen->addBefore.begin(), chosen->addBefore.end());
  out.position = int(w.size());
  w.insert(w.end(), chosen->addAfter.begin(), chosen->addAfter.end());
  // The bound keeps dropped letters from reaching past the word's end.
  w.insert(w.end(), typed.begin() + std::min<int>(int(typed.size()), p + chosen->dropAfter), typed.end());
  out.word = w;
  out.changed = chosen->changes();
  return out;
}

std::vector<uint8_t> YvdWrdMarkedWord(const std::vector<uint8_t>& typed, const std::vector<WordBreak>& breaks,
                                      bool keepKinds, bool strongAsHyphen) {
  std::vector<uint8_t> out;
  size_t next = 0;
  int skip = 0;
  // Runs one step past the last letter so that a break at the very end is still written. Breaks
  // must be sorted: one out of order would never match, and would hold up all those after it.
  for (int i = 0; i <= int(typed.size()); ++i) {
    while (next < breaks.size() && breaks[next].position == i) {
      const WordBreak& b = breaks[next++];
      // The hyphen itself is copied with the typed letters, so a mark here would double it.
      if (b.ownHyphen) continue;
      for (int k = 0; k < b.dropBefore && !out.empty(); ++k) out.pop_back();
      out.insert(out.end(), b.addBefore.begin(), b.addBefore.end());
      uint8_t mark = kMarkCodes[int(b.mark)];
      // Plain and soft breaks keep their own marks; only the stronger kinds are levelled to a
      // single one.
      if (!keepKinds && b.mark != BreakMark::Hyphen && b.mark != BreakMark::Soft)
        mark = strongAsHyphen ? kHyphen : kSoftHyphen;
      out.push_back(mark);
      out.insert(out.end(), b.addAfter.begin(), b.addAfter.end());
      // The next typed letters are passed over, because addAfter has already supplied what
      // replaces them.
      skip = b.dropAfter;
    }
    if (i == int(typed.size())) break;
    if (skip > 0) {
      --skip;
      continue;
    }
    out.push_back(typed[size_t(i)]);
  }
  return out;
}

namespace {

// What the sources gave for a word.
struct Marking {
  bool found = false;           // some dictionary holds the word
  bool built = false;           // a source built a marked word
  bool userWithoutForm = false; // a user dictionary holds it without a hyphenated form
  std::vector<WordBreak> breaks;
};

// Works on one word. typed_ and lower_ hold the form being looked up: fromRewrittenWord and
// compoundAware swap in another form for a while and put the original back before they return,
// because break positions and the reply refer to it.
class Hyphenator {
 public:
  Hyphenator(YvdEngineState& e, YvdSession& s, const SlotSelection& sel) : e_(e), s_(s), sel_(sel), a_(e.area) {}

  void run() {
    YvdWrdSetOutput(e_);
    try {
      YvdWrdPrepareWord(e_);
    } catch (const EngineTrap&) {
      // Whatever stopped the preparation, the word is reported as not being a word.
      e_.wordList[0].rc = kStNotWord;
      YvdWrdRaise(e_, kStNotWord);
    }
    typed_.assign(a_.word, a_.word + a_.length);
    lower_.assign(a_.lower, a_.lower + a_.length);
    const int len = a_.length;
    // Noted before the limit is cut down, as it decides the form of the reply: one chosen break,
    // or the whole marked word.
    const bool limitGiven = limit_ > 0;
    // Words under five letters come back as typed, without a look-up and with status 0.
    if (len < 5) {
      write(0, typed_, 0);
      return;
    }
    // Keeps at least two letters after the break: with 10 letters, a limit of 9 becomes 8. The two
    // letters before it are kept by the minimum passed to YvdWrdChooseBreak.
    if (limit_ > len - 2) limit_ = len - 2;
    if (window_ > len - 2) window_ = len - 2;
    const bool compound = sel_.compoundBits != 0;
    Marking m;
    if (!compound) {
      m = plain(!rulesOnly_, true, -1);
    } else {
      m = compoundAware();
    }
    // A user entry without a hyphenated form means the word is not to be divided, even if a later
    // dictionary or the rules gave breaks. With a limit, such breaks are still used.
    if (m.userWithoutForm && !limitGiven) {
      write(0, typed_, 0);
      return;
    }
    if (!m.built) {
      // Position 0 says that no break was chosen, and 255 that the reply is for the whole word.
      // Not found is reported only when no dictionary held the word.
      write(limitGiven ? 0 : 255, typed_, m.found ? 0 : kStNotFound);
      return;
    }
    addOwnHyphens(m.breaks);
    if (limitGiven) {
      ChosenBreak c = YvdWrdChooseBreak(typed_, m.breaks, limit_, 2, preferStrong_, window_);
      write(c.position, c.word, c.changed ? kStChanged : 0);
      return;
    }
    write(255, YvdWrdMarkedWord(typed_, m.breaks, preferStrong_, compound && compoundMarks_), kStChanged);
  }

  int limit_ = 0, window_ = 0;
  bool rulesOnly_ = false, preferStrong_ = false;

 private:
  // Slot numbers in the list count from 1.
  const YvdDictSlot& slotAt(int i) const { return e_.slots[e_.slotList[i] - 1]; }

  // The plain procedure: dictionaries (unless off), then rules (unless
  // off). `onlySlot` limits the dictionaries to one listed slot.
  Marking plain(bool dictionaries, bool rules, int onlySlot) {
    Marking m;
    if (dictionaries) {
      // The listed order decides: the first slot to build breaks ends the search, while one that
      // merely holds the word does not.
      for (int i = 0; i < e_.slotCount && !m.built; ++i) {
        if (onlySlot >= 0 && i != onlySlot) continue;
        fromSlot(i, m);
      }
      // A rewritten spelling is tried only when no dictionary holds the word as typed.
      if (!m.built && !m.found) fromRewrittenWord(m, onlySlot);
    }
    if (!m.built && rules) fromRules(m);
    // Comes last, when positions refer to the typed letters again, even after a look-up in
    // rewritten form.
    if (m.built) languageMarks(m.breaks);
    return m;
  }

  // Dutch and Afrikaans words without their accents, Swiss German ones
  // with umlauts for capital Ae, Oe, Ue: looked up once more; the breaks
  // found go back to the letters as typed.
  void fromRewrittenWord(Marking& m, int onlySlot) {
    auto has = [&](int language) {
      for (int k = 0; k < sel_.compoundCount; ++k)
        if (sel_.compoundLanguages[k] == language) return true;
      return false;
    };
    // 4 and 22 share one mapping and go before 16, and that before 21, when several languages are
    // selected.
    const int language = has(4) || has(22) ? 4 : has(16) ? 16 : has(21) ? 21 : 0;
    if (language == 0) return;
    // Earlier look-ups may have left another form in the word area, and the rewriting works on
    // that area.
    restoreWord();
    const bool changed = language == 21 ? YvdWrdSwissUmlauts(a_) : YvdWrdMapLetters(a_, language);
    if (!changed) return;
    const std::vector<uint8_t> typed = typed_, lower = lower_;
    typed_.assign(a_.word, a_.word + a_.length);
    lower_.assign(a_.lower, a_.lower + a_.length);
    // Letter j of the rewritten word stands at map[j] of the typed word; an
    // umlaut takes the place of two letters.
    std::vector<int> map(typed_.size() + 1, int(typed.size()));
    for (size_t i = 0, j = 0; j < typed_.size() && i < typed.size(); ++j) {
      map[j] = int(i);
      // Equal lengths mean one letter for one. Otherwise a differing letter stands for two:
      // "Aepfel" looked up as "Äpfel" gives the map 0, 2, 3, 4, 5, 6, so a break at 2 goes back to
      // 3. The additional last element maps the word's end.
      i += lower[i] == lower_[j] || typed.size() == typed_.size() ? 1 : 2;
    }
    for (int i = 0; i < e_.slotCount && !m.built; ++i) {
      if (onlySlot >= 0 && i != onlySlot) continue;
      fromSlot(i, m);
    }
    for (WordBreak& b : m.breaks) b.position = map[size_t(b.position)];
    typed_ = typed;
    lower_ = lower;
    restoreWord();
  }

  // A main dictionary's stored breaks, or a user dictionary's hyphenated form.
  void fromSlot(int i, Marking& m) {
    const YvdDictSlot& slot = slotAt(i);
    e_.currentSlot = i;
    restoreWord();
    if ((slot.slotFlags & kSlotModuleBreaks) && slot.kind <= 2) {
      fromTreeModule(i, slot, m);
      return;
    }
    // The old hit flag is cleared, or a hit in an earlier slot would pass for one in this slot.
    a_.status = uint16_t((a_.status | kHitVerify | kHitCollectVariants) & ~kHitFound);
    YvdWrdSearchDict(e_);
    int cut = 0;
    if (!(a_.status & kHitFound) && slot.kind <= 2 && slot.languageNumber != 0 &&
        (a_.caseFlags & kCaseApostrophe)) {
      YvdWrdSearchElided(e_);
      // The number of letters left off in front. Stored breaks count from the rest, so it is added
      // to each position: with 2 cut off, a stored 1 becomes 3.
      cut = a_.cutCount;
    }
    if (!(a_.status & kHitFound)) return;
    m.found = true;
    if (userDictionaryKind(slot.kind)) {
      fromUserEntry(slot, m);
      return;
    }
    if (slot.kind > 2 || !slot.data) return;
    const LoadedDic& dic = *slot.data;
    ByteView image(dic.image.data(), dic.image.size());
    const unsigned bs = image.u16(hdr::kBlockSize);
    BreakTableReader positions(image, bs, image.u16(hdr::kSectionB), image.u16(hdr::kSectionB + 2));
    BreakTableReader kinds(image, bs, image.u16(hdr::kSectionJ), image.u16(hdr::kSectionJ + 2));
    if (positions.damaged() || kinds.damaged()) YvdWrdRaise(e_, kStDamaged);
    // A dictionary without break data still counts as holding the word.
    if (!positions.present()) return;
    const uint32_t w = a_.hitWordNumber;
    std::vector<uint8_t> codes, kindList;
    if (!positions.listOf(w, codes)) YvdWrdRaise(e_, kStDamaged);
    const uint8_t* word = lower_.data() + cut;
    const int length = int(lower_.size()) - cut;
    std::vector<StoredBreak> stored = breakPositionsOf(word, length, codes, nullptr, image.u8(hdr::kLanguage));
    // Exceptions settle which breaks there are before the kinds are laid over the list.
    if (!applyBreakExceptions(positions, w, word, length, stored)) YvdWrdRaise(e_, kStDamaged);
    if (kinds.present() && !kinds.sparseListOf(w, kindList)) YvdWrdRaise(e_, kStDamaged);
    applyBreakKinds(stored, kindList);
    // The word is known but has no breaks here, so later slots, and the rules where they are
    // allowed, still get their turn.
    if (stored.empty()) return;
    m.built = true;
    m.breaks.clear();
    for (const StoredBreak& b : stored) {
      if (b.position <= 0 || b.position >= length) continue;
      WordBreak wb;
      wb.position = b.position + cut;
      wb.mark = markOfKind(b.kind);
      m.breaks.push_back(wb);
    }
    e_.answerSlot = e_.slotList[i];
  }

  // The breaks the dictionary's tree module marks in the word.
  void fromTreeModule(int i, const YvdDictSlot& slot, Marking& m) {
    std::vector<uint8_t> marked;
    // Any other code counts as the word being absent from this dictionary.
    if (moduleMarkBreaks(e_, slot, false, marked) != 73) return;
    m.found = true;
    std::vector<WordBreak> breaks = moduleBreaks(marked, lower_.size());
    if (breaks.empty()) return;
    m.built = true;
    m.breaks = breaks;
    e_.answerSlot = e_.slotList[i];
  }

  void fromUserEntry(const YvdDictSlot& slot, Marking& m) {
    YvdAddEntryDesc desc;
    std::string record;
    // The key is what the search has just left in the word area, so this must follow it directly.
    const std::string key(reinterpret_cast<const char*>(a_.cur), a_.curLength);
    const uint16_t rc = YvdAddReadEntry(s_, slot, key, true, desc, record);
    if (rc == 58) YvdWrdRaise(e_, 1030);
    if (rc != 73) {
      // Code 87 passes without breaks, the word still counting as found; other failures stop the
      // request.
      if (rc != 87) YvdWrdRaise(e_, kStInternal);
      return;
    }
    if (desc.spellingLength == 0) {
      m.userWithoutForm = true;
      return;
    }
    // The stored form as it stands: its letters follow the typed word's,
    // its marks are breaks.
    std::vector<WordBreak> breaks;
    int letters = 0;
    for (int k = 0; k < desc.spellingLength; ++k) {
      const uint8_t c = desc.spelling[k];
      if (c == kSoftHyphen || c == kPlus || c == kComma || c == kEquals) {
        WordBreak b;
        b.position = letters;
        b.mark = c == kSoftHyphen ? BreakMark::Soft
                 : c == kPlus     ? BreakMark::Compound
                 : c == kComma    ? BreakMark::Comma
                                  : BreakMark::Equals;
        breaks.push_back(b);
        continue;
      }
      // A form whose letters differ from the typed word gives no breaks, though the word stays
      // found. Case does not matter here.
      if (letters >= int(lower_.size()) || toLowerCode(c) != lower_[size_t(letters)]) return;
      ++letters;
    }
    if (letters != int(lower_.size())) return;
    // An earlier user dictionary may have set this; a usable form overrides it.
    m.userWithoutForm = false;
    m.built = true;
    m.breaks = breaks;
  }

  // The rewrite rules of the first listed dictionary that carries
  // hyphenation rules: hyphens in the rewritten word are its breaks.
  void fromRules(Marking& m) {
    for (int i = 0; i < e_.slotCount; ++i) {
      const YvdDictSlot& slot = slotAt(i);
      // Only the first slot with rules is asked: each path after this line returns, even when it
      // yields nothing.
      if (!(slot.slotFlags & 0x40) || !slot.data || !slot.data->data.rewriteRules) continue;
      const Section& sec = slot.data->data.rewriteRules;
      std::vector<uint8_t> out = YvdWrdRewriteWord(ByteView(sec.data, sec.size), lower_);
      std::vector<WordBreak> breaks;
      size_t k = 0;
      bool aligned = true;
      for (uint8_t c : out) {
        // The word's own hyphen matches here as a letter, so a hyphen that gets past this test was
        // added by the rules.
        if (k < lower_.size() && c == lower_[k]) {
          ++k;
          continue;
        }
        if (c == kHyphen || c == kSoftHyphen) {
          if (k > 0 && k < lower_.size() && lower_[k - 1] != kHyphen) {
            WordBreak b;
            b.position = int(k);
            breaks.push_back(b);
          }
          continue;
        }
        aligned = false;
        break;
      }
      // The rules changed letters, so the words no longer run in step. The hyphen places still
      // hold if the number of letters is the same; if not, no break is taken.
      if (!aligned || k != lower_.size()) {
        // Taken whole, in the word's case: the breaks fall where its hyphens stand.
        breaks.clear();
        int letters = 0;
        for (uint8_t c : out) {
          if (c == kHyphen || c == kSoftHyphen) {
            if (letters > 0) {
              WordBreak b;
              b.position = letters;
              breaks.push_back(b);
            }
            continue;
          }
          ++letters;
        }
        if (letters != int(lower_.size())) return;
      }
      withModuleComponents(slot, breaks);
      if (breaks.empty()) return;
      m.built = true;
      m.breaks = breaks;
      e_.answerSlot = e_.slotList[i];
      return;
    }
  }

  // A tree language's components, as its module marks them, are compound
  // breaks among the rules' breaks.
  void withModuleComponents(const YvdDictSlot& slot, std::vector<WordBreak>& breaks) {
    restoreWord();
    std::vector<uint8_t> marked;
    // Without an answer from the module, the rules' breaks stay as they are.
    if (moduleMarkBreaks(e_, slot, true, marked) != 73) return;
    for (const WordBreak& c : moduleBreaks(marked, lower_.size())) {
      bool merged = false;
      for (WordBreak& b : breaks)
        if (b.position == c.position) {
          // A component boundary where the rules already break raises that break to a compound one
          // instead of adding a second at the same place.
          b.mark = BreakMark::Compound;
          merged = true;
        }
      if (!merged) breaks.push_back(c);
    }
    // Added components stand at the end, while the later steps go through the breaks in ascending
    // order.
    std::stable_sort(breaks.begin(), breaks.end(),
                     [](const WordBreak& x, const WordBreak& y) { return x.position < y.position; });
  }

  // The spelling of each language at its breaks.
  void languageMarks(std::vector<WordBreak>& breaks) {
    const int language = sel_.primaryLanguage;
    const std::vector<uint8_t>& w = typed_;
    const int n = int(w.size());
    std::vector<WordBreak> out;
    for (WordBreak b : breaks) {
      const int p = b.position;
      // A break needs a letter on each side, and the two reads below rely on it.
      if (p <= 0 || p >= n) continue;
      const uint8_t before = toLowerCode(w[size_t(p - 1)]), after = toLowerCode(w[size_t(p)]);
      if (before == kHyphen) {
        // The word's own hyphen is the mark; Portuguese repeats it on the next line.
        if (language == 13 || language == 20) {
          b.mark = BreakMark::Hyphen;
          b.addAfter = {kHyphen};
          out.push_back(b);
        }
        continue;
      }
      if (language == 3 || language == 21 || language == 35) {
        if (before == 0x03 && after == 0x0B) {  // ck: k + k
          b.dropBefore = 1;
          // "Zucker" divided at 3 becomes "Zuk" and "ker".
          b.addBefore = {sameCase(w[size_t(p - 1)], 0x0B)};
        } else if (b.mark == BreakMark::Comma) {
          // "Schiffahrt" divided at 5 has "Schif" before the break; the added f gives "Schiff" and
          // "fahrt".
          b.addBefore = {w[size_t(p - 1)]};  // the tripled consonant comes back
        }
      } else if ((language == 4 || language == 22) && b.mark == BreakMark::Comma) {
        // The break makes the diaeresis needless: "ruïne" divided at 2 becomes "ru" and "ine".
        if (uint8_t plainLetter = withoutDiaeresis(after)) {
          b.dropAfter = 1;
          b.addAfter = {sameCase(w[size_t(p)], plainLetter)};
        } else if (before == after && isVowelCode(before)) {
          if (before == 0x05) {
            b.dropBefore = 1;
            b.addBefore = {sameCase(w[size_t(p - 1)], kEAcute)};
          } else if (before == 0x01 || before == 0x09 || before == 0x0F || before == 0x15) {
            b.dropBefore = 1;
          }
        }
      } else if (language == 19) {
        // l·l: the middle dot gives way to the break.
        if (before == kMiddleDot && p >= 2 && toLowerCode(w[size_t(p - 2)]) == 0x0C && after == 0x0C)
          b.dropBefore = 1;
        else if (after == kMiddleDot && before == 0x0C && p + 1 < n && toLowerCode(w[size_t(p + 1)]) == 0x0C)
          b.dropAfter = 1;
      }
      out.push_back(b);
    }
    breaks = out;
  }

  // Every hyphen of the typed word is a break after it.
  void addOwnHyphens(std::vector<WordBreak>& breaks) {
    // A hyphen at the very end gives no break, as nothing follows it.
    for (int i = 0; i + 1 < int(typed_.size()); ++i) {
      if (typed_[size_t(i)] != kHyphen) continue;
      bool present = false;
      for (auto& b : breaks) present |= b.position == i + 1;
      // A break already at this place is kept with its spelling change, such as the hyphen
      // Portuguese repeats.
      if (present) continue;
      WordBreak b;
      b.position = i + 1;
      b.ownHyphen = true;
      breaks.push_back(b);
    }
    std::stable_sort(breaks.begin(), breaks.end(),
                     [](const WordBreak& x, const WordBreak& y) { return x.position < y.position; });
  }

  // Compound-aware: the dictionaries first, then the components of the
  // first accepted decomposition, then the rules for the whole word.
  Marking compoundAware() {
    compoundMarks_ = true;
    Marking m;
    // The rules are left out here, so that a division into components is tried before them.
    if (!rulesOnly_) m = plain(true, false, -1);
    // A word some dictionary holds is not taken apart, even if it has no breaks there.
    if (m.built || m.found) {
      compoundMarks_ = false;
      return m;
    }
    restoreWord();
    std::vector<CompoundPart> parts;
    if (!rulesOnly_ && YvdWrdFirstDecomposition(e_, sel_, parts) && parts.size() > 1) {
      Marking whole;
      whole.found = whole.built = true;
      bool ok = true;
      const std::vector<uint8_t> typed = typed_, lower = lower_;
      std::vector<WordBreak> boundaries;
      for (size_t k = 0; k < parts.size() && ok; ++k) {
        const CompoundPart& part = parts[k];
        const int start = part.start, n = int(part.letters.size());
        // Parts must lie within the typed word, as they are cut out of it by position.
        if (start < 0 || start + n > int(typed.size())) {
          ok = false;
          break;
        }
        typed_.assign(typed.begin() + start, typed.begin() + start + n);
        lower_.assign(lower.begin() + start, lower.begin() + start + n);
        restoreWord();
        // Only the slot that gave the part in the decomposition is searched for it.
        Marking pm = plain(true, false, part.slotIndex);
        if (!pm.found && isCasedLower(typed_[0])) {
          // A later part is found as the compound check found it: with a capital.
          typed_[0] = toUpperCode(typed_[0]);
          restoreWord();
          pm = plain(true, false, part.slotIndex);
        }
        // One part that is not found discards the whole decomposition.
        ok = pm.found;
        for (WordBreak b : pm.breaks) {
          // Hyphen stands last in the ranking and would outrank the compound boundaries. As Soft,
          // the breaks inside a part rank below them and get a different mark.
          if (b.mark == BreakMark::Hyphen) b.mark = BreakMark::Soft;
          // From the part's own count to that of the whole word.
          b.position += start;
          whole.breaks.push_back(b);
        }
        if (k > 0) {
          // A part that begins with the letter the part before ends with
          // (Schiff + fahrt in Schiffahrt) breaks with that letter doubled.
          WordBreak boundary;
          boundary.position = start;
          boundary.mark = part.shared ? BreakMark::Comma : BreakMark::Compound;
          boundaries.push_back(boundary);
        }
      }
      typed_ = typed;
      lower_ = lower;
      restoreWord();
      // The last part must reach the end of the word; otherwise the rules take over.
      if (ok && parts.back().start + int(parts.back().letters.size()) == int(typed.size())) {
        // The parts' own breaks went through this step inside plain(), so only the boundaries are
        // left. It needs the full typed_ back, because the boundaries count in the whole word.
        languageMarks(boundaries);
        whole.breaks.insert(whole.breaks.end(), boundaries.begin(), boundaries.end());
        std::stable_sort(whole.breaks.begin(), whole.breaks.end(),
                         [](const WordBreak& x, const WordBreak& y) { return x.position < y.position; });
        return whole;
      }
    }
    // Set only while the breaks come from components: it makes run() show strong breaks as
    // hyphens, which rule breaks must not get.
    compoundMarks_ = false;
    Marking r = plain(false, true, -1);
    r.found = m.found;
    return r;
  }

  // Puts the word being hyphenated back into the word area.
  void restoreWord() {
    std::memcpy(a_.word, typed_.data(), typed_.size());
    a_.length = int(typed_.size());
    a_.word[a_.length] = 0;
    // The case flags are worked out anew from the letters, as the word put back may differ in case
    // from the one looked up last, such as a part given a capital.
    uint16_t f = 0;
    for (int i = 0; i < a_.length; ++i) {
      const uint8_t c = a_.word[i];
      if (isCapitalCode(c)) f |= i == 0 ? kCaseFirstCapital : kCaseLaterCapital;
      else if (isCasedLower(c)) f |= kCaseLower;
      if (c == kApostrophe) f |= kCaseApostrophe;
      if (c >= kDigit0 && c <= kDigit0 + 9) f |= kCaseDigit;
    }
    if (f & (kCaseFirstCapital | kCaseLaterCapital)) f |= kCaseAnyCapital;
    a_.caseFlags = f;
    YvdWrdFoldCase(0, a_);
  }

  void write(int position, const std::vector<uint8_t>& word, int status) {
    // Leaves the typed word in the area, whatever form was looked up last.
    std::memcpy(a_.word, typed_.data(), typed_.size());
    a_.length = int(typed_.size());
    // The reply is one byte for the position followed by the word; this check covers that byte
    // alone.
    if (a_.outPos >= a_.outEnd) YvdWrdRaise(e_, kStOutputSmall);
    *a_.outPos++ = uint8_t(position);
    YvdWrdEmitWord(e_, word.data(), int(word.size()), false);
    e_.outBytes = int16_t(a_.outPos - e_.output);
    e_.outCount = 1;
    e_.status = int16_t(status);
    e_.wordList[0].rc = uint16_t(status);
  }

  YvdEngineState& e_;
  YvdSession& s_;
  const SlotSelection& sel_;
  YvdWordArea& a_;
  std::vector<uint8_t> typed_, lower_;
  bool compoundMarks_ = false;
};

}  // namespace

uint16_t YvdWrdHyphenate(NlpRequest& rq, YvdSession& s) {
  if (!rq.dataBuffer || rq.dataLength == 0) return 69;
  if (rq.wordCount == 0) return 13;
  YvdEngineState& e = *s.engine;
  // Sizes are capped before they are narrowed: a length of 70000 becomes 65535, where a bare cast
  // would give 4464.
  YvdWrdBindState(e, kTypeHyphenate, static_cast<uint8_t*>(rq.dataBuffer),
                  static_cast<uint16_t>(rq.dataLength > 0xFFFF ? 0xFFFF : rq.dataLength), s.slots.data(),
                  static_cast<uint8_t>(rq.slotCount > 40 ? 40 : rq.slotCount), rq.slotList,
                  static_cast<uint16_t>(s.mixedMode));
  e.wordCount = rq.wordCount;
  e.wordList = reinterpret_cast<YvdWordRef*>(rq.wordList);
  e.area.singleSlot = false;
  SlotSelection sel;
  // Cleared ahead of the try block, because the code after it reads these even when a trap ends
  // the run early.
  e.status = 0;
  e.outBytes = 0;
  e.outCount = 0;
  e.answerSlot = 0;
  try {
    sel = YvdWrdCheckSlots(e);
    YvdWordArea& a = e.area;
    a.status = 0;
    a.mode = 0;
    a.hitCount = a.foundCount = a.variantCount = 0;
    a.exactHit = 0;
    a.entryIndex = 1;
    cpEngineView(s, e.cp);
    Hyphenator h(e, s, sel);
    // One place of the limit is kept for the hyphen: 8 allows at most 7 letters before the break.
    // Both 0 and 1 end up as no limit.
    h.limit_ = rq.serviceLimit > 0 ? rq.serviceLimit - 1 : 0;
    h.window_ = rq.serviceOption;
    h.rulesOnly_ = rq.serviceFlag1 != 0;
    h.preferStrong_ = rq.serviceFlag2 != 0;
    h.run();
  } catch (const EngineTrap&) {
  }
  // The count is signed in the state, so a negative value is reported as nothing written.
  rq.bytesUsed = static_cast<uint32_t>(e.outBytes < 0 ? 0 : e.outBytes);
  rq.answerSlot = e.answerSlot;
  uint16_t rc = YvdWrdStatusToRc(e.status);
  if (rc == 86) recordInternalError(s, "ukzmsh0a", 446);
  return rc;
}

}  // namespace yvd
