// A Japanese main dictionary at real size, written at run time by the
// project's writer from the word lists of Debian's IPA dictionary sources
// (mecab-ipadic), with a segmenter section whose word costs follow the
// lists' own word costs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace jpnbench {

struct IpadicDictionary {
  dictwriter::Bytes bytes;
  size_t words = 0;  // distinct words written
};

// The .csv lists under `dir` (EUC-JP); words that code page 932 cannot
// hold or that pass 9 characters (a key's limit) are left out.
IpadicDictionary ipadicDictionary(const std::string& dir);

}  // namespace jpnbench
