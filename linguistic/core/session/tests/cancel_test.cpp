// A host's thread cancelled inside an export: the export holds the
// cancellation off for its span, so that it acts at the caller's next
// cancellation point; and one whose unwinding does pass through an export
// (a cancellation turned on again inside it) goes on through the export's
// catch to the caller. Each row runs in a forked child, so that an abort
// fails the row and not the test program; in each the process lives and
// the next call answers as before.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "nlp.h"
#include "session.h"
#include "slot.h"
#include "temp_dir.h"
#include "test_session.h"
#include "threads/tests/host_thread_rows.h"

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
  uint16_t rc = 0;
  dictionaryOpenSeam = atOpen;
  const bool cancelled = llthreadstest::endedCancelled([&] {
    rc = e.call(t, file);
    pthread_testcancel();
  });
  dictionaryOpenSeam = nullptr;
  if (!cancelled) return "the thread did not end cancelled";
  if (atOpen == cancellationArrives && rc != expected) return "the export did not answer as before";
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
    for (const auto& way : ways)
      EXPECT_EQ(llthreadstest::endOfRowInChild([&] { return runRow(e, way.atOpen, file); }), "")
          << e.name << ": " << way.name;
}

}  // namespace
