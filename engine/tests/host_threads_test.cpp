// A host's threads that are cancelled inside an entry, or that call the
// engine from their thread_local destructors. Built from the engine's and
// the linguistic library's objects, the latter for its dictionary open's
// seam. Each row runs in a forked child, so that a row that ends the
// process fails that row and not the test program; in each the process
// lives and the next call answers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <latch>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "nlp.h"
#include "slot.h"
#include "threads/tests/host_thread_rows.h"
#include "words/wordforms.h"

using namespace enginetest;
using llthreadstest::endedCancelled;

namespace {

const std::vector<std::string> kTopics = {" We print the pages.", " Printing is slow.", " Nothing else here."};
// The topics a fuzzy search for "printed" finds through its forms.
const std::vector<int> kPrintedTopics = {1, 2};
constexpr int kBooks = 17;  // one more than the engine keeps descriptors of

// Written once and settled, so that the engine keeps their descriptors.
const std::vector<std::string>& bookPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kBooks; ++i) {
      bw::BookDescription d;
      d.format = 2;
      d.language = "US";
      d.header.push_back(line("CTITLE=Threads"));
      for (size_t t = 0; t < kTopics.size(); ++t) d.topics.push_back(topic({"SHT" + std::to_string(t + 1), kTopics[t]}));
      out.push_back(testing::TempDir() + "/host_threads_" + std::to_string(::getpid()) + "_" + std::to_string(i) +
                    ".boo");
      bw::writeBookFile(d, out.back());
    }
    waitForChangeToSettle(out.back());
    return out;
  }();
  return paths;
}

int openBook(int session, int i) {
  int book = 0;
  if (Vrk_Bopen(session, bookPaths()[size_t(i)].c_str(), &book, nullptr) != 0) return 0;
  Vrk_LoadWorkDir(book, sysDir().c_str());
  return book;
}

int openSession() {
  int session = 0;
  Vrk_Sopen(256, 850, tableSpec().c_str(), 0, &session);
  Vrk_BooleanSym(session, "&", "|", "!");
  return session;
}

// A fuzzy search's hit topics, walked; a failed search gives {-code}.
std::vector<int> fuzzyTopics(int book, const std::u16string& request) {
  const auto req = u16(request);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = 3, q.focus = 0xFF, q.rank = 1, q.setAlgebra = 1;
  int32_t count = 0;
  int handle = 0;
  const short rc = Vrk_Search(book, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
  if (rc != 0) return {-std::abs(int(rc))};
  std::vector<int> topics;
  for (short first = 1; handle && Vrk_Nxtht(book, handle, first, 0) == 0; first = 0) topics.push_back(Vrk_Qrytopic(book));
  if (handle) Vrk_Srchclose(book, handle);
  std::sort(topics.begin(), topics.end());
  return topics;
}

size_t openDescriptors() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// Each row gives nullptr, or what went wrong.
using Row = const char* (*)();

const char* closeWithACancellationPending() {
  const int session = openSession();
  int books[kBooks] = {};
  for (int i = 0; i < kBooks; ++i)
    if (!(books[i] = openBook(session, i))) return "a book did not open";
  // The 17th open let the first book's descriptor go from the kept ones:
  // closing that book closes its descriptor.
  const size_t before = openDescriptors();
  short closed = -1;
  const bool cancelled = endedCancelled([&] {
    pthread_cancel(pthread_self());
    closed = Vrk_Close(books[0]);
    pthread_testcancel();
  });
  if (!cancelled) return "the cancellation did not act at the caller's next cancellation point";
  if (closed != 0) return "the close did not answer 0";
  if (openDescriptors() != before - 1) return "the close closed no descriptor";
  if (fuzzyTopics(books[kBooks - 1], u"printed") != kPrintedTopics) return "the next call did not answer";
  return nullptr;
}

// The walk's steps leave the caller's cancellation as it is where they
// make no cancellation point; an error's report does make one.
const char* walkWithACancellationPending() {
  const int session = openSession();
  const int book = openBook(session, 0);
  if (!book) return "the book did not open";
  std::vector<int> found;
  short refused = 0;
  const bool cancelled = endedCancelled([&] {
    pthread_cancel(pthread_self());
    found = fuzzyTopics(book, u"printed");
    refused = Vrk_Qrytopic(0);  // reported on stderr
    pthread_testcancel();
  });
  if (!cancelled) return "the cancellation did not act at the caller's next cancellation point";
  if (found != kPrintedTopics || refused >= 0) return "the walk or the refusal did not answer";
  if (fuzzyTopics(book, u"printed") != kPrintedTopics) return "the next call did not answer";
  return nullptr;
}

const char* cancelAsTheDictionaryOpens() {
  const int session = openSession();
  const int book = openBook(session, 0);
  if (!book) return "the book did not open";
  std::vector<int> found;
  yvd::dictionaryOpenSeam = [](const char*) { pthread_cancel(pthread_self()); };
  const bool cancelled = endedCancelled([&] {
    found = fuzzyTopics(book, u"printed");
    pthread_testcancel();
  });
  yvd::dictionaryOpenSeam = nullptr;
  if (!cancelled) return "the cancellation did not act at the caller's next cancellation point";
  if (found != kPrintedTopics) return "the search did not find the word's forms";
  if (fuzzyTopics(book, u"printed") != kPrintedTopics) return "the next call did not answer";
  return nullptr;
}

// What a host's thread_local object saw as it closed its book.
struct AtExit {
  std::vector<int> found;
  int topic = -1;
  short closed = -1;
};
AtExit atExit;

struct ClosesItsBook {
  int book = 0;
  ~ClosesItsBook() {
    if (!book) return;
    atExit.found = fuzzyTopics(book, u"printed");
    for (int i = 0; i < 1000; ++i) atExit.topic = Vrk_Qrytopic(book);
    atExit.closed = Vrk_Close(book);
  }
};

const char* closeFromAThreadLocalDestructor() {
  const int session = openSession();
  const int book = openBook(session, 0), other = openBook(session, 1);
  if (!book || !other) return "a book did not open";
  std::thread([&] {
    // Made before the engine's and the linguistic library's own state of
    // this thread, so destroyed after it.
    thread_local ClosesItsBook closer;
    closer.book = book;
    fuzzyTopics(book, u"printed");
    for (int i = 0; i < 1000; ++i) Vrk_Qrytopic(book);  // busy up to its end, as a walk is
  }).join();
  if (atExit.found != kPrintedTopics) return "the search at thread exit did not find the word's forms";
  if (atExit.topic < 1 || atExit.closed != 0) return "the book did not answer or close at thread exit";
  // All alive at once, so that the ended thread's stack is given to one of
  // them and, as they end, unmapped.
  std::latch allStarted(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) threads.emplace_back([&] { allStarted.arrive_and_wait(); });
  for (auto& t : threads) t.join();
  if (fuzzyTopics(other, u"printed") != kPrintedTopics) return "the next call did not answer";
  return nullptr;
}

TEST(HostThreads, ACancelledOrEndingThreadLeavesTheProcessAndTheNextCallWhole) {
  const struct {
    const char* name;
    Row run;
  } rows[] = {
      {"a thread with a cancellation pending closes a book", closeWithACancellationPending},
      {"a thread with a cancellation pending walks a search's hits", walkWithACancellationPending},
      {"a cancellation arrives as a word-forms search opens its dictionary", cancelAsTheDictionaryOpens},
      {"a thread_local object closes its book at thread exit, 16 threads come and go after it",
       closeFromAThreadLocalDestructor},
  };
  bookPaths();
  vmkwam::linguisticEntry() = NlpEntry;
  for (const auto& row : rows) EXPECT_EQ(llthreadstest::endOfRowInChild(row.run), "") << row.name;
}

}  // namespace
