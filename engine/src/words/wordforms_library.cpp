// The linguistic library's request entry for the engine's word forms.
#include "nlp.h"
#include "words/wordforms.h"

namespace vmkwam {
namespace {
const bool installed = (linguisticEntry() = NlpEntry, true);
}  // namespace
}  // namespace vmkwam
