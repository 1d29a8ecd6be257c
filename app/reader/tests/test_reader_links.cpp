// The reader window's link dispatch offscreen, on books written by the book
// writer: each kind of link and what following it does, other books through
// the calling shelf and the book finder, program and web links as outside
// input, note links, and the tip window of a link under the mouse.
#include <gtest/gtest.h>
#include <QImage>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>


#include "QDShelf.h"
#include "bookwriter.h"
#include "render_test_support.h"
#include "services_test_support.h"
#include "source.h"
#include "ui/qtui.h"
#include "qdx_lockwait.h"
#include "fs/sharedfile.h"
#include "fs/tests/lockwaits.h"
#include "ui/scriptedui.h"
#include "vmkBFrame.h"
#include "vmkBrowserControl.h"
#include "vmkjXPicture.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"
#include "vmkpEditorPane.h"
#include "vmktipWindow.h"

namespace bw = lumeleaf::bookwriter;
using Kind = llui::ScriptedUi::Kind;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR"); }
const QString kTitle = QStringLiteral("KWD Lumeleaf Reader");
// The catalog library's lock waits, in its own copy of the file helpers.
const llfstest::WaitSeams kCatalogWaits{&com_kwd_tessel_quillan_qdx::QDX_setLockWaitBoundForTesting,
                                        &com_kwd_tessel_quillan_qdx::QDX_setLockWaitsEndedForTesting};

// Topic numbers: 1 contents, 2 A, 3 B, 4 C, 5 D. Topic A holds one link of
// each kind the book format can carry.
const char* kMainBook = R"(.format 2
.codepage 1
.language US
CTITLE=Link Test Book
CSTITLE=Link Test
CVERSION=2.0
CDOCNUM=LK-1
.picture GUIDE guide.mmr
.contents CONTENTS Contents
.topic A 1 Alpha
.ref ALPHA
CSELECT 1 5 LNK <BOOK> <x> <y> <OT-2> <e> <f>
 Other book
CSELECT 1 6 LNK <FIG> <2> <y> <OT-2> <e> <f>
 Figure two
CSELECT 1 4 OUT <PROGRAM> <viewer> <-x file>
 Prog
CSELECT 1 3 LNK <OTHER> <INTERNET> <y> <http://example.org/a?b=1&c=2> <e> <f>
 Web
CSELECT 1 5 LNK <OTHER> <FTP> <y> <GOPHER> <e> <f>
 Gopher
CSELECT 1 5 PICGUIDE
 Guide
CSELECT 1 4 BETAREF
 Beta
.topic B 2 Beta
 Beta text.
.ref BETAREF
 More beta.
.topic C 2 Gamma
 Gamma text.
.topic D 1 Delta
 Delta text.
)";

// Topic numbers: 1 X, 2 F (holds FIG2).
const char* kOtherBook = R"(.format 2
.codepage 1
.language US
CTITLE=Other Test Book
CSTITLE=Other Test
CVERSION=2.0
CDOCNUM=%1
.topic X 1 Xray
 Xray text.
.topic F 1 Figures
 Figures first line.
.ref FIG2
 Figure two here.
)";

void writeBook(const QString& source, const QString& path, const QString& baseDir = QStringLiteral(".")) {
  std::istringstream in(source.toStdString());
  bw::writeBookFile(bw::parseSource(in, baseDir.toStdString()), path.toStdString());
}

// A bookshelf file; each book is {document number, title, name}.
void writeShelf(const QString& path, const QString& shelfName, const QList<QStringList>& books) {
  QByteArray out = "BKSHELF=" + shelfName.toUtf8() + "\nBKSTITLE=t\nBKSDATETIME=\nBKSINDEX=\nBKIDATETIME=\n"
                   "BKSLEXIS=\nBKIBOOKS=0\n";
  for (const QStringList& b : books)
    out += "SH" + b[0].toUtf8() + "\nST  " + b[1].toUtf8() + "\nBKNAME=" + b[2].toUtf8() +
           "\nBKDATETIME=\nDOSNAME=x\nBKFLAG=I\n";
  writeBytes(path, out);
}

// A link to another book looks its book up on a worker: follows the link
// and handles the window's events until the outcome is shown.
void follow(vmkBFrame* w, const QString& target) {
  w->followLink(target);
  EXPECT_TRUE(w->lookingUpBook()) << target.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([w] { return !w->lookingUpBook(); }, 60000)) << target.toStdString();
}

QList<vmkBFrame*> readerWindows() {
  QList<vmkBFrame*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<vmkBFrame*>(w)) out << f;
  return out;
}

// A scripted interface whose process starts are real: what a program link
// starts must arrive as the exact argument vector.
struct RealStartUi : llui::ScriptedUi {
  llui::QtUi real;
  bool startProcess(const QString& program, const QStringList& args, const QString& workDir) override {
    ScriptedUi::startProcess(program, args, workDir);
    return real.startProcess(program, args, workDir);
  }
};

struct LinkFixture : ::testing::Test {
  RealStartUi ui;
  QTemporaryDir dir;
  QString book, user, lib, shelf;
  QList<vmkBFrame*> before;
  vmkBFrame* f = nullptr;

  void SetUp() override {
    ensureApp();
    before = readerWindows();
    user = dir.path() + "/user/";
    lib = dir.path() + "/lib";
    QDir().mkpath(user + "notes");
    QDir().mkpath(lib);
    writeBytes(user + "pgwr.ini", "KWD Lumeleaf Reader\nBook Search Path=" + lib.toUtf8() +
                                      "\nNotes Search Path=" + user.toUtf8() + "notes\n");
    vmkBFrame::userDataDirectory = user;
    vmkBFrame::runDir = sysDir() + "/";
    book = dir.path() + "/links.boo";
    writeBook(kMainBook, book, qEnvironmentVariable("LL_SOURCE_DIR") + "/tools/bookwriter/books");
    // Found through the calling shelf in the book search path; found by the
    // finder on another shelf; two candidates for the finder.
    writeBook(QString(kOtherBook).arg("OT-2"), lib + "/OTHER.BOO");
    writeBook(QString(kOtherBook).arg("FAR-3"), lib + "/FARBOOK.BOO");
    shelf = dir.path() + "/calling.BKS";
    writeShelf(shelf, "CALLING", {{"LK-1", "Link Test Book", "LINKS"}, {"OT-2", "Other Test Book", "OTHER"}});
    writeShelf(lib + "/far.BKS", "FAR", {{"FAR-3", "Far Book", "FARBOOK"}, {"TWIN-4", "Twin", "TWINA"}});
    writeShelf(lib + "/near.BKS", "NEAR", {{"TWIN-4", "Twin", "TWINB"}});
    f = open({book, "-b", shelf});
    ui.calls.clear();
  }
  void TearDown() override {
    for (vmkBFrame* w : readerWindows())
      if (!before.contains(w)) delete w;
    vmkBFrame::webBrowser.clear();
  }
  vmkBFrame* open(QStringList args) {
    args << "-d" << sysDir();
    return new vmkBFrame(args);
  }
  QList<vmkBFrame*> newWindows() const {
    QList<vmkBFrame*> out;
    for (vmkBFrame* w : readerWindows())
      if (!before.contains(w) && w != f) out << w;
    return out;
  }
  int current() const { return f->book()->getCurrTopic(); }
  QStringList texts(Kind kind) const {
    QStringList out;
    for (const auto& c : ui.callsOf(kind)) out << c.title + " | " + c.text;
    return out;
  }
};

// Where the pane shows the link with the given target, in viewport
// coordinates.
QPoint linkPoint(QTextBrowser* pane, const QString& href) {
  for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().anchorHref() == href) {
        QTextCursor c(pane->document());
        c.setPosition(it.fragment().position() + 1);
        return pane->cursorRect(c).center();
      }
  return {};
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
  QApplication::sendEvent(w, &e);
}

// ---- the link table --------------------------------------------------------

TEST_F(LinkFixture, EachKindOfLinkInsideTheBook) {
  struct Case {
    const char* target;
    int topic;            // current topic afterwards
    const char* message;  // "title | text" of the one box shown, or ""
  } cases[] = {
      {"TOCI:C", 4, ""},
      {"MITEM:D", 5, ""},
      {"TOCI:NOSUCH", 5, ""},  // the book answers 0: nothing at all
      {"MITEM:", 5, ""},
      {"REF:BETAREF", 3, ""},
      {"REF:NOREF", 3, ""},
      {"TOCI:A", 2, ""},
      {"ERR=Crosslink type not yet supported.", 2, "KWD Lumeleaf Reader | Crosslink type not yet supported."},
      {"ERR=<OTHER> type GOPHER not yet supported.", 2,
       "KWD Lumeleaf Reader | <OTHER> type GOPHER not yet supported."},
      {"JRSH0", 2, ""},  // an anchor
      {"LNK", 2, ""},
      {"toci:C", 2, ""},  // prefixes respect case
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    ui.calls.clear();
    f->followLink(c.target);
    EXPECT_EQ(current(), c.topic) << c.target;
    const QStringList boxes = texts(Kind::Message);
    if (*c.message) {
      EXPECT_EQ(boxes, QStringList{c.message}) << c.target;
      EXPECT_EQ(ui.calls.first().icon, llui::Icon::Warning);
      EXPECT_EQ(ui.calls.first().parent, f);
    } else {
      EXPECT_TRUE(ui.calls.isEmpty()) << c.target << " " << boxes.join(';').toStdString();
    }
  }
  EXPECT_TRUE(newWindows().isEmpty());
}

TEST_F(LinkFixture, UnreadableBookGivesItsErrorForTopicAndReferenceLinks) {
  ASSERT_TRUE(QFile::rename(book, book + ".gone"));
  for (const char* target : {"TOCI:C", "MITEM:C", "REF:BETAREF"}) {
    ui.calls.clear();
    f->followLink(target);
    EXPECT_EQ(texts(Kind::Message), QStringList{"Error | Unable to open book:\n" + book}) << target;
    EXPECT_EQ(ui.calls.first().icon, llui::Icon::Error);
    EXPECT_EQ(current(), 1);
  }
}

TEST_F(LinkFixture, TheWrittenPageCarriesEveryLinkKindAndAClickIsFollowed) {
  f->followLink("TOCI:A");
  const PageLinks links = readLinks(QString::fromUtf8(readBytes(f->pagePath(2))));
  EXPECT_EQ(links.hrefs, QStringList({"BOOK=OT-2", "BREF=OT-2/FIG2", "PROG:viewer -x file",
                                      "http://example.org/a?b=1&c=2", "ERR=<OTHER> type GOPHER not yet supported.",
                                      "REF:PICGUIDE", "REF:BETAREF"}));
  // A click in the pane reports the target exactly as the page wrote it.
  QStringList clicked;
  QObject::connect(f->topicPane(), &vmkpEditorPane::linkActivated, [&](const QString& t) { clicked << t; });
  const QPoint at = linkPoint(f->topicPane(), "ERR=<OTHER> type GOPHER not yet supported.");
  ASSERT_FALSE(at.isNull());
  sendMouse(f->topicPane()->viewport(), QEvent::MouseButtonPress, at);
  sendMouse(f->topicPane()->viewport(), QEvent::MouseButtonRelease, at);
  QCoreApplication::processEvents();
  EXPECT_EQ(clicked, QStringList{"ERR=<OTHER> type GOPHER not yet supported."});
  EXPECT_EQ(texts(Kind::Message), QStringList{"KWD Lumeleaf Reader | <OTHER> type GOPHER not yet supported."});
}

// Tab moves the keyboard focus from link to link; Enter (or the keypad's
// Enter) on the focused link reports its target as the page wrote it, as a
// click does. Without a focused link Enter reports nothing.
TEST(LinkKeys, EnterOnTheFocusedLinkReportsItsRawTarget) {
  ensureApp();
  struct Case {
    int tabs, backTabs;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QStringList reported;
  };
  const Case cases[] = {
      {1, 0, Qt::Key_Return, Qt::NoModifier, {"REF:BETAREF"}},
      {2, 0, Qt::Key_Enter, Qt::KeypadModifier, {"/pages/other.html"}},
      {3, 0, Qt::Key_Return, Qt::NoModifier, {"ERR=<OTHER> type \"x\" & y"}},
      {3, 1, Qt::Key_Return, Qt::NoModifier, {"/pages/other.html"}},
      {0, 0, Qt::Key_Return, Qt::NoModifier, {}},
      {1, 0, Qt::Key_Space, Qt::NoModifier, {}},
  };
  for (const Case& c : cases) {
    vmkpEditorPane pane;
    pane.setHtml("<p>Start <a href=\"REF:BETAREF\">beta</a> then <a href=\"/pages/other.html\">other</a> and "
                 "<a href=\"ERR=&lt;OTHER&gt; type &quot;x&quot; &amp; y\">error</a> end.</p>");
    QStringList reported;
    QObject::connect(&pane, &vmkpEditorPane::linkKeyed, [&](const QString& t) { reported << t; });
    for (int i = 0; i < c.tabs; ++i) QTest::keyClick(&pane, Qt::Key_Tab);
    for (int i = 0; i < c.backTabs; ++i) QTest::keyClick(&pane, Qt::Key_Backtab);
    QTest::keyClick(&pane, c.key, c.modifiers);
    EXPECT_EQ(reported, c.reported) << c.tabs << " tabs, " << c.backTabs << " back";
  }
}

// In the window the reported link is followed.
TEST_F(LinkFixture, EnterOnAFocusedLinkFollowsIt) {
  f->followLink("TOCI:A");
  ASSERT_EQ(current(), 2);
  // REF:BETAREF is the page's seventh link.
  for (int i = 0; i < 7; ++i) QTest::keyClick(f->topicPane(), Qt::Key_Tab);
  QTest::keyClick(f->topicPane(), Qt::Key_Return);
  EXPECT_EQ(current(), 3);
  EXPECT_TRUE(f->topicPane()->toPlainText().contains("More beta."));
  EXPECT_TRUE(ui.calls.isEmpty()) << texts(Kind::Message).join(';').toStdString();
}

// ---- other books -----------------------------------------------------------

TEST_F(LinkFixture, OtherBookThroughTheCallingShelf) {
  follow(f, "BOOK=OT-2");
  ASSERT_EQ(newWindows().size(), 1);
  vmkBFrame* other = newWindows().first();
  EXPECT_EQ(other->getBookName(), lib + "/OTHER.BOO");
  EXPECT_EQ(other->book()->getCurrTopic(), 1);
  EXPECT_TRUE(other->isApi());
  EXPECT_TRUE(ui.calls.isEmpty()) << texts(Kind::Message).join(';').toStdString();
  // This window is unchanged.
  EXPECT_EQ(f->getBookName(), book);
  EXPECT_EQ(f->book()->getCurrTopic(), 1);

  // A reference in the other book opens it at the topic that holds it; the
  // new window keeps the calling shelf for its own links.
  follow(f, "BREF=OT-2/FIG2");
  ASSERT_EQ(newWindows().size(), 2);
  vmkBFrame* atRef = newWindows().last() == other ? newWindows().first() : newWindows().last();
  EXPECT_EQ(atRef->book()->getCurrTopic(), 2);
  EXPECT_TRUE(atRef->topicPane()->toPlainText().contains("Figure two here."));
  follow(atRef, "BOOK=OT-2");
  EXPECT_EQ(newWindows().size(), 3);
  EXPECT_TRUE(ui.calls.isEmpty()) << texts(Kind::Message).join(';').toStdString();
}

TEST_F(LinkFixture, OtherBookThroughTheFinder) {
  const QString question =
      "KWD Lumeleaf Reader | Book with Document No = FAR-3 not found in current shelf:\n(" + shelf +
      ").\n Do you want to search other shelves?";
  // No: the action ends without a further message.
  ui.answers = {llui::Answer::No};
  follow(f, "BOOK=FAR-3");
  EXPECT_EQ(texts(Kind::Question), QStringList{question});
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
  EXPECT_TRUE(newWindows().isEmpty());

  // Yes: the finder finds the one book on another shelf of the search path.
  ui.calls.clear();
  ui.answers = {llui::Answer::Yes};
  follow(f, "BREF=FAR-3/FIG2");
  ASSERT_EQ(newWindows().size(), 1);
  EXPECT_EQ(newWindows().first()->getBookName(), lib + "/FARBOOK.BOO");
  EXPECT_EQ(newWindows().first()->book()->getCurrTopic(), 2);
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
}

// A link to another book reads shelves on a worker: while another program
// holds the calling shelf (or a shelf the finder scans), the link's command
// returns at once with the window showing the wait cursor, and the window
// goes on with its events while the lookup still waits: a link inside the
// book, followed from the window's event loop. Only then does the other
// program let go, and the book opens; or the wait ends as at its bound, and
// the held shelf is told in its own words, not taken for a damaged one.
TEST_F(LinkFixture, AHeldShelfLeavesTheWindowFreeAndIsToldInItsWords) {
  QDShelf::initialize(sysDir().toStdString() + "/", "UTF-8");
  const QString catalog = dir.path() + "/calling.QDX";
  ASSERT_TRUE(QFile::copy(sysDir() + "/samples/SAMPLES.QDX", catalog));
  struct Case {
    const char* what;
    QString calling, held, target;
    bool released;  // the other program lets go while the link waits
    QStringList boxes;
    int questions, opened;
  };
  const QString busyBookshelf =
      "QDX Error | Another program is using the bookshelf " + shelf + ", so nothing was written: try again in a moment.";
  const Case cases[] = {
      {"calling catalog held", catalog, catalog, "BOOK=OT-2", false,
       {"QDX Error | Another program is using the catalog, so nothing was written: try again in a moment."}, 0, 0},
      {"calling bookshelf held", shelf, shelf, "BREF=OT-2/FIG2", false, {busyBookshelf}, 0, 0},
      {"calling bookshelf released", shelf, shelf, "BOOK=OT-2", true, {}, 0, 1},
      {"a shelf the finder reads held", shelf, lib + "/far.BKS", "BOOK=FAR-3", false,
       {"KWD Lumeleaf Reader | Another program is using the shelf far.BKS, so it is not listed: refresh the list in a "
        "moment.",
        "KWD Lumeleaf Reader | Could not open book. Book must be in an active shelf."},
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmkBFrame* g = open({book, "-b", c.calling});
    const int windowsBefore = int(newWindows().size());
    ui.calls.clear();
    ui.answers = {llui::Answer::Yes};
    llfstest::LockWaits waits(kCatalogWaits);
    const int held = ::open(c.held.toLocal8Bit().constData(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    g->followLink(c.target);
    // Back at once: nothing is told yet, the window shows that it works.
    EXPECT_TRUE(g->lookingUpBook());
    EXPECT_EQ(g->cursor().shape(), Qt::WaitCursor);
    EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
    bool answered = false;
    QMetaObject::invokeMethod(
        g,
        [&] {
          answered = g->lookingUpBook();
          g->followLink("TOCI:C");
          if (c.released)
            ::flock(held, LOCK_UN);
          else
            waits.end();
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([g] { return !g->lookingUpBook(); }, 120000));
    ::close(held);
    EXPECT_TRUE(answered) << "the window's events waited for the lookup";
    EXPECT_EQ(g->book()->getCurrTopic(), 4);
    EXPECT_NE(g->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(texts(Kind::Message), c.boxes);
    for (const auto& m : ui.callsOf(Kind::Message))
      if (m.title == "QDX Error") EXPECT_EQ(m.parent, g);
    EXPECT_EQ(ui.callsOf(Kind::Question).size(), c.questions);
    EXPECT_EQ(int(newWindows().size()) - windowsBefore, c.opened);
  }
}

// A second link to another book overtakes the first: the first one's
// outcome is dropped.
TEST_F(LinkFixture, ANewerLinkOvertakesTheLookupOfAnEarlierOne) {
  llfstest::LockWaits waits;
  const int held = ::open(shelf.toLocal8Bit().constData(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  f->followLink("BOOK=NONE-9");  // would ask to search other shelves
  ASSERT_TRUE(f->lookingUpBook());
  ::close(held);
  follow(f, "BREF=OT-2/FIG2");
  EXPECT_TRUE(ui.calls.isEmpty()) << texts(Kind::Message).join(';').toStdString();
  ASSERT_EQ(newWindows().size(), 1);
  EXPECT_EQ(newWindows().first()->book()->getCurrTopic(), 2);
}

TEST_F(LinkFixture, FinderWithNoneOrSeveralBooks) {
  // Nothing anywhere: the message after the search.
  ui.answers = {llui::Answer::Yes};
  follow(f, "BOOK=NONE-9");
  EXPECT_EQ(texts(Kind::Message),
            QStringList{"KWD Lumeleaf Reader | Could not open book. Book must be in an active shelf."});
  // Two candidates, the choice closed: nothing more is said.
  ui.calls.clear();
  ui.answers = {llui::Answer::Yes};
  follow(f, "BOOK=TWIN-4");
  EXPECT_EQ(ui.callsOf(Kind::Exec).size(), 1);
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
  EXPECT_TRUE(newWindows().isEmpty());
  // An empty document number matches no book rather than the first one.
  ui.calls.clear();
  follow(f, "BOOK=");
  EXPECT_TRUE(ui.callsOf(Kind::Question).isEmpty());
  EXPECT_EQ(texts(Kind::Message),
            QStringList{"KWD Lumeleaf Reader | Could not open book. Book must be in an active shelf."});
  EXPECT_TRUE(newWindows().isEmpty());
}

TEST_F(LinkFixture, MalformedBookReferenceAndBrokenBook) {
  follow(f, "BREF=OT-2");  // no "/"
  ASSERT_EQ(ui.callsOf(Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls.first().title, "QDX Error");
  EXPECT_EQ(ui.calls.first().parent, nullptr);
  EXPECT_TRUE(ui.calls.first().text.contains("BREF=OT-2"));
  EXPECT_TRUE(newWindows().isEmpty());

  // A book file that the shelf names but that cannot be read: the new window
  // says so and this one stays as it was.
  ui.calls.clear();
  writeBytes(lib + "/OTHER.BOO", QByteArray(5000, '\0'));
  follow(f, "BOOK=OT-2");
  EXPECT_EQ(texts(Kind::Message).last(), "KWD Lumeleaf Reader | Publication " + lib + "/OTHER.BOO could not be opened.");
  EXPECT_EQ(f->book()->getCurrTopic(), 1);
}

// ---- programs --------------------------------------------------------------

TEST_F(LinkFixture, ProgramLinkRunsOnlyWhenConfirmed) {
  // Words a shell would take apart; as an argument vector each is one name.
  const QStringList files = {dir.path() + "/x;touch", dir.path() + "/y|z$(id)'\""};
  const QString target = "PROG:/usr/bin/touch " + files.join(' ');
  // The box names the program and each argument; its default answer is No.
  f->followLink(target);
  ASSERT_EQ(ui.callsOf(Kind::Question).size(), 1);
  const QString text = ui.calls.first().text;
  EXPECT_EQ(ui.calls.first().title, kTitle);
  EXPECT_EQ(ui.calls.first().parent, f);
  EXPECT_EQ(text, "This book asks to start a program.\n\nProgram: \"/usr/bin/touch\"\nArguments:\n    \"" +
                      files[0] + "\"\n    \"" + files[1] + "\"\n\nDo you want to start it?");
  EXPECT_TRUE(ui.callsOf(Kind::Start).isEmpty());

  ui.calls.clear();
  ui.answers = {llui::Answer::No};
  f->followLink(target);
  EXPECT_TRUE(ui.callsOf(Kind::Start).isEmpty());
  EXPECT_FALSE(QFile::exists(files[0]));

  // Yes: started with the words as its argument vector, never a shell.
  ui.calls.clear();
  ui.answers = {llui::Answer::Yes};
  f->followLink(target);
  ASSERT_EQ(ui.callsOf(Kind::Start).size(), 1);
  EXPECT_EQ(ui.callsOf(Kind::Start).first().text, "/usr/bin/touch");
  EXPECT_EQ(ui.callsOf(Kind::Start).first().args, files);
  // The program runs on by itself: its files appear once it has run.
  QElapsedTimer t;
  t.start();
  while (!(QFile::exists(files[0]) && QFile::exists(files[1])) && t.elapsed() < 60000) QThread::msleep(20);
  EXPECT_TRUE(QFile::exists(files[0]));
  EXPECT_TRUE(QFile::exists(files[1]));
  EXPECT_FALSE(QFile::exists(dir.path() + "/x"));
  EXPECT_FALSE(QFile::exists(dir.path() + "/y"));
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
  EXPECT_EQ(current(), 1);
}

TEST_F(LinkFixture, ProgramLinkFailuresAndHiddenCharacters) {
  ui.answers = {llui::Answer::Yes};
  f->followLink("PROG:/nonexistent/viewer -x");
  EXPECT_EQ(texts(Kind::Message), QStringList{"KWD Lumeleaf Reader | Cannot start program /nonexistent/viewer -x"});
  // Nothing to start: no question.
  ui.calls.clear();
  f->followLink("PROG:   ");
  EXPECT_TRUE(ui.callsOf(Kind::Question).isEmpty());
  EXPECT_EQ(texts(Kind::Message), QStringList{"KWD Lumeleaf Reader | Cannot start program    "});
  // A line break inside an argument is shown, not hidden.
  ui.calls.clear();
  f->followLink("PROG:viewer a\nrm");
  ASSERT_EQ(ui.callsOf(Kind::Question).size(), 1);
  EXPECT_TRUE(ui.calls.first().text.contains("\"a\\x0arm\""));
  EXPECT_TRUE(ui.callsOf(Kind::Start).isEmpty());
}

// ---- web addresses ---------------------------------------------------------

struct RedirectPage {
  QString script;    // the text of the one script element
  int scripts = -1;  // script elements in the page
  int bodyElements = -1;
};

// The page as an HTML parser other than ours reads it.
RedirectPage parsePage(const QString& path) {
  auto xpath = [&](const QString& expr) {
    QProcess p;
    p.start("xmllint", {"--html", "--xpath", expr, path});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  };
  RedirectPage r;
  r.scripts = xpath("count(//script)").toInt();
  r.bodyElements = xpath("count(//body//*)").toInt();
  r.script = xpath("string(//script)");
  return r;
}

QString unescapeScript(QString s) {
  static const QRegularExpression u(QStringLiteral("\\\\u([0-9a-f]{4})"));
  QRegularExpressionMatch m;
  while ((m = u.match(s)).hasMatch()) s.replace(m.capturedStart(), 6, QChar(m.captured(1).toUShort(nullptr, 16)));
  return s;
}

TEST_F(LinkFixture, WebLinkGoesThroughTheRedirectPage) {
  vmkBFrame::webBrowser = "mybrowser";
  const QString page = user + "cache/redirect.html";
  f->followLink("http://example.org/a?b=1&c=2");
  ASSERT_EQ(ui.callsOf(Kind::Start).size(), 1);
  EXPECT_EQ(ui.callsOf(Kind::Start).first().text, "mybrowser");
  EXPECT_EQ(ui.callsOf(Kind::Start).first().args, QStringList{page});
  EXPECT_EQ(QString::fromUtf8(readBytes(page)),
            "<HTML><SCRIPT LANGUAGE=\"JavaScript\">if(top.history.length > 0){ window.open("
            "\"http://example.org/a?b=1\\u0026c=2\"); top.history.back();}else{self.location.href="
            "\"http://example.org/a?b=1\\u0026c=2\";}</SCRIPT></HTML>");

  // Rewritten for each link; "HTTP" in any case.
  ui.calls.clear();
  f->followLink("HTTPS://Example.org/B");
  EXPECT_TRUE(QString::fromUtf8(readBytes(page)).contains("window.open(\"https://example.org/B\")"));
  EXPECT_EQ(ui.callsOf(Kind::Start).size(), 1);

  // Without a configured browser the desktop opens the address itself.
  ui.calls.clear();
  vmkBFrame::webBrowser.clear();
  f->followLink("http://example.org/c");
  ASSERT_EQ(ui.callsOf(Kind::OpenUrl).size(), 1);
  EXPECT_EQ(ui.callsOf(Kind::OpenUrl).first().text, "http://example.org/c");
  EXPECT_TRUE(ui.callsOf(Kind::Message).isEmpty());
}

TEST_F(LinkFixture, HostileWebAddressesCannotInjectScript) {
  vmkBFrame::webBrowser = "mybrowser";
  const QString page = user + "cache/redirect.html";
  const QStringList hostile = {
      "http://x.org/\");alert(1);(\"",
      "http://x.org/</SCRIPT><SCRIPT>alert(1)</SCRIPT>",
      "http://x.org/'+alert(1)+'",
      "http://x.org/a\\\";alert(1)//",
      "http://x.org/\u2028alert(1)",
      "http://x.org/a\nb<!--",
      "HTTP://x.org/?q=<img src=x onerror=alert(1)>",
  };
  for (const QString& address : hostile) {
    ui.calls.clear();
    f->followLink(address);
    ASSERT_EQ(ui.callsOf(Kind::Start).size(), 1) << address.toStdString();
    const RedirectPage r = parsePage(page);
    EXPECT_EQ(r.scripts, 1) << address.toStdString();
    EXPECT_EQ(r.bodyElements, 0) << address.toStdString();
    // The script holds the address twice as one string each, and the
    // strings decode to the address as sent.
    static const QRegularExpression shape(
        QStringLiteral("^if\\(top\\.history\\.length > 0\\)\\{ window\\.open\\(\"([^\"\\\\<>'\\n]*)\"\\); "
                       "top\\.history\\.back\\(\\);\\}else\\{self\\.location\\.href=\"([^\"\\\\<>'\\n]*)\";\\}$"));
    // \u escapes are the only backslashes: put them back before matching.
    QString masked = r.script;
    masked.replace(QRegularExpression(QStringLiteral("\\\\u[0-9a-f]{4}")), QStringLiteral("_"));
    EXPECT_TRUE(shape.match(masked).hasMatch()) << r.script.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("window\\.open\\(\"((?:[^\"\\\\]|\\\\u[0-9a-f]{4})*)\"\\)")).match(r.script);
    ASSERT_TRUE(m.hasMatch()) << r.script.toStdString();
    EXPECT_EQ(unescapeScript(m.captured(1)), QUrl(address, QUrl::TolerantMode).toString(QUrl::FullyEncoded))
        << address.toStdString();
  }
}

TEST_F(LinkFixture, OnlyHttpAndHttpsLeaveAndFailuresAreReported) {
  vmkBFrame::webBrowser = "mybrowser";
  f->followLink("TOCI:B");
  for (const char* address : {"httpx://evil.org/", "http:relative", "HTTP", "http://", "https:///etc/passwd"}) {
    ui.calls.clear();
    f->followLink(address);
    EXPECT_TRUE(ui.callsOf(Kind::Start).isEmpty()) << address;
    EXPECT_TRUE(ui.callsOf(Kind::OpenUrl).isEmpty()) << address;
    EXPECT_EQ(texts(Kind::Message),
              QStringList{QString("KWD Lumeleaf Reader | WebBrowser is undefined or not supported, Cannot open URL - ") +
                          address})
        << address;
    EXPECT_EQ(current(), 3);
  }
  // Not a web link at all.
  ui.calls.clear();
  f->followLink("javascript:alert(1)");
  f->followLink("file:///etc/passwd");
  EXPECT_TRUE(ui.calls.isEmpty());

  // The browser does not start.
  ui.calls.clear();
  ui.startSucceeds = false;
  vmkBFrame::webBrowser = "/nonexistent/browser";
  f->followLink("http://example.org/");
  EXPECT_EQ(texts(Kind::Message),
            QStringList{"KWD Lumeleaf Reader | WebBrowser is undefined or not supported, Cannot open URL - "
                        "http://example.org/"});
}

// ---- relative addresses ----------------------------------------------------

TEST_F(LinkFixture, RelativeLinksLoadOnlyFromTheCacheAndSystemDirectories) {
  writeBytes(user + "cache/extra.html", "<html><body><p>Extra page</p><a name=\"far\">Far</a></body></html>");
  f->followLink("/extra.html#far");
  EXPECT_TRUE(ui.calls.isEmpty()) << texts(Kind::Message).join(';').toStdString();
  EXPECT_EQ(f->topicPane()->source().toLocalFile(), QFileInfo(user + "cache/extra.html").canonicalFilePath());
  EXPECT_TRUE(f->topicPane()->toPlainText().contains("Extra page"));

  // The system directory is the other place.
  const QString sys = dir.path() + "/sys/";
  QDir().mkpath(sys);
  writeBytes(sys + "unf.htm", "<p>System page</p>");
  vmkBFrame::runDir = sys;
  f->followLink("/unf.htm");
  EXPECT_EQ(f->topicPane()->source().toLocalFile(), QFileInfo(sys + "unf.htm").canonicalFilePath());
  EXPECT_TRUE(f->topicPane()->toPlainText().contains("System page"));

  // Anything else, however it is written, is refused and the topic shown.
  writeBytes(user + "secret.html", "<p>secret</p>");
  writeBytes(dir.path() + "/outside.html", "<p>outside</p>");
  ASSERT_TRUE(QFile::link(dir.path() + "/outside.html", user + "cache/link.html"));
  f->followLink("TOCI:C");
  for (const QString& target : {QString("/etc/passwd"), QString("/../secret.html"), QString("/%2e%2e/secret.html"),
                                QString("/link.html"), QString("/missing.html"), QString("/"),
                                "/" + dir.path() + "/outside.html", QString("//host/share/x.html")}) {
    ui.calls.clear();
    f->followLink(target);
    EXPECT_EQ(texts(Kind::Message), QStringList{"KWD Lumeleaf Reader | Cannot open URL " + target})
        << target.toStdString();
    EXPECT_FALSE(f->topicPane()->toPlainText().contains("secret")) << target.toStdString();
    EXPECT_FALSE(f->topicPane()->toPlainText().contains("outside")) << target.toStdString();
    EXPECT_EQ(current(), 4);
  }
}

// ---- notes -----------------------------------------------------------------

TEST_F(LinkFixture, NoteLinkOpensAnEditorThatSaves) {
  vmkjnote* notes = f->book()->getNotes();
  ASSERT_TRUE(notes);
  notes->addNote("A", "first note");
  notes->addNote("A", "second note");
  ASSERT_TRUE(f->book()->saveNotes());

  f->followLink("NOTE1");
  QList<vmkjnotes*> editors = f->findChildren<vmkjnotes*>();
  ASSERT_EQ(editors.size(), 1);
  auto* body = editors.first()->window()->findChild<QPlainTextEdit*>();
  EXPECT_TRUE(editors.first()->window()->isVisible());
  EXPECT_EQ(body->toPlainText(), "second note");
  body->setPlainText("second note, edited");
  editors.first()->save();
  EXPECT_EQ(notes->getNoteBody(1), "second note, edited");
  EXPECT_EQ(notes->numNotes(), 2);
  QDir notesDir(user + "notes");
  const QStringList files = notesDir.entryList({"*.ntf"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(readBytes(notesDir.filePath(files.first())).contains("second note, edited"));
}

// A topic with more notes than the pane shows as links: the pointer and a
// click on a mark of the strip act as on a link.
TEST_F(LinkFixture, ANoteMarkOfTheStripIsFollowedAsALink) {
  f->installLinkListener();
  vmkjnote* notes = f->book()->getNotes();
  ASSERT_TRUE(notes);
  for (int i = 0; i <= vmkpEditorPane::kNoteLinksShown; ++i) notes->addNote("A", QStringLiteral("note %1").arg(i));
  f->displayTopic(f->book()->getTopicMatchID("A"), true, false);
  vmkpEditorPane* pane = f->topicPane();
  ASSERT_EQ(pane->noteStripMarks(), vmkpEditorPane::kNoteLinksShown + 1);
  const QPoint mark = pane->noteMarkRect(3).center();
  ASSERT_TRUE(pane->viewport()->rect().contains(mark));
  sendMouse(pane->viewport(), QEvent::MouseMove, mark);
  EXPECT_EQ(pane->viewport()->cursor().shape(), Qt::PointingHandCursor);
  sendMouse(pane->viewport(), QEvent::MouseButtonPress, mark);
  sendMouse(pane->viewport(), QEvent::MouseButtonRelease, mark);
  QCoreApplication::processEvents();
  const QList<vmkjnotes*> editors = f->findChildren<vmkjnotes*>();
  ASSERT_EQ(editors.size(), 1);
  EXPECT_EQ(editors.first()->window()->findChild<QPlainTextEdit*>()->toPlainText(), "note 3");
}

TEST_F(LinkFixture, MalformedNoteNumbersGiveAMessage) {
  f->book()->getNotes()->addNote("A", "only note");
  for (const char* target : {"NOTE", "NOTEx", "NOTE-1", "NOTE1", "NOTE99999999999999999999", "NOTE0x1", "NOTE 1x"}) {
    ui.calls.clear();
    f->followLink(target);
    EXPECT_EQ(texts(Kind::Message), QStringList{QString("KWD Lumeleaf Reader | Cannot open note ") + (target + 4)})
        << target;
    EXPECT_TRUE(f->findChildren<vmkjnotes*>().isEmpty()) << target;
  }
  f->followLink("NOTE0");
  EXPECT_EQ(f->findChildren<vmkjnotes*>().size(), 1);
}

// ---- pictures --------------------------------------------------------------

namespace {

// The pictures a shown page holds, as the pane loaded them.
QList<QImage> shownPictures(QTextDocument* doc) {
  QList<QImage> out;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) {
        const QUrl name(it.fragment().charFormat().toImageFormat().name());
        out << doc->resource(QTextDocument::ImageResource, name).value<QImage>();
      }
  return out;
}

}  // namespace

// A cache folder that refuses files (a file stands where it should be: as
// root, permissions refuse nothing) still shows every topic with its
// pictures, kept in memory; the window says so once, with the reason.
TEST_F(LinkFixture, ACacheFolderThatRefusesFilesStillShowsTopicsAndPictures) {
  QDir(user + "cache").removeRecursively();
  writeBytes(user + "cache", "not a folder");
  vmkBFrame* g = open({book});
  g->displayTopic(2);
  g->displayTopic(3);
  g->displayTopic(2);  // again, from memory
  EXPECT_TRUE(g->topicPane()->toPlainText().contains("Other book"));
  const QList<QImage> pictures = shownPictures(g->topicPane()->document());
  ASSERT_EQ(pictures.size(), 1);
  EXPECT_FALSE(pictures[0].isNull());
  EXPECT_TRUE(texts(Kind::Message).isEmpty()) << texts(Kind::Message).join(';').toStdString();
  const QList<QLabel*> notices = g->findChildren<QLabel*>("pagesInMemoryNotice");
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices[0]->text(), vmkBFrame::pagesInMemoryText(user + "cache", "Not a directory"));
}


TEST_F(LinkFixture, PictureLinkOpensOnePictureWindow) {
  auto pictureWindows = [&] {
    QList<QDialog*> out;
    for (QDialog* d : f->findChildren<QDialog*>())
      if (d->isVisible() && d->windowTitle() == "KWD Lumeleaf Reader Image") out << d;
    return out;
  };
  f->followLink("REF:PICGUIDE");
  ASSERT_EQ(pictureWindows().size(), 1) << texts(Kind::Message).join(';').toStdString();
  QDialog* shown = pictureWindows().first();
  // The link asks for the low-resolution form, and the extraction takes
  // the request.
  EXPECT_FALSE(f->book()->lowResolution());
  EXPECT_EQ(QDir(user + "cache").entryList({"GUIDE_*_low.gif"}, QDir::Files).size(), 1);
  // While it is open another picture link does nothing.
  f->followLink("REF:PICGUIDE");
  ASSERT_EQ(pictureWindows().size(), 1);
  EXPECT_EQ(pictureWindows().first(), shown);
  shown->hide();
  f->followLink("REF:PICGUIDE");
  EXPECT_EQ(pictureWindows().size(), 1);
  // A picture the book does not have is reported by the picture window's code.
  for (QDialog* d : pictureWindows()) d->hide();
  ui.calls.clear();
  f->followLink("REF:PICNOSUCH");
  EXPECT_TRUE(pictureWindows().isEmpty());
  EXPECT_EQ(ui.callsOf(Kind::Message).size(), 1);
  EXPECT_EQ(current(), 1);
}

// ---- the mouse over links --------------------------------------------------

TEST_F(LinkFixture, TipWindowAndPointerOverLinks) {
  auto tips = [&] {
    QStringList out;
    for (vmktipWindow* t : f->findChildren<vmktipWindow*>())
      if (t->isVisible()) out << t->label->text();
    return out;
  };
  QWidget* viewport = f->topicPane()->viewport();
  f->hyperlinkUpdate("ENTERED", "hTTp://example.org/x");
  EXPECT_EQ(tips(), QStringList{"hTTp://example.org/x"});
  EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
  f->hyperlinkUpdate("EXITED", "hTTp://example.org/x");
  EXPECT_TRUE(tips().isEmpty());
  EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);

  f->hyperlinkUpdate("ENTERED", "PROG:viewer -x file");
  EXPECT_EQ(tips(), QStringList{"Program: viewer -x file"});
  f->hyperlinkUpdate("EXITED", "PROG:viewer -x file");
  f->hyperlinkUpdate("ENTERED", "/extra.html");
  EXPECT_EQ(tips(), QStringList{"/extra.html"});
  f->hyperlinkUpdate("EXITED", "/extra.html");
  // Other links: the hand pointer but no tip.
  f->hyperlinkUpdate("ENTERED", "TOCI:C");
  EXPECT_TRUE(tips().isEmpty());
  EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
  f->hyperlinkUpdate("EXITED", "TOCI:C");
  // Entering or leaving never follows a link.
  f->hyperlinkUpdate("ENTERED", "BOOK=OT-2");
  f->hyperlinkUpdate("OTHER", "BOOK=OT-2");
  EXPECT_TRUE(newWindows().isEmpty());
  EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(LinkFixture, MouseMovesOverThePaneReportLinks) {
  f->installLinkListener();
  f->followLink("TOCI:A");
  QTextBrowser* pane = f->topicPane();
  const QPoint overWeb = linkPoint(pane, "http://example.org/a?b=1&c=2");
  ASSERT_FALSE(overWeb.isNull());
  auto move = [&](const QPoint& at) { sendMouse(pane->viewport(), QEvent::MouseMove, at); };
  move(overWeb);
  QList<vmktipWindow*> tips = f->findChildren<vmktipWindow*>();
  ASSERT_EQ(tips.size(), 1);
  EXPECT_TRUE(tips.first()->isVisible());
  EXPECT_EQ(tips.first()->label->text(), "http://example.org/a?b=1&c=2");
  EXPECT_EQ(tips.first()->pos(), pane->viewport()->mapToGlobal(overWeb) + QPoint(2, 20));
  move(QPoint(pane->viewport()->width() - 2, pane->viewport()->height() - 2));
  EXPECT_FALSE(tips.first()->isVisible());
}

TEST_F(LinkFixture, ClicksOnLinksOfTheFocusedPane) {
  f->installLinkListener();
  f->followLink("TOCI:A");
  f->activateWindow();
  QApplication::setActiveWindow(f);
  f->topicPane()->setFocus();
  ASSERT_TRUE(f->topicPane()->hasFocus());
  QWidget* viewport = f->topicPane()->viewport();
  const QPoint err = linkPoint(f->topicPane(), "ERR=<OTHER> type GOPHER not yet supported.");
  const QPoint ref = linkPoint(f->topicPane(), "REF:BETAREF");
  ASSERT_FALSE(err.isNull());
  ASSERT_FALSE(ref.isNull());
  const QStringList once{"KWD Lumeleaf Reader | <OTHER> type GOPHER not yet supported."};
  // Two clicks, each followed once, also while the pane has the focus.
  for (int i = 0; i < 2; ++i) {
    ui.calls.clear();
    sendMouse(viewport, QEvent::MouseButtonPress, err);
    sendMouse(viewport, QEvent::MouseButtonRelease, err);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(Kind::Message), once) << i;
  }
  // Pressed on one link and released on another, or dragged: no click.
  ui.calls.clear();
  sendMouse(viewport, QEvent::MouseButtonPress, err);
  sendMouse(viewport, QEvent::MouseButtonRelease, ref);
  sendMouse(viewport, QEvent::MouseButtonPress, err);
  sendMouse(viewport, QEvent::MouseMove, err + QPoint(0, 40));
  sendMouse(viewport, QEvent::MouseButtonRelease, err + QPoint(0, 40));
  QCoreApplication::processEvents();
  EXPECT_TRUE(ui.calls.isEmpty());
  EXPECT_EQ(current(), 2);
  // A click on a contents link of the page jumps.
  sendMouse(viewport, QEvent::MouseButtonPress, ref);
  sendMouse(viewport, QEvent::MouseButtonRelease, ref);
  QCoreApplication::processEvents();
  EXPECT_EQ(current(), 3);
}

}  // namespace
