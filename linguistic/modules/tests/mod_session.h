// A session of the request entry over builder-made dictionaries in a
// scratch folder, for the language modules' tests.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "iconv_text.h"
#include "temp_dir.h"
#include "request_words.h"
#include "test_session.h"

namespace modtest {

// A dictionary of `words` (UTF-8) with the module data given.
inline dictwriter::Bytes dictionary(int language, std::vector<std::string> words, dictwriter::Bytes moduleData) {
  dictwriter::DictDescription desc;
  desc.language = language;
  std::sort(words.begin(), words.end());
  for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  desc.moduleData = std::move(moduleData);
  return dictwriter::writeDictionary(desc);
}

// A dictionary with morphology (sub-kind 0x20) and the module data given,
// holding the one word "zebra" in its word blocks.
inline dictwriter::Bytes morphologyDictionary(int language, dictwriter::Bytes moduleData) {
  dictwriter::DictDescription desc;
  desc.language = language;
  desc.subKind = 0x20;
  desc.words.push_back({dictwriter::toInternal("zebra"), {}, {}});
  desc.moduleData = std::move(moduleData);
  return dictwriter::writeDictionary(desc);
}

// One entry of a form list (code 17): 7 tag bytes, the general category,
// u16 reserved, u16 identifier, counted forms, 32-bit values.
struct FormEntry {
  std::string tag;
  uint8_t category = 0;
  unsigned reserved = 0;
  unsigned id = 0;
  std::vector<std::string> forms;
  std::vector<uint32_t> values;
};

// Reads a form list: u8 L and the word, u8 N, then N entries whose values
// are stored with `bigEndianValues` or little-endian. False when the list
// leaves `used` or does not end there.
inline bool parseFormList(const uint8_t* b, size_t used, bool bigEndianValues, std::string& word,
                          std::vector<FormEntry>& out) {
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= used ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return false;
  word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return false;
  for (int i = b[at - 1]; i > 0; --i) {
    FormEntry e;
    if (!take(13)) return false;
    const uint8_t* h = b + at - 13;
    e.tag.assign(reinterpret_cast<const char*>(h), 7);
    e.category = h[7];
    e.reserved = unsigned(h[8] | h[9] << 8);
    e.id = unsigned(h[10] | h[11] << 8);
    for (int f = h[12]; f > 0; --f) {
      if (!take(1)) return false;
      const size_t len = b[at - 1];
      if (!take(len)) return false;
      e.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1)) return false;
    for (int v = b[at - 1]; v > 0; --v) {
      if (!take(4)) return false;
      const uint8_t* q = b + at - 4;
      e.values.push_back(bigEndianValues
                             ? uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | uint32_t(q[3])
                             : uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24);
    }
    out.push_back(std::move(e));
  }
  return at == used;
}

// The module header block of a written dictionary (header bytes 106-107).
inline size_t moduleHeaderAt(const dictwriter::Bytes& dic) {
  size_t block = size_t(dic[106]) << 8 | dic[107];
  size_t bs = size_t(dic[14]) << 8 | dic[15];
  return block * bs;
}

struct ModSession : TestSession {
  TempDir dir;
  uint8_t buffer[8192] = {};
  uint16_t page = 1252;
  std::vector<NlpWordEntry> entries;
  std::vector<std::string> texts;

  ModSession() {
    NlpSetSearchPath(rq.handle, dir.path.string().c_str());
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
  }
  void put(const std::string& name, const dictwriter::Bytes& bytes) {
    dir.file(name, std::string(bytes.begin(), bytes.end()));
  }
  // Code 9: the return code; the slot number is the buffer's first byte.
  uint16_t open(const std::string& name) { return openDictionary(name, buffer, sizeof buffer, page); }
  uint16_t close(uint8_t number) {
    rq.slotCount = 1;
    rq.slotList[0] = number;
    return call(NLP_CLOSE_DICT, page);
  }
  void slots(std::vector<uint8_t> numbers) {
    rq.slotCount = static_cast<uint16_t>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) rq.slotList[i] = numbers[i];
  }
  // Code 1 over the words (in the session's code page): each word's code.
  std::vector<uint16_t> verify(std::vector<std::string> words) {
    texts = std::move(words);
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = static_cast<uint16_t>(texts[i].size());
      entries[i].processed = 9;
    }
    rq.wordList = entries.data();
    rq.wordCount = static_cast<uint16_t>(entries.size());
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    rq.verifyOption2 = 1;
    rq.verifyOption1 = 0;
    call(NLP_VERIFY, page);
    std::vector<uint16_t> out;
    for (auto& e : entries) out.push_back(e.result);
    return out;
  }
  // Code 17 for one word (in the session's code page) over slot 1; the
  // form list is in `buffer`, `rq.bytesUsed` long.
  RequestWords words;
  uint16_t expand(const std::string& word) {
    words.put(rq, {word}, {1}, buffer, sizeof buffer);
    return call(17, page);
  }
  // Code 2 for one word: the suggestions of the first group.
  std::vector<std::string> suggest(const std::string& word) {
    verifySetup({word});
    std::vector<std::string> out;
    if (call(NLP_SPELL_AID, page) != 73) return out;
    size_t p = 1 + buffer[0];
    while (p + 5 <= sizeof buffer && buffer[p] != 0) {
      int n = buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i) {
        out.emplace_back(reinterpret_cast<char*>(&buffer[p + 1]), buffer[p]);
        p += 1 + buffer[p];
      }
    }
    return out;
  }
  void verifySetup(std::vector<std::string> words) {
    texts = std::move(words);
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = static_cast<uint16_t>(texts[i].size());
      entries[i].processed = 9;
    }
    rq.wordList = entries.data();
    rq.wordCount = static_cast<uint16_t>(entries.size());
    rq.listMode = 1;
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
  }
};

}  // namespace modtest
