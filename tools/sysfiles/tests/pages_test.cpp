// The help pages, unf.htm and the default settings of the system folder as
// the programs read them: pages through Qt's HTML parser, settings through
// the project's own readers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextBrowser>
#include <QUrl>

#include "reader/vmkBRIni.h"
#include "vmkBookSearch.h"
#include "ui/scriptedui.h"
#include "vmkconfig.h"
#include "vmkgetStart.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + QLatin1Char('/'); }

void ensureApp() {
  static int argc = 1;
  static char name[] = "sysfiles_pages_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

QString readPage(const QString& name) {
  QFile f(sysDir() + name);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Links {
  QStringList hrefs, anchors, images;
};

// Links, anchor names and pictures as Qt's parser sees them.
Links readLinks(const QTextDocument& doc) {
  Links out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isAnchor()) {
        if (!f.anchorHref().isEmpty()) out.hrefs << f.anchorHref();
        out.anchors << f.anchorNames();
      }
      if (f.isImageFormat()) out.images << f.toImageFormat().name();
    }
  out.hrefs.removeDuplicates();
  return out;
}

// The pages the windows of both programs open, with the title a reader
// expects on them.
const QStringList kHelpPages = {
    "ReaderHelp.html",       "SearchHelp.html",          "NotesHelp.html",
    "ShelfHelp.html",        "CreateBookshelfHelp.html", "CreateQDShelfHelp.html",
    "SearchBookShelfHelp.html", "SearchIndexedShelfHelp.html", "SearchBookshelfHelp.html",
    "ExtendedDocumentPropertiesHelp.html"};

}  // namespace

TEST(HelpPages, EveryPageParsesAndItsLinksAndPicturesResolve) {
  ensureApp();
  for (const QString& name : kHelpPages) {
    SCOPED_TRACE(name.toStdString());
    const QString html = readPage(name);
    ASSERT_FALSE(html.isEmpty());
    // Local pages only: nothing runs, nothing is fetched.
    EXPECT_FALSE(html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("(href|src)\\s*=\\s*\"[a-z]+:"),
                                                  QRegularExpression::CaseInsensitiveOption)));
    QTextDocument doc;
    doc.setHtml(html);
    EXPECT_FALSE(doc.metaInformation(QTextDocument::DocumentTitle).isEmpty());
    EXPECT_GT(doc.toPlainText().simplified().size(), 300);
    const Links links = readLinks(doc);
    EXPECT_FALSE(links.hrefs.isEmpty());
    for (const QString& href : links.hrefs) {
      SCOPED_TRACE(href.toStdString());
      const QUrl url(href);
      ASSERT_TRUE(url.isRelative());
      const QString target = url.path().isEmpty() ? name : url.path();
      ASSERT_TRUE(QFileInfo::exists(sysDir() + target));
      if (url.hasFragment()) {
        QTextDocument other;
        other.setHtml(readPage(target));
        EXPECT_TRUE(readLinks(other).anchors.contains(url.fragment()));
      }
    }
    for (const QString& src : links.images) {
      SCOPED_TRACE(src.toStdString());
      EXPECT_FALSE(QImage(sysDir() + src).isNull());
    }
  }
}

// The help window itself follows every link of every page.
TEST(HelpPages, TheHelpWindowFollowsEveryLink) {
  ensureApp();
  llui::ScriptedUi ui;
  for (const QString& name : kHelpPages) {
    SCOPED_TRACE(name.toStdString());
    QTextDocument doc;
    doc.setHtml(readPage(name));
    auto* window = new vmkgetStart(name, sysDir(), nullptr);
    EXPECT_FALSE(window->pane()->toPlainText().trimmed().isEmpty());
    for (const QString& href : readLinks(doc).hrefs) {
      SCOPED_TRACE(href.toStdString());
      window->pane()->setSource(QUrl::fromLocalFile(sysDir() + name), QTextDocument::HtmlResource);
      emit window->pane()->anchorClicked(QUrl(href));
      const QUrl shown = window->pane()->source();
      EXPECT_EQ(shown.fileName(), QUrl(href).path().isEmpty() ? name : QUrl(href).path());
      EXPECT_EQ(shown.fragment(), QUrl(href).fragment());
      EXPECT_FALSE(window->pane()->toPlainText().trimmed().isEmpty());
    }
    delete window;
  }
  // No page failed to load, no link was refused.
  EXPECT_TRUE(ui.calls.isEmpty());
}

// The search help describes the search window as it behaves.
TEST(HelpPages, SearchHelpDescribesTheResultList) {
  ensureApp();
  QTextDocument doc;
  doc.setHtml(readPage(QStringLiteral("SearchHelp.html")));
  const QString text = doc.toPlainText().simplified();
  // One line per topic and a count of topics, as the window shows them.
  EXPECT_TRUE(text.contains(vmksearch::BookSearchResults::countText(3))) << text.toStdString();
  EXPECT_TRUE(text.contains(vmksearch::BookSearchResults::kNoHits));
  EXPECT_FALSE(text.contains(QStringLiteral("number of hits")));
  // Shown again, the window starts with an empty request.
  EXPECT_FALSE(text.contains(QStringLiteral("with your last request")));
}

TEST(HelpPages, BlankPageBeforeARebuiltTopicShowsNothing) {
  ensureApp();
  const QString html = readPage(QStringLiteral("unf.htm"));
  ASSERT_FALSE(html.isEmpty());
  QTextDocument doc;
  doc.setHtml(html);
  EXPECT_TRUE(doc.toPlainText().trimmed().isEmpty());
}

TEST(DefaultSettings, NewUserGetsTheSearchPathsOfTheSharedSettingsFile) {
  ensureApp();
  llui::ScriptedUi ui;
  QTemporaryDir home;
  const QString user = home.path() + QStringLiteral("/.KWD/QVL/");
  vmkconfig config(sysDir(), user, QString(), nullptr);
  // Copied byte for byte, with no question asked.
  QFile copy(user + QStringLiteral("pgwr.ini")), original(sysDir() + QStringLiteral("pgwr.ini"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), original.readAll());
  EXPECT_TRUE(ui.calls.isEmpty());
  // Both paths are present and empty: the user data directory.
  const QString self = QFileInfo(user).canonicalFilePath();
  EXPECT_EQ(config.getBookPath(true), QStringList{self});
  EXPECT_EQ(config.getNotesPath(true), QStringList{self});
  EXPECT_EQ(config.getNotesPathString(), QString());
  // A change finds its line: the keys are there to be rewritten.
  ASSERT_TRUE(config.changeBookPath(QStringList{home.path()}));
  EXPECT_EQ(config.getBookPath(true), QStringList{QFileInfo(home.path()).canonicalFilePath()});
  // No browser is named, so web links go to the desktop's default handler.
  EXPECT_TRUE(vmkreader::browserFromPgwr(QString::fromUtf8(readPage(QStringLiteral("pgwr.ini")).toUtf8())).isEmpty());
  EXPECT_TRUE(ui.calls.isEmpty());
}

TEST(DefaultSettings, ReaderSettingsAreTheReaderDefaults) {
  ensureApp();
  QTemporaryDir home;
  const QString user = home.path() + QStringLiteral("/br.ini");
  vmkreader::ReaderSettings s;
  // Start from other values, so that every default must come from the file.
  s.sOptions = QStringLiteral("100010000");
  s.picturesInText = s.scalePictures = s.DLCompactText = false;
  s.fontSize = s.fontSizeTOC = QStringLiteral("9");
  s.fontFamily = QStringLiteral("Serif");
  s.width = s.height = s.xPos = s.yPos = s.dividerLocation = 1;
  s.searchWIDTH = s.searchHEIGHT = QStringLiteral("1");
  s.roFiles = QStringList{QStringLiteral("old.boo")};
  s.bookmarkInfo = QStringList{QStringLiteral("old.boo,3")};
  QStringList trace;
  vmkreader::readBRIni(user, sysDir() + QStringLiteral("br.ini"), s, trace);
  EXPECT_TRUE(QFileInfo::exists(user));
  EXPECT_EQ(s.sOptions, QStringLiteral("001101110"));
  EXPECT_TRUE(s.picturesInText && s.scalePictures && s.DLCompactText);
  EXPECT_EQ(s.fontSize, QStringLiteral("14"));
  EXPECT_EQ(s.fontSizeTOC, QStringLiteral("14"));
  EXPECT_EQ(s.fontFamily, QStringLiteral("Dialog"));
  EXPECT_EQ((std::vector<int>{s.width, s.height, s.xPos, s.yPos, s.dividerLocation}),
            (std::vector<int>{850, 600, 0, 0, 250}));
  EXPECT_EQ(s.searchWIDTH, QStringLiteral("328"));
  EXPECT_EQ(s.searchHEIGHT, QStringLiteral("338"));
  EXPECT_TRUE(s.roFiles.isEmpty());
  EXPECT_TRUE(s.bookmarkInfo.isEmpty());
  // No Open-dialog folder in the default: each user starts in their own.
  EXPECT_EQ(s.openDialogDir, vmkreader::defaultOpenDialogDir());
  // The default is the file the reader itself writes for these values,
  // less the Open-dialog folder.
  QFile def(sysDir() + QStringLiteral("br.ini"));
  ASSERT_TRUE(def.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(def.readAll());
  EXPECT_EQ(vmkreader::brIniText(s), text + QStringLiteral("openDialogDir=") + vmkreader::defaultOpenDialogDir());
}
