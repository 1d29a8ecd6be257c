// A program loads the library from the system folder and finds the exports
// by their plain names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nlp.h"

TEST(Dlopen, ExportsHaveCLinkage) {
  const char* sys = std::getenv("LL_SYS_DIR");
  ASSERT_NE(sys, nullptr);
  // The program reaches the library only through dlopen and dlsym, so a name that was exported
  // with C++ mangling would not be found. LL_SYS_DIR must name the folder that holds the library.
  std::string path = std::string(sys) + "/libyvdnl27w.so";
  // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here with
  // a message and not at a later call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : {"NlpEntry", "NlpRegisterCodePage", "NlpMixedMode", "NlpSetDictDef",
                           "NlpSetSearchPath", "NlpQrySearchPath", "YvdSearchPath", "NlpFindDicts",
                           "NlpGetTokenType", "NlpGetNumTrail", "NlpGetContent", "NlpGetStringFlag",
                           "NlpGetStringAddr", "NlpGetTokenLen", "NlpGetString", "NlpGetBeginType",
                           "NlpGetNumComponent", "NlpGetComponent", "NlpGetNextToken", "NlpGetPrevToken",
                           "NlpGetFirstProperty", "NlpGetNextProperty", "NlpGetPval", "NlpIsDelimiter",
                           "NlpSetDelimTable", "NlpQryDelimTable"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  auto entry = reinterpret_cast<void (*)(NlpRequest*)>(dlsym(lib, "NlpEntry"));
  ASSERT_NE(entry, nullptr);
  // Finding a symbol does not show that it works, so one session is opened and closed through the
  // looked-up pointer. Handle 1 means that the library's session table was empty.
  NlpRequest rq{};
  rq.functionCode = NLP_OPEN_SESSION;
  entry(&rq);
  EXPECT_EQ(rq.returnCode, 73);
  EXPECT_EQ(rq.handle, 1);
  rq.functionCode = NLP_CLOSE_SESSION;
  entry(&rq);
  EXPECT_EQ(rq.returnCode, 73);
  // Internal names stay hidden.
  EXPECT_EQ(dlsym(lib, "_ZN3yvd10cpActivateERNS_10YvdSessionEj"), nullptr);
  dlclose(lib);
}
