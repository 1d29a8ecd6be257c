// One linguistic session for the whole run, with its dictionaries looked up
// in the process's scratch folder (where working copies go too).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nlp.h"

namespace llfuzz {

struct NlpSession {
  static constexpr uint16_t kAlreadyOpen = 43, kNoFreeSlot = 90;
  NlpRequest rq{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  std::vector<std::string> texts;
  std::vector<NlpWordEntry> entries;

  void start() {
    setenv("TMPDIR", scratchDir().c_str(), 1);
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
    if (rq.handle == 0) std::abort();
    NlpSetSearchPath(rq.handle, scratchDir().c_str());
  }
  uint16_t call(uint16_t code, uint16_t ccsid = 850) {
    rq.functionCode = code;
    rq.ccsid = ccsid;
    rq.dataBuffer = buffer.data();
    rq.dataLength = uint32_t(buffer.size());
    NlpEntry(&rq);
    return rq.returnCode;
  }
  // Opens a dictionary of the scratch folder: its slot number, or 0. An
  // open that warns (a text word list with words skipped, or a word twice)
  // still holds a slot and writes its number, so the caller closes it:
  // a slot left open would make every later open of the same file fail.
  uint8_t open(const std::string& name, uint16_t ccsid = 850) {
    rq.dictName = name.c_str();
    buffer[0] = 0;
    uint16_t rc = call(NLP_OPEN_DICT, ccsid);
    rq.dictName = nullptr;
    if (rc == kAlreadyOpen || rc == kNoFreeSlot) {
      // An earlier input left its slot open: what this input reaches would
      // depend on what ran before it.
      std::fprintf(stderr, "llfuzz: open of %s answered %u: a slot of an earlier input is still open\n",
                   name.c_str(), unsigned(rc));
      std::abort();
    }
    return buffer[0];
  }
  void close(uint8_t slot) {
    useSlot(slot);
    call(NLP_CLOSE_DICT);
  }
  void useSlot(uint8_t slot) {
    rq.slotCount = 1;
    rq.slotList[0] = slot;
  }
  void words(const std::vector<std::string>& w) {
    texts = w;
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = uint16_t(texts[i].size());
      entries[i].processed = 1;
    }
    rq.wordList = entries.data();
    rq.wordCount = uint16_t(entries.size());
    rq.entryFields = nullptr;
    rq.listMode = 1;
  }
  // Every page of a listing (code 22), within a bound.
  void listAll(uint8_t slot) {
    useSlot(slot);
    rq.continueFlag = 0;
    rq.listMode = 1;
    for (int n = 0; n < 64; ++n) {
      uint16_t rc = call(NLP_LIST_WORDS);
      if (rc != 76) break;
      rq.continueFlag = 1;
    }
    rq.continueFlag = 0;
  }
};

}  // namespace llfuzz
