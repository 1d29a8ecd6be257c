// Reading a Tamil dictionary's texts: records of a length byte and that
// many scrambled bytes, the text running to the first line break. A record
// cut off by the end of the file keeps what is there.
#include <new>

#include "mod_reader.h"
#include "tam_module.h"

namespace yvd::tam {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char c = char(p[i] ^ kScramble);
    if (c == '\n' || c == '\r') break;
    s += c;
  }
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

int YvdTamLoad(std::unique_ptr<YvdTamAnalysis>& sessionRecord, const ModFile& file, size_t offset,
               std::unique_ptr<ModuleObject>& area, uint32_t& slotFlags) {
  if (sessionRecord) return kRefused;
  auto dict = std::unique_ptr<TamDictionary>(new (std::nothrow) TamDictionary);
  auto record = std::unique_ptr<YvdTamAnalysis>(new (std::nothrow) YvdTamAnalysis);
  if (!dict || !record) return 47;
  dict->texts.resize(kTextCount);
  mod::ModReader r(file.data, file.size, offset <= file.size ? offset : file.size);
  for (size_t i = 0; i < kTextCount && r.remaining() > 0; ++i) {
    const size_t length = r.u8();
    const size_t have = length < r.remaining() ? length : r.remaining();
    dict->texts[i] = trimmed(r.take(have), have);
  }
  slotFlags = 0;
  area = std::move(dict);
  sessionRecord = std::move(record);
  return kKnown;
}

void YvdTamFree(std::unique_ptr<YvdTamAnalysis>& sessionRecord, std::unique_ptr<ModuleObject>& area) {
  area.reset();
  sessionRecord.reset();
}

}  // namespace yvd::tam
