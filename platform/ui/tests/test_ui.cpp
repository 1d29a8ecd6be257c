#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "ui/qtui.h"
#include "ui/scriptedui.h"
#include "ui/tests/eventturns.h"

using namespace llui;

namespace {

int argc = 1;
char arg0[] = "test_platform_ui";
char* argv[] = {arg0, nullptr};
QApplication app(argc, argv);

}  // namespace

TEST(ScriptedUi, InstallsItselfAndRestoresTheRealOne) {
  Ui* before = &ui();
  {
    ScriptedUi s;
    EXPECT_EQ(&ui(), &s);
  }
  EXPECT_EQ(&ui(), before);
}

TEST(ScriptedUi, RecordsMessagesAndAnswersQuestionsInOrder) {
  ScriptedUi s;
  s.answers = {Answer::Yes};
  ui().message(nullptr, Icon::Error, kBoxTitle, "broken");
  EXPECT_EQ(ui().question(nullptr, kBoxTitle, "first?"), Answer::Yes);
  // Past the script, the default answer comes back: nothing ever blocks.
  EXPECT_EQ(ui().question(nullptr, kBoxTitle, "second?", Buttons::YesNo, Answer::No), Answer::No);
  ASSERT_EQ(s.calls.size(), 3);
  EXPECT_EQ(s.calls[0].kind, ScriptedUi::Kind::Message);
  EXPECT_EQ(s.calls[0].icon, Icon::Error);
  EXPECT_EQ(s.calls[0].title, "KWD Lumeleaf Reader");
  EXPECT_EQ(s.calls[0].text, "broken");
  EXPECT_EQ(s.callsOf(ScriptedUi::Kind::Question).size(), 2);
}

TEST(ScriptedUi, ChoosersAnswerScriptedPathsThenCancel) {
  ScriptedUi s;
  s.paths = {"/tmp/a.boo"};
  EXPECT_EQ(ui().openFile(nullptr, "Open", "/tmp", "*.boo"), "/tmp/a.boo");
  EXPECT_EQ(ui().directory(nullptr, "Dir", "/tmp"), "");
  QPrinter printer;
  EXPECT_FALSE(ui().print(nullptr, printer));
  s.printAnswers = {true};
  EXPECT_TRUE(ui().print(nullptr, printer));
}

TEST(ScriptedUi, ExitThrowsInsteadOfEndingTheProcess) {
  ScriptedUi s;
  try {
    ui().exit(3);
    FAIL() << "exit returned";
  } catch (const ExitRequested& e) {
    EXPECT_EQ(e.status, 3);
  }
  ASSERT_EQ(s.callsOf(ScriptedUi::Kind::Exit).size(), 1);
  EXPECT_EQ(s.calls.back().status, 3);
}

TEST(ScriptedUi, ProcessStartKeepsTheArgumentVector) {
  ScriptedUi s;
  EXPECT_TRUE(ui().startProcess("viewer", {"a file with spaces.pdf", "; rm -rf /"}));
  s.startSucceeds = false;
  EXPECT_FALSE(ui().openUrl(QUrl("https://example.org/x")));
  auto starts = s.callsOf(ScriptedUi::Kind::Start);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts[0].text, "viewer");
  EXPECT_EQ(starts[0].args, QStringList({"a file with spaces.pdf", "; rm -rf /"}));
  EXPECT_EQ(s.callsOf(ScriptedUi::Kind::OpenUrl)[0].text, "https://example.org/x");
}

TEST(ScriptedUi, ExecDrivesTheDialogWithoutItsLoop) {
  ScriptedUi s;
  QDialog d;
  d.setWindowTitle("Enter");
  auto* edit = new QLineEdit(&d);
  QObject::connect(edit, &QLineEdit::returnPressed, &d, &QDialog::accept);
  s.dialogScripts.push_back([&](QDialog& dialog) {
    EXPECT_TRUE(dialog.isVisible());
    edit->setText("abc");
    emit edit->returnPressed();
  });
  EXPECT_EQ(ui().exec(d), QDialog::Accepted);
  EXPECT_EQ(edit->text(), "abc");
  // Without a script the dialog is rejected.
  QDialog other;
  EXPECT_EQ(ui().exec(other), QDialog::Rejected);
  EXPECT_EQ(s.callsOf(ScriptedUi::Kind::Exec)[0].title, "Enter");
}

TEST(ScriptedUi, ClockIsSettable) {
  ScriptedUi s;
  s.clock = QDateTime(QDate(2001, 2, 3), QTime(9, 5, 7));
  EXPECT_EQ(ui().now().toString("yyyy-MM-dd hh:mm:ss"), "2001-02-03 09:05:07");
}

// A box asked for while a modal window is open waits until it has closed, so
// that no box opens over another: at the start, and from a worker thread.
TEST(WhenNoBoxIsOpen, WaitsForTheOpenModalWindow) {
  ScriptedUi s;
  QObject context;
  QDialog open;
  open.setModal(true);
  open.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &open);
  int looks = 0;
  setModalLookForTesting([&] { ++looks; });
  whenNoBoxIsOpen(&context, [] { ui().message(nullptr, Icon::Warning, kBoxTitle, "later"); });
  std::thread worker([] { notify(Icon::Error, kBoxTitle, "from a worker"); });
  worker.join();
  // The boxes look and look again while the window stays open (a box shown
  // over it ends the wait).
  QTest::qWaitFor([&] { return looks >= 6 || !s.calls.isEmpty(); }, 60000);
  setModalLookForTesting({});
  EXPECT_TRUE(s.calls.isEmpty());
  open.hide();
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.calls.size() >= 2; }, 60000));
  ASSERT_EQ(s.calls.size(), 2);
  QStringList texts{s.calls[0].text, s.calls[1].text};
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"from a worker", "later"}));
  // With its context gone, nothing is shown.
  s.calls.clear();
  {
    QObject gone;
    whenNoBoxIsOpen(&gone, [] { ui().message(nullptr, Icon::Warning, kBoxTitle, "never"); });
  }
  lluitest::handleQueued();
  EXPECT_TRUE(s.calls.isEmpty());
}

// A box asked for while a box is shown (by a timer or a queued call that the
// shown box's loop runs) opens only once that one is closed. The user looks
// at every turn of the event loop and, once the second box was asked for,
// closes the box shown.
TEST(QtUiBoxes, ABoxNeverOpensOverAnother) {
  QtUi real;
  auto shownTexts = [] {
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) texts << box->text();
    return texts;
  };
  auto closeBox = [](const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == text) box->accept();
  };
  QStringList seen;  // each change of the boxes shown
  bool secondAsked = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    const QString shown = shownTexts().join("|");
    if (!shown.isEmpty() && (seen.isEmpty() || seen.last() != shown)) seen << shown;
    if (secondAsked && !shown.isEmpty()) closeBox(shownTexts().last());
  });
  user.start(0);
  QTimer::singleShot(0, [&] {
    secondAsked = true;
    real.message(nullptr, Icon::Warning, kBoxTitle, "second");
  });
  real.message(nullptr, Icon::Error, kBoxTitle, "first");
  user.stop();
  EXPECT_TRUE(secondAsked);
  EXPECT_EQ(seen.join(", ").toStdString(), "first, second");
}
