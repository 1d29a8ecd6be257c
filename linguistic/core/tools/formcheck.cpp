// llformcheck <dictionary> <word> <form>...
// Checks a search dictionary as it is built: code 17 must give the word
// exactly the listed forms (in any order). Words are ASCII.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "nlp.h"

// Exits with 0 when the forms match, 1 when a call fails or the forms differ, and 2 for wrong
// usage. One request record serves all the calls, so fields set for one carry over to the next.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: llformcheck <dictionary> <word> <form>...\n");
    return 2;
  }
  NlpRequest rq{};
  rq.ccsid = 850;
  rq.functionCode = NLP_OPEN_SESSION;
  NlpEntry(&rq);
  if (rq.returnCode != NLP_RC_OK) {
    std::fprintf(stderr, "llformcheck: session: %u\n", rq.returnCode);
    return 1;
  }
  std::vector<uint8_t> buffer(4096);
  rq.functionCode = NLP_OPEN_DICT;
  rq.dictName = argv[1];
  rq.dataBuffer = buffer.data();
  rq.dataLength = uint32_t(buffer.size());
  NlpEntry(&rq);
  int status = 1;
  if (rq.returnCode != NLP_RC_OK) {
    std::fprintf(stderr, "llformcheck: cannot open %s: %u\n", argv[1], rq.returnCode);
  } else {
    // Opening the dictionary leaves its slot number in the first byte of the buffer. It must be
    // saved now, because the same buffer is cleared for the lookup.
    const uint8_t slot = buffer[0];
    NlpWordEntry word{};
    word.word = argv[2];
    word.length = uint16_t(std::strlen(argv[2]));
    rq.functionCode = 17;
    rq.wordList = &word;
    rq.wordCount = 1;
    rq.slotCount = 1;
    rq.slotList[0] = slot;
    rq.listMode = 1;
    std::fill(buffer.begin(), buffer.end(), 0);
    NlpEntry(&rq);
    // Sets ignore order and repeated forms alike.
    std::set<std::string> got, want(argv + 3, argv + argc);
    if (rq.returnCode == NLP_RC_OK && rq.bytesUsed <= buffer.size()) {
      size_t at = 0, end = rq.bytesUsed;
      // Gives -1 past the end, which stops the counting loops below when the reply is cut short.
      auto byte = [&]() -> int { return at < end ? buffer[at++] : -1; };
      // The reply opens with a length and that many bytes, then a group count. With length 3 the
      // count is at offset 4, the first group's 12 skipped bytes start at 5, and its form count is
      // at 17.
      int l = byte();
      at += size_t(l < 0 ? 0 : l);
      for (int n = byte(); n > 0; --n) {
        at += 12;
        for (int f = byte(); f > 0 && at <= end; --f) {
          int len = byte();
          if (len < 0 || at + size_t(len) > end) break;
          got.insert(std::string(reinterpret_cast<char*>(&buffer[at]), size_t(len)));
          at += size_t(len);
        }
        at += 4 * size_t(std::max(0, byte()));
      }
    }
    // A failed lookup leaves got empty, and want holds at least one form, so failure is always
    // reported as a mismatch.
    if (got == want) {
      status = 0;
    } else {
      std::fprintf(stderr, "llformcheck: %s expands (%u) to:", argv[2], rq.returnCode);
      for (auto& f : got) std::fprintf(stderr, " %s", f.c_str());
      std::fprintf(stderr, "\n");
    }
    rq.functionCode = NLP_CLOSE_DICT;
    rq.slotList[0] = slot;
    NlpEntry(&rq);
  }
  rq.functionCode = NLP_CLOSE_SESSION;
  NlpEntry(&rq);
  return status;
}
