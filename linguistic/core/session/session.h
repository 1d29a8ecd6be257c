// Sessions: the unit of state of the linguistic library, and the internal
// error record that every module fills.
//
// For the dictionary side: findSession(), recordInternalError(),
// throwInternal(), utlAlloc()/utlFree() and the session fields below
// (slots, codePage, dictDefs, searchPath, classTable, chineseLoaded,
// mixedMode, engine) may be used.
#pragma once
#include <cxxabi.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage.h"
#include "slot.h"
#include "threads/cancel_off.h"
#include "word_engine.h"

struct NlpRequest;

namespace yvd {

inline constexpr int kDictDefCount = 11;
// The code of a request or a dictionary the library does not support.
inline constexpr uint16_t kUnsupported = 19;

// A dictionary-kind definition: extension (without the dot), kind, version.
struct NlpDictDef {
  std::optional<std::string> extension;  // none until installed
  uint16_t kind = 0;
  uint16_t version = 0;
};

// Per-session state owned by other modules (word engine, tokenizer states).
struct SessionPart {
  virtual ~SessionPart() = default;
};

struct TextCursorBlock;
struct NlpToken;
struct TokRequest;
// The analysis of one grouped sentence (code 259).
using TokenizerFn = int (*)(YvdSession&, NlpToken** first, NlpToken** last, const TokRequest&);

struct YvdSession {
  char eyeStart[6] = {'S', 'A', '>', '>', '>', '>'};
  YvdCodePage* codePage = nullptr;
  // Tokenizer choice.
  uint16_t tokenizerLanguage = 0;
  bool tokenizerChosen = false;
  const void* wordRules = nullptr;
  uint16_t questionMark = 0;
  TokenizerFn tokenizer = nullptr;
  uint32_t tokenizerRuleIndex = 0;
  std::unique_ptr<SessionPart> japaneseState;
  std::unique_ptr<SessionPart> chineseState;
  // Class table of the internal alphabet: the built-in one or an own copy.
  const uint8_t* classTable = nullptr;
  std::unique_ptr<uint8_t[]> ownClassTable;
  // The table the caller installed (null: the built-in one); the current
  // code page's script changes are made on a copy of it.
  std::unique_ptr<uint8_t[]> baseClassTable;
  // Token arenas.
  uint8_t* arena1Base = nullptr;
  uint32_t arena1Size = 0;
  uint8_t* arena2Base = nullptr;
  uint32_t arena2Size = 0;
  uint8_t currentArena = 1;  // 1 or 2: where the tokenizer allocates
  std::unique_ptr<SessionPart> tokenTables;  // text bases and address table of the records
  uint16_t handle = 0;
  uint32_t iteratorKind = 0;
  bool continuing = false;
  std::array<YvdDictSlot, kSlotCount> slots;
  uint8_t verifyCarry = 0;
  std::unique_ptr<TextCursorBlock> cursor;
  uint16_t lastCode = 0;
  uint8_t lastMode = 0;
  std::array<YvdCodePage, kCodePagesPerSession> codePages;
  std::array<NlpDictDef, kDictDefCount> dictDefs;
  std::optional<std::string> searchPath;
  std::unique_ptr<YvdEngineState> engine;
  std::unique_ptr<SessionPart> userDicts;  // store registry and listing state, made on first use
  std::unique_ptr<SessionPart> textState;  // text processing (codes 768, 769), made on first use
  std::unique_ptr<SessionPart> modules;    // language modules' work areas, made on first use
  std::unique_ptr<SessionPart> dbcsResults;  // the double-byte lookup's result list, made on first use
  uint8_t chineseLoaded = 0;
  uint32_t mixedMode = 0;
  // Counts every request and every export that changes what a word service
  // answers, so that text processing knows when its kept answers still hold.
  uint32_t changes = 0;
  uint32_t firstErrorLine = 0;
  char firstErrorModule[9] = {};
  char eyeEnd[6] = {'<', '<', '<', '<', 'S', 'A'};

  YvdSession();
  ~YvdSession();
  YvdSession(const YvdSession&) = delete;
  YvdSession& operator=(const YvdSession&) = delete;
};

// An internal error: the entry turns it into 86 with its module and line.
struct InternalError : std::runtime_error {
  InternalError(const char* module, uint32_t line)
      : std::runtime_error("internal error"), module(module), line(line) {}
  const char* module;
  uint32_t line;
};

// The open sessions, by handle - 1 (null entries closed); see findSession.
extern std::vector<std::unique_ptr<YvdSession>> sessionTable;

// The session of a handle, or null (0, beyond the table, or closed).
// Inline: every export looks its session up.
inline YvdSession* findSession(uint16_t handle) {
  if (handle == 0 || handle > sessionTable.size()) return nullptr;
  return sessionTable[handle - 1].get();
}
// Number of entries of the session table (0 while none is open).
size_t sessionTableSize();

// Records the first internal error of a session (later ones are ignored).
void recordInternalError(YvdSession& s, const char* module, uint32_t line);
[[noreturn]] void throwInternal(const char* module, uint32_t line);

// Code 512 and 513 of the request entry.
void sessionOpen(NlpRequest& rq);
void sessionClose(NlpRequest& rq, YvdSession& s);

// The library's one lock: every export runs under it.
std::recursive_mutex& exportLock();

// Runs an export body under the library's lock for the session of a handle,
// the caller's cancellation off: 28 without a session, internal errors 86,
// lack of memory 60.
template <typename F>
int guarded(uint16_t handle, F&& body) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<std::recursive_mutex> g(exportLock());
  YvdSession* s = findSession(handle);
  if (!s) return 28;
  try {
    return body(*s);
  } catch (const InternalError& e) {
    recordInternalError(*s, e.module, e.line);
    return 86;
  } catch (const std::bad_alloc&) {
    return 60;
  } catch (const abi::__forced_unwind&) {
    throw;  // a cancellation's unwinding goes on to the caller
  } catch (...) {
    recordInternalError(*s, "yvdentry", __LINE__);
    return 86;
  }
}

// Sets token arena 1 (which 5) or 2 (which 6); 73.
int setTokenArena(YvdSession& s, uint8_t* base, uint32_t size, int which);

// Allocation for the modules: 73, 47 (no memory) or 89 (size 0, nothing allocated).
void* utlAlloc(size_t size, uint16_t* status);
void utlFree(void* block);

}  // namespace yvd
