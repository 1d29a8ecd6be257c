// The session's module state goes with the word engine's objects: code that
// reaches into it there (checked builds test its type) needs its type data.
#include "module_session.h"

#include "hebrew/heb_module.h"
#include "korean/kor_module.h"
#include "table/tab_module.h"
#include "tamil/tam_module.h"
#include "tree/tre_module.h"

namespace yvd {

ModuleSession::ModuleSession() = default;
ModuleSession::~ModuleSession() = default;

}  // namespace yvd
