// A host's thread cancelled inside an export: the export holds the
// cancellation off for its span, so that it acts at the caller's next
// cancellation point; and one whose unwinding does pass through an export
// (a cancellation turned on again inside it) goes on through the export's
// catch to the caller. Each row runs in a forked child, so that an abort
// fails the row and not the test program; in each the process lives and
// the next call answers as before.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "nlp.h"
#include "session.h"
#include "slot.h"
#include "temp_dir.h"
#include "test_session.h"

using namespace yvd;

namespace {

// The export each row calls: a dictionary's open through the request
// entry (code 9), or a listing of the dictionaries on the search path,
// which opens each file to identify it. Its return code.
struct Export {
  const char* name;
  uint16_t (*call)(TestSession& t, const std::string& file);
};

uint16_t openThroughTheEntry(TestSession& t, const std::string& file) {
  uint8_t buffer[64] = {};
  return t.openDictionary(file, buffer, sizeof buffer);
}

uint16_t findDictionaries(TestSession& t, const std::string& file) {
  const std::string dir = file.substr(0, file.rfind('/'));
  NlpSetSearchPath(t.rq.handle, dir.c_str());
  char buffer[512];
  uint32_t used = 0, count = 0;
  return uint16_t(NlpFindDicts(t.rq.handle, 0, buffer, sizeof buffer, &used, &count));
}

// What happens at the dictionary's open.
void cancellationArrives(const char*) { pthread_cancel(pthread_self()); }
void cancellationUnwinds(const char*) {
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_cancel(pthread_self());
  pthread_testcancel();
}

// Nothing, or what went wrong.
const char* runRow(const Export& e, void (*atOpen)(const char*), const std::string& file) {
  TestSession t;
  const uint16_t expected = e.call(t, file);
  struct Call {
    const Export* e;
    TestSession* t;
    const std::string* file;
    uint16_t rc = 0;
  } call{&e, &t, &file};
  dictionaryOpenSeam = atOpen;
  pthread_t thread;
  auto body = [](void* p) -> void* {
    auto* c = static_cast<Call*>(p);
    c->rc = c->e->call(*c->t, *c->file);
    pthread_testcancel();
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, body, &call) != 0) return "no thread";
  void* result = nullptr;
  pthread_join(thread, &result);
  dictionaryOpenSeam = nullptr;
  if (result != PTHREAD_CANCELED) return "the thread did not end cancelled";
  if (atOpen == cancellationArrives && call.rc != expected) return "the export did not answer as before";
  if (e.call(t, file) != expected) return "the next call did not answer as before";
  return nullptr;
}

TEST(Cancellation, AnExportHoldsItOffAndLetsAnUnwindingPass) {
  TempDir d;
  const std::string file = d.file("us.dic", "not a dictionary");
  const Export exports[] = {{"NlpEntry code 9", openThroughTheEntry}, {"NlpFindDicts", findDictionaries}};
  const struct {
    const char* name;
    void (*atOpen)(const char*);
  } ways[] = {{"a cancellation arrives as a dictionary opens", cancellationArrives},
              {"a cancellation turned on again unwinds from a dictionary's open", cancellationUnwinds}};
  for (const Export& e : exports)
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(e.name) + ": " + way.name);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const char* failed = runRow(e, way.atOpen, file);
        if (failed) std::fprintf(stderr, "%s\n", failed);
        std::fflush(stderr);
        ::_exit(failed ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << (WIFSIGNALED(status) ? std::string("ended by ") + strsignal(WTERMSIG(status))
                                  : "exit " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace
