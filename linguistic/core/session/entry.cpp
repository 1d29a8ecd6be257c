// The request entry and the other exports of the library. Each holds the
// caller's cancellation off for its span (threads/cancel_off.h), itself or
// through guarded().
#include <cxxabi.h>

#include <cstring>
#include <mutex>
#include <new>

#include "codepage.h"
#include "hyphenate.h"
#include "morph_expand.h"
#include "nlp.h"
#include "searchpath.h"
#include "session.h"
#include "slot.h"
#include "text_process.h"
#include "threads/cancel_off.h"
#include "tok_driver.h"
#include "tokenizer_choice.h"
#include "userdict_requests.h"
#include "word_services.h"

namespace yvd {

// The library is not reentrant: every export runs under this lock.
std::recursive_mutex& exportLock() {
  // Built on first use, so it is ready even for a call made during static initialisation.
  static std::recursive_mutex m;
  return m;
}

namespace {

bool oneOf(uint16_t code, std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes)
    if (c == code) return true;
  return false;
}

// A switch rather than a list walk: the word services of a text ask it once
// a word.
bool knownCode(uint16_t c) {
  switch (c) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 11: case 13: case 17: case 18:
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 256: case 257: case 258: case 259:
    case 512: case 513: case 768: case 769: case 1024:
      return true;
  }
  return false;
}

// Only code 86 carries an error place, and a line of 0 means that none was recorded. The module
// field is zeroed first because just eight bytes are copied into it and no terminator is added.
void reportError(NlpRequest& rq, const YvdSession& s) {
  if (rq.returnCode != 86 || s.firstErrorLine == 0) return;
  rq.errorLine = s.firstErrorLine;
  std::memset(rq.errorModule, 0, sizeof rq.errorModule);
  std::memcpy(rq.errorModule, s.firstErrorModule, 8);
}

// Codes 257-259: tokens in the data buffer, the first one's handle in the block.
uint16_t tokenListRequest(NlpRequest& rq, YvdSession& s) {
  TokRequest tr;
  tr.code = rq.functionCode;
  tr.slotList = rq.slotList;
  tr.slotCount = rq.slotCount;
  tr.abbrevList = rq.querySlotList;
  tr.abbrevCount = rq.querySlotCount;
  TokResult r = YvdTokTokenize(s, tr, rq.continueFlag, rq.tokenInput, rq.wordList, rq.wordCount);
  rq.itemCount = r.count;
  rq.tokenHandle = static_cast<int16_t>(r.first ? YvdTokHandle(r.first, s) : 0);
  rq.moreData = r.more ? 1 : 0;
  // The resume pointers are written only when tokens are left over; after the last part tokenOut1
  // and tokenOut2 keep their earlier values, so moreData decides whether they mean anything.
  if (r.more) {
    rq.tokenOut1 = const_cast<void*>(r.resumeEntry);
    rq.tokenOut2 = const_cast<void*>(r.resumeText);
  }
  return r.rc;
}

// The handlers of the function codes; codes whose service is not built
// answer 19.
uint16_t dispatch(NlpRequest& rq, YvdSession& s) {
  switch (rq.functionCode) {
    case 1:
      return rq.listMode == 1 ? YvdWrdVerifyList(rq, s) : YvdTokWordListRequest(rq, s);
    case 26:
      return rq.listMode == 1 ? YvdWrdClassify(rq, s) : YvdTokWordListRequest(rq, s);
    case 256:
      return YvdTokWordListRequest(rq, s);
    case 257:
    case 258:
    case 259:
      return tokenListRequest(rq, s);
    case 2:
      return YvdWrdSpellAid(rq, s, false);
    case 1024:
      return YvdWrdSpellAid(rq, s, true);
    case 3:
      return YvdWrdHyphenate(rq, s);
    case 4:
      return YvdWrdRejoin(rq, s);
    case 8:
      return YvdWrdDecompose(rq, s);
    case 9: {
      uint32_t used = 0;
      int rc = openDictionary(s, static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength, used, rq.dictName,
                              rq.openOption);
      rq.bytesUsed = used;
      return static_cast<uint16_t>(rc);
    }
    case 10:
      return static_cast<uint16_t>(closeDictionary(s, rq.slotCount, rq.slotList));
    case 11:
      return YvdAddCreate(rq, s);
    case 13:
      return YvdAddUpdateWords(rq, s, true);
    case 20:
      return YvdAddApplyEdits(rq, s);
    case 21:
      return YvdAddUpdateWords(rq, s, false);
    case 22:
      return YvdAddListWords(rq, s);
    case 23:
      return YvdAddSave(rq, s);
    case 24:
      return YvdAddQueryWord(rq, s);
    case 17:
      return YvdMorExpandForms(rq, s, rq.morphOption);
    case 18:
      return YvdMorGenerateWords(rq, s, rq.morphOption);
    case 5:
      return YvdMorAnalyse(rq, s, 0, rq.morphOption);
    case 25:
      return YvdMorRelatedWords(rq, s);
    case 768:
    case 769:
      return YvdTxtProcess(rq, s);
    default:
      // Not reached from entry() or runWordService(): 512 and 513 are dealt with before, and each
      // other code that knownCode() lets through has a case above. A code added there but not here
      // would end up at this answer.
      return kUnsupported;
  }
}

}  // namespace

// Text processing runs the word services through the same handlers.
uint16_t runWordService(NlpRequest& rq, YvdSession& s) {
  // Codes from 256 up are refused, so a text request cannot start another one inside itself.
  // checks(), modeCheck() and the bookkeeping of entry() are bypassed, so the caller must have the
  // code page and the request fields ready.
  return knownCode(rq.functionCode) && rq.functionCode < 256 ? dispatch(rq, s) : kUnsupported;
}

namespace {

// The letter-set distances of the first listed dictionary's suggestions.
void copyDistances(NlpRequest& rq, const YvdSession& s) {
  if (!s.engine) return;
  const CandidateList& list = s.engine->area.lists[0];
  int n = list.count < 20 ? list.count : 20;
  for (int i = 0; i < n; ++i) rq.suggestionDistances[i] = static_cast<uint16_t>(list.records[i].setDistance);
}

// Steps 4 to 7: pre-check, code-page refusals, continuation, mode checks.
// Returns 0 to go on to the handler, else the code that ends the call.
uint16_t checks(NlpRequest& rq, YvdSession& s) {
  // 73 is success for the helpers below and becomes 0 here. The arena, tokenizer and code page are
  // set up ahead of the continuation tests, so a continued call goes through them as well. Code
  // 513 skips the setup, so a session can be closed whatever language or code page the request
  // names.
  const uint16_t code = rq.functionCode;
  if (code != 513) {
    setTokenArena(s, static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength, 5);
    if (oneOf(code, {11, 258, 259, 768, 769}) || rq.ccsid == kCcsidUcs2) {
      int rc = chooseTokenizer(s, rq.languageId);
      if (rc != 73) return static_cast<uint16_t>(rc);
    }
    if (!oneOf(code, {10, 11, 512, 513})) {
      int rc = cpActivate(s, rq.ccsid);
      if (rc != 73) return static_cast<uint16_t>(rc);
    }
  }
  if (s.codePage && s.codePage->doubleByte() && !s.codePage->ucs2) {
    // Codes 1 and 2 are refused on these code pages only while both low bits of chineseLoaded are
    // clear. Dropping continuing makes a later continuation fail with 27.
    if (oneOf(code, {3, 4, 6, 7, 8, 18, 20, 25, 26}) || (oneOf(code, {1, 2}) && !(s.chineseLoaded & 3))) {
      s.continuing = false;
      return 109;
    }
  }
  // A continuation must match the call before it in code and, except for code 22, in mode. A
  // mismatch also ends the chain: after a 257 request with more to come, continuing with 258 gives
  // 53, and going back to 257 then gives 27.
  if (rq.continueFlag == 1) {
    if (!oneOf(code, {1, 22, 26, 256, 257, 258, 259, 768, 769})) {
      s.continuing = false;
      return 27;
    }
    if (!s.continuing) return 27;
    if (code != 22 && rq.listMode != s.lastMode) {
      s.continuing = false;
      return 54;
    }
    if (code != s.lastCode) {
      s.continuing = false;
      return 53;
    }
  } else {
    s.lastCode = code;
  }
  return 0;
}

// A refusal here goes through the normal end of entry(), not its early return, so with moreData
// already cleared it also ends a pending continuation. 14 stands for a wrong mode and 12 for a
// wrong number of slots.
uint16_t modeCheck(const NlpRequest& rq, const YvdSession& s) {
  const uint16_t code = rq.functionCode;
  if (oneOf(code, {2, 3, 4, 8, 13, 21, 24, 1024}) && rq.listMode != 1) return 14;
  if (oneOf(code, {1, 26}) && rq.listMode > 1) return 14;
  if (oneOf(code, {256, 257, 258, 259}) && rq.listMode != 0) return 14;
  if (code == 23 && rq.slotCount != 1) return 12;
  if (code == 1024 && rq.slotCount > 1) return 12;
  if (oneOf(code, {768, 769}) && (rq.languageId == 4029 || rq.languageId == 4030) && (s.chineseLoaded & 3))
    return 109;
  return 0;
}

// Opens a session for 512; for other codes it finds the session, runs checks() and modeCheck() and
// then the handler. tokenRef packs the token handle above the session handle: token 3 in session 5
// gives 3 * 65536 + 5 = 196613, and no token gives 0.
void entry(NlpRequest& rq) {
  rq.entryMark = 2;
  rq.bytesUsed = 0;
  if (rq.functionCode == 512) {
    if (rq.continueFlag == 1) {
      rq.returnCode = 27;
      return;
    }
    sessionOpen(rq);
    rq.queryOption = 1;
    rq.saveLanguage = -1;
    rq.tokenRef = rq.tokenHandle != 0 ? static_cast<uint32_t>(rq.tokenHandle) * 65536u + rq.handle : 0;
    return;
  }
  YvdSession* s = findSession(rq.handle);
  if (!s) {
    rq.returnCode = 28;
    return;
  }
  uint16_t stop = checks(rq, *s);
  if (stop != 0) {
    rq.returnCode = stop;
    reportError(rq, *s);
    return;
  }
  // Cleared only once checks() has passed. A handler with more to deliver sets it to 1, and
  // continuing is derived from it below for the next call.
  rq.moreData = 0;
  uint16_t rc = modeCheck(rq, *s);
  if (rc == 0) {
    if (rq.functionCode == 513) {
      // Returns at once because the bookkeeping below writes through s, which must not be used
      // after the close.
      sessionClose(rq, *s);
      rq.tokenRef = 0;
      return;
    }
    rc = knownCode(rq.functionCode) ? dispatch(rq, *s) : 19;
    if (rq.functionCode == 2 || rq.functionCode == 1024) copyDistances(rq, *s);
  }
  rq.returnCode = rc;
  s->lastCode = rq.functionCode;
  s->lastMode = rq.listMode;
  s->continuing = rq.moreData == 1;
  rq.tokenRef = rq.tokenHandle != 0 ? static_cast<uint32_t>(rq.tokenHandle) * 65536u + rq.handle : 0;
  reportError(rq, *s);
}

}  // namespace
}  // namespace yvd

using namespace yvd;

extern "C" {

__attribute__((visibility("default"))) void NlpEntry(NlpRequest* rq) {
  // Declared before the lock guard, so cancellation is off before the lock is taken and stays off
  // until it has been released: locals are destroyed in reverse order.
  const llthreads::CancelOff cancelOff;
  if (!rq) return;
  std::lock_guard<std::recursive_mutex> g(exportLock());
  if (YvdSession* s = findSession(rq->handle)) ++s->changes;
  try {
    entry(*rq);
  } catch (const InternalError& e) {
    // Looked up afresh, since entry() may have opened or closed a session before the exception.
    if (YvdSession* s = findSession(rq->handle)) {
      recordInternalError(*s, e.module, e.line);
      rq->returnCode = 86;
      reportError(*rq, *s);
    } else {
      rq->returnCode = 86;
    }
  } catch (const std::bad_alloc&) {
    rq->returnCode = 60;
  } catch (const abi::__forced_unwind&) {
    // This clause has to stand before the catch-all: glibc aborts the process when a handler
    // swallows a forced unwind.
    throw;  // a cancellation's unwinding goes on to the caller
  } catch (...) {
    rq->returnCode = 86;
    if (YvdSession* s = findSession(rq->handle)) {
      recordInternalError(*s, "yvdentry", __LINE__);
      reportError(*rq, *s);
    }
  }
}

__attribute__((visibility("default"))) int NlpRegisterCodePage(uint16_t handle, uint32_t ccsid,
                                                               const uint16_t* table) {
  return guarded(handle, [&](YvdSession& s) {
    ++s.changes;
    return cpRegister(s, ccsid, table);
  });
}

__attribute__((visibility("default"))) int NlpMixedMode(uint16_t handle, uint32_t value) {
  // The word engine copies the switch from the session at every request.
  return guarded(handle, [&](YvdSession& s) {
    ++s.changes;
    s.mixedMode = value;
    return 73;
  });
}

__attribute__((visibility("default"))) int NlpSetDictDef(uint16_t handle, const char* const* extensions) {
  return guarded(handle, [&](YvdSession& s) {
    ++s.changes;
    return setDictDefs(s, extensions);
  });
}

__attribute__((visibility("default"))) int NlpSetSearchPath(uint16_t handle, const char* path) {
  return guarded(handle, [&](YvdSession& s) {
    ++s.changes;
    return setSearchPath(s, path);
  });
}

__attribute__((visibility("default"))) int NlpQrySearchPath(uint16_t handle, const char** path) {
  return guarded(handle, [&](YvdSession& s) {
    // The caller gets a pointer into the session's own string, not a copy, so it holds only until
    // the path is set again or the session goes away. It is null while the session has no path,
    // and an empty string after the path was cleared.
    if (!path) return 25;
    *path = s.searchPath ? s.searchPath->c_str() : nullptr;
    return 73;
  });
}

__attribute__((visibility("default"))) int YvdSearchPath(const char* path, const char* name, char* buffer,
                                                         uint32_t length) {
  const llthreads::CancelOff cancelOff;
  std::lock_guard<std::recursive_mutex> g(exportLock());
  try {
    return resolveOnPath(path, name, buffer, length);
  } catch (const std::bad_alloc&) {
    return 60;
  }
}

__attribute__((visibility("default"))) int NlpFindDicts(uint16_t handle, int mode, char* buffer,
                                                        uint32_t length, uint32_t* used, uint32_t* count) {
  // Zeroed before the handle is looked at, so both are 0 even when guarded() turns the call away.
  if (used) *used = 0;
  if (count) *count = 0;
  return guarded(handle, [&](YvdSession& s) { return findDicts(s, mode, buffer, length, used, count); });
}

}  // extern "C"
