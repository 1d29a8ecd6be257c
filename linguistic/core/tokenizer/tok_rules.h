// The rule analyser of code 259.
#pragma once
#include "tok_driver.h"

namespace yvd {

int tokRunRules(YvdSession& s, NlpToken** first, NlpToken** last, const TokRequest& rq);

}  // namespace yvd
