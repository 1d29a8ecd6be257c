// The reader program itself, started without a display: what it answers
// before the toolkit would need one.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
  int status = -1;
  bool crashed = false;
  QString out;
};

// Runs vmkb with no display of any kind.
ProgramRun runReader(const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(VMKB_PROGRAM), args);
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
