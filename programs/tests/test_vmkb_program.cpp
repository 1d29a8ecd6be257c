// The reader program itself, started without a display: what it answers
// before the toolkit would need one.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
  int status = -1;
  bool crashed = false;
  QString out;
};

// Runs a program with no display of any kind.
ProgramRun runProgram(const QString& program, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  ProgramRun r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.crashed = p.exitStatus() == QProcess::CrashExit;
  r.status = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  return r;
}

ProgramRun runReader(const QStringList& args) { return runProgram(QStringLiteral(VMKB_PROGRAM), args); }

}  // namespace

TEST(ReaderProgram, UsageTextWithoutADisplay) {
  for (const QStringList& args : {QStringList{"-?"}, QStringList{"-d", "/nowhere", "-?"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const ProgramRun r = runReader(args);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains("Usage:  vmkb <filename> -d <sourcepath> <options>")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("  9: show advanced search options"));
    EXPECT_FALSE(r.out.contains("ERROR"));
  }
}

TEST(ReaderProgram, WrongSystemDirectoryNamesTheOptionAndTheBuildsFolder) {
  QTemporaryDir dir;
  const ProgramRun r = runReader({"-d", dir.path()});
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.contains("ERROR: Unable to open runtime library " + dir.path() + "/libvmkwam.so"))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("vmkb -d build/sys"));
  EXPECT_FALSE(r.out.contains("/opt/"));
}

// The library manager: a system directory that is given but cannot be used
// is told by the library check with the path it looked for; the text for a
// missing -d is not shown.
TEST(LibraryProgram, AGivenSystemDirectoryThatCannotBeUsedNamesTheLibraryItLookedFor) {
  QTemporaryDir dir;
  QFile plain(dir.path() + "/plain");
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (const QString& sys : {dir.path() + "/none", dir.path() + "/plain", dir.path()}) {
    SCOPED_TRACE(sys.toStdString());
    const ProgramRun r = runProgram(QStringLiteral(VMKS_PROGRAM), {"-d", sys});
    EXPECT_FALSE(r.crashed);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.out.contains("\nERROR: Unable to open library " + QFileInfo(sys).absoluteFilePath() +
                               "/libvmkwam.so\n\nPossible cause: Incorrect system path.\n"
                               "  Correct:\tvmks -d \"c:\\Program Files\\KWD\\QVL\\sys\"\n"
                               "  Incorrect:\tvmks -d \"c:\\Program Files\\KWD\\QVL\\sys\\\"\n"))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Invalid System Directory"));
  }
}
