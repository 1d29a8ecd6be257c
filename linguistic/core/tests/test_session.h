// A session opened through the request entry, closed when the test ends.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>

#include "nlp.h"

// A file of the system folder the build lays out (LL_SYS_DIR when set).
inline std::string systemFile(const char* name) {
  const char* sys = std::getenv("LL_SYS_DIR");
  return std::string(sys ? sys : "build/sys") + "/" + name;
}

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
  // Code 9: the return code; the slot number is the buffer's first byte.
  uint16_t openDictionary(const std::string& path, void* buffer, uint32_t length, uint16_t ccsid = 850) {
    rq.dictName = path.c_str();
    rq.dataBuffer = buffer;
    rq.dataLength = length;
    const uint16_t rc = call(NLP_OPEN_DICT, ccsid);
    rq.dictName = nullptr;
    return rc;
  }
};
