// The library window's workers on two threads at once: shelf reads, bookcase
// scans and the drive poller. CI also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include "QDShelf.h"
#include "vmkLibraryWorkers.h"
#include "vmkjcase.h"
#include "vmkjcaseScan.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }
QString samples() { return sysDir() + "samples"; }

}  // namespace

TEST(Workers, ShelvesReadOnTwoThreadsAtOnceGiveTheSameLists) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  const QString a = samples() + "/SAMPLES.QDX", b = samples() + "/INDEXED.BKS";
  const vmkShelfContent ra = vmkShelfContent::read(a, sysDir(), QDir::tempPath() + "/", samples());
  const vmkShelfContent rb = vmkShelfContent::read(b, sysDir(), QDir::tempPath() + "/", samples());
  ASSERT_EQ(ra.names.size(), 3);
  ASSERT_EQ(rb.names.size(), 4);
  std::atomic<int> mismatches{0};
  auto work = [&](const QString& file, const vmkShelfContent& expected) {
    for (int i = 0; i < 10; ++i) {
      const vmkShelfContent c = vmkShelfContent::read(file, sysDir(), QDir::tempPath() + "/", samples());
      if (c.names != expected.names || c.indexValues != expected.indexValues || c.fileNames != expected.fileNames)
        ++mismatches;
    }
  };
  std::thread t1(work, a, ra), t2(work, b, rb);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
  const vmkShelfContent damaged = vmkShelfContent::read(samples() + "/DAMAGED.QDX", sysDir(), "/tmp/", samples());
  EXPECT_NE(int(damaged.failure), int(vmkShelfContent::Failure::None));
  EXPECT_TRUE(damaged.names.isEmpty());
}

TEST(Workers, AnOvertakenShelfReadIsDropped) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  vmkShelfReader reader;
  QSignalSpy spy(&reader, &vmkShelfReader::finished);
  reader.start(samples() + "/INDEXED.BKS", sysDir(), "/tmp/", samples());
  reader.start(samples() + "/SAMPLES.QDX", sysDir(), "/tmp/", samples());
  for (int i = 0; i < 400 && reader.busy(); ++i) QTest::qWait(25);
  QTest::qWait(50);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<vmkShelfContent>().file, samples() + "/SAMPLES.QDX");
}

TEST(Workers, ThePollerAsksOnceForADirectoryThatCameOrWent) {
  QTemporaryDir tmp;
  const QString cd = tmp.path() + "/cdrom", other = tmp.path() + "/other";
  QDir().mkpath(other);
  vmkDrivePoller poller(20);
  QSignalSpy spy(&poller, &vmkDrivePoller::refreshNeeded);
  poller.setDirectories({cd, other});
  poller.start();
  QTest::qWait(100);
  EXPECT_EQ(spy.count(), 0);  // the first look never refreshes
  // The GUI thread changes the directories while the poller reads its copy.
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) poller.setDirectories({cd, other});
  });
  QDir().mkpath(cd);
  EXPECT_TRUE(spy.wait(3000));
  done = true;
  churn.join();
  const int after = spy.count();
  QTest::qWait(100);
  EXPECT_EQ(spy.count(), after);  // nothing changed since
  poller.stop();
  EXPECT_FALSE(poller.running());
}

TEST(Workers, BookcasesScannedOnTwoThreadsAtOnceListTheSameShelves) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  const QString udd = QDir::tempPath() + "/";
  const vmkjcase once({samples()}, sysDir(), udd, QString(), false);
  ASSERT_GE(once.getFileNames().size(), 3);
  std::atomic<int> mismatches{0};
  auto work = [&] {
    for (int i = 0; i < 5; ++i) {
      const vmkjcase c({samples()}, sysDir(), udd, QString(), false);
      if (c.getFileNames() != once.getFileNames() || c.getDescriptions() != once.getDescriptions() ||
          c.getIndexNumberOfBooks() != once.getIndexNumberOfBooks())
        ++mismatches;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(Workers, AnOvertakenScanIsDroppedAndTheLastArrivesOnTheGuiThread) {
  QDShelf::initialize(sysDir().toStdString(), "UTF-8");
  vmkjcaseScan scan;
  QList<QStringList> arrived;
  QList<bool> onGui;
  QObject::connect(&scan, &vmkjcaseScan::finished, [&](std::shared_ptr<vmkjcase> c) {
    arrived << c->getFileNames();
    onGui << (QThread::currentThread() == qApp->thread());
  });
  QTemporaryDir empty;
  const QString sys = sysDir(), udd = QDir::tempPath() + "/", lib = samples(), none = empty.path();
  scan.start([=] { return std::make_unique<vmkjcase>(QStringList{lib}, sys, udd, QString(), false); });
  scan.start([=] { return std::make_unique<vmkjcase>(QStringList{none}, sys, udd, QString(), false); });
  for (int i = 0; i < 400 && arrived.isEmpty(); ++i) QTest::qWait(25);
  QTest::qWait(200);
  ASSERT_EQ(arrived.size(), 1);
  EXPECT_TRUE(arrived[0].isEmpty());  // the scan of the empty folder, started last
  EXPECT_TRUE(onGui[0]);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
