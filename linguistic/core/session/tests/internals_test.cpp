// Sessions, slots, named mutexes, the text cursor and the tokenizer choice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>

#include "cursor.h"
#include "named_mutex.h"
#include "nlp.h"
#include "session.h"
#include "test_session.h"
#include "tok_driver.h"
#include "tokenizer_choice.h"

using namespace yvd;
using namespace std::chrono_literals;

namespace {

// A slot holding an open file, so that its release can be seen.
std::FILE* fillSlot(YvdSession& s, int n, uint32_t kind) {
  // n counts from 1, as slot numbers do, while the array counts from 0. The slot takes over the
  // file, so the caller must not close it.
  YvdDictSlot& slot = s.slots[n - 1];
  slot.inUse = 1;
  slot.kind = kind;
  slot.file = std::tmpfile();
  std::snprintf(slot.path, sizeof slot.path, "/d/%d.dic", n);
  return slot.file;
}

// F_GETFD only reads the descriptor's flags and fails once the descriptor is closed. The answer is
// meaningful only while no newly opened file has been given the same number.
bool fdOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

TEST(Sessions, CloseReleasesEverySlotEvenAfterOneFails) {
  NlpRequest rq{};
  rq.functionCode = NLP_OPEN_SESSION;
  NlpEntry(&rq);
  YvdSession* s = findSession(rq.handle);
  ASSERT_NE(s, nullptr);
  // Descriptor numbers are kept instead of the streams, because a FILE pointer may not be used
  // once its stream is closed.
  int fds[4];
  fds[0] = fileno(fillSlot(*s, 1, 0));
  fds[1] = fileno(fillSlot(*s, 2, 7));  // a kind no close routine knows: the close fails
  fds[2] = fileno(fillSlot(*s, 3, 0));
  fds[3] = fileno(fillSlot(*s, 9, 1));
  // Closing the slot directly reports the failure and leaves slot and file in place. The session
  // close below meets the same failure in slot 2, yet must go on to slots 3 and 9 and release slot
  // 2 by force.
  EXPECT_EQ(closeSlot(*s, 2), 86);  // code 10 keeps a slot that failed to close
  EXPECT_TRUE(s->slots[1].inUse);
  EXPECT_EQ(s->firstErrorLine, 337u);
  for (int fd : fds) ASSERT_TRUE(fdOpen(fd));
  rq.functionCode = NLP_CLOSE_SESSION;
  NlpEntry(&rq);
  EXPECT_EQ(rq.returnCode, 73);
  EXPECT_EQ(rq.handle, 0);
  for (int fd : fds) EXPECT_FALSE(fdOpen(fd)) << fd;  // every slot's file was closed
  EXPECT_EQ(findSession(1), nullptr);
  // This was the only session, so closing it drops the whole table and not just its entry.
  EXPECT_EQ(sessionTableSize(), 0u);
}

TEST(Sessions, InternalErrorRecordKeepsTheFirst) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  recordInternalError(s, "ukzmdi0a", 779);
  recordInternalError(s, "yvdspath", 986);
  EXPECT_EQ(s.firstErrorLine, 779u);
  // The name has exactly 8 characters and fills the copied part of the field; the ninth byte stays
  // zero and ends the string.
  EXPECT_STREQ(s.firstErrorModule, "ukzmdi0a");
}

TEST(Sessions, UtlAlloc) {
  uint16_t st = 0;
  // Size 0 is refused before malloc is called, because malloc(0) may return either null or a
  // unique pointer.
  EXPECT_EQ(utlAlloc(0, &st), nullptr);
  EXPECT_EQ(st, 89);
  void* p = utlAlloc(10, &st);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(st, 73);
  utlFree(p);
}

TEST(Sessions, TokenArenas) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  uint8_t a[8], b[4];
  EXPECT_EQ(setTokenArena(s, a, 8, 5), 73);
  EXPECT_EQ(setTokenArena(s, b, 4, 6), 73);
  // A selector other than 5 or 6 changes nothing but still answers 73, so the checks below find
  // the two earlier settings intact.
  EXPECT_EQ(setTokenArena(s, nullptr, 0, 7), 73);
  EXPECT_EQ(s.arena1Base, a);
  EXPECT_EQ(s.arena2Size, 4u);
  // Every request makes its data buffer arena 1.
  t.rq.dataBuffer = b;
  t.rq.dataLength = 4;
  // The request itself fails with an unknown code, yet the arena has already been replaced by
  // then.
  t.call(6);
  EXPECT_EQ(s.arena1Base, b);
  EXPECT_EQ(s.arena1Size, 4u);
}

TEST(NamedMutexes, OnlyTheOwnerReleasesAndWaitsTimeOut) {
  NamedMutex mine("YQP_TEST");
  ASSERT_EQ(mine.wait(100ms), NamedMutex::Wait::Acquired);
  // Takes are counted: two waits need two releases before another thread can acquire the mutex,
  // and a third release is refused.
  ASSERT_EQ(mine.wait(100ms), NamedMutex::Wait::Acquired);  // the owner may take it again
  std::atomic<int> step{0};
  std::thread other([&] {
    NamedMutex theirs("YQP_TEST");
    EXPECT_FALSE(theirs.release());  // not the owner
    EXPECT_EQ(theirs.wait(50ms), NamedMutex::Wait::TimedOut);  // held throughout
    // Set only after the short wait has timed out, so the main thread gives nothing back before
    // that check is done.
    step = 1;
    // Until the owner lets go: the bound only stops a wait that never ends.
    EXPECT_EQ(theirs.wait(60000ms), NamedMutex::Wait::Acquired);
    step = 2;
    EXPECT_TRUE(theirs.release());
  });
  while (step == 0) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(mine.release());
  // The pause gives the other thread time to get through, should the first release wrongly have
  // freed the mutex. Step would then be 2.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(step.load(), 1);  // still held once
  EXPECT_TRUE(mine.release());
  other.join();
  EXPECT_EQ(step.load(), 2);
  EXPECT_FALSE(mine.release());
  // Another name is another lock.
  NamedMutex a("A"), b("B");
  EXPECT_EQ(a.wait(10ms), NamedMutex::Wait::Acquired);
  // The wait runs in another thread because the owner of a mutex may take it again, so the same
  // thread could not show that the two names are separate.
  std::thread t([&] {
    NamedMutex b2("B");
    EXPECT_EQ(b2.wait(10ms), NamedMutex::Wait::Acquired);
  });
  t.join();
}

// The library's lock: the thread that holds it takes it again at once (an
// export inside another), and another thread waits until every take is
// given back.
TEST(ExportLocks, TheHolderTakesItAgainAnotherWaits) {
  TestSession t;
  auto& lock = exportLock();
  lock.lock();
  uint16_t type = 1;
  // The export takes the lock itself, so a lock that was not recursive would hang here. It answers
  // 35 for token reference 0 and resets type from 1 to 0.
  EXPECT_EQ(NlpGetTokenType(t.rq.handle, 0, &type), 35) << "an export while this thread holds it";
  EXPECT_EQ(type, 0);
  lock.lock();
  std::atomic<int> step{0};
  std::thread other([&] {
    // Set before the lock is tried, so it shows only that the thread has started; 2 shows that it
    // got the lock.
    step = 1;
    lock.lock();
    step = 2;
    lock.unlock();
  });
  while (step == 0) std::this_thread::sleep_for(1ms);
  lock.unlock();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(step.load(), 1) << "still held once";
  lock.unlock();
  other.join();
  EXPECT_EQ(step.load(), 2);
}

TEST(NamedMutexes, AHandleReleasesWhatItHoldsWhenItGoes) {
  {
    NamedMutex m("YQP_GONE");
    ASSERT_EQ(m.wait(10ms), NamedMutex::Wait::Acquired);
  }
  // A second thread is needed: the first could take the mutex again even if the handle had failed
  // to release it.
  std::thread t([] {
    NamedMutex m("YQP_GONE");
    EXPECT_EQ(m.wait(10ms), NamedMutex::Wait::Acquired);
  });
  t.join();
}

namespace {
struct Segment {
  const uint8_t* text;
  uint16_t length;
  uint16_t result;
  uint8_t type;
  uint8_t pad[3];
};
// With an 8-byte pointer the fields add up to 8 + 2 + 2 + 1 + 3 = 16. The cursor is handed these
// records, so a change of layout should stop the build.
static_assert(sizeof(Segment) == 16);
}  // namespace

TEST(TextCursor, ShiftedEbcdicText) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  ASSERT_EQ(cpActivate(s, 939), 73);
  // One single-byte character, the shift-out 0x0E, the double-byte character 0x4541 and the
  // shift-in 0x0F. Stepping on to the double-byte character and off it again reports a boundary,
  // while 0xC1 to 0x0E, both one byte wide, gives 73.
  const uint8_t text[] = {0xC1, 0x0E, 0x45, 0x41, 0x0F};
  Segment seg{text, 5, 0, 1, {}};
  Cursor* c = s.cursor->open(s, nullptr, &seg, 1, 0);
  ASSERT_NE(c, nullptr);
  uint32_t ch = 0;
  EXPECT_EQ(s.cursor->value(*c), 0xC1u);
  EXPECT_EQ(s.cursor->next(*c, ch), 73);
  EXPECT_EQ(ch, 0x0Eu);
  EXPECT_EQ(s.cursor->next(*c, ch), kCursorBoundary);
  EXPECT_EQ(ch, 0x4541u);
  CursorPosition pos;
  s.cursor->getPosition(*c, pos);
  EXPECT_EQ(s.cursor->next(*c, ch), kCursorBoundary);
  EXPECT_EQ(ch, 0x0Fu);
  EXPECT_EQ(s.cursor->next(*c, ch), kCursorEnd);
  EXPECT_TRUE(s.cursor->atEnd(*c));
  // Going back from the end restores the place saved at 0x4541, and the value before it can be
  // read again as well.
  s.cursor->setPosition(*c, pos);
  EXPECT_EQ(s.cursor->value(*c), 0x4541u);
  EXPECT_EQ(s.cursor->previousValue(*c), 0x0Eu);
  cursorFree(c);
}

TEST(TextCursor, SegmentsAndLeadBytes) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  ASSERT_EQ(cpActivate(s, 932), 73);
  // In page 932 the byte 0x82 leads a two-byte character, so the text is 'a' followed by 0x82A0.
  const uint8_t one[] = {'a', 0x82, 0xA0};
  // The second segment has neither text nor length and is stepped on to with value 0. The third
  // claims 4 bytes but has a null pointer, which is reported as kCursorNoText before the end is
  // reached.
  Segment segs[3] = {{one, 3, 0, 1, {}}, {nullptr, 0, 0, 2, {}}, {nullptr, 4, 0, 1, {}}};
  Cursor* c = s.cursor->open(s, nullptr, segs, 3, 0);
  ASSERT_NE(c, nullptr);
  uint32_t ch = 0;
  EXPECT_EQ(s.cursor->next(*c, ch), kCursorBoundary);  // width changes
  EXPECT_EQ(ch, 0x82A0u);
  EXPECT_EQ(s.cursor->next(*c, ch), 73);  // a segment without text
  EXPECT_EQ(ch, 0u);
  EXPECT_EQ(s.cursor->segmentType(*c), 2);
  EXPECT_EQ(s.cursor->next(*c, ch), kCursorNoText);
  EXPECT_EQ(s.cursor->next(*c, ch), kCursorEnd);
  cursorFree(c);
}

TEST(TokenizerChoice, LanguagesSetRulesAndQuestionMark) {
  TestSession t;
  YvdSession& s = *findSession(t.rq.handle);
  // Language 12345 has no row of its own and ends at row 36, as 0 does, but only 0 gets word rules
  // there. Of the languages tried, 5942 alone has a question mark other than 117.
  struct Case { uint16_t lang; uint16_t question; bool latin; uint32_t row; TokenizerFn fn; } cases[] = {
      {5942, 80, true, 15, YvdTokAnalyse},  {6011, 117, true, 0, YvdTokAnalyse},
      {2511, 117, false, 1, YvdTokAnalyse}, {10564, 117, false, 28, tokJapanese},
      {4029, 117, false, 26, tokChinese}, {12345, 117, false, 36, YvdTokAnalyse},
      {0, 117, true, 36, YvdTokAnalyse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseTokenizer(s, c.lang), 73);
    EXPECT_EQ(s.questionMark, c.question) << c.lang;
    EXPECT_EQ(s.wordRules != nullptr, c.latin) << c.lang;
    EXPECT_EQ(s.tokenizerRuleIndex, c.row) << c.lang;
    EXPECT_EQ(s.tokenizer, c.fn) << c.lang;
  }
  // The loop ended on a language that uses neither state, so both outlive a change to another
  // tokenizer.
  EXPECT_NE(s.japaneseState, nullptr);
  EXPECT_NE(s.chineseState, nullptr);
}

TEST(TokenizerChoice, Ucs2TablesFollowTheLanguage) {
  TestSession t;
  t.rq.languageId = 4029;
  // Code 6 is unknown and answers 19, but the code page has been selected by then. The second call
  // changes only the language, so the group must move from 8 to 10 although the page number stays
  // the same.
  ASSERT_EQ(t.call(6, 13488), 19);
  YvdSession& s = *findSession(t.rq.handle);
  EXPECT_EQ(s.codePage->languageGroup, 8u);
  t.rq.languageId = 10564;
  ASSERT_EQ(t.call(6, 13488), 19);
  EXPECT_EQ(s.codePage->languageGroup, 10u);
}
