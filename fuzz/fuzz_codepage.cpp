// A code-page table from outside: a session opened on it as a single-byte
// and as a double-byte page, then conversion, case and comparison calls on
// text that exercises every byte and the double-byte ranges.
#include "fuzz_support.h"
#include "vmkwam/vmkwam.h"

namespace {

std::string dir, pattern;
std::string host;                // every byte 1-255, then lead-byte pairs
std::vector<VrkUnit> unicode;    // a spread over the planes' first unit values

void exercise(short codePage) {
  int session = 0;
  if (Vrk_Sopen(50, codePage, pattern.c_str(), 0, &session) != 0) {
    if (session) Vrk_Sclose(session);
    return;
  }
  std::vector<VrkUnit> wide(host.size() + 2);
  std::vector<char> narrow(unicode.size() * 4 + 4);
  std::vector<char> cased(host.size() * 2 + 4);
  Vrk_Xincpy(session, wide.data(), host.c_str());
  Vrk_Xoutcpy(session, narrow.data(), unicode.data());
  Vrk_Xoutcpy(session, narrow.data(), wide.data());
  Vrk_Tolower(session, cased.data(), host.c_str());
  Vrk_Toupper(session, cased.data(), host.c_str());
  std::vector<VrkUnit> folded(unicode.size() + 2);
  Vrk_Uninarrow(session, folded.data(), unicode.data());
  CmnUniCmpi(session, unicode.data(), wide.data());
  VrkUniCmpni(session, unicode.data(), folded.data(), int(unicode.size()));
  Vrk_BooleanSym(session, "\x82t", "\x81\x40", "!");
  Vrk_Sclose(session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = llfuzz::scratchDir();
  pattern = dir + "QOVW*.TAB";
  for (int b = 1; b < 256; ++b) host.push_back(char(b));
  for (int lead : {0x81, 0x88, 0x9F, 0xE0, 0xFC})
    for (int trail : {0x40, 0x7E, 0x80, 0x9F, 0xFC}) host.push_back(char(lead)), host.push_back(char(trail));
  host += "\x0E\x41\x42\x0F";  // shift-out and shift-in
  for (uint32_t u = 1; u < 0x10000; u += 37) unicode.push_back(VrkUnit(u));
  for (VrkUnit u : {0x00E9, 0x00C9, 0x3042, 0x4E00, 0xFF21, 0xFFFF, 0xD800, 0xDC00}) unicode.push_back(u);
  unicode.push_back(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(dir + "QOVW850.TAB", data, size);
  llfuzz::writeInput(dir + "QOVW932.TAB", data, size);
  exercise(850);
  exercise(932);
  return 0;
}
