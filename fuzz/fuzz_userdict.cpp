// A user dictionary from outside, compact (fuzz.adb) or text (fuzz.add,
// FUZZ_USERDICT_TEXT): opened into a slot through its working copy, listed
// to the end, queried, used by verification, edited in the copy, closed.
#include "nlp_session.h"

namespace {
llfuzz::NlpSession nlp;
#ifdef FUZZ_USERDICT_TEXT
const char* const kName = "fuzz.add";
#else
const char* const kName = "fuzz.adb";
#endif
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nlp.start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(llfuzz::scratchDir() + kName, data, size);
  const uint8_t slot = nlp.open(kName);
  if (!slot) return 0;
  nlp.listAll(slot);
  for (bool exact : {true, false}) {
    nlp.words({"Lumeleaf"});
    nlp.useSlot(slot);
    nlp.rq.queryOption = exact ? 1 : 0;
    nlp.call(NLP_QUERY_WORD);
  }
  nlp.words({"Lumeleaf", "chico", "Mr.", "nothing"});
  nlp.useSlot(slot);
  nlp.rq.verifyOption1 = 0, nlp.rq.verifyOption2 = 1;
  nlp.call(NLP_VERIFY);
  nlp.words({"added", "chico"});
  nlp.useSlot(slot);
  nlp.rq.addOption = 0;
  nlp.call(NLP_ADD_WORDS);
  nlp.words({"chico"});
  nlp.useSlot(slot);
  nlp.call(NLP_DELETE_WORDS);
  nlp.listAll(slot);
  nlp.close(slot);
  return 0;
}
