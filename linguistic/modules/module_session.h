// What a session holds for the language modules: the tree and table work
// areas (from the first such dictionary to the session's close) and the
// slot of the table dictionary the Thai splitter uses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "session.h"

namespace yvd {

namespace tab { struct TabWorkArea; }
namespace tre { struct TreWorkArea; }
namespace tam { struct YvdTamAnalysis; }
namespace heb { struct HebFrequencies; }
namespace kor { struct YvdKorResult; }

struct ModuleSession : SessionPart {
  ModuleSession();
  ~ModuleSession() override;
  std::unique_ptr<tab::TabWorkArea> tableArea;
  std::unique_ptr<tre::TreWorkArea> treeArea;
  int tableSlot = -1;  // index 0-19 of the slot of the last table dictionary loaded
  // Tamil: the analysis record of the session's one Tamil dictionary, and
  // its letter tables (module letter to internal letter, and the inverse).
  std::unique_ptr<tam::YvdTamAnalysis> tamilRecord;
  const std::array<uint16_t, 256>* tamilForward = nullptr;
  std::unique_ptr<uint8_t[]> tamilInverse;
  // The Hebrew dictionary's frequency table (the word area's Hebrew
  // pointer) and letter tables; one Hebrew dictionary per session.
  std::unique_ptr<heb::HebFrequencies> hebFrequencies;
  const uint16_t* hebForward = nullptr;          // module letter to internal letter
  std::unique_ptr<uint8_t[]> hebInverse;         // internal letter to module letter (0: none)
  int hebSlot = -1;
  // The Korean analyser's record, made on first use and reused by every call.
  std::unique_ptr<kor::YvdKorResult> koreanRecord;
};

// The session's module state, made on first use (null when no memory is left).
ModuleSession* sessionModules(YvdSession& s);
// The same, without making it.
ModuleSession* findSessionModules(YvdSession& s);

}  // namespace yvd
