// Engine error codes and the raise that unwinds to the entry point.
#pragma once

namespace vmkwam {

// Raised inside the engine; the entry point reports it once and returns
// the code negated.
struct EngineError {
  int code;
};

[[noreturn]] inline void raise(int code) { throw EngineError{code}; }

enum ErrorCode : int {
  kOk = 0,
  kNone = 1,
  kNoMemory = 1013,
  kNotProfile = 12002,
  kCannotOpen = 12003,
  kBadCodePage = 12004,
  kDictTooDeep = 12006,
  kIndexDamaged = 12006,  // index entries that do not ascend or do not lead where they say
  kCodeNotInLeaf = 12007,
  kBadLeafWord = 12008,
  kOneByteAbove = 12009,
  kOneByteNotMulti = 12010,
  kCodeNotInIndex = 12011,
  kBadLevel = 12012,
  kBadTextPage = 12013,
  kRecordBeyondPage = 12014,
  kRecordPastPage = 12015,
  kNumberTable = 12016,
  kLineTooLong = 12017,
  kTooManyWords = 12018,
  kLinePastRecord = 12019,
  kBadHeader = 12021,
  kCacheTooSmall = 12101,
  kNoPoolMemory = 12102,
  kBadSession = 12103,
  kNoTableBlock = 12104,
  kNoTableFile = 12105,
  kRingCount0 = 12112,
  kRingHead0 = 12113,
  kReleaseReserved = 12116,
  kPageBeyond = 12117,
  kPageZero = 12118,
  kReadPageZero = 12122,
  kReadPageBeyond = 12123,
  kNullGetbuf = 12121,
  kBadTermIndex = 12212,
  kBadSearch = 12226,
  kReopen = 12301,
  kShortRead = 12302,
  kReflinkIndex = 12307,
};

}  // namespace vmkwam
