// A session opened through the request entry, closed when the test ends.
#pragma once
#include <cstring>

#include "nlp.h"

struct TestSession {
  NlpRequest rq{};
  TestSession() {
    rq.functionCode = NLP_OPEN_SESSION;
    NlpEntry(&rq);
  }
  ~TestSession() {
    if (rq.handle != 0) {
      rq.functionCode = NLP_CLOSE_SESSION;
      rq.continueFlag = 0;
      NlpEntry(&rq);
    }
  }
  uint16_t call(uint16_t code, uint16_t ccsid = 850) {
    rq.functionCode = code;
    rq.ccsid = ccsid;
    NlpEntry(&rq);
    return rq.returnCode;
  }
};
