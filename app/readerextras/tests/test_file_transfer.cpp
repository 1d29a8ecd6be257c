// File and stream copies in blocks, safe replacement of the target, and
// downloads from a loopback server that the test runs on its own thread's
// event loop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <sstream>

#include "vmkFileTransfer.h"

namespace {

// Starts 7, 38, 69 and repeats only after 256 bytes, because 31 is odd. A copy that is shifted by
// a few bytes therefore differs from the original.
QByteArray pattern(qsizetype n) {
  QByteArray b(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) b[i] = char((i * 31 + 7) & 0xFF);
  return b;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  // The marker text keeps a file that cannot be opened from passing as an empty one.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  // Truncating matters where a test writes the same path again: no tail of a longer earlier
  // content may remain.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// An output that records the size of every write and can refuse them.
class RecordingDevice : public QIODevice {
public:
  // Opens itself, so a test can pass it on at once. With refuse set it still opens, and only the
  // writes fail.
  explicit RecordingDevice(bool refuse = false) : refuseWrites(refuse) { open(QIODevice::WriteOnly); }
  QList<qint64> writes;
  QByteArray data;

protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* d, qint64 n) override {
    if (refuseWrites) return -1;
    // QIODevice passes each write straight on to writeData, so one entry stands for one write by
    // the copier and the list shows its block sizes.
    writes.append(n);
    data.append(d, n);
    return n;
  }

private:
  bool refuseWrites;
};

// A sequential input that hands out at most 7 bytes per read, then fails
// or ends.
class TrickleDevice : public QIODevice {
public:
  TrickleDevice(QByteArray bytes, bool failAtEnd = false) : rest(std::move(bytes)), fail(failAtEnd) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  // The base class adds the bytes that QIODevice has already taken into its own buffer and that
  // are no longer in rest.
  qint64 bytesAvailable() const override { return rest.size() + QIODevice::bytesAvailable(); }

protected:
  qint64 readData(char* d, qint64 max) override {
    // With nothing left, -1 reports a read error and 0 just that no more bytes came; the copier
    // has to tell the two apart.
    if (rest.isEmpty()) return fail ? -1 : 0;
    // The smallest of what the caller has room for, 7, and what is left.
    const qint64 n = qMin<qint64>(qMin<qint64>(max, 7), rest.size());
    memcpy(d, rest.constData(), size_t(n));
    // Only after the copy above, since this drops the bytes just handed out.
    rest.remove(0, n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray rest;
  bool fail;
};

TEST(FileTransferBlocks, SizeIsNeverUnder512) {
  // Covers both sides of the limit: 511 is raised to 512, while 513 stays, so sizes are not
  // rounded to multiples of 512.
  const struct {
    int asked, expected;
  } cases[] = {{100, 512}, {0, 512}, {-5, 512}, {511, 512}, {512, 512}, {513, 513}, {1 << 20, 1 << 20}};
  for (const auto& c : cases) EXPECT_EQ(vmkFileTransfer(c.asked).blockSize(), c.expected) << c.asked;
  // The default block size, 126 * 512, which the expected sizes in the tests below are built on.
  EXPECT_EQ(vmkFileTransfer().blockSize(), 64512);
}

TEST(FileTransferBlocks, CountedStreamCopyTable) {
  // A block is written only once it has been read in full. With 1100 bytes of input and 1600 asked
  // for, two blocks of 512 go out, the third cannot be filled, and the remaining 76 bytes are not
  // written. In the same way 100 bytes for a count of 101 write nothing at all.
  const struct {
    const char* name;
    int block;
    qsizetype input;
    qint64 count;
    bool ok;
    QList<qint64> writes;
  } cases[] = {
      {"empty input, count 0", 64512, 0, 0, true, {}},
      {"negative count reads nothing", 64512, 10, -1, true, {}},
      {"one full block and a rest of 1", 64512, 64513, 64513, true, {64512, 1}},
      {"exactly one block", 64512, 64512, 64512, true, {64512}},
      {"count smaller than the block", 64512, 1000, 300, true, {300}},
      {"several small blocks", 512, 1300, 1300, true, {512, 512, 276}},
      {"count beyond the input", 64512, 100, 101, false, {}},
      {"count beyond the input after full blocks", 512, 1100, 1600, false, {512, 512}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = pattern(c.input);
    QBuffer in(&bytes);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    RecordingDevice out;
    vmkFileTransfer transfer(c.block);
    EXPECT_EQ(transfer.copy(in, out, c.count), c.ok);
    EXPECT_EQ(out.writes, c.writes);
    if (c.ok) {
      // The count of -1 becomes 0 here, as nothing may have been written for it.
      EXPECT_EQ(out.data, bytes.left(qMax<qint64>(c.count, 0)));
    }
    // The copy must leave both devices open, whether it succeeded or not: closing them is up to
    // the caller.
    EXPECT_TRUE(in.isOpen());
    EXPECT_TRUE(out.isOpen());
  }
}

TEST(FileTransferBlocks, StreamCopyToTheEndTracesEveryBlock) {
  // The trace has one line for each block read, and a 0 for the read that finds the end. That last
  // line comes even when the input ends exactly on a block border, as with 1024 bytes in blocks of
  // 512.
  const struct {
    const char* name;
    int block;
    qsizetype input;
    const char* trace;
  } cases[] = {
      {"empty", 64512, 0, "0\n"},
      {"one full block and a rest of 1", 64512, 64513, "64512\n1\n0\n"},
      {"small blocks", 512, 1024, "512\n512\n0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = pattern(c.input);
    QBuffer in(&bytes);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    RecordingDevice out;
    std::ostringstream trace;
    vmkFileTransfer transfer(c.block);
    transfer.setTrace(&trace);
    EXPECT_TRUE(transfer.copy(in, out));
    EXPECT_EQ(trace.str(), c.trace);
    EXPECT_EQ(out.data, bytes);
  }
}

TEST(FileTransferBlocks, ReadBlockingGathersTrickledBytesAndReportsErrors) {
  vmkFileTransfer transfer;
  char buffer[40] = {};
  TrickleDevice empty{QByteArray()};
  // Asking for nothing is a success that returns 0, even at the end of the input.
  EXPECT_EQ(transfer.readBlocking(empty, buffer, 0, 0), 0);
  TrickleDevice trickle{QByteArray("abcdefghijklmnopqrstuvwxy")};
  // The device gives at most 7 bytes at a time, so 20 bytes need several reads. They are stored
  // from offset 5 on, which the next check confirms.
  EXPECT_EQ(transfer.readBlocking(trickle, buffer, 5, 20), 20);
  EXPECT_EQ(QByteArray(buffer + 5, 20), QByteArray("abcdefghijklmnopqrst"));
  // 20 of the 25 letters are gone, so the count comes back short, as 5, without an error.
  EXPECT_EQ(transfer.readBlocking(trickle, buffer, 0, 20), 5);  // the end comes first
  TrickleDevice failing{QByteArray("abc"), true};
  // The error outweighs the three bytes gathered before it: the result is -1, not 3.
  EXPECT_EQ(transfer.readBlocking(failing, buffer, 0, 10), -1);
  TrickleDevice failingAgain{QByteArray("abc"), true};
  RecordingDevice out;
  std::ostringstream trace;
  transfer.setTrace(&trace);
  // A copy to the end must not take a read error for the end of the input, which would pass off a
  // partial copy as complete.
  EXPECT_FALSE(transfer.copy(failingAgain, out));
  RecordingDevice refusing(true);
  TrickleDevice good{QByteArray("abc")};
  // All three bytes can be read here, so the refused write alone makes the copy fail.
  EXPECT_FALSE(transfer.copy(good, refusing, 3));
}

// Each test gets a fresh temporary folder, which is removed together with the fixture.
struct FileCopy : ::testing::Test {
  QTemporaryDir dir;
  vmkFileTransfer transfer;
  QString path(const QString& name) const { return dir.filePath(name); }
  // Only the named files are left: no temporary file survives.
  void expectOnly(QStringList names) const {
    // Taken by value so that it can be sorted here; callers may list the names in any order.
    // Hidden entries are included, as a temporary file may have a dot name.
    names.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), names);
  }
};

TEST_F(FileCopy, SizesTable) {
  // The sizes lie around the block size: nothing, a single byte, less than the smallest block,
  // exactly one block, one byte more, and three blocks with a rest of 17. From the second pass on
  // the target already exists, so replacing it is tested too.
  for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(511), qsizetype(64512), qsizetype(64513),
                         qsizetype(3 * 64512 + 17)}) {
    SCOPED_TRACE(size);
    const QByteArray bytes = pattern(size);
    writeFile(path("a"), bytes);
    ASSERT_TRUE(transfer.copy(path("a"), path("b")));
    EXPECT_TRUE(QFile::exists(path("b")));
    EXPECT_EQ(readAll(path("b")), bytes);
    expectOnly({"a", "b"});
  }
}

TEST_F(FileCopy, ReplacesAnExistingTargetKeepingItsMode) {
  writeFile(path("a"), "new content");
  // Longer than the new content, so that a target overwritten without being shortened would keep a
  // visible tail.
  writeFile(path("b"), "old content that is longer");
  ASSERT_EQ(::chmod(QFile::encodeName(path("b")).constData(), 0640), 0);
  ASSERT_TRUE(transfer.copy(path("a"), path("b")));
  EXPECT_EQ(readAll(path("b")), QByteArray("new content"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path("b")).constData(), &st), 0);
  // The mask removes the file type bits that st_mode also holds and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileCopy, FailuresLeaveTheTargetAsItWas) {
  writeFile(path("a"), "source");
  writeFile(path("b"), "keep me");
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  // The link text is relative, so it resolves to the file a in the same folder as the link.
  ASSERT_EQ(::symlink("a", QFile::encodeName(path("link")).constData()), 0);
  // A hard link is a second name for the same file, so comparing paths cannot reveal that source
  // and target are one; their identity on disk has to be compared.
  ASSERT_EQ(::link(QFile::encodeName(path("a")).constData(), QFile::encodeName(path("hard")).constData()), 0);
  const struct {
    const char* name;
    QString source, target;
  } cases[] = {
      {"missing source", path("absent"), path("b")},
      {"directory as source", path("sub"), path("b")},
      {"target in a missing directory", path("a"), path("none/b")},
      {"directory as target", path("a"), path("sub")},
      {"onto itself", path("a"), path("a")},
      {"onto a link to itself", path("a"), path("link")},
      {"onto a hard link of itself", path("a"), path("hard")},
      {"through a link onto itself", path("link"), path("a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(transfer.copy(c.source, c.target));
    // Checked in every pass because the cases share these files. A copy onto itself that emptied
    // its target first would lose the source here.
    EXPECT_EQ(readAll(path("a")), QByteArray("source"));
    EXPECT_EQ(readAll(path("b")), QByteArray("keep me"));
  }
  expectOnly({"a", "b", "hard", "link", "sub"});
  // Given a folder as target, the copy must not place a file inside it either.
  EXPECT_TRUE(QDir(path("sub")).isEmpty());
}

// A loopback server answering each path with fixed raw bytes, then closing.
class LoopbackServer {
public:
  // With a configuration the server speaks TLS.
  explicit LoopbackServer(const QSslConfiguration* tls = nullptr) {
    // QSslServer derives from QTcpServer, so everything after this choice is the same for both
    // kinds.
    if (tls) {
      auto* ssl = new QSslServer;
      ssl->setSslConfiguration(*tls);
      server.reset(ssl);
    } else {
      server.reset(new QTcpServer);
    }
    // No port is given, so the system picks a free one. url() reads it back, which works only
    // because the server is already listening once it is constructed.
    EXPECT_TRUE(server->listen(QHostAddress::LocalHost));
    scheme = tls ? "https" : "http";
    // A TLS connection is pending only once its handshake has finished.
    QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
  }
  QString url(const QString& p) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(server->serverPort()).arg(p);
  }
  QHash<QByteArray, QByteArray> answers;
  QList<QByteArray> requests;
  int connections = 0;

private:
  void accept() {
      // Takes all waiting connections; the call returns null when none is left, and that ends the
      // loop.
      while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Counted before any request arrives, so a test for 0 connections also rules out a client
        // that connected and sent nothing.
        ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request may arrive in pieces, so it is collected until the empty line that ends the
          // headers. The buffer is shared by all connections, so requests have to come one after
          // another.
          request += socket->readAll();
          if (!request.contains("\r\n\r\n")) return;
          const QByteArray line = request.left(request.indexOf("\r\n"));
          requests.append(line);
          request.clear();
          // The second word of "GET /len HTTP/1.1" is "/len". value() gives an empty array if
          // there is no second word, and that, like an unknown path, is answered with the 404.
          const QByteArray target = line.split(' ').value(1);
          socket->write(answers.value(target, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
          // Closes only after the pending answer has been sent. For an answer that announces no
          // length, this close is what marks the end of the body.
          socket->disconnectFromHost();
        });
        // Without this the socket would stay until the server that owns it is destroyed.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
  }
  std::unique_ptr<QTcpServer> server;
  QString scheme;
  QByteArray request;
};

struct Download : ::testing::Test {
  QTemporaryDir dir;
  LoopbackServer server;
  vmkFileTransfer transfer;
  std::ostringstream trace;
  void SetUp() override {
    transfer.setTrace(&trace);
    const QByteArray big = pattern(70000);
    server.answers["/len"] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    server.answers["/big"] = "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\nConnection: close\r\n\r\n" + big;
    // With neither a length nor chunks, the client can learn the end of the body only from the
    // close.
    server.answers["/nolen"] = "HTTP/1.0 200 OK\r\n\r\n" + big;
    // Announces 100 bytes but sends 10 before the close.
    server.answers["/short"] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten!!";
    // A length beyond 32 bits, with a body of a few bytes. The number must not be taken as the
    // amount of memory to reserve.
    server.answers["/huge"] =
        "HTTP/1.1 200 OK\r\nContent-Length: 9000000000000\r\nConnection: close\r\n\r\nsmall body";
    // The first chunk is complete with 5 bytes. The second announces 0x40, which is 64, and only 4
    // of them arrive before the close.
    server.answers["/chunk-cut"] =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nhello\r\n40\r\nonly";
    server.answers["/to-len"] = "HTTP/1.1 302 Found\r\nLocation: /len\r\nContent-Length: 0\r\n\r\n";
    server.answers["/to-ftp"] = "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n";
    server.answers["/to-file"] = "HTTP/1.1 301 Moved\r\nLocation: file:///etc/hostname\r\nContent-Length: 0\r\n\r\n";
  }
  QString target() const { return dir.filePath("t.html"); }
};

TEST_F(Download, AnnouncedLengthIsCopiedWithoutTheNoLengthLine) {
  ASSERT_TRUE(transfer.download(QUrl(server.url("/len")), target()));
  EXPECT_EQ(readAll(target()), QByteArray("hello"));
  // Nothing is traced when the length is known, neither the notice nor the block sizes.
  EXPECT_EQ(trace.str(), "");
  ASSERT_TRUE(transfer.download(QUrl(server.url("/big")), target()));
  EXPECT_EQ(readAll(target()), pattern(70000));
}

TEST_F(Download, NoContentLengthIsTracedAndCopiedToTheEnd) {
  ASSERT_TRUE(transfer.download(QUrl(server.url("/nolen")), target()));
  EXPECT_EQ(readAll(target()), pattern(70000));
  const std::string lines = trace.str();
  // rfind with position 0 can match only at the very start, so this requires the notice to be the
  // first line.
  EXPECT_EQ(lines.rfind("ContentLength not available\n", 0), 0u) << lines;
  // 70000 bytes split into one full block of 64512 and a rest of 5488, followed by the 0 for the
  // end.
  EXPECT_NE(lines.find("64512\n5488\n0\n"), std::string::npos) << lines;
}

TEST_F(Download, FailuresKeepTheOldTarget) {
  // "/missing" has no entry in answers and so gets the server's 404. The last case counts on no
  // program listening on port 1.
  const struct {
    const char* name;
    QString url;
  } cases[] = {
      {"a body shorter than announced", server.url("/short")},
      {"an absurd announced length with a short body", server.url("/huge")},
      {"not found", server.url("/missing")},
      {"redirect to ftp", server.url("/to-ftp")},
      {"redirect to a file", server.url("/to-file")},
      {"nobody listening", QStringLiteral("http://127.0.0.1:1/x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, so a case that damaged the target cannot affect the next one.
    writeFile(target(), "old page");
    EXPECT_FALSE(transfer.download(QUrl(c.url), target()));
    EXPECT_EQ(readAll(target()), QByteArray("old page"));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.html"});
}

// Qt's HTTP layer reports a chunked body that the server cuts off as failed
// or, depending on when the close is seen, as complete; either way the
// target is the old file or exactly what arrived, never a mixture.
TEST_F(Download, AChunkedBodyCutOffIsNeverHalfWritten) {
  // Repeated because the outcome depends on timing, so several runs may meet both results.
  for (int i = 0; i < 5; ++i) {
    writeFile(target(), "old page");
    const bool ok = transfer.download(QUrl(server.url("/chunk-cut")), target());
    // Success must go with all the bytes that arrived, "hello" and "only", and failure with the
    // untouched old page.
    EXPECT_EQ(readAll(target()), ok ? QByteArray("helloonly") : QByteArray("old page"));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.html"});
}

TEST_F(Download, FollowsARedirectWithinHttp) {
  ASSERT_TRUE(transfer.download(QUrl(server.url("/to-len")), target()));
  EXPECT_EQ(readAll(target()), QByteArray("hello"));
  // The Location is only a path, so it has to be resolved against the first address. The list also
  // shows the order, with no request sent twice.
  EXPECT_EQ(server.requests, (QList<QByteArray>{"GET /to-len HTTP/1.1", "GET /len HTTP/1.1"}));
}

TEST_F(Download, OtherSchemesAreRefusedWithoutAnyTraffic) {
  // Besides foreign schemes the list has an http address without a host and an empty string, so
  // the scheme alone is not enough to be accepted.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/hostname", "data:text/plain,hi", "http:///nohost",
                          "javascript:alert(1)", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(transfer.download(QUrl(QString::fromLatin1(url)), target()));
    // The target never existed in this test, so a refusal must not leave even an empty file.
    EXPECT_FALSE(QFile::exists(target()));
  }
  EXPECT_EQ(server.connections, 0);
}

TEST(FileTransferRedirects, OnlyToWebSchemesAndNeverDownFromHttps) {
  // Going up from http to https is allowed, going down is not. The rows in capitals make sure that
  // the case of the scheme changes nothing, and the last one that a missing host is refused even
  // under http.
  const struct {
    const char *from, *to;
    bool allowed;
  } cases[] = {
      {"http://a/x", "http://b/y", true},         {"http://a/x", "https://b/y", true},
      {"https://a/x", "https://b/y", true},       {"HTTPS://a/x", "HTTPS://b/y", true},
      {"https://a/x", "http://a/y", false},       {"HTTPS://a/x", "http://a/y", false},
      {"http://a/x", "ftp://a/y", false},         {"http://a/x", "file:///etc/passwd", false},
      {"https://a/x", "data:text/plain,x", false}, {"http://a/x", "http:///nohost", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vmkFileTransfer::redirectAllowed(QUrl(c.from), QUrl(c.to)), c.allowed) << c.from << " -> " << c.to;
}


// A self-signed certificate for 127.0.0.1 (or another name) made by openssl
// for this run; its key never leaves the test's own folder.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};

TestCertificate makeCertificate(const QTemporaryDir& dir, const QString& name, const QString& altName) {
  const QString key = dir.filePath(name + ".key"), crt = dir.filePath(name + ".crt");
  QProcess openssl;
  // The key is written without a passphrase, so Qt can read it directly. The address or host goes
  // into subjectAltName, where a client looks for the name it connected to.
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                 "-subj", "/CN=" + name, "-addext", "subjectAltName=" + altName, "-keyout", key, "-out", crt});
  // Also false when the program cannot be started, not only after the 30 seconds are over.
  EXPECT_TRUE(openssl.waitForFinished(30000)) << "openssl is needed (scripts/deps.sh installs it)";
  EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  QFile k(key), c(crt);
  EXPECT_TRUE(k.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
  // The key type has to match the elliptic curve key requested above, or the QSslKey would be
  // null.
  return {QSslCertificate(&c, QSsl::Pem), QSslKey(&k, QSsl::Ec, QSsl::Pem)};
}

QSslConfiguration serverTls(const TestCertificate& cert) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(cert.certificate);
  tls.setPrivateKey(cert.key);
  // This concerns only the server, which asks its clients for no certificate. The check of the
  // server's certificate by the download is not affected.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  return tls;
}

// Downloads over TLS from loopback servers: one whose certificate names
// 127.0.0.1, one whose certificate names another host, and a plain http one.
struct HttpsDownload : ::testing::Test {
  // Shared by the whole suite, because making a certificate starts a process. The folder is a
  // pointer so that it is created and removed with the suite.
  static inline QTemporaryDir* certs = nullptr;
  static inline TestCertificate good, otherName;
  static void SetUpTestSuite() {
    certs = new QTemporaryDir;
    good = makeCertificate(*certs, "127.0.0.1", "IP:127.0.0.1");
    otherName = makeCertificate(*certs, "other.example", "DNS:other.example");
  }
  static void TearDownTestSuite() { delete certs; }

  QTemporaryDir dir;
  // Declared before the servers, which read these configurations while they are constructed;
  // members are initialized in the order of declaration.
  QSslConfiguration goodTls = serverTls(good), otherTls = serverTls(otherName);
  LoopbackServer server{&goodTls}, wrongName{&otherTls}, plain;
  vmkFileTransfer transfer;
  std::ostringstream trace;
  // Copied before any test calls trust(), so that TearDown has the original to put back.
  const QSslConfiguration savedDefault = QSslConfiguration::defaultConfiguration();

  void SetUp() override {
    // A failed EXPECT in makeCertificate does not stop the run. Without these checks a missing
    // certificate would appear as a puzzling TLS error in each test.
    ASSERT_FALSE(good.certificate.isNull());
    ASSERT_FALSE(good.key.isNull());
    transfer.setTrace(&trace);
    server.answers["/big"] = "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\nConnection: close\r\n\r\n" + pattern(70000);
    server.answers["/to-big"] = "HTTP/1.1 302 Found\r\nLocation: /big\r\nContent-Length: 0\r\n\r\n";
    // Needs the port of the plain server, which is known here because the fixture's members are
    // built before SetUp runs.
    server.answers["/to-http"] = "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/page").toUtf8() +
                                 "\r\nContent-Length: 0\r\n\r\n";
    // The same answer as on the good server, so that only the name in the certificate tells the
    // two apart.
    wrongName.answers["/big"] = server.answers["/big"];
    plain.answers["/page"] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage";
  }
  // The default configuration applies to the whole process, so trust left in place would reach the
  // tests that follow.
  void TearDown() override { QSslConfiguration::setDefaultConfiguration(savedDefault); }
  // Trusts the test certificates the way a system's certificate store would.
  void trust() {
    // Starts from the current default, so the certificates are added to those already there.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificate(good.certificate);
    c.addCaCertificate(otherName.certificate);
    QSslConfiguration::setDefaultConfiguration(c);
  }
  QString target() const { return dir.filePath("t.bin"); }
};

TEST_F(HttpsDownload, AnUntrustedCertificateIsRefusedBeforeAnyRequest) {
  writeFile(target(), "old");
  EXPECT_FALSE(transfer.download(QUrl(server.url("/big")), target()));
  EXPECT_EQ(readAll(target()), QByteArray("old"));
  // trust() was not called, so the handshake fails and the server never gets to read a request
  // line.
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(HttpsDownload, ATrustedCertificateDownloadsAndFollowsHttpsRedirects) {
  trust();
  ASSERT_TRUE(transfer.download(QUrl(server.url("/big")), target()));
  EXPECT_EQ(readAll(target()), pattern(70000));
  ASSERT_TRUE(transfer.download(QUrl(server.url("/to-big")), target()));
  EXPECT_EQ(readAll(target()), pattern(70000));
  // Three requests for two downloads, since the redirected one asks twice.
  EXPECT_EQ(server.requests, (QList<QByteArray>{"GET /big HTTP/1.1", "GET /to-big HTTP/1.1", "GET /big HTTP/1.1"}));
  EXPECT_EQ(trace.str(), "");
}

TEST_F(HttpsDownload, ACertificateForAnotherHostOrARedirectDownToHttpFails) {
  // Both certificates are trusted, so the first refusal below can come only from the name that
  // does not match.
  trust();
  writeFile(target(), "old");
  EXPECT_FALSE(transfer.download(QUrl(wrongName.url("/big")), target()));
  EXPECT_TRUE(wrongName.requests.isEmpty());
  EXPECT_FALSE(transfer.download(QUrl(server.url("/to-http")), target()));
  // The redirect was received but not followed, and the plain server saw no connection at all.
  EXPECT_EQ(server.requests, QList<QByteArray>{"GET /to-http HTTP/1.1"});
  EXPECT_EQ(plain.connections, 0);
  EXPECT_EQ(readAll(target()), QByteArray("old"));
}

struct StandAlone : Download {
  std::string run(QList<QByteArray> args) {
    std::vector<char*> argv;
    // The program name goes in first, as main expects. It has to be added before the pointers are
    // taken, since changing the list could make them invalid.
    args.prepend("vmkFileTransfer");
    for (QByteArray& a : args) argv.push_back(a.data());
    std::ostringstream captured;
    // Output to std::cout goes into captured for the duration of the call. The old buffer must be
    // put back before captured is destroyed, or std::cout would write to a dead object.
    auto* old = std::cout.rdbuf(captured.rdbuf());
    vmkFileTransfer::main(int(argv.size()), argv.data());
    std::cout.rdbuf(old);
    return captured.str();
  }
};

TEST_F(StandAlone, CopiesAndDownloadsWhatItsCommandLineNames) {
  writeFile(dir.filePath("a.txt"), "abc");
  const QByteArray a = QFile::encodeName(dir.filePath("a.txt")), b = QFile::encodeName(dir.filePath("b.txt")),
                   c = QFile::encodeName(dir.filePath("c.txt"));
  EXPECT_EQ(run({a, b}), "true\n");
  EXPECT_EQ(readAll(dir.filePath("b.txt")), QByteArray("abc"));
  // Four arguments are a copy pair followed by a download pair, with one result line for each.
  EXPECT_EQ(run({a, b, server.url("/len").toUtf8(), c}), "true\ntrue\n");
  EXPECT_EQ(readAll(dir.filePath("c.txt")), QByteArray("hello"));
  // The copy of a file onto itself fails, but the download pair is still looked at.
  EXPECT_EQ(run({a, a, "not a url", c}), "false\nbad download url\n");
  EXPECT_EQ(run({a, b, "ftp://127.0.0.1/x", c}), "true\nbad download url\n");
  EXPECT_EQ(run({}), "");  // a usage message on the error stream, nothing fetched
  // Of all the runs above only the one for "/len" reached the server.
  EXPECT_EQ(server.connections, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Sockets and timers need an application object for their event loop; no windows are involved,
  // so the core one is enough.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
