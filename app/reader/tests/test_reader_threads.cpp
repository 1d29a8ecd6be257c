// A reader window whose print job runs on its worker: the window, its
// printer and the program outlive the job, whatever the user does while the
// worker draws. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <sstream>

#include "bookwriter.h"
#include "source.h"
#include "ui/scriptedui.h"
#include "vmkBFrame.h"
#include "vmkBTree.h"
#include "vmkPrintJob.h"

namespace bw = lumeleaf::bookwriter;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR"); }

const char* kSource = R"(.format 2
.codepage 1
.language US
CTITLE=Print Test Book
CSTITLE=Print Test
CVERSION=1.0
CDOCNUM=PT-1
.contents CONTENTS Contents
.topic A 1 Alpha
 Alpha text.
.topic B 1 Beta
 Beta text.
.topic C 1 Gamma
 Gamma text.
.topic D 1 Delta
 Delta text.
)";

// A PDF whose writer has ended: its whole file in place, nothing of the
// save left beside it.
bool wholePdf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  const QFileInfo info(path);
  const QStringList temporary =
      info.dir().entryList({"." + info.fileName() + ".tmp-*"}, QDir::Files | QDir::Hidden | QDir::System);
  return bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF") && temporary.isEmpty();
}

// Records whether the job's PDF was whole when the program was ended.
struct ExitWatchingUi : llui::ScriptedUi {
  QString pdf;
  QList<bool> wholeAtExit;
  [[noreturn]] void exit(int status) override {
    wholeAtExit << wholePdf(pdf);
    ScriptedUi::exit(status);
  }
};

// Lets the held worker go on however the user's turn ends.
struct LetGo {
  std::binary_semaphore& held;
  ~LetGo() { held.release(); }
};

vmkPrintStatus* shownStatus() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<vmkPrintStatus*>(w); s && s->isVisible()) return s;
  return nullptr;
}

struct PrintWhileClosing : ::testing::Test {
  ExitWatchingUi ui;
  QTemporaryDir dir;
  QString book;
  void SetUp() override {
    vmkBFrame::runDir = sysDir() + "/";
    vmkBFrame::userDataDirectory = dir.path() + "/user/";
    QDir().mkpath(vmkBFrame::userDataDirectory);
    book = dir.path() + "/print.boo";
    std::istringstream in(kSource);
    bw::writeBookFile(bw::parseSource(in), book.toStdString());
  }
  void TearDown() override {
    vmkPrintJob::workerStartsForTesting = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// The print job's worker is held while the user presses Escape on the
// status box and closes the window (title bar, then File > Close), in the
// stand-alone reader and in the library manager (alone, or beside another
// reader window), while the page is still being built or while the worker
// draws. Nothing goes before the worker ends: the status box stays, no
// second job starts, the window stays; then the window closes as asked,
// after its PDF is whole, and the other windows and the program stay.
TEST_F(PrintWhileClosing, TheWindowAndTheProgramOutliveTheJob) {
  struct Row {
    const char* what;
    bool standAlone;    // vmkb: the window is the program
    bool anotherReader; // vmks: another reader window is open
    bool whileBuilding; // while the page is built, before the worker starts
  };
  const Row rows[] = {
      {"vmkb, the worker drawing", true, false, false},
      {"vmkb, the page being built", true, false, true},
      {"vmks alone, the worker drawing", false, false, false},
      {"vmks alone, the page being built", false, false, true},
      {"vmks beside another reader, the worker drawing", false, true, false},
      {"vmks beside another reader, the page being built", false, true, true},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ui.calls.clear();
    ui.wholeAtExit.clear();
    ui.pdf = dir.path() + QString("/out%1.pdf").arg(++n);

    QPointer<vmkBFrame> other;
    if (r.anotherReader) {
      other = new vmkBFrame(QStringList{book, "-d", sysDir()});
      other->show();
    }
    QPointer<vmkBFrame> f;
    if (r.standAlone) {
      f = new vmkBFrame(llui::kBoxTitle);
      f->parseArgs({book, "-d", sysDir()});
    } else {
      f = new vmkBFrame(QStringList{book, "-d", sysDir()});
    }
    ASSERT_TRUE(f->book());
    f->show();
    f->contentsTree()->selectAll();
    ASSERT_GE(f->contentsTree()->selectionModel()->selectedIndexes().size(), 2);
    f->printer().setOutputFormat(QPrinter::PdfFormat);
    f->printer().setOutputFileName(ui.pdf);
    ui.dialogScripts.push_back([](QDialog& d) {
      for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == "Selected") b->click();
    });
    ui.printAnswers.push_back(true);

    bool deleted = false, wholeAtDelete = false;
    QObject::connect(f, &QObject::destroyed, [&] {
      deleted = true;
      wholeAtDelete = wholePdf(ui.pdf);
    });

    std::atomic<bool> held{false};
    std::binary_semaphore release{0};
    // Held until the user has acted; a test that goes wrong does not hang.
    vmkPrintJob::workerStartsForTesting = [&] {
      held.store(true);
      (void)release.try_acquire_for(std::chrono::seconds(60));
    };
    // The user, on the window's thread, once the job is at the row's step.
    bool acted = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      vmkPrintStatus* status = shownStatus();
      if (acted || !status || (!r.whileBuilding && !held.load())) return;
      acted = true;
      const LetGo letGo{release};
      EXPECT_EQ(held.load(), !r.whileBuilding);
      QTest::keyClick(status, Qt::Key_Escape);
      status->close();
      EXPECT_TRUE(status->isVisible());
      EXPECT_EQ(shownStatus(), status);
      // A second job of the window does not start.
      const qsizetype asked = ui.callsOf(ExitWatchingUi::Kind::Exec).size();
      f->printTopics();
      EXPECT_EQ(ui.callsOf(ExitWatchingUi::Kind::Exec).size(), asked);
      try {
        f->close();
        f->closeReader();
      } catch (const llui::ExitRequested&) {
        ADD_FAILURE() << "ended while the job ran";
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_FALSE(deleted);
      if (!f) return;
      EXPECT_TRUE(f->isVisible());
      EXPECT_TRUE(f->printing());
    });
    user.start(0);
    bool exited = false;
    try {
      f->printTopics();
    } catch (const llui::ExitRequested& e) {
      exited = true;
      EXPECT_EQ(e.status, 0);
    }
    user.stop();
    EXPECT_TRUE(acted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The close asked for is carried out, after the job.
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(wholeAtDelete);
    EXPECT_EQ(exited, r.standAlone);
    ASSERT_EQ(ui.wholeAtExit.size(), r.standAlone ? 1 : 0);
    if (r.standAlone) EXPECT_TRUE(ui.wholeAtExit[0]);
    EXPECT_TRUE(ui.callsOf(ExitWatchingUi::Kind::Message).isEmpty());
    EXPECT_TRUE(wholePdf(ui.pdf));
    if (r.anotherReader) {
      ASSERT_TRUE(other);
      EXPECT_TRUE(other->isVisible());
      EXPECT_TRUE(other->book());
      delete other;
    }
    delete f;
  }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_THREAD__)
  // The offscreen platform copies each painted window onto its screen
  // through Qt's own thread pool, handed over under Qt Core's locks, which
  // ThreadSanitizer cannot see in an uninstrumented Qt; the minimal
  // platform paints the windows without copying them.
  qputenv("QT_QPA_PLATFORM", "minimal");
#endif
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
