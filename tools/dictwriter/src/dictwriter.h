// Main-dictionary writer: turns a text description (settings and a word
// list, UTF-8) into a binary main dictionary (.dic). Written apart from the
// library's reader so that the two do not share a misreading of the layout.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dictwriter {

using Bytes = std::vector<uint8_t>;

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One derived form: the word with a stored suffix applied.
struct Suffix {
  uint8_t step = 0;  // 16 repeat the last letter, 32 replace the one before it, else letters dropped
  Bytes chars;       // internal codes appended
};

struct WordEntry {
  Bytes codes;                 // the word in internal codes
  std::vector<Suffix> forms;   // its derived forms (none for full-form lists)
};

struct DictDescription {
  int language = 1;       // language number (header byte 3)
  int subKind = 0;
  int version = 23;
  std::string date = "01011995";  // MMDDYYYY or MM/DD/YY
  int blockSize = 512;
  int keyLength = 3;
  bool skipPoints = true;
  int indexMaxLength = 0;  // lower-case words up to this length go into the first-letter index
  int indexBudget = 48000; // bytes of the index area the first-letter index may take
  std::vector<WordEntry> words;
  std::vector<WordEntry> stopWords;  // embedded stop-word list (none when empty)
};

// UTF-8 word to internal codes; throws WriteError for a character the
// internal alphabet lacks.
Bytes toInternal(const std::string& utf8);

// Reads a description: "key value" settings, then "[words]" and optionally
// "[stopwords]" sections with one word per line. A word may carry derived
// forms after '/': step:chars pairs separated by ',' (stop/16:ed,16:ing).
DictDescription parseDescription(std::istream& in);

// The whole .dic file.
Bytes writeDictionary(const DictDescription& desc);

}  // namespace dictwriter
