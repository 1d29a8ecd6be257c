// The Japanese segmenter's word look-up over a request's dictionaries: the
// listed main and user dictionaries of Japanese give the words that begin a
// run, each with the values of its entry (category numbers).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbcs_lookup.h"
#include "dic_slot.h"
#include "japanese/jpn_module.h"
#include "session.h"
#include "tok_stem.h"
#include "word_engine.h"

namespace yvd::jpn {

class JpnDictLexicon : public JpnLexicon {
 public:
  // The slots (1-based, in list order) must be in use; those of kind 0, 4
  // or 8 whose language id is Japanese are asked, the others passed over.
  // `area`, when given, is the module object of one of them, whose
  // dictionary's tree walks it keeps the first steps of.
  JpnDictLexicon(YvdSession& s, const uint8_t* slotList, uint16_t slotCount, YvdJpnArea* area = nullptr);
  // Puts the session's own code page back.
  ~JpnDictLexicon() override;
  // Serves another request as if built anew, its buffers kept.
  void bind(YvdSession& s, const uint8_t* slotList, uint16_t slotCount);
  // Ends a request: the session's page back, the values it handed out let
  // go, and the session and its slots forgotten until the next bind (a
  // look-up in between finds no words).
  void finish();
  JpnDictLexicon(const JpnDictLexicon&) = delete;
  JpnDictLexicon& operator=(const JpnDictLexicon&) = delete;
  // 73 with the hits of every asked slot in list order; a word that a
  // dictionary lacks or holds without values gives none. Other codes of
  // the core's look-ups (60, 86, 109 ...) are handed back.
  int wordsAt(const uint16_t* run, size_t count, std::vector<JpnHit>& hits) override;
  // The same hits at every place of the stretch, which is read through the
  // look-ups' page once, with their table set up once for all places.
  int wordsAlong(const uint16_t* chars, size_t count, JpnTakeHits take) override;
  bool empty() const { return slots_.empty(); }
  // Puts the session's own code page back until the next look-up, for
  // work on the session between look-ups.
  void putBackPage();

 private:
  // Makes the look-ups' page current and copies the characters to text_.
  int start(const uint16_t* chars, size_t count);
  // The hits of every asked slot at `place` of text_, among `count` characters.
  int placeWords(TokStemRun& run, size_t place, size_t count, std::vector<JpnHit>& hits);
  int slotWords(TokStemRun& run, uint8_t slot, size_t place, uint16_t length, std::vector<JpnHit>& hits);
  // The words of a main dictionary that begin at `place`, through the tree
  // of its words: their count, or -1 where only the engine's look-up can
  // say (no tree, or characters the run has not read as codes).
  int treeWords(TokStemRun& run, uint8_t slot, size_t place, uint16_t length, DbcsBeginning* beginnings);
  // The hits of the words the tree found, when each has its values kept by
  // its node; false (and no hit) when one has not.
  bool keptHits(uint8_t slot, const DbcsBeginning* beginnings, int count, uint16_t length, std::vector<JpnHit>& hits);
  void keepHits(uint8_t slot, const DbcsBeginning* beginnings, int count, uint16_t length,
                const std::vector<JpnHit>& hits, size_t before);
  // The words through the engine's look-up, with the values of each.
  int engineWords(TokStemRun& run, uint8_t slot, size_t place, uint16_t length, std::vector<JpnHit>& hits);
  // False when the slot's dictionary has no word beginning with the character at `place`.
  bool mayBegin(TokStemRun& run, const YvdDictSlot& slot, size_t place) const;
  // The tag numbers of a word's readings (none when it has no usable ones).
  int entryValues(uint8_t slot, const uint8_t* word, uint16_t bytes, std::vector<uint32_t>& values);

  YvdSession* s_;  // the request's; null between requests
  YvdJpnArea* area_ = nullptr;
  std::vector<uint8_t> slots_;
  // The stem look-up reads the text in the base page of the script; that
  // page stays current from the first look-up until the lexicon goes, which
  // spares two activations a place. 0: the session's page is untouched.
  uint32_t ownPage_ = 0;
  std::vector<uint8_t> text_;      // the characters asked, two bytes each
  TokStemCodes stemCodes_;         // the runs' reading of the characters
  std::vector<JpnHit> hits_;
  std::vector<uint16_t> lengths_;  // the stem look-up's hits, copied before the entries are read
  // The values of the user dictionaries' words met so far (slot, then the
  // word's codes); empty for a word without usable values. A text repeats
  // its words often. Main dictionaries keep theirs for every call.
  std::map<std::string, std::vector<uint32_t>> values_;
  // The main dictionaries' value lists handed out by the current call.
  std::vector<std::shared_ptr<const std::vector<uint32_t>>> pinned_;
  // The values of the current place's hits whose lists their nodes keep
  // inline (the first unpackedUsed_): room for every hit a place can have.
  std::array<uint32_t, kSlotCount * kMaxDbcsBeginnings * DbcsValueCache::kMaxInline> unpacked_;
  size_t unpackedUsed_ = 0;
  DbcsResultList entry_;
};

}  // namespace yvd::jpn
