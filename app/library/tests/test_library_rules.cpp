// The library manager's rules without a window: the command line, bo.ini,
// the active directories, one poller cycle, reader argument lists, the PDF
// and program commands and the event receiver's rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "QDShelf.h"
#include "fs/safereplace.h"
#include "ui/scriptedui.h"
#include "vmkActiveDirs.h"
#include "vmkBOIni.h"
#include "vmkconfig.h"
#include "vmkjshelf.h"
#include "vmksArgs.h"
#include "vmkvImageRules.h"

namespace {

vmksArgs parse(const QStringList& args, bool isLinux = true) {
  return vmksArgs::parse(args, isLinux, "/cwd", [](const QString& home) { return home + "/.KWD/QVL/"; });
}

}  // namespace

// ---- the command line ----

TEST(CommandLine, OptionsAndTheirValues) {
  struct Case {
    QStringList args;
    std::function<void(const vmksArgs&)> check;
  } cases[] = {
      {{"-D", "/sys"}, [](const vmksArgs& a) { EXPECT_EQ(a.runDir, "/sys"); }},
      {{"-d", "/a", "-d", "/b"}, [](const vmksArgs& a) { EXPECT_EQ(a.runDir, "/b"); }},
      {{"-d", "/sys", "-a", "x.bks", "y.bks"}, [](const vmksArgs& a) { EXPECT_EQ(a.shelfName, "y.bks"); }},
      {{"-d", "/sys", "-i", "/s/a.bks", "b.bks"},
       [](const vmksArgs& a) {
         EXPECT_TRUE(a.ignore);
         EXPECT_EQ(a.shelfName, "b.bks");
       }},
      {{"-d", "/sys", "-s", "-u", "/x;/y"},
       [](const vmksArgs& a) {
         EXPECT_TRUE(a.use);
         EXPECT_EQ(a.userInputShelfPath, "/x;/y");
       }},
      {{"-d", "/sys", "-s", "-U", "/x"}, [](const vmksArgs& a) { EXPECT_TRUE(a.use); }},
      {{"-d", "/sys", "-s", "/x;/y"},
       [](const vmksArgs& a) {
         EXPECT_FALSE(a.use);
         EXPECT_EQ(a.userInputShelfPath, "/x;/y");
       }},
      {{"-d", "/sys", "-A", "/x", "-s", "/y"},
       [](const vmksArgs& a) {
         EXPECT_TRUE(a.autoRun);  // -s resets use, not autoRun
         EXPECT_FALSE(a.use);
       }},
      {{"-d", "/sys", "-c", "/data"},
       [](const vmksArgs& a) {
         EXPECT_EQ(a.userDataDirectory, "/data/");
         EXPECT_TRUE(a.out.contains("\nVmkvImage -c userDataDirectory=/data"));
       }},
      {{"-d", "/sys", "-c", "/data/"},
       [](const vmksArgs& a) {
         EXPECT_EQ(a.userDataDirectory, "/data/");
         EXPECT_EQ(a.out.size(), 1);  // only the start line
       }},
      {{"-d", "/sys", "-c"}, [](const vmksArgs& a) { EXPECT_FALSE(a.exitStatus); }},
      {{"-d", "/sys", "-z", "/home/u"},
       [](const vmksArgs& a) {
         EXPECT_EQ(a.userDataDirectory, "/home/u/.KWD/QVL/");
         EXPECT_TRUE(a.out.contains("\nVmkvImage -Z option userDefDir =/home/u"));
       }},
      {{"-d", "/sys", "-b", "-u", "/books"},
       [](const vmksArgs& a) {
         EXPECT_TRUE(a.useBookPath);
         EXPECT_EQ(a.userInputBookPath, "/books");
       }},
      {{"-d", "/sys", "-DEBUG"}, [](const vmksArgs& a) { EXPECT_TRUE(a.debug); }},
      {{"-d", "C:\\sys\""}, [](const vmksArgs& a) { EXPECT_EQ(a.runDir, "C:\\sys/"); }},
      {{"-d", "/sys", "-s", "-x"}, [](const vmksArgs& a) { EXPECT_EQ(a.userInputShelfPath, "-x"); }},
  };
  for (const Case& c : cases) {
    const vmksArgs a = parse(c.args);
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_FALSE(a.exitStatus);
    EXPECT_EQ(a.out.value(0), "\nVmkvImage: Main starting ");
    c.check(a);
  }
}

TEST(CommandLine, MistakesEndWithTheirUsageLineAndANonZeroStatus) {
  const QString help1 = "\nFor a complete list of command line options type:", help2 = "  vmks -help";
  struct Case {
    QStringList args;
    QStringList lines;
  } cases[] = {
      {{"-d"}, {"Usage: vmks -d \"System Directory\""}},
      {{"-d", "/s", "-z"}, {"Usage: vmks -z \"Home Directory\""}},
      {{"-d", "/s", "-i"}, {"Usage: vmks -d \"System Directory\" -i \"shelfname\""}},
      {{"-d", "/s", "-s"}, {"Usage: vmks -d \"System Directory\" -s \"path1;path2;...\""}},
      {{"-d", "/s", "-s", "-u"}, {"Usage: vmks -d \"System Directory\" -s -u \"path1;path2;...\""}},
      {{"-d", "/s", "-A"}, {"Usage: vmks -d \"System Directory\" -A \"path1;path2;...\""}},
      {{"-d", "/s", "-b"}, {"Usage: vmks -d \"System Directory\" -b \"path1;path2;...\""}},
      {{"-d", "/s", "-b", "-u"}, {"Usage: vmks -d \"System Directory\" -b -u \"path1;path2;...\""}},
      {{"-u"},
       {"Usage: vmks -d \"System Directory\" -b -u \"path1;path2;...\"",
        "  or   vmks -d \"System Directory\" -s -u \"path1;path2;...\""}},
      {{"shelf.bks"}, {"Error: Invalid System Directory\n", "Usage: vmks -d \"System Directory\""}},
  };
  for (const Case& c : cases) {
    const vmksArgs a = parse(c.args);
    SCOPED_TRACE(c.args.join(' ').toStdString());
    ASSERT_TRUE(a.exitStatus);
    EXPECT_NE(*a.exitStatus, 0);
    EXPECT_EQ(a.out.mid(1), (c.lines + QStringList{help1, help2}));
  }
}

TEST(CommandLine, HelpEndsWithZeroAndNoArgumentsOnLinuxUseTheCurrentDirectory) {
  const vmksArgs help = parse({"-d", "/s", "-Help"});
  ASSERT_TRUE(help.exitStatus);
  EXPECT_EQ(*help.exitStatus, 0);
  EXPECT_EQ(help.out.mid(1), vmksArgs::usage());
  EXPECT_EQ(vmksArgs::usage().size(), 34);
  EXPECT_EQ(vmksArgs::usage().value(2), "\n  -i \"shelf_name\"\tOpens the specified bookshelf only");

  const vmksArgs none = parse({});
  EXPECT_FALSE(none.exitStatus);
  EXPECT_EQ(none.runDir, "/cwd");
  const vmksArgs elsewhere = parse({}, false);
  ASSERT_TRUE(elsewhere.exitStatus);
}

// ---- bo.ini ----

TEST(BOIni, GoldenFileHoldsTheTwentyTwoLinesInOrder) {
  vmkBOSettings s;
  s.bksSort = 2;
  s.bksSortAscend = false;
  s.bkSort = 4;
  s.sOptions = "101010101";
  s.width = 800;
  s.height = 600;
  s.xPos = 10;
  s.yPos = 20;
  s.dividerLocation = 300;
  s.pdfProgram = "okular --unique";
  s.shelfTableOrder = "Title%Name%Date%";
  s.performAutoRefresh = false;
  s.curDir = "/home/u/books/";
  s.saveDialogDir = "/home/u";
  const QString golden =
      "BKSSORT=21\nBKSORT=40\nSO=101010101\nWIDTH=800\nHEIGHT=600\nXPOS=10\nYPOS=20\nDIVLOC=300\nFONTSIZE=11\n"
      "FAMILYFONT=Dialog\nindexedSearchWIDTH=337\nindexedSearchHEIGHT=498\nsearchWIDTH=507\nsearchHEIGHT=498\n"
      "pdfProgram=okular --unique\nshelfTableOrder=Description%Name%Date%\n"
      "bookTableOrder=Name%Date%Description%Document%\nshelfColWidth=113%106%275%\nbookColWidth=77%110%200%80%\n"
      "AutoRefresh=false\ndefaultCurDir=/home/u/books/\nsaveDialogDir=/home/u\n";
  EXPECT_EQ(vmkBOIni::writeText(s), golden);

  // Read back (no version line): the same settings, "Title" again.
  vmkBOSettings r;
  ASSERT_TRUE(vmkBOIni::readText(golden, r, "/home/u/"));
  EXPECT_EQ(r.bksSort, 2);
  EXPECT_FALSE(r.bksSortAscend);
  EXPECT_EQ(r.bkSort, 4);
  EXPECT_TRUE(r.bkSortAscend);
  EXPECT_EQ(r.shelfTableOrder, "Title%Name%Date%");
  EXPECT_EQ(r.pdfProgram, "okular --unique");
  EXPECT_FALSE(r.performAutoRefresh);
  EXPECT_TRUE(r.positionRead);
  EXPECT_EQ(vmkBOIni::writeText(r), golden);

  // With the version key "Title" is read as it stands; the writer never
  // writes the key, so it writes the form of a file without it.
  vmkBOSettings v;
  ASSERT_TRUE(vmkBOIni::readText("CONFIGURATION_FILE_VERSION=1\nBKSSORT=10\nBKSORT=10\n"
                                 "shelfTableOrder=Name%Date%Title%\n", v, "/h/"));
  EXPECT_EQ(v.configurationFileVersion, "1");
  EXPECT_EQ(v.shelfTableOrder, "Name%Date%Title%");
  EXPECT_FALSE(vmkBOIni::writeText(v).contains("CONFIGURATION_FILE_VERSION"));
  EXPECT_TRUE(vmkBOIni::writeText(v).contains("shelfTableOrder=Name%Date%Description%\n"));
}

TEST(BOIni, BrokenFilesFallBackToTheDefaults) {
  struct Case {
    QString text;
    int bksSort;
    bool bksAsc;
    int bkSort;
    bool bkAsc;
    QString so;
    bool ok;
  } cases[] = {
      {"BKSSORT=21\nBKSORT=10\nSO=111111111\n", 2, false, 1, true, "111111111", true},
      {"BKSSORT=100\nBKSORT=900\nSO=111111111\n", 3, true, 4, true, "111111111", true},  // clamped
      {"BKSSORT=21\nSO=111111111\n", 1, true, 1, true, "001011100", false},               // no BKSORT=
      {"BKSSORT=21\nBKSORT=\nSO=111111111\n", 1, true, 1, true, "001011100", false},
      {"BKSSORT=x1\nBKSORT=10\nSO=111111111\n", 1, true, 1, true, "001011100", false},
      {"BKSSORT=21\nBKSORT=10\nWIDTH=wide\nSO=111111111\n", 1, true, 1, true, "001011100", false},
      {"BKSSORT=-21\nBKSORT=10\n", 1, true, 1, true, "001011100", false},
      {"BKSSORT=21\nBKSORT=10\n", 2, false, 1, true, "001011100", true},  // no SO=: the default
      {"", 1, true, 1, true, "001011100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    vmkBOSettings s;
    EXPECT_EQ(vmkBOIni::readText(c.text, s, "/h/"), c.ok);
    EXPECT_EQ(s.bksSort, c.bksSort);
    EXPECT_EQ(s.bksSortAscend, c.bksAsc);
    EXPECT_EQ(s.bkSort, c.bkSort);
    EXPECT_EQ(s.bkSortAscend, c.bkAsc);
    EXPECT_EQ(s.sOptions, c.so);
  }
}

TEST(BOIni, KeysValuesAndVersions) {
  vmkBOSettings s;
  ASSERT_TRUE(vmkBOIni::readText(
      "width=600\r\nAutoRefresh=TRUE\nBKSSORT=10\nBKSORT=10\ndefaultCurDir=null\nshelfTableOrder=Name%Date%Description%\n"
      "searchwidth=1\nFAMILYFONT=Bitstream Vera\nXPOS=5\nWIDTH=650\nSO=001011100\nunknown=1\n",
      s, "/home/u/"));
  EXPECT_EQ(s.width, 650);  // the last value wins; upper-case keys are matched in any case
  EXPECT_TRUE(s.performAutoRefresh);
  EXPECT_EQ(s.curDir, "/home/u/");
  EXPECT_EQ(s.shelfTableOrder, "Name%Date%Title%");
  EXPECT_EQ(s.searchWIDTH, "507");  // the exact keys are case-sensitive
  EXPECT_EQ(s.gridFontFamily, "Bitstream Vera");
  vmkBOSettings off;
  vmkBOIni::readText("AutoRefresh=yes\nBKSSORT=10\nBKSORT=10\n", off, "/h/");
  EXPECT_FALSE(off.performAutoRefresh);
  EXPECT_EQ(vmkBOIni::orderNames("Name%Date%Title%", 3), (QStringList{"Name", "Date", "Title"}));
}

TEST(BOIni, TheUsersFileIsCopiedFromTheDefaultAndReplacedSafely) {
  QTemporaryDir sys, user;
  const QString s = sys.path() + "/", u = user.path() + "/";
  {
    QFile f(s + "bo.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("CONFIGURATION_FILE_VERSION=1\nBKSSORT=31\nBKSORT=20\nSO=111000111\npdfProgram=évince\n");
  }
  vmkBOSettings st;
  QStringList out;
  EXPECT_EQ(vmkBOIni::read(s, u, st, "/h/", &out), u + "bo.ini");
  EXPECT_TRUE(QFile::exists(u + "bo.ini"));
  EXPECT_EQ(st.bksSort, 3);
  EXPECT_FALSE(st.bksSortAscend);
  EXPECT_EQ(st.pdfProgram, QString::fromUtf8("évince"));  // UTF-8

  // A failed write leaves the old file whole.
  llfs::failNextForTesting(llfs::Step::Rename, EIO);
  QString error;
  EXPECT_FALSE(vmkBOIni::write(u + "bo.ini", vmkBOSettings{}, &error));
  llfs::clearFailureForTesting();
  vmkBOSettings again;
  vmkBOIni::read(s, u, again, "/h/", nullptr);
  EXPECT_EQ(again.bksSort, 3);

  // No file anywhere: the defaults, and a line saying so.
  QTemporaryDir empty;
  vmkBOSettings d;
  QStringList lines;
  vmkBOIni::read(empty.path() + "/nosys/", empty.path() + "/", d, "/h/", &lines);
  EXPECT_TRUE(lines.contains("Cannot find default bo.ini file."));
  EXPECT_EQ(d.sOptions, "001011100");
  EXPECT_EQ(d.bksSort, 1);
}

TEST(BOIni, TheAutoRunQuestionComparesDirectoriesExactly) {
  const QStringList udd = {"/books/A", "/cd"};
  EXPECT_TRUE(vmkBOIni::missingDirectories(udd, {"/books/A"}).isEmpty());
  EXPECT_EQ(vmkBOIni::missingDirectories(udd, {"/books/a", "/new"}), (QStringList{"/books/a", "/new"}));
  EXPECT_EQ(vmkBOIni::missingQuestion({"/x", "/y"}),
            "The following path(s) were used but not added to the User Defined Directories:\n  /x\n  /y\n"
            "Would you like the path(s) to be added?\n");
  EXPECT_EQ(vmkBOIni::newBookPath({"/x"}, udd), (QStringList{"/x", "/books/A", "/cd"}));
}

// ---- active directories and the poller ----

TEST(ActiveDirectories, FromTheSettingsAndTheCommandLine) {
  const QSet<QString> existing = {"/udd1", "/cli1", "/udd2"};
  auto canonical = [&](const QString& d) { return existing.contains(d) ? d : QString(); };
  const QStringList all = {"/udd1", "/gone", "/udd2"}, there = {"/udd1", "/udd2"};

  const vmkActiveDirs plain = vmkActiveDirs::build(true, "", all, there, canonical);
  EXPECT_EQ(plain.selectedDirs, there);
  EXPECT_EQ(plain.allDirs, all);

  const vmkActiveDirs su = vmkActiveDirs::build(true, "/cli1;/udd1;/nothere;/cli1", all, there, canonical);
  EXPECT_EQ(su.selectedDirs, (QStringList{"/udd1", "/udd2", "/cli1"}));  // /udd1 once
  EXPECT_EQ(su.userInputShelfPathVector, QStringList{"/cli1"});
  EXPECT_TRUE(su.allDirs.contains("/nothere"));

  const vmkActiveDirs s = vmkActiveDirs::build(false, "/cli1;/nothere", all, there, canonical);
  EXPECT_EQ(s.selectedDirs, QStringList{"/cli1"});  // the User Defined Directories are not scanned
  EXPECT_EQ(s.allDirs, (QStringList{"/cli1", "/nothere"}));
}

TEST(Poller, OneRefreshPerCycleAndNoneOnTheFirstLook) {
  QSet<QString> present = {"/a", "/b"};
  auto exists = [&](const QString& d) { return present.contains(d); };
  vmkPollerState p;
  const QStringList dirs = {"/a", "/b", "/c"};
  EXPECT_FALSE(p.cycle(dirs, exists));  // first look only records
  EXPECT_FALSE(p.cycle(dirs, exists));
  present = {"/c"};                     // two gone, one came: one refresh
  EXPECT_TRUE(p.cycle(dirs, exists));
  EXPECT_EQ(p.states().value("/a"), false);
  EXPECT_EQ(p.states().value("/c"), true);
  EXPECT_FALSE(p.cycle(dirs, exists));
  EXPECT_FALSE(p.cycle({"/a", "/new"}, exists));  // a new directory: recorded only
}

// ---- opening publications and the receiver ----

TEST(OpenRules, ReaderArgumentListsAndFileKinds) {
  using namespace vmkvImageRules;
  EXPECT_EQ(rowReaderArgs("/b/A.BOO", "/s/S.BKS", "/sys/", false),
            (QStringList{"/b/A.BOO", "-b", "/s/S.BKS", "-d", "/sys"}));
  EXPECT_EQ(rowReaderArgs("/b/A.BOO", "/s/S.BKS", "/sys/", true),
            (QStringList{"/b/A.BOO", "-debug", "-b", "/s/S.BKS", "-d", "/sys"}));
  EXPECT_EQ(chooserReaderArgs("/b/A.boo", "/sys/", false), (QStringList{"/b/A.boo", "-d", "/sys"}));
  EXPECT_EQ(chooserReaderArgs("/b/A.boo", "/sys/", true), (QStringList{"/b/A.boo", "-debug", "-d", "/sys"}));
  const QStringList hit = {"B", "-s", "O", "R", "-h", "H", "-d", "D"};
  EXPECT_EQ(eventReaderArgs(hit, false), hit);
  EXPECT_EQ(eventReaderArgs(hit, true), (QStringList{"B", "-debug", "-s", "O", "R", "-h", "H", "-d", "D"}));
  EXPECT_EQ(classify("/x/a.boo"), FileKind::Book);
  EXPECT_EQ(classify("/x/a.Pdf"), FileKind::Pdf);
  EXPECT_EQ(classify("/x/RUN.ion"), FileKind::Ion);
  EXPECT_EQ(classify("/x/a.book"), FileKind::Other);
  EXPECT_EQ(classify("/x/README"), FileKind::Other);
}

TEST(OpenRules, ThePdfFileIsOneArgumentAfterTheProgramsWords) {
  using namespace vmkvImageRules;
  const Command c = pdfCommand("xpdf", "/data/my book; rm -rf ~.pdf");
  EXPECT_EQ(c.program, "xpdf");
  EXPECT_EQ(c.args, QStringList{"/data/my book; rm -rf ~.pdf"});
  const Command w = pdfCommand("\"/opt/my viewer/bin/view\" -fullscreen", "/a.pdf");
  EXPECT_EQ(w.program, "/opt/my viewer/bin/view");
  EXPECT_EQ(w.args, (QStringList{"-fullscreen", "/a.pdf"}));
  EXPECT_TRUE(pdfCommand("", "/a.pdf").program.isEmpty());
  const Command ion = ionCommand("/s/TOOL.ION");
  EXPECT_EQ(ion.program, "/s/TOOL.ION");
  EXPECT_TRUE(ion.args.isEmpty());
  EXPECT_TRUE(ionQuestion(ion).contains("/s/TOOL.ION"));
}

TEST(Receiver, EachEventNameAsksForItsAction) {
  using namespace vmkvImageRules;
  const QStringList hit = {"B", "-s", "O", "R", "-h", "H", "-d", "D"};
  struct Case {
    QString name;
    QVariant value;
    Action action;
  } cases[] = {
      {"OPENBOOK_PROPERTY_NON_INDEXED", hit, Action::OpenReader},
      {"OPENBOOK_PROPERTY_INDEX", hit, Action::OpenReader},
      {"OPENBOOK_PROPERTY_INDEX", QStringList{}, Action::None},
      {"EXIT_PROPERTY_NON_INDEXED", "110011001", Action::SetSearchOptions},
      {"SORT_PROPERTY", "B", Action::RebuildPublications},
      {"EXIT_SIZE_PROPERTY_INDEX", QSize(400, 300), Action::SetIndexedSearchSize},
      {"EXIT_SIZE_PROPERTY_NON_INDEXED", QSize(500, 200), Action::SetSearchSize},
      {"EXIT_SIZE_PROPERTY_NON_INDEXED", "not a size", Action::None},
      {"EXIT_PROPERTY", true, Action::UsersGuideClosed},
      {"bookFilterSearchButtonPressed", "Yes", Action::StartBookFilterSearch},
      {"EXIT_PROPERTY_INDEX", "111111111", Action::None},
      {"sort_property", "B", Action::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const Received r = receive(c.name, c.value, true);
    EXPECT_EQ(int(r.action), int(c.action));
    if (r.action == Action::OpenReader) EXPECT_EQ(r.readerArgs.value(1), "-debug");
    if (r.action == Action::SetIndexedSearchSize) EXPECT_EQ(r.size, QSize(400, 300));
    if (r.action == Action::SetSearchOptions) EXPECT_EQ(r.text, "110011001");
  }
}

// ---- saving through a symbolic link ----

// A catalog, a bookshelf and the settings file saved through a symbolic
// link: the file the link names gets the new content and the link stays a
// link. Each link is relative and lies in another folder than its file, so
// its target is taken against the link's own folder; nothing of the save is
// left in either folder. pgwr.ini's writer removes and renames its file on
// purpose: a link in its place is replaced and what it named stays.
TEST(SavedThroughALink, TheLinkStaysAndTheFileItNamesChanges) {
  llui::ScriptedUi ui;  // the catalog's clock
  const QString sys = qEnvironmentVariable("LL_SYS_DIR") + "/";
  QDShelf::initialize(sys.toStdString(), "UTF-8");
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("files") && QDir(dir.path()).mkpath("links") &&
              QDir(dir.path()).mkpath("install"));
  const QString udd = dir.path() + "/", links = dir.path() + "/links/";
  auto saveShelf = [&](const QString& to, const QString& title, bool read) {
    std::unique_ptr<vmkjshelf> shelf = read ? std::make_unique<vmkjshelf>(to, true, sys, udd)
                                            : std::make_unique<vmkjshelf>(sys, udd);
    shelf->setName("LINKED");
    shelf->setTitle(title);
    shelf->saveShelf(to);
  };
  auto shelfTitle = [&](const QString& file) { return vmkjshelf(file, true, sys, udd).getShelfDescription(); };
  auto saveSettings = [&](const QString& to, const QString& program, bool) {
    vmkBOSettings s;
    s.pdfProgram = program;
    ASSERT_TRUE(vmkBOIni::write(to, s));
  };
  auto text = [](const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  auto settingsProgram = [&](const QString& file) {
    vmkBOSettings s;
    vmkBOIni::readText(text(file), s, "/h/");
    return s.pdfProgram;
  };
  auto saveBookPath = [&](const QString& to, const QString& path, bool read) {
    if (!read) {
      QFile f(to);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(("Book Search Path=" + path + "\n").toUtf8());
    } else {
      vmkconfig config(udd + "install/", links, "", nullptr);
      ASSERT_TRUE(config.changeBookPath(QStringList{path}));
    }
  };
  auto bookPath = [&](const QString& file) { return text(file).section('=', 1).trimmed(); };
  using Save = std::function<void(const QString&, const QString&, bool)>;
  using Read = std::function<QString(const QString&)>;
  const struct {
    const char* what;
    QString name;
    Save save;
    Read read;
    bool keepsLink;
  } cases[] = {
      {"catalog", "c.qdx", saveShelf, shelfTitle, true},
      {"bookshelf", "b.BKS", saveShelf, shelfTitle, true},
      {"settings file", "bo.ini", saveSettings, settingsProgram, true},
      {"pgwr.ini", "pgwr.ini", saveBookPath, bookPath, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = dir.path() + "/files/" + c.name, link = links + c.name;
    c.save(file, "before", false);
    ASSERT_EQ(::symlink(("../files/" + c.name).toUtf8().constData(), QFile::encodeName(link).constData()), 0);
    c.save(link, "after", true);
    EXPECT_EQ(QFileInfo(link).isSymLink(), c.keepsLink);
    if (c.keepsLink) {
      EXPECT_EQ(QFile::symLinkTarget(link).toStdString(), file.toStdString());
    }
    EXPECT_EQ(c.read(link).toStdString(), "after");
    EXPECT_EQ(c.read(file).toStdString(), c.keepsLink ? "after" : "before");
  }
  const QStringList names = {"b.BKS", "bo.ini", "c.qdx", "pgwr.ini"};
  EXPECT_EQ(QDir(dir.path() + "/files").entryList(QDir::Files | QDir::Hidden), names);
  EXPECT_EQ(QDir(links).entryList(QDir::Files | QDir::Hidden | QDir::System), names);
}
