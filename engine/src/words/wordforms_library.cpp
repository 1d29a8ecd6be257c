// The linguistic library's request entry for the engine's word forms. The
// engine loads the library the first time a word's forms are asked for: a
// process that only searches books never loads it, nor pays for its
// relocations and initialisers, which cost a fresh process's first search
// more than half a millisecond.
#include <cstdio>
#include <string>

#include "dl/dynlib.h"
#include "nlp.h"
#include "words/wordforms.h"

namespace vmkwam {
namespace {

constexpr const char* kLinguisticLibrary = "libyvdnl27w.so";
// The answer to every request when the library cannot be loaded: no
// session opens, so no dictionary does (FormExpander::prepare).
constexpr uint16_t kNoLibrary = 0xFFFF;

// The library's entry, or none. Loaded once; the library then stays for the
// process's life, as a linked one did (a kept dictionary holds its session).
LinguisticEntry libraryEntry() {
  static const LinguisticEntry entry = [] {
    static lldl::Library library;
    // Said once, as a missing file of the installation, not of a book: a
    // library that loads without its entry cannot be used either.
    auto cannotLoad = [](const std::string& path, const std::string& why) {
      std::fprintf(stderr, "Linguistic library %s cannot be loaded: %s; searches take no word forms\n",
                   path.c_str(), why.c_str());
      return LinguisticEntry(nullptr);
    };
    // The copy the application loaded is the one to use; else the one in
    // the engine's own folder.
    std::string path = kLinguisticLibrary;
    if (!library.openLoaded(kLinguisticLibrary)) {
      path = lldl::folderOfAddress(reinterpret_cast<const void*>(&libraryEntry)) + "/" + kLinguisticLibrary;
      if (!library.open(path)) return cannotLoad(path, library.error());
    }
    const auto found = library.function<LinguisticEntry>("NlpEntry");
    if (!found) return cannotLoad(path, "it has no NlpEntry");
    return found;
  }();
  return entry;
}

void entryOnFirstRequest(NlpRequest* rq) {
  if (const LinguisticEntry entry = libraryEntry()) return entry(rq);
  rq->returnCode = kNoLibrary;
}

const bool installed = (linguisticEntry() = entryOnFirstRequest, true);

}  // namespace
}  // namespace vmkwam
