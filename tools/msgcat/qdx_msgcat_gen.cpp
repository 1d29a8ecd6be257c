// Builds the binary message catalog of the catalog library from its text
// source. Layout (little-endian): 28-byte header {u32 magic 0x968, u16 set
// count, u16 highest set, 20 bytes zero}; per set a 16-byte record {u16 set,
// u16 message count, 12 bytes zero} followed by 16-byte message records
// {i32 number, u32 length, u32 text offset, u32 0}; then the texts, each
// followed by a NUL byte.
//
// Source: "$set N CLASS" starts set N; "CODE TEXT" adds a message; lines
// starting with '#' and blank lines are skipped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fs/safereplace.h"
#include "inputfile.h"

namespace {

constexpr uint32_t kMagic = 0x968;
constexpr long kMaxSet = 32767;
constexpr size_t kMaxText = 32767;

void put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
  std::cerr << file << ":" << line << ": " << why << "\n";
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qdx_msgcat_gen SOURCE OUTPUT\n";
    return 2;
  }
  std::istringstream in;
  try {
    in.str(lltools::readInputFile(argv[1], lltools::kMaxSmallSource));
  } catch (const lltools::InputError& e) {
    std::cerr << "qdx_msgcat_gen: " << e.what() << "\n";
    return 1;
  }
  std::map<long, std::map<long, std::string>> sets;
  long current = -1;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    if (line.rfind("$set", 0) == 0) {
      std::string tag;
      words >> tag >> current;
      if (!words || current < 0 || current > kMaxSet) fail(argv[1], lineNo, "bad set number");
      if (sets.count(current)) fail(argv[1], lineNo, "set given twice");
      sets[current];
      continue;
    }
    if (current < 0) fail(argv[1], lineNo, "message before the first $set");
    long number;
    words >> number;
    if (!words || number < INT32_MIN || number > INT32_MAX) fail(argv[1], lineNo, "bad message number");
    std::string text;
    std::getline(words >> std::ws, text);
    if (text.empty() || text.size() > kMaxText) fail(argv[1], lineNo, "empty or too long text");
    if (!sets[current].emplace(number, text).second) fail(argv[1], lineNo, "message number given twice");
  }
  if (sets.empty()) fail(argv[1], lineNo, "no message sets");
  if (sets.size() > 0xFFFF) fail(argv[1], lineNo, "too many sets");

  size_t records = 0;
  for (const auto& s : sets) records += 1 + s.second.size();
  uint32_t textOffset = uint32_t(28 + 16 * records);
  std::string head, body, texts;
  put32(head, kMagic);
  put16(head, uint16_t(sets.size()));
  put16(head, uint16_t(sets.empty() ? 0 : sets.rbegin()->first));
  head.append(20, '\0');
  for (const auto& [setNumber, messages] : sets) {
    if (messages.size() > 0xFFFF) fail(argv[1], lineNo, "too many messages in a set");
    put16(body, uint16_t(setNumber));
    put16(body, uint16_t(messages.size()));
    body.append(12, '\0');
    for (const auto& [number, text] : messages) {
      put32(body, uint32_t(int32_t(number)));
      put32(body, uint32_t(text.size()));
      put32(body, textOffset + uint32_t(texts.size()));
      put32(body, 0);
      texts += text;
      texts += '\0';
    }
  }
  std::string error;
  if (!llfs::replaceFile(argv[2], head + body + texts, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}
