// Every tool that reads a named file, given something that is no usable
// input: each must end promptly with a non-zero status and say why. Each
// run has a deadline, so a tool that waits on a pipe or reads a device
// without end fails the test instead of hanging it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "inputfile.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  bool ended = false;  // within the deadline
  int status = -1;     // exit status; -1 when killed by a signal
  std::string errors;  // what it wrote to stderr
};

// Runs argv with stdin from /dev/null and stderr captured; kills it once
// the deadline passes.
ToolRun runTool(const std::vector<std::string>& args, std::chrono::seconds deadline) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(err[1], 1);
    ::dup2(err[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  ToolRun run;
  const auto end = std::chrono::steady_clock::now() + deadline;
  int wstatus = 0;
  char buffer[4096];
  for (;;) {
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) run.errors.append(buffer, size_t(n));
    const pid_t done = ::waitpid(child, &wstatus, WNOHANG);
    if (done == child) {
      run.ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) run.errors.append(buffer, size_t(n));
  ::close(err[0]);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  return run;
}

// A tool's command line with the input under test as "@" and the test's
// own folder as "%".
struct Tool {
  const char* name;
  std::vector<std::string> args;
};

// A file that no tool may read: its path and the reason the message gives.
struct Hostile {
  const char* name;
  std::string path;
  const char* reason;
};

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ll_hostile_input_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    std::ofstream(dir_ / "empty").close();
    std::ofstream(dir_ / "huge").close();
    // Sparse: past every limit without taking the disk.
    ASSERT_EQ(::truncate((dir_ / "huge").c_str(), off_t(lltools::kMaxTextSource) + 1), 0);
    std::ofstream(dir_ / "words") << "hyphenation\nextraordinary\n";
    std::ofstream(dir_ / "patterns") << "UTF-8\n1na\n1ti\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string substitute(const std::string& arg, const std::string& input) const {
    std::string out = arg;
    for (size_t at; (at = out.find('@')) != std::string::npos;) out.replace(at, 1, input);
    for (size_t at; (at = out.find('%')) != std::string::npos;) out.replace(at, 1, dir_.string());
    return out;
  }

  fs::path dir_;
};

TEST_F(HostileInputTest, EveryToolRefusesWhatIsNoInputFile) {
  const std::string desc = std::string(LL_SOURCE_DIR) + "/tools/dictwriter/english/us.desc";
  const std::vector<Tool> tools = {
      {"book description", {LLBOOKW, "@", "%/out.boo"}},
      {"book picture", {LLBOOKW, "%/picture.txt", "%/out.boo"}},
      {"message source", {QDX_MSGCAT_GEN, "@", "%/out.msgcat"}},
      {"icon", {LLGIFICON, "%", "@"}},
      {"dictionary description", {LLDICTW, "@", "%/out.dic"}},
      {"dictionary word list", {LLDICTW, desc, "%/out.dic", "@"}},
      {"hyphenation patterns", {LLDERIVEBREAKS, "@", "%/words", "%/out.breaks"}},
      {"words to break", {LLDERIVEBREAKS, "%/patterns", "@", "%/out.breaks"}},
  };
  const std::vector<Hostile> inputs = {
      {"a named pipe", (dir_ / "pipe").string(), "not a regular file"},
      {"a folder", (dir_ / "folder").string(), "not a regular file"},
      {"a device without end", "/dev/zero", "not a regular file"},
      {"an empty file", (dir_ / "empty").string(), "empty"},
      {"a file past the limit", (dir_ / "huge").string(), "larger than"},
  };
  for (const Tool& tool : tools) {
    for (const Hostile& input : inputs) {
      SCOPED_TRACE(std::string(tool.name) + " given " + input.name);
      std::ofstream(dir_ / "picture.txt") << ".topic A 1 A\n.picture PIC " << input.path << "\n";
      std::vector<std::string> args;
      for (const auto& a : tool.args) args.push_back(substitute(a, input.path));
      const ToolRun run = runTool(args, std::chrono::seconds(30));
      ASSERT_TRUE(run.ended) << "still running after 30 s";
      EXPECT_GT(run.status, 0) << run.errors;
      EXPECT_NE(run.errors.find(input.path), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find(input.reason), std::string::npos) << run.errors;
      for (const char* out : {"out.boo", "out.msgcat", "out.dic", "out.breaks"}) {
        EXPECT_FALSE(fs::exists(dir_ / out)) << out;
        fs::remove(dir_ / out);
      }
    }
  }
}

// A message source of comments alone would give a catalog without texts.
TEST_F(HostileInputTest, MessageSourceWithoutSetsIsRefused) {
  std::ofstream(dir_ / "comments.txt") << "# nothing but a comment\n\n";
  const ToolRun run = runTool({QDX_MSGCAT_GEN, (dir_ / "comments.txt").string(), (dir_ / "out.msgcat").string()},
                              std::chrono::seconds(30));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("no message sets"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(dir_ / "out.msgcat"));
}

// The same reading accepts what the tools are built from.
TEST_F(HostileInputTest, ReadsARegularFileWhole) {
  const std::string path = (dir_ / "words").string();
  EXPECT_EQ(lltools::readInputFile(path, 64), "hyphenation\nextraordinary\n");
  EXPECT_THROW(lltools::readInputFile(path, 25), lltools::InputError);  // one byte short
  EXPECT_EQ(lltools::readInputFile(path, 26).size(), 26u);
}

}  // namespace
