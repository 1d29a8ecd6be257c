// The engine's bus-error handler beside a host's own disposition of SIGBUS.
// Each row runs in a forked child that sets the host's disposition first,
// then loads the engine by path (which installs its handler with the first
// mapped book) and runs the row's steps: a book cut short under the
// engine's mapping, the engine unloaded, a fault of the host's own mapping,
// SIGBUS sent with kill and with sigqueue. The child writes what it saw to
// a pipe; the row gives those lines and how the child ends. The parent of
// the children never loads the engine: its handler must meet each row's
// disposition as the host set it. The engine loaded is one linked without
// staying loaded: once the host closes it, only the handler's own hold on
// its library keeps the handler's code there.
#include <dlfcn.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book_fixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

constexpr int kTopics = 120;

// Topics of 20 lines: a book of many pages, cut to half of them.
bw::BookDescription book() {
  bw::BookDescription d;
  d.header.push_back(line("CTITLE=Bus errors"));
  for (int t = 1; t <= kTopics; ++t) {
    std::vector<std::string> lines = {"SHB" + std::to_string(t), "ST Topic " + std::to_string(t)};
    for (int l = 0; l < 20; ++l) lines.push_back(" word" + std::to_string(t * 100 + l) + " and more words here");
    d.topics.push_back(topic(lines));
  }
  return d;
}

// ---- the child's side: what it writes to the pipe -------------------------

int logFd = -1;

// Async-signal-safe: the handlers log with it.
void say(const char* text) {
  char buf[128];
  size_t n = 0;
  while (text[n] && n < sizeof buf - 1) buf[n] = text[n], ++n;
  buf[n++] = '\n';
  [[maybe_unused]] auto w = ::write(logFd, buf, n);
}

// The host's own mapping and where a fault of it resumes.
sigjmp_buf hostFaultResume;
volatile sig_atomic_t inHostFault = 0;
const volatile uint8_t* hostPage = nullptr;

void plainHandler(int sig) {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  // What the handler runs with: the host's mask (SIGUSR1) and the signal
  // itself unless SA_NODEFER.
  char text[] = "handler 00 usr1:- bus:-";
  text[8] = char('0' + sig / 10), text[9] = char('0' + sig % 10);
  if (sigismember(&now, SIGUSR1)) text[16] = '+';
  if (sigismember(&now, SIGBUS)) text[22] = '+';
  say(text);
  if (inHostFault) siglongjmp(hostFaultResume, 1);
}

void infoHandler(int, siginfo_t* info, void*) {
  if (info->si_code == BUS_ADRERR && info->si_addr == hostPage) say("info: the host's fault");
  else if (info->si_code == SI_USER) say("info: sent by kill");
  else if (info->si_code == SI_QUEUE && info->si_value.sival_int == 42) say("info: queued with 42");
  else say("info: something else");
  if (inHostFault) siglongjmp(hostFaultResume, 1);
}

enum Host { kDefault, kIgnore, kPlain, kPlainNoDefer, kInfo, kResetHand, kBlocked };

void setHostDisposition(Host host) {
  struct sigaction a {};
  sigemptyset(&a.sa_mask);
  switch (host) {
    case kDefault: a.sa_handler = SIG_DFL; break;
    case kIgnore: a.sa_handler = SIG_IGN; break;
    case kPlain: a.sa_handler = plainHandler, sigaddset(&a.sa_mask, SIGUSR1); break;
    case kPlainNoDefer: a.sa_handler = plainHandler, a.sa_flags = SA_NODEFER; break;
    case kInfo: a.sa_sigaction = infoHandler, a.sa_flags = SA_SIGINFO; break;
    case kResetHand: a.sa_handler = plainHandler, a.sa_flags = SA_RESETHAND; break;
    case kBlocked: {
      a.sa_handler = SIG_DFL;
      sigset_t bus;
      sigemptyset(&bus);
      sigaddset(&bus, SIGBUS);
      pthread_sigmask(SIG_BLOCK, &bus, nullptr);
      break;
    }
  }
  sigaction(SIGBUS, &a, nullptr);
}

// The engine, loaded by path in the child.
struct Engine {
  void* lib = nullptr;
  short (*sopen)(short, short, const char*, short, int*) = nullptr;
  short (*bopen)(int, const char*, int*, const int32_t*) = nullptr;
  short (*loctopic)(int, short) = nullptr;
  short (*getln)(int, int, VrkUnit*, short) = nullptr;
  short (*close)(int) = nullptr;
  short (*sclose)(int) = nullptr;
  int session = 0, book = 0;

  template <class F>
  void resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
  }
  bool load(const std::string& path) {
    lib = dlopen(LL_UNPINNED_ENGINE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    resolve(sopen, "Vrk_Sopen"), resolve(bopen, "Vrk_Bopen"), resolve(loctopic, "Vrk_Loctopic");
    resolve(getln, "Vrk_Getln"), resolve(close, "Vrk_Close"), resolve(sclose, "Vrk_Sclose");
    return sopen(256, 850, tableSpec().c_str(), 0, &session) == 0 && bopen(session, path.c_str(), &book, nullptr) == 0;
  }
  // A topic's lines: 0 when read whole, else the code that stopped them.
  short readTopic(short t) {
    if (short rc = loctopic(book, t)) return rc;
    VrkUnit out[VRK_LINE_CELLS];
    short rc = 0;
    while ((rc = getln(book, 0, out, 0)) == 0) {
    }
    return rc == 1 ? 0 : rc;
  }
  void unload() {
    close(book), sclose(session);
    dlclose(lib);
  }
};

// Reads a page of the host's own mapping past its file's end; a handler
// of the host's resumes here.
[[gnu::noinline]] void hostFault(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, 2 * 4096) != 0) _exit(3);
  auto* p = static_cast<const uint8_t*>(mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
  if (p == MAP_FAILED || ::ftruncate(fd, 4096) != 0) _exit(3);
  hostPage = p + 4096;
  if (sigsetjmp(hostFaultResume, 1) == 0) {
    inHostFault = 1;
    static_cast<void>(*hostPage);
  }
  inHostFault = 0;
}

enum Step { kEngineFault, kUnload, kHostFault, kKill, kQueue, kPending };

void runChild(Host host, const std::vector<Step>& steps, const std::string& bookPath, const std::string& hostPath) {
  alarm(60);  // a fault that loops ends the child with SIGALRM
  setHostDisposition(host);
  Engine engine;
  if (!engine.load(bookPath) || engine.readTopic(kTopics) != 0) {
    say("the engine did not read the book");
    _exit(2);
  }
  for (Step step : steps) {
    switch (step) {
      case kEngineFault: {
        ::truncate(bookPath.c_str(), off_t(fs::file_size(bookPath) / 4096 / 2 * 4096));
        const std::string text = "engine " + std::to_string(engine.readTopic(kTopics));
        say(text.c_str());
        break;
      }
      case kUnload: engine.unload(); break;
      case kHostFault:
        hostFault(hostPath);
        say("after the host's fault");
        break;
      case kKill:
        kill(getpid(), SIGBUS);
        say("after kill");
        break;
      case kQueue: {
        sigval v{};
        v.sival_int = 42;
        sigqueue(getpid(), SIGBUS, v);
        say("after sigqueue");
        break;
      }
      case kPending: {
        sigset_t pending;
        sigpending(&pending);
        say(sigismember(&pending, SIGBUS) ? "pending" : "not pending");
        break;
      }
    }
  }
  _exit(0);
}

// ---- the parent's side ------------------------------------------------------

struct Outcome {
  std::vector<std::string> lines;
  int endSignal = 0;  // 0: exited
  int exitCode = 0;
};

Outcome runInChild(Host host, const std::vector<Step>& steps, const std::string& bookPath,
                   const std::string& hostPath) {
  int fds[2];
  if (pipe(fds) != 0) return {{"no pipe"}};
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    logFd = fds[1];
    runChild(host, steps, bookPath, hostPath);
  }
  ::close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    o.lines.push_back(text.substr(at, end - at));
  if (WIFSIGNALED(status)) o.endSignal = WTERMSIG(status);
  else o.exitCode = WEXITSTATUS(status);
  return o;
}

}  // namespace

TEST(BusErrors, EachHostDispositionMeetsItsSignalsAsIfTheEngineWereNotThere) {
  struct Row {
    const char* name;
    Host host;
    std::vector<Step> steps;
    std::vector<std::string> lines;
    int endSignal;  // 0: the child ends normally
  };
  const std::string engine = "engine -12302", plain = "handler 07 usr1:- bus:+";
  const std::vector<Row> rows = {
      {"default, sent", kDefault, {kEngineFault, kUnload, kKill}, {engine}, SIGBUS},
      {"default, a fault of the host's", kDefault, {kEngineFault, kUnload, kHostFault}, {engine}, SIGBUS},
      {"ignored: sent ones are, a fault is not",
       kIgnore,
       {kEngineFault, kUnload, kKill, kQueue, kHostFault},
       {engine, "after kill", "after sigqueue"},
       SIGBUS},
      {"a plain handler, with the host's mask",
       kPlain,
       {kEngineFault, kUnload, kHostFault, kKill, kQueue},
       {engine, "handler 07 usr1:+ bus:+", "after the host's fault", "handler 07 usr1:+ bus:+", "after kill",
        "handler 07 usr1:+ bus:+", "after sigqueue"},
       0},
      {"a plain handler with SA_NODEFER",
       kPlainNoDefer,
       {kEngineFault, kUnload, kHostFault, kKill},
       {engine, "handler 07 usr1:- bus:-", "after the host's fault", "handler 07 usr1:- bus:-", "after kill"},
       0},
      // Its own fault reaches it while a book is open and mapped, and after.
      {"an SA_SIGINFO handler",
       kInfo,
       {kHostFault, kEngineFault, kUnload, kHostFault, kKill, kQueue},
       {"info: the host's fault", "after the host's fault", engine, "info: the host's fault",
        "after the host's fault", "info: sent by kill", "after kill", "info: queued with 42", "after sigqueue"},
       0},
      {"an SA_RESETHAND handler: once, then the default",
       kResetHand,
       {kKill, kEngineFault, kUnload, kKill},
       {plain, "after kill", engine},
       SIGBUS},
      // A fault in a thread that blocks SIGBUS: the system takes the
      // default action, whatever handler there is.
      {"blocked: sent ones wait, a fault ends the process",
       kBlocked,
       {kKill, kQueue, kPending, kEngineFault},
       {"after kill", "after sigqueue", "pending"},
       SIGBUS},
  };
  const std::string original = testing::TempDir() + "/bus-errors.boo";
  bw::writeBookFile(book(), original);
  std::vector<std::string> copies;
  for (size_t i = 0; i < rows.size(); ++i) {
    copies.push_back(testing::TempDir() + "/bus-errors-" + std::to_string(i) + ".boo");
    fs::copy_file(original, copies.back(), fs::copy_options::overwrite_existing);
  }
  waitForChangeToSettle(copies.back());  // every copy: mapped when opened
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const Outcome o = runInChild(row.host, row.steps, copies[i], testing::TempDir() + "/host-" + std::to_string(i));
    EXPECT_EQ(o.lines, row.lines);
    EXPECT_EQ(o.endSignal, row.endSignal) << strsignal(o.endSignal);
    EXPECT_EQ(o.exitCode, 0);
  }
}
