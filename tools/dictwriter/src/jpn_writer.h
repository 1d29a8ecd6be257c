// Writer of the Japanese module's section: the segmenter's word rules (by
// category), state rules, a pattern automaton built from patterns, the
// state names and the information lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dictwriter.h"

namespace dictwriter {

struct JpnRule {
  uint16_t prev = 0, next = 0;
  uint32_t info = 0, cost = 0;
};
struct JpnStep {
  uint16_t next = 0;
  uint32_t info = 0, cost = 0;
};
struct JpnPattern {
  std::vector<uint16_t> chars;
  JpnRule rule;
};
struct JpnInformation {
  uint32_t number = 0;
  std::string string = ".", cls = ".";
  std::string flag = "-";
};

struct JpnGrammar {
  uint16_t start = 1, end = 1;
  uint32_t states = 1;
  uint32_t smallValue = 0;
  std::map<uint32_t, std::vector<JpnRule>> categories;  // category (1..) -> its rules, in chain order
  uint32_t categoryCount = 0;                            // 0: the largest category used
  std::map<uint16_t, std::vector<JpnStep>> steps;        // state -> its state rules
  std::vector<JpnPattern> patterns;
  std::map<uint16_t, std::string> stateNames;            // "FINAL" marks a word end
  std::vector<JpnInformation> information;
};

// An automaton over the patterns: root at offset 0, nodes breadth first,
// failure links to the longest proper suffix that is a node.
Bytes writeJpnAutomaton(const std::vector<JpnPattern>& patterns);
Bytes writeJpnSection(const JpnGrammar& g);

}  // namespace dictwriter
