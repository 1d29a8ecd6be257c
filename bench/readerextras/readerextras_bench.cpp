// vmkFileTransfer against the standard library: a 200 MB file copy against
// std::filesystem::copy_file and an fsync of the target; a 50 MB download
// from a loopback server (a plain socket thread sending the file with
// sendfile) against the same standard copy of that file.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "vmkFileTransfer.h"

namespace {

// Measures a file transfer class by timing its copy and download and dividing each time by that of
// a plain copy of the same file with an fsync. main builds the source files once through files(),
// runs the four benchmarks with a reporter that keeps their times, then prints two ratios from it.
// All four write to one target path, so each run overwrites the last one's output. The download
// gets its data from a server thread living in the same process.
constexpr std::int64_t kCopyBytes = 200LL * 1024 * 1024;
constexpr std::int64_t kDownloadBytes = 50LL * 1024 * 1024;

// Repeats a 1 MiB block until the size is reached, cutting the last write to what is left. Both
// sizes used here are whole multiples of the block, giving 200 and 50 full writes.
void writeSource(const std::string& path, std::int64_t bytes) {
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131 + 17) & 0xFF);
  std::ofstream out(path, std::ios::binary);
  for (std::int64_t done = 0; done < bytes; done += std::int64_t(block.size()))
    out.write(block.data(), std::streamsize(std::min<std::int64_t>(block.size(), bytes - done)));
}

struct Files {
  // Must stay the first member: the path initialisers below call it, and members are initialised
  // in declaration order.
  QTemporaryDir dir;
  std::string big = dir.filePath("big.bin").toStdString();
  std::string page = dir.filePath("page.bin").toStdString();
  std::string target = dir.filePath("copy.bin").toStdString();
  Files() {
    writeSource(big, kCopyBytes);
    writeSource(page, kDownloadBytes);
  }
};

Files& files() {
  // Built on the first call, which main makes before the benchmarks run, so writing 250 MB of
  // source data stays out of the timings.
  static Files f;
  return f;
}

// Answers every request on its port with the page file and closes.
class LoopbackServer {
public:
  explicit LoopbackServer(const std::string& file) : path(file) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port stays zero from the initialiser, so the kernel picks a free one; getsockname below
    // reads it back for url().
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 8);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Started last, since serve() uses the listener set up above.
    worker = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    // Set before the shutdown, which on Linux wakes a blocked accept4 with an error, so serve()
    // returns and the join can finish.
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    worker.join();
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/page.bin").arg(port)); }

private:
  void serve() {
    while (!stopping) {
      const int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (s < 0) return;
      std::string request;
      char buf[4096];
      // Searches the whole text received so far, so a blank line split between two reads is still
      // found. The request's content is otherwise ignored.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(st.st_size) +
                               "\r\nConnection: close\r\n\r\n";
      ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
      off_t offset = 0;
      // sendfile may send less than asked and moves offset on itself, so the next pass resumes
      // there; an error or no progress ends the reply.
      while (offset < st.st_size)
        if (::sendfile(s, fd, &offset, size_t(st.st_size - offset)) <= 0) break;
      ::close(fd);
      ::shutdown(s, SHUT_WR);
      // Waits for the client to close its side, because closing a socket with unread input can
      // reset the connection and lose the end of the reply.
      while (::recv(s, buf, sizeof buf, 0) > 0) {
      }
      ::close(s);
    }
  }

  std::string path;
  int listener = -1;
  int port = 0;
  // Atomic because the destructor's thread writes it while the worker reads it.
  std::atomic<bool> stopping{false};
  std::thread worker;
};

void standardCopyAndSync(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  // fsync flushes the file's dirty pages whichever descriptor wrote them, so a fresh one serves
  // after copy_file.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  ::fsync(fd);
  ::close(fd);
}

void BM_TransferCopy200MB(benchmark::State& state) {
  vmkFileTransfer transfer;
  for (auto _ : state)
    if (!transfer.copy(QString::fromStdString(files().big), QString::fromStdString(files().target)))
      state.SkipWithError("copy failed");
  // Checked once after the loop, outside the timing, so it sees the last iteration's file.
  if (std::filesystem::file_size(files().target) != std::uintmax_t(kCopyBytes)) state.SkipWithError("short copy");
  state.SetBytesProcessed(state.iterations() * kCopyBytes);
}
BENCHMARK(BM_TransferCopy200MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_StandardCopy200MB(benchmark::State& state) {
  for (auto _ : state) standardCopyAndSync(files().big, files().target);
  state.SetBytesProcessed(state.iterations() * kCopyBytes);
}
BENCHMARK(BM_StandardCopy200MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TransferDownload50MB(benchmark::State& state) {
  // Started before the loop, so its setup is not timed.
  LoopbackServer server(files().page);
  vmkFileTransfer transfer;
  std::ostringstream quiet;
  transfer.setTrace(&quiet);
  for (auto _ : state)
    if (!transfer.download(server.url(), QString::fromStdString(files().target)))
      state.SkipWithError("download failed");
  if (std::filesystem::file_size(files().target) != std::uintmax_t(kDownloadBytes))
    state.SkipWithError("short download");
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}
// Real time counts the waits for the disk and the server thread, which the main thread's CPU time
// would miss.
BENCHMARK(BM_TransferDownload50MB)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_StandardCopy50MB(benchmark::State& state) {
  for (auto _ : state) standardCopyAndSync(files().page, files().target);
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
}
BENCHMARK(BM_StandardCopy50MB)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  files();
  llbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&reporter](const char* name, const char* mine, const char* peer, double goal) {
    const double a = reporter.time(mine), b = reporter.time(peer);
    // Prints only when both times are positive, which also avoids dividing by zero; 300 ms against
    // 200 ms prints 1.50. A missed goal does not change the exit code.
    if (a > 0 && b > 0) std::printf("%s: %.2f (goal under %.1f)\n", name, a / b, goal);
  };
  ratio("copy 200 MB / standard copy and sync", "BM_TransferCopy200MB", "BM_StandardCopy200MB", 1.5);
  ratio("download 50 MB / standard copy and sync of it", "BM_TransferDownload50MB", "BM_StandardCopy50MB", 3.0);
  benchmark::Shutdown();
  return 0;
}
