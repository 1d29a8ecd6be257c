// The words of one request as the word services' tests send them: the
// texts and their entries live here while the request points at them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nlp.h"

struct RequestWords {
  std::vector<std::string> texts;
  std::vector<NlpWordEntry> entries;

  // One entry per word, its joining flags from `joins` (0 past its end);
  // list mode 1, the slots listed and the data buffer.
  void put(NlpRequest& rq, std::vector<std::string> words, const std::vector<uint8_t>& slots, void* buffer,
           uint32_t length, const std::vector<uint8_t>& joins = {}) {
    texts = std::move(words);
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = uint16_t(texts[i].size());
      entries[i].joining = i < joins.size() ? joins[i] : 0;
    }
    rq.wordList = entries.data();
    rq.wordCount = uint16_t(entries.size());
    rq.slotCount = uint16_t(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) rq.slotList[i] = slots[i];
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = length;
  }
};
