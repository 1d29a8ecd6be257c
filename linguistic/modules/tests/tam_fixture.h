// A small Tamil dictionary section made by the project's writer, with the
// stems and suffixes the Tamil tests exercise.
#pragma once

#include "tam_writer.h"

namespace tamtest {

inline dictwriter::Bytes section() {
  return dictwriter::writeTamSection(
      {
          {"maram", "pe", ""},   // tree
          {"kaTal", "pe", ""},   // sea
          {"vITu", "pe", ""},    // house
          {"pasi", "pe", ""},    // hunger
          {"kiNaRu", "pe", ""},  // well
          {"paTi", "vi", ""},    // read: a verb without a class
          {"naTa", "vi", "3/8"}, // walk: a verb of class 3/8
          {"vA", "vi", "4"},     // come: a numeric class
          {"Ur", "pe vi", ""},   // both a noun and a verb
      },
      {
          {"kaL", "pe"},
          {"Y", "pe"},
          {"il", "pe"},
          {"kkiRAn2", "20"},
          {"ntAn2", "98"},
          {"ppAn2", "91"},
      });
}

}  // namespace tamtest
