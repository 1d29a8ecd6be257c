// A main dictionary from outside: opened into a slot, then words verified,
// spelling aid asked for, forms expanded and generated, and the slot closed.
#include "nlp_session.h"

namespace {
llfuzz::NlpSession nlp;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nlp.start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(llfuzz::scratchDir() + "fuzz.dic", data, size);
  const uint8_t slot = nlp.open("fuzz.dic", 1252);
  if (!slot) return 0;
  nlp.words({"walked", "dogs", "The", "NASA", "hotel", "xyzzy", "l'hotel", "d'umbrella", "Paris", "was", "vITTil"});
  nlp.useSlot(slot);
  nlp.rq.verifyOption1 = 1, nlp.rq.verifyOption2 = 1;
  nlp.call(NLP_VERIFY, 1252);
  nlp.words({"wlked"});
  nlp.useSlot(slot);
  nlp.call(NLP_SPELL_AID, 1252);
  nlp.words({"hotl"});
  nlp.useSlot(slot);
  nlp.call(NLP_SPELL_AID_ONE, 1252);
  // Word classes (code 26), of the dictionary and of its sub-dictionary.
  nlp.words({"dogs", "walked", "Paris"});
  nlp.useSlot(slot);
  nlp.call(26, 1252);
  for (const char* w : {"print", "went", "dogs", "kaTalY"}) {
    nlp.words({w});
    nlp.useSlot(slot);
    nlp.rq.morphOption = 0;
    nlp.call(17, 1252);
    nlp.words({w});
    nlp.useSlot(slot);
    nlp.rq.genSlot = 0, nlp.rq.genClass = 0, nlp.rq.genCategory = 0, nlp.rq.genFilter = nullptr;
    nlp.call(18, 1252);
  }
  // A Greek word (Windows Greek) whose forms move its accent.
  nlp.words({"\xDC\xED\xE8\xF1\xF9\xF0\xEF\xF2"});
  nlp.useSlot(slot);
  nlp.rq.morphOption = 0;
  nlp.call(17, 1253);
  // Arabic words (Windows Arabic), which reach the Arabic tables.
  nlp.words({"\xE3\xCF\xD1\xD3\xC9", "\xC7\xE1\xDF\xCA\xC7\xC8", "\xE1\xE1\xDB\xC9"});
  nlp.useSlot(slot);
  nlp.call(NLP_VERIFY, 1256);
  nlp.words({"\xDF\xC8\xCA"});
  nlp.useSlot(slot);
  nlp.call(NLP_SPELL_AID, 1256);
  nlp.words({"\xC7\xE1\xDF\xCA\xC7\xC8"});
  nlp.useSlot(slot);
  nlp.rq.morphOption = 0;
  nlp.call(17, 1256);
  // Hebrew words under code page 862, for a dictionary with the Hebrew module.
  // The last three reach the vav variants of the lookup and the analyser's
  // second long-ending split.
  nlp.words({"\x91\x94\x98\x89", "\x84\x91\x94\x98", "\x87\x8C\x90", "\x9A\x8C\x8E\x89\x83\x89\x8D",
             "\x99\x85\x80\x81\x8C", "\x85\x89\x89\x8C\x83\x89\x8D", "\x9A\x8C\x8E\x89\x83\x89\x85"});
  nlp.useSlot(slot);
  nlp.call(NLP_VERIFY, 862);
  nlp.words({"\x87\x8C\x90\x89"});
  nlp.useSlot(slot);
  nlp.call(NLP_SPELL_AID, 862);
  nlp.words({"\x84\x91\x94\x98"});
  nlp.useSlot(slot);
  nlp.rq.morphOption = 0;
  nlp.call(17, 862);
  // Japanese text (code page 932) cut into words by a Japanese module; the
  // second entry (学校に行きます) holds words of the Japanese seeds.
  nlp.words({"\x83\x4A\x83\x5E\x83\x4A\x83\x69\x82\xD0\x82\xE7\x82\xAA\x82\xC8\x82\x50\x82\x51",
             "\x8A\x77\x8D\x5A\x82\xC9\x8D\x73\x82\xAB\x82\xDC\x82\xB7"});
  nlp.useSlot(slot);
  nlp.rq.languageId = 10564;
  nlp.rq.listMode = 0;
  nlp.rq.continueFlag = 0;
  for (int k = 0; k < 8 && nlp.call(259, 932) == 76; ++k) nlp.rq.continueFlag = 1;
  nlp.rq.continueFlag = 0;
  nlp.rq.languageId = 0;
  // Korean words (949: 학교로, 걸어, 먹어봤다, 韓國을, 난), which reach the Korean
  // analyser and the double-byte lookup of its stems.
  for (const char* w : {"\xC7\xD0\xB1\xB3\xB7\xCE", "\xB0\xC9\xBE\xEE", "\xB8\xD4\xBE\xEE\xBA\xC3\xB4\xD9",
                        "\xF9\xDB\xCF\xD0\xC0\xBB", "\xB3\xAD"}) {
    nlp.words({w});
    nlp.useSlot(slot);
    nlp.rq.morphOption = 0;
    nlp.call(17, 949);
  }
  nlp.close(slot);
  return 0;
}
