#include "japanese/jpn_lexicon.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "codepage.h"
#include "dbcs_lookup.h"
#include "dic_file.h"
#include "dic_paged.h"
#include "dic_slot.h"
#include "tok_stem.h"
#include "word_engine.h"

namespace yvd::jpn {
namespace {

// A main dictionary keeps a double-byte word as a key of at most 36 letters,
// four a character; a longer text would not spell as a key at all, so its
// words are sought among the first nine characters, or fewer when the
// dictionary's longest word is shorter.
constexpr unsigned kKeyLetters = 36, kLettersPerChar = 4;

uint16_t mainWordBytes(const YvdDictSlot& slot) {
  unsigned letters = kKeyLetters;
  if (slot.data && slot.data->words.longest < letters) letters = slot.data->words.longest;
  return uint16_t(2 * (letters / kLettersPerChar));
}

// Codes that only say the dictionary holds nothing usable here.
bool nothingFound(int rc) { return rc == 87 || rc == 58 || rc == 62 || rc == 65; }

}  // namespace

JpnDictLexicon::JpnDictLexicon(YvdSession& s, const uint8_t* slotList, uint16_t slotCount, YvdJpnArea* area)
    : s_(&s), area_(area) {
  bind(s, slotList, slotCount);
}

void JpnDictLexicon::bind(YvdSession& s, const uint8_t* slotList, uint16_t slotCount) {
  finish();
  s_ = &s;
  slots_.clear();
  for (uint16_t i = 0; i < slotCount && slotList; ++i) {
    const uint8_t n = slotList[i];
    if (n < 1 || n > kSlotCount) continue;
    const YvdDictSlot& slot = s.slots[n - 1];
    if (!slot.inUse || slot.languageId != kJapanese) continue;
    if (slot.kind == 0 || slot.kind == 4 || slot.kind == 8) slots_.push_back(n);
  }
}

JpnDictLexicon::~JpnDictLexicon() { putBackPage(); }

void JpnDictLexicon::finish() {
  putBackPage();
  pinned_.clear();
  unpackedUsed_ = 0;
  values_.clear();  // a user dictionary may change before the next request
  // The area keeps the lexicon past the request; its session may close first.
  s_ = nullptr;
  slots_.clear();
}

void JpnDictLexicon::putBackPage() {
  if (ownPage_ && s_ && s_->codePage && s_->codePage->ccsid != ownPage_) cpActivate(*s_, ownPage_);
  ownPage_ = 0;
}

int JpnDictLexicon::start(const uint16_t* chars, size_t count) {
  if (!ownPage_ && s_->codePage) {
    const YvdCodePage& cp = *s_->codePage;
    const uint32_t base = tokStemBasePage(cp.ccsid, cp.ucs2, cp.languageGroup);
    if (base != cp.ccsid) {
      const uint32_t own = cp.ccsid;
      if (const int rc = cpActivate(*s_, base); rc != kOk) return rc;
      ownPage_ = own;
    }
  }
  text_.resize(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text_[2 * i] = uint8_t(chars[i] >> 8);
    text_[2 * i + 1] = uint8_t(chars[i]);
  }
  return kOk;
}

int JpnDictLexicon::wordsAt(const uint16_t* run, size_t count, std::vector<JpnHit>& hits) {
  pinned_.clear();  // the previous call's hits are done with
  unpackedUsed_ = 0;
  if (slots_.empty() || count == 0) return kOk;
  if (count > kMaxRun) count = kMaxRun;
  if (const int rc = start(run, count); rc != kOk) return rc;
  TokStemRun stems(*s_, text_.data(), uint16_t(count), &stemCodes_);
  return placeWords(stems, 0, count, hits);
}

int JpnDictLexicon::wordsAlong(const uint16_t* chars, size_t count, JpnTakeHits take) {
  pinned_.clear();
  unpackedUsed_ = 0;
  hits_.clear();
  if (slots_.empty() || count == 0) {
    for (size_t place = 0; place < count; ++place)
      if (const int rc = take(place, hits_); rc != kOk) return rc;
    return kOk;
  }
  // A piece is far shorter than a run's count of characters can be.
  if (count > UINT16_MAX) return JpnLexicon::wordsAlong(chars, count, take);
  if (const int rc = start(chars, count); rc != kOk) return rc;
  TokStemRun stems(*s_, text_.data(), uint16_t(count), &stemCodes_);
  for (size_t place = 0; place < count; ++place) {
    pinned_.clear();  // the previous place's hits are done with
    unpackedUsed_ = 0;
    hits_.clear();
    if (const int rc = placeWords(stems, place, std::min(count - place, kMaxRun), hits_); rc != kOk) return rc;
    if (const int rc = take(place, hits_); rc != kOk) return rc;
  }
  return kOk;
}

int JpnDictLexicon::placeWords(TokStemRun& stems, size_t place, size_t count, std::vector<JpnHit>& hits) {
  for (uint8_t slot : slots_) {
    const int rc = slotWords(stems, slot, place, uint16_t(2 * count), hits);
    if (rc != kOk) return rc;
  }
  return kOk;
}

int JpnDictLexicon::slotWords(TokStemRun& stems, uint8_t slot, size_t place, uint16_t length,
                              std::vector<JpnHit>& hits) {
  if (!s_->engine) return kInternal;
  if (s_->slots[slot - 1].kind == 0) {
    length = std::min(length, mainWordBytes(s_->slots[slot - 1]));
    if (length == 0) return kOk;
  }
  DbcsBeginning beginnings[kMaxDbcsBeginnings];
  const int treeCount = treeWords(stems, slot, place, length, beginnings);
  // The tree has a word wherever the first letters' filter lets a look-up through.
  if (treeCount < 0 && !mayBegin(stems, s_->slots[slot - 1], place)) return kOk;
  if (treeCount >= 0 && keptHits(slot, beginnings, treeCount, length, hits)) return kOk;
  const size_t before = hits.size();
  const int rc = engineWords(stems, slot, place, length, hits);
  if (rc == kOk && treeCount >= 0) keepHits(slot, beginnings, treeCount, length, hits, before);
  return rc;
}

int JpnDictLexicon::treeWords(TokStemRun& stems, uint8_t slot, size_t place, uint16_t length,
                              DbcsBeginning* beginnings) {
  const YvdDictSlot& held = s_->slots[slot - 1];
  // Only the engine's own look-up answers where its state would stop it.
  if (held.kind != 0 || !held.data || !held.data->dbcsValues || !held.data->starts ||
      !isDbcsLanguage(held.languageNumber) || s_->engine->area.singleSlot || length % 2 || length / 2 > kMaxRun)
    return -1;
  const uint16_t count = length / 2;
  const uint16_t* codes = stems.codesAt(uint16_t(place), count);
  if (!codes) return -1;
  DbcsPairMemo* memo = area_ && held.data->module.get() == area_ ? &area_->pairs : nullptr;
  const int n = YvdWrdDbcsBeginnings(*s_->engine, *held.data, codes, count, beginnings, memo);
  if (n < 0) return -1;
  DbcsValueCache& cache = *held.data->dbcsValues;
  // Every place asks: once sized, without entering call_once.
  if (!cache.nodesReady.load(std::memory_order_acquire))
    std::call_once(cache.nodesSized, [&] {
      cache.byNode = ZeroedArray<uint64_t>(held.data->starts->nodeCount());
      cache.nodesReady.store(true, std::memory_order_release);
    });
  return n;
}

bool JpnDictLexicon::keptHits(uint8_t slot, const DbcsBeginning* beginnings, int count, uint16_t length,
                              std::vector<JpnHit>& hits) {
  const DbcsValueCache& cache = *s_->slots[slot - 1].data->dbcsValues;
  uint64_t lists[kMaxDbcsBeginnings];
  size_t inlineValues = 0;
  for (int k = 0; k < count; ++k) {
    if (beginnings[k].node >= cache.byNode.size()) return false;
    lists[k] = cache.kept(beginnings[k].node).load(std::memory_order_acquire);
    if (!lists[k]) return false;
    if (lists[k] & DbcsValueCache::kInline) inlineValues += (lists[k] >> 1) & 3;
  }
  if (unpackedUsed_ + inlineValues > unpacked_.size()) return false;
  for (int k = 0; k < count; ++k) {
    const unsigned chars = beginnings[k].chars;
    if (chars == 0 || 2 * chars > length) continue;
    const uint64_t list = lists[k];
    if (list & DbcsValueCache::kInline) {
      const size_t n = (list >> 1) & 3;
      if (n == 0) continue;
      uint32_t* values = unpacked_.data() + unpackedUsed_;
      for (size_t i = 0; i < n; ++i) values[i] = uint32_t(list >> (16 * (i + 1))) & 0xFFFF;
      unpackedUsed_ += n;
      hits.push_back({chars, std::span<const uint32_t>(values, n)});
      continue;
    }
    const uint32_t* block = reinterpret_cast<const uint32_t*>(uintptr_t(list));
    if (block[0] != 0) hits.push_back({chars, std::span<const uint32_t>(block + 1, block[0])});
  }
  return true;
}

// The engine's look-up met these words first: their values are kept by
// their nodes, when the engine found the same words as the tree.
void JpnDictLexicon::keepHits(uint8_t slot, const DbcsBeginning* beginnings, int count, uint16_t length,
                              const std::vector<JpnHit>& hits, size_t before) {
  std::vector<uint16_t> lengths;
  for (uint16_t bytes : lengths_)
    if (bytes != 0 && bytes % 2 == 0 && bytes <= length) lengths.push_back(bytes / 2);
  std::vector<uint16_t> tree;
  for (int k = 0; k < count; ++k)
    if (beginnings[k].chars > 0 && 2u * beginnings[k].chars <= length) tree.push_back(beginnings[k].chars);
  if (lengths != tree) return;
  DbcsValueCache& cache = *s_->slots[slot - 1].data->dbcsValues;
  for (int k = 0; k < count; ++k) {
    if (beginnings[k].node >= cache.byNode.size()) continue;
    uint64_t made = DbcsValueCache::makeValues(nullptr, 0);
    for (size_t h = before; h < hits.size(); ++h)
      if (hits[h].length == beginnings[k].chars) {
        DbcsValueCache::freeValues(made);
        made = DbcsValueCache::makeValues(hits[h].values.data(), hits[h].values.size());
      }
    // Another thread may have kept the same list first.
    cache.keep(beginnings[k].node, made);
  }
}

int JpnDictLexicon::engineWords(TokStemRun& stems, uint8_t slot, size_t place, uint16_t length,
                                std::vector<JpnHit>& hits) {
  lengths_.clear();
  const uint8_t* text = text_.data() + 2 * place;
  uint32_t found = 0;
  const FoundWord* words = nullptr;
  int rc = stems.lookup(slot, uint16_t(place), length, &found, &words);
  if (nothingFound(rc)) return kOk;
  if (rc != kOk) return rc;
  // The word engine's list is overwritten by the entry look-ups below.
  for (uint32_t k = 0; k < found; ++k) lengths_.push_back(words[k].length);
  const YvdDictSlot& held = s_->slots[slot - 1];
  DbcsValueCache* cache = held.kind == 0 && held.data ? held.data->dbcsValues.get() : nullptr;
  for (uint16_t bytes : lengths_) {
    if (bytes == 0 || bytes % 2 || bytes > length) continue;
    const std::string_view word(reinterpret_cast<const char*>(text), bytes);
    if (cache) {
      // The key is built on the stack: most words are found in the cache.
      char keyBytes[2 + 2 * kMaxRun];
      keyBytes[0] = char(held.languageId >> 8);
      keyBytes[1] = char(held.languageId);
      std::copy(word.begin(), word.end(), keyBytes + 2);
      const std::string_view key(keyBytes, 2 + word.size());
      {
        const std::lock_guard<std::mutex> hold(cache->lock);
        if (auto known = cache->values.find(key); known != cache->values.end()) {
          if (known->second) {
            pinned_.push_back(known->second);
            hits.push_back({bytes / 2u, *known->second});
          }
          continue;
        }
      }
      std::vector<uint32_t> values;
      stems.putBack();  // the entry look-up reads through the session's own table
      if (rc = entryValues(slot, text, bytes, values); rc != kOk) return rc;
      std::shared_ptr<const std::vector<uint32_t>> shared;
      if (!values.empty()) {
        shared = std::make_shared<const std::vector<uint32_t>>(std::move(values));
        pinned_.push_back(shared);
        hits.push_back({bytes / 2u, *shared});
      }
      const std::lock_guard<std::mutex> hold(cache->lock);
      if (cache->values.size() >= DbcsValueCache::kMaxWords) cache->values.clear();
      cache->values.emplace(std::string(key), std::move(shared));
      continue;
    }
    std::string key(1, char(slot));
    key.append(word);
    auto known = values_.find(key);
    if (known == values_.end()) {
      std::vector<uint32_t> values;
      stems.putBack();
      if (rc = entryValues(slot, text, bytes, values); rc != kOk) return rc;
      known = values_.emplace(std::move(key), std::move(values)).first;
    }
    // The map keeps its entries for the lexicon's life.
    if (!known->second.empty()) hits.push_back({bytes / 2u, known->second});
  }
  return kOk;
}

// The look-up spells the first character's dictionary code, as the current
// page reads it, as the first letters of its key; a main dictionary none of
// whose words begins so has no word here, and the look-up is spared.
bool JpnDictLexicon::mayBegin(TokStemRun& stems, const YvdDictSlot& slot, size_t place) const {
  if (slot.kind != 0 || !slot.data || !s_->codePage) return true;
  uint16_t dbcs = 0;
  if (!stems.codeAt(uint16_t(place), dbcs)) {
    const WideConverter* wide = s_->codePage->converter.get();
    if (!wide || wide->mixed()) return true;
    CharUnit first;
    if (wide->decode(text_.data() + 2 * place, 2, false, &first, 1) != 1 || !first.wide) return true;
    dbcs = first.dbcs;
  }
  if (dbcs == 0) return true;
  const uint8_t code[2] = {uint8_t(dbcs >> 8), uint8_t(dbcs)};
  uint8_t key[4];
  int keyLength = 0;
  YvdWrdSpellDbcsKey(code, 2, key, keyLength);
  return YvdWrdDbcsKeyMayBegin(*slot.data, key, keyLength);
}

int JpnDictLexicon::entryValues(uint8_t slot, const uint8_t* word, uint16_t bytes, std::vector<uint32_t>& values) {
  uint32_t wordNumber = 0;
  const int rc = YvdWrdLookupDbcs(*s_, *s_->engine, slot, word, bytes, wordNumber, entry_);
  if (nothingFound(rc)) return kOk;
  if (rc != kOk) return rc;
  for (uint16_t r = 0; r < entry_.count; ++r) values.push_back(entry_.records[r].tagNumber);
  return kOk;
}

}  // namespace yvd::jpn
