// Raw text from outside in a request block: the first byte picks the
// language and code page, the rest is split into word-list entries (text and
// marks) and tokenized as word lists and token lists; every token is read
// back through the accessors.
#include "nlp_session.h"

namespace {

llfuzz::NlpSession nlp;

struct Setting {
  uint16_t language, ccsid;
};
constexpr Setting kSettings[] = {{6011, 850}, {6011, 1252}, {4841, 850}, {5942, 1252}, {4029, 1381},
                                 {4029, 13488}, {10564, 930}, {19311, 874}, {16077, 850}, {6011, 500}};

void walkTokens() {
  const uint16_t h = nlp.rq.handle;
  int n = 0;
  for (uint16_t t = uint16_t(nlp.rq.tokenHandle); t && n < 5000; ++n) {
    uint16_t v = 0;
    uint32_t w = 0;
    char text[300];
    const char* addr = nullptr;
    NlpGetTokenType(h, t, &v);
    NlpGetNumTrail(h, t, &v);
    NlpGetContent(h, t, &v);
    NlpGetStringFlag(h, t, &v);
    NlpGetStringAddr(h, t, &addr);
    NlpGetTokenLen(h, t, 255, &v);
    NlpGetString(h, t, text, sizeof text, 255);
    NlpGetString(h, t, text, 3, 1);
    NlpGetBeginType(h, t, &w);
    if (NlpGetNumComponent(h, t, &w) == NLP_RC_OK)
      for (uint32_t c = 0; c < w && c < 64; ++c) NlpGetComponent(h, t, c, &v);
    uint16_t p = 0;
    for (int k = 0; k < 16 && NlpGetFirstProperty(h, t, 0, &p) == NLP_RC_OK && p; ++k) {
      uint16_t key = 0;
      uint32_t value = 0;
      NlpGetPval(h, p, &key, &value);
      if (NlpGetNextProperty(h, p, 0, &p) != NLP_RC_OK) break;
    }
    NlpGetPrevToken(h, t, &v);
    uint16_t next = 0;
    if (NlpGetNextToken(h, t, &next) != NLP_RC_OK) break;
    t = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nlp.start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Setting s = kSettings[data[0] % std::size(kSettings)];
  // Entries: text pieces split at 0x01; a piece "\x02k" is a mark of kind k.
  auto pieces = llfuzz::split(data + 1, size - 1, "\x01", 200);
  nlp.texts.clear();
  nlp.texts.reserve(pieces.size());
  nlp.entries.clear();
  for (std::string_view p : pieces) {
    NlpWordEntry e{};
    if (p.size() == 2 && p[0] == '\x02') {
      e.processed = uint8_t(2 + uint8_t(p[1]) % 5);
    } else {
      nlp.texts.emplace_back(p.substr(0, 65535));
      e.word = nlp.texts.back().data();
      e.length = uint16_t(nlp.texts.back().size());
      e.processed = 1;
    }
    nlp.entries.push_back(e);
  }
  nlp.rq.wordList = nlp.entries.data();
  nlp.rq.wordCount = uint16_t(nlp.entries.size());
  nlp.rq.languageId = s.language;
  nlp.rq.slotCount = 0;
  for (uint16_t code : {256, 257, 258, 259}) {
    nlp.rq.listMode = 0;
    nlp.rq.continueFlag = 0;
    for (int k = 0; k < 8; ++k) {
      uint16_t rc = nlp.call(code, s.ccsid);
      if (code != 256) walkTokens();
      if (rc != 76) break;  // 76: more to come
      nlp.rq.continueFlag = 1;
    }
  }
  nlp.rq.continueFlag = 0;
  return 0;
}
