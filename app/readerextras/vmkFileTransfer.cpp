#include "vmkFileTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "fs/safereplace.h"
#include "vmkSaveFile.h"
#include "vmkregularfile.h"

namespace {

bool webScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// A save of the target through the one safe replacement (temporary file
// beside it, every step checked); commit() puts it in place, otherwise the
// temporary file goes. device() takes the bytes as they arrive.
class SafeTarget {
public:
  explicit SafeTarget(const QString& target) : target(target), sink(save) {
    created = save.begin(QFile::encodeName(target).toStdString()) && sink.open(QIODevice::WriteOnly);
  }
  bool ok() const { return created; }
  QIODevice& device() { return sink; }
  // True once the file is in place: also where a step after the rename
  // failed, which standard error is told.
  bool commit() {
    if (!created) return false;
    if (save.commit()) return true;
    if (!vmkbook::wentInPlace(save.failedStep())) return false;
    vmkbook::printSavedButStepFailed(target, QString::fromLocal8Bit(save.error().c_str()));
    return true;
  }

private:
  class Sink : public QIODevice {
  public:
    explicit Sink(llfs::Replacement& to) : to(to) {}

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override {
      return to.write(std::string_view(data, size_t(n))) ? n : -1;
    }

  private:
    llfs::Replacement& to;
  };

  QString target;
  llfs::Replacement save;
  Sink sink;
  bool created = false;
};

// Runs the event loop until a reply has news. One waiter lives on each reply
// (as its child), so that the many short waits of a long body do not each
// build a loop, a timer and their connections.
class ReplyWaiter : public QObject {
public:
  static ReplyWaiter& of(QNetworkReply& reply) {
    static const QString name = QStringLiteral("vmkFileTransfer.waiter");
    QObject* found = reply.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    if (found) return *static_cast<ReplyWaiter*>(found);
    auto* w = new ReplyWaiter(reply);
    w->setObjectName(name);
    return *w;
  }

  // Waits until done() holds; false when ms pass without news.
  template <typename Done>
  bool wait(int ms, Done done) {
    while (!done()) {
      timedOut = false;
      timer.start(ms);
      loop.exec();
      timer.stop();
      if (timedOut) return false;
    }
    return true;
  }

private:
  explicit ReplyWaiter(QNetworkReply& reply) : QObject(&reply) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [this] {
      timedOut = true;
      loop.quit();
    });
    QObject::connect(&reply, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(&reply, &QNetworkReply::redirected, &loop, &QEventLoop::quit);
  }

  QEventLoop loop;
  QTimer timer;
  bool timedOut = false;
};

}  // namespace

bool vmkFileTransfer::redirectAllowed(const QUrl& from, const QUrl& to) {
  const bool downgrade = from.scheme().toLower() == u"https" && to.scheme().toLower() != u"https";
  return webScheme(to) && !downgrade;
}

void vmkFileTransfer::traceLine(const char* text) {
  if (!DEBUGGING) return;
  std::ostream& out = trace ? *trace : std::cout;
  out << text << '\n';
  out.flush();
}

void vmkFileTransfer::traceLine(qint64 n) { traceLine(std::to_string(n).c_str()); }

int vmkFileTransfer::readBlocking(QIODevice& in, char* buffer, qint64 offset, int length) {
  if (length <= 0) return 0;
  int got = 0;
  while (got < length) {
    const qint64 n = in.read(buffer + offset + got, length - got);
    auto* reply = qobject_cast<QNetworkReply*>(&in);
    // A finished reply reads -1 at its end; its own error tells a failure.
    if (n < 0 && reply && reply->isFinished() && reply->error() == QNetworkReply::NoError) break;
    if (n < 0) return -1;
    if (n > 0) {
      got += int(n);
      continue;
    }
    if (!in.isSequential()) break;  // a file or buffer: 0 is its end
    if (reply) {
      if (reply->isFinished()) {
        if (reply->bytesAvailable() > 0) continue;
        break;
      }
      if (!ReplyWaiter::of(*reply).wait(READ_TIMEOUT_MS, [&] { return reply->isFinished() || reply->bytesAvailable() > 0; }))
        return -1;
      continue;
    }
    if (!in.waitForReadyRead(READ_TIMEOUT_MS)) break;
  }
  return got;
}

bool vmkFileTransfer::copy(QIODevice& in, QIODevice& out, qint64 count) {
  if (count <= 0) return true;
  const int block = int(qMin<qint64>(buffSize, count));
  std::vector<char> buffer(static_cast<size_t>(block));
  const qint64 rounds = count / block;
  for (qint64 i = 0; i < rounds; ++i) {
    if (readBlocking(in, buffer.data(), 0, block) != block) return false;
    if (out.write(buffer.data(), block) != block) return false;
  }
  const int rest = int(count % block);
  if (rest > 0) {
    if (readBlocking(in, buffer.data(), 0, rest) != rest) return false;
    if (out.write(buffer.data(), rest) != rest) return false;
  }
  return true;
}

bool vmkFileTransfer::copy(QIODevice& in, QIODevice& out) {
  std::vector<char> buffer(static_cast<size_t>(buffSize));
  for (;;) {
    const int n = readBlocking(in, buffer.data(), 0, buffSize);
    if (n < 0) return false;
    traceLine(n);
    if (n == 0) return true;
    if (out.write(buffer.data(), n) != n) return false;
  }
}

bool vmkFileTransfer::copy(const QString& source, const QString& target) {
  QFile in;
  if (!openRegularFile(in, source)) return false;
  struct stat from {}, to {};
  if (::fstat(in.handle(), &from) != 0 || !S_ISREG(from.st_mode)) return false;
  // Copying a file onto itself (or a link to it) would replace it with itself
  // at best; refuse it.
  if (::stat(QFile::encodeName(target).constData(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino)
    return false;
  SafeTarget out(target);
  if (!out.ok()) return false;
  if (!copy(in, out.device(), qint64(from.st_size))) return false;
  return out.commit();
}

bool vmkFileTransfer::download(const QUrl& url, const QString& target) {
  if (!webScheme(url)) return false;
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // The body arrives as sent, so that its length is the announced one.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setTransferTimeout(READ_TIMEOUT_MS);
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  // A few blocks ahead at most: a fast server cannot fill memory while the
  // disk catches up, and the buffer stays warm in the cache.
  reply->setReadBufferSize(qint64(buffSize) * 4);
  QUrl current = url;
  QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& to) {
    const QUrl next = current.resolved(to);
    if (!redirectAllowed(current, next)) {
      reply->abort();
      return;
    }
    current = next;
    emit reply->redirectAllowed();
  });
  auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
  if (!ReplyWaiter::of(*reply).wait(READ_TIMEOUT_MS,
                                    [&] { return reply->isFinished() || (status() >= 200 && status() < 300); })) {
    reply->abort();
    return false;
  }
  if (reply->error() != QNetworkReply::NoError || status() < 200 || status() >= 300) return false;

  bool known = false;
  const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  if (!known || length < 0) traceLine("ContentLength not available");
  SafeTarget out(target);
  if (!out.ok()) return false;
  const bool copied = known && length >= 0 ? copy(*reply, out.device(), length) : copy(*reply, out.device());
  if (!copied || reply->error() != QNetworkReply::NoError) {
    reply->abort();
    return false;
  }
  reply->close();
  return out.commit();
}

int vmkFileTransfer::main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s SOURCE TARGET [URL FILE]\n", argc > 0 ? argv[0] : "vmkFileTransfer");
    return 2;
  }
  QCoreApplication* app = QCoreApplication::instance();
  std::unique_ptr<QCoreApplication> own;
  if (!app) own = std::make_unique<QCoreApplication>(argc, argv);
  vmkFileTransfer transfer;
  std::cout << (transfer.copy(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? "true" : "false")
            << std::endl;
  if (argc == 5) {
    const QUrl url(QString::fromLocal8Bit(argv[3]), QUrl::StrictMode);
    if (!url.isValid() || !webScheme(url))
      std::cout << "bad download url" << std::endl;
    else
      std::cout << (transfer.download(url, QString::fromLocal8Bit(argv[4])) ? "true" : "false") << std::endl;
  }
  return 0;
}
