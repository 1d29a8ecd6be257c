// For tests built from the engine's objects: the shelf search prepares an
// index's search dictionary through the linguistic library's entry, which
// the engine library finds once it is loaded.
#pragma once
#include <gtest/gtest.h>

#include "nlp.h"
#include "words/wordforms.h"

namespace enginetest {

struct LinguisticEntry : testing::Environment {
  void SetUp() override { vmkwam::linguisticEntry() = NlpEntry; }
};
inline testing::Environment* const linguisticEntry = testing::AddGlobalTestEnvironment(new LinguisticEntry);

}  // namespace enginetest
