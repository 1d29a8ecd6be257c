// A session of the request entry over builder-made dictionaries in a
// scratch folder, for the language modules' tests.
#pragma once
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "temp_dir.h"
#include "test_session.h"

namespace modtest {

// UTF-8 text in another character set, converted by iconv (which judges
// the bytes independently of the library's own tables).
inline std::string encoded(const char* charset, const std::string& utf8) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == iconv_t(-1)) throw std::runtime_error(std::string("iconv has no ") + charset);
  std::string in = utf8, out(utf8.size() * 4 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error(std::string("not convertible to ") + charset + ": " + utf8);
  out.resize(out.size() - ol);
  return out;
}

// A dictionary of `words` (UTF-8) with the module data given.
inline dictwriter::Bytes dictionary(int language, std::vector<std::string> words, dictwriter::Bytes moduleData) {
  dictwriter::DictDescription desc;
  desc.language = language;
  std::sort(words.begin(), words.end());
  for (const auto& w : words) desc.words.push_back({dictwriter::toInternal(w), {}});
  desc.moduleData = std::move(moduleData);
  return dictwriter::writeDictionary(desc);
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
  uint16_t open(const std::string& name) {
    rq.dictName = name.c_str();
    rq.dataBuffer = buffer;
    rq.dataLength = sizeof buffer;
    uint16_t rc = call(NLP_OPEN_DICT, page);
    rq.dictName = nullptr;
    return rc;
  }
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
