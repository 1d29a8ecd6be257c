/*
 * Runs the main window of a book reader, from the argument list to the closing of the window. The
 * static entry methods fix the program and user directories first, because building a window
 * derives its cache, settings and icon paths from them. The arguments then name a book, which is
 * opened beside the current one and handed to the window's state object; state changes come back
 * through stateChanged, which fills the title, contents tree and menus. Topics are turned into
 * pages kept in a cache, on disk or in memory, and loaded into the pane beside the tree. A
 * zero-interval timer fills the tree of a large book in slices, and closing waits for a running
 * print job.
 */
#include "vmkBFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPrinter>
#include <QProgressBar>
#include <QAction>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "fs/regularfile.h"
#include "ui/llui.h"
#include "vmkBRIni.h"
#include "vmkBTree.h"
#include "vmkBookHeader.h"
#include "vmkBrowserControl.h"
#include "vmkConsole.h"
#include "vmkSaveFile.h"
#include "vmkWindowPlace.h"
#include "vmkjTOC.h"
#include "vmkjbook.h"
#include "vmkjnotes.h"
#include "vmkpEditorPane.h"
#include "vmksearchBook.h"
#include "vmksettingvalue.h"
#include "vmktopicHistory.h"

using vmkconsole::line;

// File names are appended to this directly, so a value that is set must end with a slash.
QString vmkBFrame::runDir;
// This is the directory the windows use. iUserDataDirectory below only remembers what getUserEnv
// worked out, and reaches this field through readCommandLine.
QString vmkBFrame::userDataDirectory;
bool vmkBFrame::usersGuideOpened = false;
QString vmkBFrame::iUserDataDirectory;
QString vmkBFrame::iEnvAppData;
bool vmkBFrame::iUserDef = false;
QString vmkBFrame::webBrowser;

// The result ends with a slash because callers append file names to it. For example, "/data/u/" is
// cleaned to "/data/u" and gives "/data/u/.KWD/QVL/"; an empty base gives the same path under the
// home directory.
QString vmkBFrame::userDataDirectoryFor(const QString& base) {
  const QString root = base.isEmpty() ? QDir::homePath() : base;
  return QDir::cleanPath(root) + QStringLiteral("/.KWD/QVL/");
}

// An empty base leaves iEnvAppData as it was, so userDataDirectoryFor then works from an earlier
// base or, with none, from the home directory.
void vmkBFrame::getUserEnv(const QString& base) {
  line(QStringLiteral("\nvmkBframe(getUserENv): userDef =") + base);
  if (!base.isEmpty()) {
    iUserDef = true;
    iEnvAppData = base;
  }
  const QString directory = userDataDirectoryFor(iEnvAppData);
  line(QStringLiteral("\nvmkBFrame: User Application Data Directory = ") + directory);
  if (QFileInfo(directory).isDir())
    line(QStringLiteral("AppData directory exists as ") + QFileInfo(directory).absoluteFilePath());
  else if (QDir().mkpath(directory))
    line(QStringLiteral("Creating AppData directory ") + QFileInfo(directory).absoluteFilePath());
  else
    line(QStringLiteral("\nCould not create ") + QFileInfo(directory).absoluteFilePath());
  // The path is stored even when the directory could not be created; that failure is only logged,
  // and getUserDataDirectory does not try again.
  iUserDataDirectory = directory;
}

// The first call decides: once a directory is remembered, a different base passed later has no
// effect.
QString vmkBFrame::getUserDataDirectory(const QString& base) {
  if (iUserDataDirectory.isEmpty()) getUserEnv(base);
  line(QStringLiteral("\nvmkBFrame(getUserDataDirectory): iUserDataDirectory =") + iUserDataDirectory);
  return iUserDataDirectory;
}

void vmkBFrame::setBrowserName(const QString& browser) {
  webBrowser = browser;
  line(QStringLiteral("\n setBrowserName=") + browser + QLatin1Char(' '));
}

QString vmkBFrame::getBrowserName() { return webBrowser; }

// ---- construction ----------------------------------------------------------

vmkBFrame::vmkBFrame(const QString& title) {
  line(QStringLiteral("\n\nvmkBFrame: os.name =") + QSysInfo::kernelType().toUpper() + QStringLiteral("$$"));
  line(QStringLiteral("vmkBFrame: os.version =") + QSysInfo::kernelVersion() + QStringLiteral("$$"));
  // Only a directory that the command line left unset falls back to the home directory. This must
  // come before init, which builds the cache path from it.
  if (userDataDirectory.isEmpty()) userDataDirectory = userDataDirectoryFor(QString());
  init(false);
  setProgress(1000);
  // progressWin has to read as null once its widget is gone: setProgress tests it, and the
  // destructor deletes it again.
  delete progressWin.data();
  setWindowTitle(title);
  update();
}

// Builds a window for another program: it stays hidden until its book has opened, and openFailed
// keeps the outcome, since a constructor has no result to return.
vmkBFrame::vmkBFrame(const QStringList& args) {
  const vmkreader::EntryArgs entry = vmkreader::scanEntryArgs(args);
  // Senders pass the system directory without its trailing separator.
  if (entry.runDirWord) runDir = *entry.runDirWord + QLatin1Char('/');
  // Set before parseArgs, because openBookObject copies the debug setting into the book it
  // creates.
  state.setDebug(entry.debug);
  if (userDataDirectory.isEmpty()) {
    userDataDirectory = userDataDirectoryFor(QString());
    line(QStringLiteral(" userData:") + userDataDirectory + QStringLiteral("*"));
  }
  init(true);
  openFailed = parseArgs(args) != 0;
  setProgress(1000);
  delete progressWin.data();
  if (!openFailed) show();
  update();
}

// Notes dialogs are closed here too, because a window can be destroyed without having gone through
// beginClosing.
vmkBFrame::~vmkBFrame() {
  delete progressWin.data();
  if (book()) vmkjnotes::closeDialogsOf(book());
}

void vmkBFrame::stateChanged(const QString& name, const QVariant& newValue) {
  using Show = void (*)(vmkBFrame&, const QVariant&);
  // The table is built once and shared by all windows, so its functions capture nothing and get
  // the frame as an argument. A name that is not listed yields a null pointer and is ignored.
  static const QHash<QString, Show> shows = {
      {vmkBFrameState::BOOK, [](vmkBFrame& f, const QVariant&) { f.showOpenedBook(); }},
      {vmkBFrameState::BOOKMARK,
       [](vmkBFrame& f, const QVariant& v) {
         // A negative topic stands for no bookmark; the two menu items then keep their present
         // state.
         if (v.toInt() < 0) return;
         f.enable(QStringLiteral("removeBookMarkItem"), true);
         f.enable(QStringLiteral("goToBookMarkItem"), true);
       }},
      {vmkBFrameState::OLD_BUILD,
       [](vmkBFrame& f, const QVariant& v) { f.actions.value(QStringLiteral("oldBuildBookItem"))->setChecked(v.toBool()); }},
      {vmkBFrameState::NO_SCALING, [](vmkBFrame& f, const QVariant& v) { f.showScaleItem(!v.toBool()); }},
  };
  if (Show show = shows.value(name)) show(*this, newValue);
}

// The value runs from 0 to 1000, the range init gives the bar. Once the loading window is deleted,
// calls have no effect. User input is held back while events are processed, so no click or key
// reaches a half-built window.
void vmkBFrame::setProgress(int value) {
  if (!progressWin) return;
  progressBar->setValue(value);
  progressWin->repaint();
  // The stand-alone program builds its window before its event loop runs;
  // without this the loading window would never be drawn.
  if (!API) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The order matters: the cache and the settings must be ready before createInterface, which hands
// the cache's memory store to the topic pane and takes sizes, fonts and position from the
// settings.
void vmkBFrame::init(bool api) {
  API = api;
  usersGuide = runDir + QStringLiteral("VMKRUG21.boo");
  const QString cacheDir = userDataDirectory + QStringLiteral("cache");
  if (QFileInfo(cacheDir).isDir()) {
    line(QStringLiteral("Cache exists as ") + QFileInfo(cacheDir).absoluteFilePath());
  } else {
    if (!QDir().mkpath(cacheDir)) line(QStringLiteral("Could not create ") + cacheDir);
    line(QStringLiteral("Creating directory ") + cacheDir);
  }
  cache = vmkreader::TopicCache(cacheDir);
  // Pages show a picture that cannot be displayed with the user's copy of
  // the broken-picture sign; it comes from the system folder.
  const QString broken = userDataDirectory + QStringLiteral("broken.gif");
  QFile sign(runDir + QStringLiteral("broken.gif"));
  if (!QFileInfo::exists(broken) && sign.exists() && !sign.copy(broken)) {
    line(QStringLiteral("Could not copy broken.gif to ") + userDataDirectory);
    // A folder that refuses it refuses the pages too: they and the sign
    // are kept in memory.
    const QString why = sign.errorString();
    // The sign is kept under the path its copy would have had, so pages refer to it in the same
    // way. The reason was taken before this open, so it still tells why the copy failed.
    if (sign.open(QIODevice::ReadOnly)) cache.memory()->keep(broken, sign.readAll(), why);
  }
  // Never a bare window named after the program, even for a moment.
  setWindowTitle(llui::kBoxTitle);
  // The loading window, shown while the window is built.
  auto* loading = new QWidget(nullptr, Qt::Window);
  loading->setWindowTitle(QStringLiteral("Loading KWD Lumeleaf Reader ..."));
  auto* box = new QVBoxLayout(loading);
  box->setContentsMargins(20, 20, 20, 20);
  progressBar = new QProgressBar(loading);
  progressBar->setRange(0, 1000);
  progressBar->setValue(0);
  box->addWidget(progressBar);
  loading->resize(400, 90);
  loading->move(300, 300);
  loading->show();
  progressWin = loading;
  line(QStringLiteral("\nreading in customizations from br.ini and pgwr.ini ..."));
  // The stand-alone program always reads the browser setting; a window made for another program
  // reads it only while no browser is known.
  if (!api || webBrowser.isEmpty()) readPGWTIni();
  QStringList trace;
  vmkreader::readBRIni(userDataDirectory + QStringLiteral("br.ini"), runDir + QStringLiteral("br.ini"), prefs, trace);
  for (const QString& t : trace) line(t);
  state.setScalePicturesOrg(prefs.scalePictures);
  createInterface();
  // Connected last, because the handlers in stateChanged use actions and widgets that
  // createInterface makes. State set earlier, such as the scaling choice just above, therefore
  // does not reach them.
  connect(&state, &vmkBFrameState::propertyChange, this,
          [this](const QString& name, const QVariant&, const QVariant& value) { stateChanged(name, value); });
}

// Every failure here leaves webBrowser unchanged and is only logged.
void vmkBFrame::readPGWTIni() {
  QString file = runDir + QStringLiteral("pgwr.ini");
  if (!QFile::exists(file)) {
    // The second place to look is the parent directory. With runDir "/opt/r/bin/" the slash is
    // chopped, the text up to the last remaining slash is "/opt/r/", and the file is
    // "/opt/r/pgwr.ini".
    const QString dir = runDir.endsWith(QLatin1Char('/')) ? runDir.chopped(1) : runDir;
    file = dir.left(dir.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("pgwr.ini");
  }
  line(QStringLiteral("\nBFrame: Reading default pgwr.ini from : ") + file);
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    line(f.errorString());
    return;
  }
  const QString browser = vmkreader::browserFromPgwr(QString::fromUtf8(f.readAll()));
  if (browser.isEmpty()) {
    line(QStringLiteral("web browser is not specified or is not supported"));
    return;
  }
  setBrowserName(browser);
}

// ---- program entry ---------------------------------------------------------

std::optional<int> vmkBFrame::main(const QStringList& args) {
  // A value is an exit status and ends the start here; nullopt means that nothing stands in the
  // way of opening the window.
  if (std::optional<int> status = readCommandLine(args)) return status;
  return openWindow(args);
}

// Sets the static directories, so it has to run before the first window is built. A usage request
// returns 0 before any of them is touched.
std::optional<int> vmkBFrame::readCommandLine(const QStringList& args) {
  line(QStringLiteral("\nvmkBFrame main starts .."));
  vmkreader::EntryArgs entry = vmkreader::scanEntryArgs(args);
  if (entry.usage) {
    for (const QString& l : vmkreader::usageLines()) line(l);
    return 0;
  }
  // Without arguments the current directory serves as the program directory.
  if (args.isEmpty()) {
    entry.runDir = vmkreader::normaliseRunDir(QDir::currentPath());
    line(QStringLiteral("\nrunDir in Linux=") + entry.runDir);
  }
  runDir = entry.runDir;
  // An explicit directory wins over a base from which one is derived. With neither,
  // userDataDirectory stays as it is and the window's constructor supplies the default.
  if (!entry.userDataDir.isEmpty()) {
    userDataDirectory = entry.userDataDir;
    line(QStringLiteral("\nBFrame -c Option -userDataDirectory=") + userDataDirectory);
  } else if (!entry.userBase.isEmpty()) {
    userDataDirectory = getUserDataDirectory(entry.userBase);
  }
  // Only the presence of the library file is tested here; nothing is loaded.
  const QString engine = runDir + QStringLiteral("libvmkwam.so");
  if (!QFileInfo(engine).isFile()) {
    for (const QString& l : vmkreader::missingLibraryLines(engine)) line(l);
    return 1;
  }
  return std::nullopt;
}

std::optional<int> vmkBFrame::openWindow(const QStringList& args) {
  if (!QFileInfo(runDir + QStringLiteral("QOVW850.TAB")).isFile()) {
    line(QStringLiteral("\nERROR: Unable to open UNICODE Page, please make sure it is in the package."));
    llui::ui().message(nullptr, llui::Icon::Error, QStringLiteral("Alert!"),
                       QStringLiteral("ERROR: Unable to open UNICODE Page!"));
    return 1;
  }
  // No pointer to the frame is kept: it removes itself with deleteLater when closeReader or
  // endUnsaved runs.
  auto* frame = new vmkBFrame(llui::kBoxTitle);
  frame->state.setDebug(vmkreader::scanEntryArgs(args).debug);
  frame->setAttribute(Qt::WA_DeleteOnClose);
  // The result is not used: if the book cannot be opened, the user has seen the message and the
  // window stays up without a book.
  frame->parseArgs(args);
  frame->show();
  return std::nullopt;
}

// ---- the argument list -----------------------------------------------------

int vmkBFrame::parseArgs(const QStringList& args) {
  // The arguments are applied in the order they depend on each other: the initial topic is needed
  // while the book opens, whereas a topic, a reference or a search needs the opened book. A failed
  // open returns its code and skips these.
  const vmkreader::ReaderArgs a = vmkreader::parseReaderArgs(args);
  for (const QString& t : a.trace) line(t);
  if (a.shelf) state.setCallingBookshelf(*a.shelf);
  // Must precede openBook, because showStartTopic reads it there.
  state.setInitTopic(a.initTopic);
  const QString name = a.book.isEmpty() ? usersGuide : a.book;
  state.setBookName(name);
  if (QFileInfo(name).isFile()) state.setBookPath(QFileInfo(name).absoluteFilePath());
  const int rc = openBook(name);
  if (rc != 0) return rc;
  if (a.topicId) displayMatchingTopic(*a.topicId, false, true);
  if (a.reference) displayTopicRef(*a.reference);
  // parseReaderArgs must set searchRequest whenever it sets searchOptions, since it is
  // dereferenced here. A missing hit counts as an empty one.
  if (a.searchOptions) {
    const QString hit = a.hit.value_or(QString());
    searchFor(vmkreader::hitSearchOptions(*a.searchOptions, hit), *a.searchRequest, hit);
  }
  return rc;
}

// Replaces the searchWindow pointer without closing an earlier window, so none may be open. In
// parseArgs this holds because openBook has just cleared it through retireBook.
void vmkBFrame::searchFor(const QString& options, const QString& request, const QString& hit) {
  searchWindow = new vmksearchBook(this, state.getBookName(), runDir, userDataDirectory, options, prefs.searchWIDTH,
                                   prefs.searchHEIGHT);
  searchWindow->addPropertyChangeListener(
      this, [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
  enable(QStringLiteral("dispSearchResultsItem"), false);
  searchWindow->execSearch(options, request, hit);
}

// ---- interface -------------------------------------------------------------

void vmkBFrame::enable(const QString& member, bool on) {
  // A name without an action gives a null pointer and is skipped.
  if (QAction* a = actions.value(member)) a->setEnabled(on);
}

// The tree and the pane must exist before the splitter takes them, and the link signals are
// connected once the pane is there. The progress steps only drive the loading window.
void vmkBFrame::createInterface() {
  // Ctrl+Shift+D anywhere in the focused window switches debug output.
  auto* debugSwitch = new QAction(this);
  debugSwitch->setObjectName(QStringLiteral("debugSwitch"));
  debugSwitch->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  debugSwitch->setShortcutContext(Qt::WindowShortcut);
  connect(debugSwitch, &QAction::triggered, this, &vmkBFrame::toggleDebug);
  addAction(debugSwitch);
  setProgress(100);
  setProgress(200);
  tocont = new vmkBTree(this);
  tocont->setNodeIcons(runDir);
  tocont->resetFontSize(vmkreader::treeFontSize(prefs.fontSizeTOC));
  tocont->resetFontFamily(prefs.fontFamily);
  tocont->setEnabled(false);
  headingFill = new QTimer(this);
  // An interval of 0 fires once per turn of the event loop. The timer stays idle until
  // showOpenedBook finds headings still to be read.
  headingFill->setInterval(0);
  connect(headingFill, &QTimer::timeout, this, &vmkBFrame::fillContentsLate);
  topicbody = new vmkpEditorPane(this);
  // The pane looks in the same memory store that the cache writes to, so pages the disk refuses
  // can still be loaded by their path.
  topicbody->setMemoryFiles(cache.memory());
  sp = new QSplitter(Qt::Horizontal, this);
  sp->addWidget(tocont);
  sp->addWidget(topicbody);
  // The tree keeps the default factor 0, so extra width goes to the topic pane when the window
  // grows.
  sp->setStretchFactor(1, 1);
  setCentralWidget(sp);
  buildMenus();
  setProgress(500);
  buildToolBar();
  connectCommands();
  connect(topicbody, &vmkpEditorPane::linkActivated, this, &vmkBFrame::followLink);
  connect(topicbody, &vmkpEditorPane::linkKeyed, this, &vmkBFrame::followLink);
  installLinkListener();
  setProgress(800);
  // The settings hold the frame's corner (saveCustom) and the inner size:
  // the window comes back exactly where it was, with its title bar on a
  // screen.
  resize(prefs.width, prefs.height);
  restoreDivider();
  QList<QRect> screens;
  // The primary screen goes first in the list, and the loop below skips it so that it is not
  // listed twice.
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens << primary->availableGeometry();
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) screens << s->availableGeometry();
  move(vmkreader::placeOnScreen(QPoint(prefs.xPos, prefs.yPos), size(), screens));
  const QString icon = runDir + QStringLiteral("abook.gif");
  if (QFile::exists(icon)) setWindowIcon(QIcon(icon));
  // A window made for another program shows once its book has opened.
  if (!API) show();
}

void vmkBFrame::rebuildPages() {
  // Every cached page of this book was built with the old font: the pages
  // of other topics go and are built again when shown, the current one is
  // built again now.
  if (!book()) return;
  // With topics 3, 5 and 8 cached and 5 on show, the pages of 3 and 8 are removed here; redisplay
  // then has showPage remove and rebuild the page of 5.
  const int current = book()->getCurrTopic();
  for (int topic : cache.cachedTopics(state.getBookName()))
    if (topic != current) cache.removePage(cache.pagePath(topic, state.getBookName()));
  redisplay();
}

void vmkBFrame::redisplay() {
  // Rebuilds the page without recording it, so changing a setting adds nothing to the topic
  // history. Before a first topic is shown there is nothing to rebuild.
  if (book() && book()->getCurrTopic() > 0) displayTopic(book()->getCurrTopic(), true, false);
}

void vmkBFrame::showScaleItem(bool offered) {
  // A book that offers no scaling loses the item until a book that does is
  // opened; the user's choice comes back then.
  if (!offered) {
    // showPage reads this check mark, so clearing it also makes pages build unscaled. The user's
    // choice stays in the state object.
    scalePicItem->setChecked(false);
    imagesMenu->removeAction(scalePicItem);
  } else {
    // Adding an action the menu already holds does not duplicate it, so this may run for one
    // scaling book after another.
    imagesMenu->addAction(scalePicItem);
    scalePicItem->setChecked(state.getScalePicturesOrg());
  }
}

// The width of the contents tree, the splitter's first widget; 0 means that it is collapsed.
int vmkBFrame::dividerPosition() const { return sp->sizes().value(0); }

// ---- opening a book --------------------------------------------------------

// A book opened beside the one shown, and what its header said.
struct vmkBFrame::OpenedBook {
  // Owned here until openBook moves it into the state. After a failed open it is destroyed
  // together with this struct.
  std::unique_ptr<vmkjbook> book;
  // Stays -1 when the open was never tried, as for a pipe or device.
  int rc = -1;
  // Empty when the bytes could not be read or were not looked for; both count as a failed open.
  std::optional<vmkreader::ScaleBytes> scale;
  bool markFound = false;  // the book has the topic its bookmark names
};

// Returns 0 on success and a nonzero value on failure; a failure leaves the shown book, its pages
// and its dialogs untouched.
int vmkBFrame::openBook(const QString& name) {
  line(QStringLiteral("Name is ") + name + QStringLiteral("\nrunDir -->") + runDir);
  // The new book is opened beside the one shown and replaces it only once it
  // has opened: a file that is no book leaves the open book as it was.
  OpenedBook opened = openBookObject(name);
  // Without the scale bytes the result is -1 even if jbOpen returned 0, so callers never see
  // success for a book that was not taken over. Past this line, opened.scale is known to hold a
  // value.
  if (reportOpenFailure(opened, name)) return opened.scale ? opened.rc : -1;
  // Has to run before replaceBook: the notes dialogs are found through book(), which must still be
  // the old one.
  retireBook();
  // Whether a window shows the guide changes only with this window's book.
  if (name == usersGuide) usersGuideOpened = true;
  else if (state.getBookName() == usersGuide) usersGuideOpened = false;
  const std::optional<int> mark = vmkreader::bookmarkFor(prefs.bookmarkInfo, name);
  // Has to come before showStartTopic: the NO_SCALING handler sets the scale item, and showPage
  // takes its scaling from that item.
  state.setScalingOffered(!opened.scale->noScaling());
  state.replaceBook(name, std::move(opened.book), opened.markFound ? mark : std::nullopt);
  showStartTopic();
  // Only a book that opened gets into the recent files.
  vmkreader::addRecentFile(prefs.roFiles, name);
  return 0;
}

// Tries a file without touching the book on show. The result carries both the open code and the
// scale bytes, and reportOpenFailure judges them.
vmkBFrame::OpenedBook vmkBFrame::openBookObject(const QString& name) {
  OpenedBook opened;
  // A pipe or a device is no book and is not opened at all (a pipe would
  // block the window until someone wrote to it).
  if (llfs::isSpecialFile(QFile::encodeName(name).constData())) return opened;
  opened.book = std::make_unique<vmkjbook>(name, size(), runDir, userDataDirectory);
  vmkjbook& book = *opened.book;
  book.setMemoryFiles(cache.memory());
  // Fonts, compact text, old-build mode and debug are all set before jbOpen.
  book.resetFontSize(prefs.fontSize);
  book.resetFontFamily(prefs.fontFamily);
  book.resetDLCompactText(prefs.DLCompactText);
  book.resetOldBuildBook(state.getOldBuildBook());
  book.setDebug(state.getDebug());
  // The bookmark's topic is looked for before the open that the book's
  // export reads from its start: a look-up inside it would move that start.
  const std::optional<int> mark = vmkreader::bookmarkFor(prefs.bookmarkInfo, name);
  opened.markFound = mark && book.topicExists(*mark);
  opened.rc = book.jbOpen();
  line(QStringLiteral("2 book name is ") + name + QStringLiteral(" Version is ") + book.jbGetjVersion());
  opened.scale = vmkreader::readScaleBytes(name);
  // The book opened but will be reported as a failure, so it is closed again.
  if (opened.rc == 0 && !opened.scale) book.jbClose();
  return opened;
}

// True means that the user has been told and the new book must be dropped. The scale bytes are
// tested first, so a file that fails both ways gets one message, and a false result guarantees
// that they are present.
bool vmkBFrame::reportOpenFailure(const OpenedBook& opened, const QString& name) {
  if (!opened.scale) {
    llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle, QStringLiteral("Error reading book information."));
    return true;
  }
  if (opened.rc != 0) {
    errorBox(llui::kBoxTitle, QStringLiteral("Publication ") + name + QStringLiteral(" could not be opened."));
    return true;
  }
  return false;
}

void vmkBFrame::retireBook() {
  // The search dialog belongs to the book it searched.
  if (searchWindow) searchWindow->closeWindow();
  searchWindow = nullptr;
  cleanUpCache(QStringLiteral("*"));
  // Notes dialogs do not outlive the book object they edit.
  if (book()) vmkjnotes::closeDialogsOf(book());
}

void vmkBFrame::showOpenedBook() {
  // A fill may still be running for the previous book. Left alone, it would go on at the old index
  // in the new book's headings.
  headingFill->stop();
  contentsAdded = -1;
  // A large book without a contents topic shows its first page before its
  // headings are all read: they come in slices afterwards (fillContentsLate).
  book()->jbExport(true);
  // The version is looked at after jbExport, and the result moves the check mark of the menu item
  // through stateChanged.
  state.setOldBuildBook(isOldBuildBook());
  const QString stitle = book()->jbGetjStitle();
  setWindowTitle(state.getBookName() + QStringLiteral(": ") + stitle + QStringLiteral(" - KWD Lumeleaf Reader"));
  showContents();
  setBookCommands(true);
  if (book()->headingsPending()) {
    setTreeCommands(false);
    headingFill->start();
  }
}

// Builds the tree in one go from the headings known so far: a deadline that never expires lets
// addContents run to the end.
void vmkBFrame::showContents() {
  startContents();
  addContents(QDeadlineTimer(QDeadlineTimer::Forever));
  contentsAdded = -1;
  tocont->setBTreeModel();
}

// contentsAdded is the index of the next heading to add. It is 0 or more during a fill and -1 when
// none is running; contentsPending and fillContentsLate rely on this.
void vmkBFrame::startContents() {
  tocont->clear();
  tocont->setRoot(book()->jbGetjStitle());
  contentsAdded = 0;
}

bool vmkBFrame::addContents(const QDeadlineTimer& until) {
  const QList<vmkjitem> toc = book()->getToc();
  while (contentsAdded < toc.size()) {
    const vmkjitem& item = toc[contentsAdded++];
    tocont->addNewItem(item.getTitleText(), item.getLevel());
    // The clock is looked at only after every 64 nodes. With 150 headings and a deadline already
    // past, the calls stop at 64 and 128 and return false, and the third ends at 150 with true. A
    // list of exactly 128 returns true at the second stop.
    if (contentsAdded % 64 == 0 && until.hasExpired()) return contentsAdded == toc.size();
  }
  return true;
}

// Covers both phases of a late fill: headings still to be read, and nodes still to be made.
bool vmkBFrame::contentsPending() const { return book() && (book()->headingsPending() || contentsAdded >= 0); }

void vmkBFrame::fillContentsLate() {
  if (!book() || (!book()->headingsPending() && contentsAdded < 0)) {
    headingFill->stop();
    return;
  }
  // One slice per turn of the event loop, so the window keeps answering:
  // the headings are read, or a kept list taken, and then the tree's nodes
  // are made, each in slices. The tree shows the whole list at once.
  const QDeadlineTimer until(kHeadingSliceMs);
  if (book()->headingsPending()) {
    // The timer keeps running, so the next turn goes on reading.
    if (!book()->readHeadings(until)) return;
    // Reached in the turn in which the headings are complete. It sets contentsAdded to 0, so later
    // turns pass the test at the top and go on with the nodes.
    startContents();
  }
  // The deadline is shared with the reading above, but addContents checks it only at multiples of
  // 64, so a turn makes progress even when reading has used up the time.
  if (!addContents(until)) return;
  headingFill->stop();
  contentsAdded = -1;
  tocont->setBTreeModel();
  setTreeCommands(true);
  // The page was shown before its heading had a node in the tree, so the selection showPage tried
  // to make is made again.
  if (book()->getCurrTopic() > 0) tocont->setSelectionMatch(book()->getTopicTitleText());
}

// A bookmark wins over the initial topic. Its page is built afresh and not recorded in the
// history; with neither, no topic is shown here.
void vmkBFrame::showStartTopic() {
  const std::optional<int> mark = vmkreader::bookmarkFor(prefs.bookmarkInfo, state.getBookName());
  if (mark) {
    state.setBookmarkedTopic(*mark);
    book()->setBookMark(*mark);
    displayTopic(*mark, true, false);
  } else if (state.getInitTopic()) {
    displayTopic(1);
  }
}

// The versions are compared as text, character by character: "1.2.9" sorts before "1.3.1" and
// counts as old, while "1.3.1" itself does not. An empty version also counts as old.
bool vmkBFrame::isOldBuildBook() const {
  if (!book()) return false;
  return book()->jbGetjVersion() < QStringLiteral("1.3.1");
}

void vmkBFrame::bookError() { errorBox(QStringLiteral("Error"), QStringLiteral("Unable to open book:\n") + state.getBookName()); }

void vmkBFrame::errorBox(const QString& title, const QString& text) {
  llui::ui().message(this, llui::Icon::Error, title, text);
}

// ---- showing topics --------------------------------------------------------

void vmkBFrame::showPage(int n, bool refresh, const QString& fragment, bool fragmentOnRefresh) {
  const QString p = cache.pagePath(n, state.getBookName());
  const bool pictures = prefs.picturesInText, scale = scalePicItem->isChecked();
  if (!refresh && cache.hasPage(p, state.getBookName())) {
    // The cached page is reused, but the book must still move to topic n: the tree selection and
    // the next and previous commands are worked out from its current topic.
    book()->setTopic(n, pictures, scale);
  } else {
    if (refresh) cache.removePage(p);
    // The book as it was before the page was built from it: a change while
    // it is built makes the page one that is built again.
    const std::optional<llfs::FileIdentity> made = vmkreader::TopicCache::bookState(state.getBookName());
    // A page the folder refuses is kept in memory: reading never waits on
    // writing.
    cache.keepPage(p, book()->getTopicBody(n, pictures, scale), made);
    // Notes whether this page was built with a search hit in it. Pages taken from the cache keep
    // the mark they got when built.
    state.markPage(n, book()->getLastHitIndex() >= 0);
  }
  QUrl url = QUrl::fromLocalFile(p);
  // A fragment given by the caller wins. The fixed one is used only for a rebuilt page, and only
  // when asked for: displayTopic asks for it, displayTopicScroll does not.
  if (!fragment.isEmpty()) url.setFragment(fragment);
  else if (refresh && fragmentOnRefresh) url.setFragment(QStringLiteral("JRSH0"));
  // The page was found or kept just above.
  topicbody->loadFoundPage(url);
  if (state.getDebug()) line(QStringLiteral("vmkBFrame : page loaded topic=") + QString::number(n));
  // Comes after the load, because a pending scroll target needs the new page in the pane.
  pageLoaded();
  tocont->setSelectionMatch(book()->getTopicTitleText());
  topicbody->setFocus();
  if (cache.memory()->inUse()) tellPagesInMemory();
}

void vmkBFrame::tellPagesInMemory() {
  // One notice per window is enough, though showPage calls this for each page shown while memory
  // is in use.
  if (memoryNotice) return;
  line(QStringLiteral("Topic pages cannot be kept in ") + cache.dir() + QStringLiteral(": ") +
       cache.memory()->reason());
  memoryNotice = new QLabel(pagesInMemoryText(cache.dir(), cache.memory()->reason()), this);
  memoryNotice->setObjectName(QStringLiteral("pagesInMemoryNotice"));
  statusBar()->addWidget(memoryNotice, 1);
}

QString vmkBFrame::pagesInMemoryText(const QString& folder, const QString& reason) {
  return QStringLiteral("Pages cannot be kept in ") + QDir::toNativeSeparators(folder) + QStringLiteral(" (") + reason +
         QStringLiteral("); they are kept in memory while this window is open.");
}

void vmkBFrame::displayTopic(int n, bool refresh, bool record) {
  if (!book()) return;
  // One open of the book serves the whole turn.
  vmkjbook::Turn turn(book());
  if (n == book()->getCurrTopic() && !refresh) {
    pageLoaded();  // a pending scroll still happens
  } else if (book()->topicExists(n)) {
    showPage(n, refresh, QString(), true);
  }
  afterShow(n, record);
}

// Works like displayTopic but ends at an anchor. If the topic is already on show and no refresh is
// asked for, it only scrolls and leaves the page as it is.
void vmkBFrame::displayTopicScroll(int n, bool refresh, bool record, const QString& reference) {
  if (!book()) return;
  // Has to stay in scope until afterShow returns, because the look-up of the neighbours reads the
  // book too.
  vmkjbook::Turn turn(book());
  if (n == book()->getCurrTopic() && !refresh) {
    topicbody->scrollToAnchor(reference);
  } else if (book()->topicExists(n)) {
    showPage(n, refresh, reference, false);
  }
  afterShow(n, record);
}

void vmkBFrame::afterShow(int n, bool record) {
  if (record && n > 0) state.history().addUnique(n);
  // Takes the book's current topic and not n, so the next and previous commands fit the page on
  // show even when topic n does not exist.
  const int cur = book()->getCurrTopic();
  const auto [before, after] = book()->neighboursExist(cur);
  enable(QStringLiteral("goToNextTopicItem"), after);
  enable(QStringLiteral("goToPreviousTopicItem"), before);
}

int vmkBFrame::displayMatchingTopic(const QString& text, bool refresh, bool record) {
  if (!book()) return -1;
  // Only the first word is the identifier: "INTRO Getting started" is looked up as "INTRO".
  const QString id = text.section(QLatin1Char(' '), 0, 0);
  const int n = book()->getTopicMatchID(id);
  if (n >= 1)
    displayTopic(n, refresh, record);
  else if (n == -1)
    bookError();
  // The caller gets the look-up result: 1 or more is a topic, and -1 has already been reported.
  // Other values bring no message here, unlike 0 in displayTopicRef.
  return n;
}

void vmkBFrame::displayTopicRef(const QString& reference) {
  if (!book()) return;
  const int n = book()->getTopicMatchRef(reference);
  if (n >= 1)
    displayTopic(n, false, true);
  else if (n == -1)
    bookError();
  else if (n == 0)
    errorBox(QStringLiteral("Error"), QStringLiteral("Unable to locate topic for reference ") + reference);
}

// Scrolls only if a target is waiting. displayTopic also calls this when the topic is already on
// show and nothing is loaded.
void vmkBFrame::pageLoaded() {
  line(QStringLiteral("vmkBFrame : In page-property event hashcode=") + QString::number(quintptr(this), 16));
  if (const std::optional<QString> ref = state.takeTarget()) topicbody->scrollToAnchor(*ref);
}

void vmkBFrame::cleanUpCache(const QString& which) {
  // Any text other than "*" selects the narrower Html clean-up.
  const auto what = which == QStringLiteral("*") ? vmkreader::TopicCache::Clean::All : vmkreader::TopicCache::Clean::Html;
  if (!QFileInfo(cache.dir()).isDir()) {
    // The pages kept in memory go all the same.
    cache.clean(what);
    return;
  }
  if (searchWindow) {
    searchWindow->closeWindow();
    searchWindow = nullptr;
  }
  cache.clean(what);
}

// ---- dialogs ---------------------------------------------------------------

void vmkBFrame::openContentsDialog() {
  // Gives the whole width to the topic pane while the contents are in their own window. The
  // divider position becomes 0, which saveCustom does not store.
  sp->setSizes({0, width()});
  auto* toc = new vmkjTOC(this, tocont->treeModel());
  connect(toc->TOCTree, &vmkTOCTreeView::propertyChange, this,
          [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

void vmkBFrame::openHistoryDialog() {
  if (!book()) return;
  auto* h = new vmktopicHistory(this, *book(), state.history().entries());
  // A choice made in the history box arrives in propertyChange, the same way as from the contents
  // and search windows.
  connect(h->historyBox, &vmkHelperList::propertyChange, this,
          [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

void vmkBFrame::searchBook() {
  // An existing search window is brought back with its results; a new one is made only when the
  // last was closed with its book or by a cache clean-up.
  if (searchWindow) {
    searchWindow->showSearch();
  } else {
    searchWindow = new vmksearchBook(this, state.getBookName(), runDir, userDataDirectory, prefs.sOptions, prefs.searchWIDTH,
                                     prefs.searchHEIGHT);
    searchWindow->addPropertyChangeListener(
        this, [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
  }
  enable(QStringLiteral("dispSearchResultsItem"), false);
}

// Without a search window both commands keep their present state.
void vmkBFrame::updateTopicMatchControls() {
  if (!searchWindow) return;
  enable(QStringLiteral("goToPrevTopicMatchItem"), searchWindow->prevMatchExists());
  enable(QStringLiteral("goToNextTopicMatchItem"), searchWindow->nextMatchExists());
}

// ---- settings and closing --------------------------------------------------

bool vmkBFrame::saveCustom() {
  // width() and height() leave out the window frame, while x() and y() give its corner.
  // createInterface hands the same pairs to resize and move, so the window does not creep from one
  // run to the next.
  prefs.width = width();
  prefs.height = height();
  prefs.xPos = x();
  prefs.yPos = y();
  // A collapsed tree reports 0; skipping it keeps the last visible width for the next start.
  if (dividerPosition() > 0) prefs.dividerLocation = dividerPosition();
  // Taken from the state and not from the menu item, which showScaleItem unchecks for a book
  // without scaling.
  prefs.scalePictures = state.getScalePicturesOrg();
  QStringList leftOut;
  QString error, stepFailed;
  const QString file = userDataDirectory + QStringLiteral("br.ini");
  // There are three separate outcomes: leftOut lists entries that could not be stored, stepFailed
  // tells of a step that failed although the file was saved, and a false result means that nothing
  // was saved, with the reason in error.
  const bool written = vmkreader::writeBRIni(file, prefs, &leftOut, &error, &stepFailed);
  for (const QString& entry : leftOut)
    line(QStringLiteral("br.ini: left out, a line break or NUL cannot be stored: ") + vmksetting::shown(entry));
  if (!stepFailed.isEmpty()) {
    line(stepFailed);
    vmkbook::tellSavedButStepFailed(this, file, stepFailed);
  }
  if (!written) {
    line(QStringLiteral("Error writing to br.ini"));
    line(error);
    // The window's bookmarks and recent files would otherwise be lost
    // unseen.
    llui::ui().message(this, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Error writing to br.ini: the bookmarks and recent files of this window are "
                                      "not saved.\n") +
                           error);
    return false;
  }
  return true;
}

// Lets the closing steps run once: the first call sets the flag, and each later one returns false,
// which makes closeReader and endUnsaved return at once. The timer is stopped so that no slice
// reads the book during closing.
bool vmkBFrame::beginClosing() {
  if (closing) return false;
  closing = true;
  headingFill->stop();
  if (book()) vmkjnotes::closeDialogsOf(book());
  cleanUpCache(QStringLiteral("*"));
  return true;
}

void vmkBFrame::closeReader() {
  // The job uses the window's printer and book until it ends.
  if (printRunning) {
    // Only an empty request is filled in, so an earlier endUnsaved is not turned into a saving
    // close. endUnsaved overwrites without asking, so Unsaved wins in either order.
    if (endAfterPrint == EndAfterPrint::None) endAfterPrint = EndAfterPrint::Close;
    return;
  }
  if (!beginClosing()) return;
  // Closing goes on even if this fails; the user has been told by then.
  saveCustom();
  if (state.getBookName() == usersGuide) {
    topicbody->firePropertyChangeEvent(EXIT_PROPERTY, false, true);
    usersGuideOpened = false;
  }
  hide();
  // Deletion waits for the event loop, because this may be running inside the window's own
  // closeEvent.
  deleteLater();
  // Only the stand-alone program ends here; a window made for another program leaves that program
  // running.
  if (!API) llui::ui().exit(0);
}

// Closes without writing br.ini and without ending the program. It shares the wait for printing
// and the run-once guard with closeReader.
void vmkBFrame::endUnsaved() {
  if (printRunning) {
    endAfterPrint = EndAfterPrint::Unsaved;
    return;
  }
  if (!beginClosing()) return;
  hide();
  deleteLater();
}

void vmkBFrame::closeEvent(QCloseEvent* event) {
  // The event is always refused, since closeReader may have to put the closing off until printing
  // ends. The window goes through hide and deleteLater instead, so Qt's own delete-on-close does
  // not act on this path.
  event->ignore();
  closeReader();
}
