// A session stand-in for the word-engine tests: a Latin-1 code page built
// from the dictionary writer's alphabet, 20 slots and one engine.
#pragma once

#include "word_engine.h"

#include <string>
#include <vector>

namespace yvdtest {

// UTF-8 text to Latin-1 bytes.
std::string latin1(const std::string& utf8);

struct Suggestions {
  int status = 0;
  std::string input;                 // the input as written back (Latin-1)
  std::vector<int> groupSlots;
  std::vector<std::string> words;    // all groups, in order
  int bytesUsed = 0;
  int itemCount = 0;
};

class Harness {
 public:
  Harness();
  // Loads a main dictionary image into the first free slot: its number.
  int open(std::vector<uint8_t> image);
  // Verifies one word (Latin-1) against the listed slots: the found slot or 0,
  // -515 when it is not a word.
  int verify(const std::string& word, const std::vector<uint8_t>& slots = {1});
  // Prepares the words of a list as one request of the given inner type.
  int prepare(std::vector<std::string> words, std::vector<uint8_t> joins, uint8_t innerType = 8,
              bool joining = false);
  // `following`: the character after the word in the text (Latin-1), 0 none.
  Suggestions suggest(const std::string& word, const std::vector<uint8_t>& slots = {1}, int outputSize = 1024,
                      uint8_t following = 0);

  yvd::YvdEngineState e;
  yvd::YvdDictSlot slots[yvd::kSlotCount];
  uint16_t values[256];
  uint8_t toInternal[256], toExternal[256];
};

}  // namespace yvdtest
