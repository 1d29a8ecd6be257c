// Every kind of file the reader and its books write, through the one safe
// replacement, against a failure injected at each step of the save (no
// space, no permission: tests run as root, where permissions refuse
// nothing): the old file stays whole, nothing of the save is left, and
// where the kind tells the user, the words name the file and the reason.
// Another kind joins the table with one row.
#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "bookwriter.h"
#include "fs/safereplace.h"
#include "render_test_support.h"
#include "services_test_support.h"
#include "source.h"
#include "ui/scriptedui.h"
#include "vmkActiveDirHistory.h"
#include "vmkBFrame.h"
#include "vmkBOIni.h"
#include "vmkBRIni.h"
#include "vmkDumpWriter.h"
#include "vmkFileTransfer.h"
#include "vmkMemoryFiles.h"
#include "vmkSaveFile.h"
#include "vmkShelfSearchRules.h"
#include "vmkconfig.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"
#include "vmkTopicCache.h"

namespace bw = lumeleaf::bookwriter;
using Kind = llui::ScriptedUi::Kind;

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR"); }

const char* kSource = R"(.format 2
.codepage 1
.language US
CTITLE=Saves Test Book
CSTITLE=Saves Test
CVERSION=2.0
.contents CONTENTS Contents
.topic A 1 Alpha
 Alpha text.
.topic B 1 Beta
 Beta text.
)";

// What a save showed: whether it says it succeeded, and the words the user
// (or the caller that tells the user) got.
struct Outcome {
  std::optional<bool> ok;  // none: the kind says nothing (a debugging aid)
  QString told;
};

struct Saves : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  QString user, book;
  vmkBFrame* frame = nullptr;

  void SetUp() override {
    ensureApp();
    user = dir.path() + "/user/";
    QDir().mkpath(user + "cache");
    writeBytes(user + "pgwr.ini", ("KWD Lumeleaf Reader\nNotes Search Path=" + user + "\n").toUtf8());
    vmkBFrame::userDataDirectory = user;
    vmkBFrame::runDir = sysDir() + "/";
    book = dir.path() + "/saves.boo";
    std::istringstream in(kSource);
    bw::writeBookFile(bw::parseSource(in), book.toStdString());
  }
  void TearDown() override {
    llfs::clearFailureForTesting();
    delete frame;
  }
  vmkBFrame* window() {
    if (!frame) {
      frame = new vmkBFrame({book, "-d", sysDir()});
      for (int i = 0; i < 1000 && frame->contentsPending(); ++i)
        QCoreApplication::processEvents();
      frame->displayTopic(2);
    }
    return frame;
  }
  QString lastBox() {
    const auto boxes = ui.callsOf(Kind::Message);
    return boxes.isEmpty() ? QString() : boxes.last().text;
  }
  // The save's own temporary files beside the target.
  static QStringList leftovers(const QString& target) {
    const QFileInfo t(target);
    return QDir(t.absolutePath())
        .entryList({"." + t.fileName() + ".tmp-*"}, QDir::Files | QDir::Hidden | QDir::System);
  }
  // File > Print with the choice, to the PDF file: a job that fails says so
  // in one box of two lines, the kind's words, then the file and the
  // reason.
  Outcome print(const char* choice, const QString& pdf) {
    vmkBFrame* w = window();
    if (QString(choice) == "Selected") w->action("selectAllItem")->trigger();
    w->printer().setOutputFormat(QPrinter::PdfFormat);
    w->printer().setOutputFileName(pdf);
    ui.dialogScripts.push_back([choice](QDialog& d) {
      for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == choice) b->click();
    });
    ui.printAnswers.push_back(true);
    const qsizetype before = ui.callsOf(Kind::Message).size();
    w->action("printItem")->trigger();
    const auto boxes = ui.callsOf(Kind::Message).mid(before);
    if (boxes.isEmpty()) return Outcome{true, QString()};
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.last().text.split('\n').size(), 2) << boxes.last().text.toStdString();
    return Outcome{false, boxes.last().text};
  }
  // The print page a job of this second writes when target, the first
  // page's name, is taken.
  static QString nextPrintPage(const QString& target) { return QString(target).replace(".html", "_1.html"); }
};

struct SaveKind {
  const char* name;
  std::function<QString(Saves&)> target;
  std::function<Outcome(Saves&, const QString& target)> save;
  QString toldFirst;  // the kind's own words, before the line naming the file
  bool namesTheFile;  // the words name the file (the folder's words name the folder)
  bool namesTheReason;
  // The file the save writes, when not the target itself (a kind that
  // never replaces a file puts its own beside one of the target's name).
  std::function<QString(const QString& target)> written = {};
  bool reasonEndsTheWords = false;  // the words end with ": " and the reason
  bool namesTheFolder = false;      // the file or one beside it (a backup) is named
  QByteArray old = {};              // the file's old content, where it has a form of its own
};

}  // namespace

TEST_F(Saves, EveryStepThatFailsKeepsTheOldFileAndIsTold) {
  const SaveKind kinds[] = {
      // The window is open before any fault: its own pages are written then.
      {"Save Topic as HTML", [](Saves& s) { return s.window(), s.dir.path() + "/topic.htm"; },
       [](Saves& s, const QString& target) {
         s.ui.paths.push_back(target);
         s.ui.answers.push_back(llui::Answer::Yes);  // "File exists. OK to overwrite?"
         const qsizetype before = s.ui.callsOf(Kind::Message).size();
         s.window()->action("saveHTMLItem")->trigger();
         const bool told = s.ui.callsOf(Kind::Message).size() > before;
         return Outcome{!told, told ? s.lastBox() : QString()};
       },
       "Error saving HTML - make sure you have write permission\n", true, true},
      // The PDF goes through the one safe replacement: a failed job keeps
      // the old file.
      {"Print > Current to a PDF file", [](Saves& s) { return s.window(), s.dir.path() + "/printed.pdf"; },
       [](Saves& s, const QString& target) { return s.print("Current", target); }, "Printer Exception\n", true, true,
       {}, true},
      // The print page is a new file each time: a page of its name stays,
      // and the job writes the next name.
      {"Print > Selected: the print page",
       [](Saves& s) {
         return s.window(), s.user + "cache/temp" + s.ui.now().toString("yyyyMMddhhmmss") + ".html";
       },
       [](Saves& s, const QString& target) {
         const QString pdf = s.dir.path() + "/selected.pdf";
         QFile::remove(pdf);
         const Outcome out = s.print("Selected", pdf);
         EXPECT_EQ(QFile::exists(pdf), *out.ok);
         EXPECT_EQ(QFile::exists(nextPrintPage(target)), *out.ok);
         return out;
       },
       "The print page could not be written, so nothing was printed.\n", true, true, &Saves::nextPrintPage, true},
      {"a web link's redirect page", [](Saves& s) { return s.window(), s.user + "cache/redirect.html"; },
       [](Saves& s, const QString&) {
         vmkBFrame::webBrowser = "mybrowser";
         const qsizetype before = s.ui.callsOf(Kind::Message).size();
         s.window()->followLink("http://example.org/page");
         const bool told = s.ui.callsOf(Kind::Message).size() > before;
         return Outcome{!told, told ? s.lastBox() : QString()};
       },
       "WebBrowser is undefined or not supported, Cannot open URL - http://example.org/page\n", true, true},
      {"a topic page of the cache", [](Saves& s) { return s.user + "cache/2_page.html"; },
       [](Saves& s, const QString& target) {
         QString error;
         const bool ok = vmkreader::TopicCache(s.user + "cache").writePage(target, "<HTML>page</HTML>", &error);
         return Outcome{ok, error};
       },
       "", true, true},
      {"a picture of the cache", [](Saves& s) { return s.user + "cache/pic.gif"; },
       [](Saves&, const QString& target) {
         vmkbook::MemoryFiles memory;
         memory.write(target, "GIF89a-picture");
         // The folder is named where the pictures are shown; the reason is
         // kept here.
         return Outcome{!memory.inUse(), memory.reason()};
       },
       "", false, true},
      {"a transferred file", [](Saves& s) { return s.dir.path() + "/copied.boo"; },
       [](Saves& s, const QString& target) { return Outcome{vmkFileTransfer().copy(s.book, target), QString()}; },
       "", false, false},
      // Closing the window saves its settings, recent files and bookmarks.
      {"br.ini", [](Saves& s) { return s.window(), s.user + "br.ini"; },
       [](Saves& s, const QString&) {
         const qsizetype before = s.ui.callsOf(Kind::Message).size();
         const bool ok = s.window()->saveCustom();
         const bool told = s.ui.callsOf(Kind::Message).size() > before;
         return Outcome{ok && !told, told ? s.lastBox() : QString()};
       },
       "Error writing to br.ini: the bookmarks and recent files of this window are not saved.\n", true, true},
      // A note saved to the notes file as it is now: its backup is written
      // first, so the first step that fails may be the backup's.
      {"a notes file", [](Saves& s) { return s.window(), s.user + "saves.ntf"; },
       [](Saves& s, const QString&) {
         const qsizetype before = s.ui.callsOf(Kind::Message).size();
         s.window()->book()->getNotes()->addNote("B", "a note");
         const bool ok = s.window()->book()->saveNotes();
         const bool told = s.ui.callsOf(Kind::Message).size() > before;
         return Outcome{ok && !told, told ? s.lastBox() : QString()};
       },
       "Could not save notes file.\n", false, true, {}, false, true,
       "Internal Version 4.2;\nNOTES: Document Saves Test; Docnum 1\n       User TMLUSER; Date: 20240305; Time: "
       "09:05:07; Node: PAVOTEL\nSecurity  notice\nA 000000.000000.000000.000001. 1\nan old note\n"},
      {"a debugging dump", [](Saves& s) { return s.dir.path() + "/dump.txt"; },
       [](Saves&, const QString& target) {
         {
           vmkbook::DumpWriter dumps;
           dumps.write(target, "dumped");
         }
         return Outcome{std::nullopt, QString()};
       },
       "", false, false},
  };
  const llfs::Step steps[] = {llfs::Step::Create, llfs::Step::Mode, llfs::Step::Write, llfs::Step::Sync,
                              llfs::Step::Rename};
  for (const SaveKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QString target = kind.target(*this);
    const QString written = kind.written ? kind.written(target) : target;
    const QByteArray old = kind.old.isEmpty() ? QByteArray("OLD CONTENT") : kind.old;
    for (llfs::Step step : steps) {
      for (int err : {ENOSPC, EACCES, EROFS, EIO}) {
        SCOPED_TRACE(::testing::Message() << "step " << int(step) << ", " << std::strerror(err));
        writeBytes(target, old);
        llfs::failNextForTesting(step, err);
        const Outcome out = kind.save(*this, target);
        llfs::clearFailureForTesting();
        EXPECT_EQ(readBytes(target), old);
        EXPECT_TRUE(leftovers(target).isEmpty()) << leftovers(target).join(' ').toStdString();
        EXPECT_TRUE(leftovers(written).isEmpty()) << leftovers(written).join(' ').toStdString();
        if (out.ok) EXPECT_FALSE(*out.ok);
        if (!kind.toldFirst.isEmpty()) EXPECT_TRUE(out.told.startsWith(kind.toldFirst)) << out.told.toStdString();
        if (kind.namesTheFile) EXPECT_TRUE(out.told.contains(written)) << out.told.toStdString();
        if (kind.namesTheFolder)
          EXPECT_TRUE(out.told.contains(QFileInfo(target).absolutePath() + "/")) << out.told.toStdString();
        if (kind.namesTheReason)
          EXPECT_TRUE(out.told.contains(QString::fromLocal8Bit(std::strerror(err)))) << out.told.toStdString();
        if (kind.reasonEndsTheWords)
          EXPECT_TRUE(out.told.endsWith(": " + QString::fromLocal8Bit(std::strerror(err)))) << out.told.toStdString();
      }
    }
    // Without a fault the same save replaces the file.
    const Outcome out = kind.save(*this, target);
    if (out.ok) EXPECT_TRUE(*out.ok) << out.told.toStdString();
    EXPECT_NE(readBytes(written), old);
    EXPECT_TRUE(leftovers(target).isEmpty());
    EXPECT_TRUE(leftovers(written).isEmpty());
  }
}

// A note saved, edited and deleted in a folder whose sync fails after the
// rename is saved: the window shows it so (the page's mark, Display Notes
// List offered, or withdrawn when the last note went) and tells the failed
// step once in a box that says the change was saved. Closed and opened
// again, the window shows the notes as saved.
TEST_F(Saves, NotesInPlaceShowAsSaved) {
  const QString ntf = user + "saves.ntf", ntx = user + "saves.ntx";
  const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
  const struct {
    const char* what;
    bool always;    // every folder sync fails, else one of each save
    bool ofBackup;  // that one is the backup's (a new file has none)
  } faults[] = {
      {"every folder sync fails", true, false},
      {"the backup's folder sync fails", false, true},
      {"the notes file's folder sync fails", false, false},
  };
  auto dialog = [](vmkBFrame* w) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w->findChildren<vmkjnotes*>().last();
  };
  auto typed = [](vmkjnotes* d, const char* text) { d->window()->findChild<QPlainTextEdit*>()->setPlainText(text); };
  const struct {
    const char* what;
    std::function<void(vmkBFrame*)> run;
    bool backup;  // the notes file exists before
    QStringList bodies;
  } actions[] = {
      {"a first note", [&](vmkBFrame* w) { w->openNoteEditor(-1, true); typed(dialog(w), "one"); dialog(w)->save(); },
       false, {"one"}},
      {"a second note", [&](vmkBFrame* w) { w->openNoteEditor(-1, true); typed(dialog(w), "two"); dialog(w)->save(); },
       true, {"one", "two"}},
      {"Save Note", [&](vmkBFrame* w) {
         w->action("displayNotesItem")->trigger();
         typed(dialog(w), "one edited");
         dialog(w)->saveNote();
       }, true, {"one edited", "two"}},
      {"Delete Note", [&](vmkBFrame* w) {
         w->action("displayNotesItem")->trigger();
         dialog(w)->selectNote(1);
         dialog(w)->deleteNote();
       }, true, {"one edited"}},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    delete std::exchange(frame, nullptr);
    QFile::remove(ntf);
    QFile::remove(ntx);
    vmkBFrame* w = window();
    for (const auto& a : actions) {
      SCOPED_TRACE(a.what);
      const bool armed = f.always || !f.ofBackup || a.backup;
      if (f.always) llfs::failNextForTesting(llfs::Step::FolderSync, EIO, 0, -1);
      else if (armed) llfs::failNextForTesting(llfs::Step::FolderSync, EIO, a.backup && !f.ofBackup ? 1 : 0);
      const qsizetype before = ui.callsOf(Kind::Message).size();
      a.run(w);
      llfs::clearFailureForTesting();
      const auto boxes = ui.callsOf(Kind::Message).mid(before);
      ASSERT_EQ(boxes.size(), armed ? 1 : 0);
      if (armed) {
        EXPECT_EQ(boxes[0].icon, llui::Icon::Warning);
        EXPECT_EQ(boxes[0].text, vmkbook::savedButStepFailed(
                                     ntf, "cannot sync the folder of " + (f.ofBackup ? ntx : ntf) + ": " + eio));
      }
      QStringList bodies;
      for (int i = 0; i < w->book()->getNotes()->numNotes(); ++i) bodies << w->book()->getNotes()->getNoteBody(i);
      EXPECT_EQ(bodies, a.bodies);
      EXPECT_TRUE(readBytes(w->pagePath(2)).contains("NOTE0"));
      EXPECT_EQ(readBytes(w->pagePath(2)).contains("NOTE1"), a.bodies.size() > 1);
      EXPECT_TRUE(w->action("displayNotesItem")->isEnabled());
    }
    // Closed and opened again.
    delete std::exchange(frame, nullptr);
    w = window();
    ASSERT_EQ(w->book()->getNotes()->numNotes(), 1);
    EXPECT_EQ(w->book()->getNotes()->getNoteBody(0), "one edited");
    EXPECT_TRUE(readBytes(w->pagePath(2)).contains("NOTE0"));
    EXPECT_TRUE(w->action("displayNotesItem")->isEnabled());
  }
}

// A print page that went in place though the folder's sync after its
// rename failed is there for the job, which prints from it; the page is
// the job's own, so nothing is told of it.
TEST_F(Saves, APrintPageInPlaceIsPrintedFrom) {
  const QString pdf = dir.path() + "/selected.pdf";
  window();
  llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
  const Outcome out = print("Selected", pdf);
  llfs::clearFailureForTesting();
  EXPECT_TRUE(*out.ok) << out.told.toStdString();
  EXPECT_TRUE(readBytes(pdf).startsWith("%PDF-"));
}

// The other writers, where the folder's sync after the rename fails: the
// file holds what was written, so each counts it written (the page goes to
// the browser, the picture stays on disk, the copy answers true, the
// request file is Written, the history throws nothing) and the step is told
// once, in the words that say the change was saved: in a box where a
// window shows the save, to the caller that tells it, or on the console
// where nothing else would. Each row saves twice, the first time under the
// fault; the second tells nothing.
TEST_F(Saves, AFileInPlaceIsWrittenAndItsStepToldOnce) {
  const QString fresh = dir.path() + "/fresh/", requests = dir.path() + "/dovxKwdAls/";
  QDir().mkpath(fresh);
  QDir().mkpath(requests);
  const QString sys = sysDir() + "/";
  // Open before any fault: the window writes its own pages as it opens.
  window();
  // What a writer put on standard error or standard output, its last line
  // break dropped.
  auto captured = [](std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return QString::fromLocal8Bit(text.c_str());
  };
  struct Row {
    const char* what;
    QString target;
    // The n-th save: whether it shows as written, and the words it told.
    std::function<Outcome(int n)> save;
  };
  const Row rows[] = {
      {"Save Topic as HTML", dir.path() + "/topic.htm",
       [&](int) {
         ui.paths.push_back(dir.path() + "/topic.htm");
         ui.answers.push_back(llui::Answer::Yes);  // "File exists. OK to overwrite?"
         const qsizetype before = ui.callsOf(Kind::Message).size();
         window()->action("saveHTMLItem")->trigger();
         const auto boxes = ui.callsOf(Kind::Message).mid(before);
         const bool warning = boxes.size() == 1 && boxes[0].icon == llui::Icon::Warning;
         return Outcome{(boxes.isEmpty() || warning) && readBytes(dir.path() + "/topic.htm").contains("Alpha text."),
                        boxes.isEmpty() ? QString() : boxes.last().text};
       }},
      {"a web link's redirect page", user + "cache/redirect.html",
       [&](int) {
         vmkBFrame::webBrowser = "mybrowser";
         const qsizetype boxes = ui.callsOf(Kind::Message).size(), starts = ui.callsOf(Kind::Start).size();
         testing::internal::CaptureStderr();
         window()->followLink("http://example.org/page");
         const QString told = captured(testing::internal::GetCapturedStderr());
         return Outcome{ui.callsOf(Kind::Message).size() == boxes && ui.callsOf(Kind::Start).size() == starts + 1 &&
                            readBytes(user + "cache/redirect.html").contains("http://example.org/page"),
                        told};
       }},
      {"a picture of the cache", user + "cache/pic.gif",
       [&](int n) {
         vmkbook::MemoryFiles memory;
         testing::internal::CaptureStderr();
         memory.write(user + "cache/pic.gif", "GIF89a-picture" + QByteArray::number(n));
         const QString told = captured(testing::internal::GetCapturedStderr());
         return Outcome{!memory.inUse() && memory.paths().isEmpty() &&
                            readBytes(user + "cache/pic.gif") == "GIF89a-picture" + QByteArray::number(n),
                        told};
       }},
      {"a transferred file", dir.path() + "/copied.boo",
       [&](int) {
         testing::internal::CaptureStderr();
         const bool copied = vmkFileTransfer().copy(book, dir.path() + "/copied.boo");
         const QString told = captured(testing::internal::GetCapturedStderr());
         return Outcome{copied && readBytes(dir.path() + "/copied.boo") == readBytes(book), told};
       }},
      {"the active directory history", dir.path() + "/dirs.adh",
       [&](int n) {
         vmkActiveDirHistory h;
         h.selectedDirectories = {"/books/" + QString::number(n)};
         QString stepFailed;
         try {
           h.save(dir.path() + "/dirs.adh", &stepFailed);
         } catch (const vmkActiveDirHistoryError& e) {
           return Outcome{false, QString::fromStdString(e.what())};
         }
         const bool saved = vmkActiveDirHistory::load(dir.path() + "/dirs.adh").selectedDirectories ==
                            h.selectedDirectories;
         return Outcome{saved, stepFailed.isEmpty() ? QString()
                                                    : vmkbook::savedButStepFailed(dir.path() + "/dirs.adh", stepFailed)};
       }},
      {"a PDF search request file", requests + "GUIDE.dovx",
       [&](int n) {
         QString error, told;
         const auto result = vmksearch::writeRequestFile(dir.path() + "/QVL/", "/d/Guide.pdf",
                                                         "rose " + QString::number(n), &error, &told);
         return Outcome{result == vmksearch::RequestFileResult::Written &&
                            readBytes(requests + "GUIDE.dovx") == vmksearch::requestFileContent("rose " + QString::number(n)),
                        told};
       }},
      // The user's settings copied from the system's defaults, where only
      // the console or the window's trace lines hear of it.
      {"the default pgwr.ini copied", fresh + "pgwr.ini",
       [&](int) {
         QFile::remove(fresh + "pgwr.ini");
         testing::internal::CaptureStdout();
         { vmkconfig copied(sys, fresh, QString()); }
         const QString told = captured(testing::internal::GetCapturedStdout());
         return Outcome{readBytes(fresh + "pgwr.ini") == readBytes(sys + "pgwr.ini"), told};
       }},
      {"the default br.ini copied", fresh + "br.ini",
       [&](int) {
         QFile::remove(fresh + "br.ini");
         vmkreader::ReaderSettings settings;
         QStringList trace;
         vmkreader::readBRIni(fresh + "br.ini", sys + "br.ini", settings, trace);
         // Between the line that names the default file and the lines read.
         QStringList told;
         for (const QString& line : trace.mid(1))
           if (!line.startsWith("line ")) told << line;
         return Outcome{readBytes(fresh + "br.ini") == readBytes(sys + "br.ini"), told.join('\n')};
       }},
      {"the default bo.ini copied", fresh + "bo.ini",
       [&](int) {
         QFile::remove(fresh + "bo.ini");
         vmkBOSettings settings;
         QStringList lines;
         vmkBOIni::read(sys, fresh, settings, "/h/", &lines);
         return Outcome{readBytes(fresh + "bo.ini") == readBytes(sys + "bo.ini"), lines.join('\n')};
       }},
  };
  const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n == 1 ? "the save in place" : "the next save");
      if (n == 1) llfs::failNextForTesting(llfs::Step::FolderSync, EIO);
      const Outcome out = row.save(n);
      llfs::clearFailureForTesting();
      EXPECT_TRUE(*out.ok) << out.told.toStdString();
      EXPECT_TRUE(leftovers(row.target).isEmpty()) << leftovers(row.target).join(' ').toStdString();
      const QString words =
          n == 1 ? vmkbook::savedButStepFailed(row.target, "cannot sync the folder of " + row.target + ": " + eio)
                 : QString();
      EXPECT_EQ(out.told.toStdString(), words.toStdString());
    }
  }
}
