/*
 * Turns the command line into a running library window: a list of shelves above the list of books
 * of the chosen shelf. Start-up goes through static fields: readCommandLine() fills them, loads
 * the native libraries and initializes QDShelf, and then start() builds the window, whose
 * constructor reads those same fields. The constructor loads the settings into bo, works out the
 * directories, makes the worker objects, builds both halves and starts the first refresh as one of
 * its last steps. The tables begin without rows, so the window can be laid out before a shelf has
 * been read. Directory fields have file names appended directly, so they must end in a slash.
 */
#include "vmkvImage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

#include <list>

#include "QDShelf.h"
#include "dl/dynlib.h"
#include "vmkBFrame.h"
#include "vmkBookFilter.h"
#include "vmkcShelf.h"
#include "vmkbookTable.h"
#include "vmkconfig.h"
#include "vmkTreeIcons.h"
#include "vmkWindowPlace.h"
#include "vmkjcaseScan.h"
#include "vmksArgs.h"
#include "vmkshelfTable.h"
#include "vmkConsole.h"
#include "vmkFlowLayout.h"

// Absolute and ending in '/' once readCommandLine() has passed its library checks; icon, library
// and guide names are appended without a separator.
QString vmkvImage::runDir;
// Empty means not chosen yet: readCommandLine() and the constructor each fill in a default when
// they find it so.
QString vmkvImage::userDataDirectory;
QString vmkvImage::shelfName;
bool vmkvImage::ignore = false;
QString vmkvImage::userInputShelfPath;
bool vmkvImage::use = true;
bool vmkvImage::autoRun = false;
QString vmkvImage::userInputBookPath;
bool vmkvImage::useBookPath = true;
bool vmkvImage::debug = false;
bool vmkvImage::linux = false;
// The home directory is the starting value; readBOIni() replaces it when the settings name another
// folder.
QString vmkvImage::saveDialogDir = QDir::homePath();
bool vmkvImage::usersGuideOpened = false;

// Held in a std::function so that the test can be replaced. The folder has to be writable as well
// as the file, and a missing file or a directory gives false.
std::function<bool(const QString&)> vmkvImage::writableProbe = [](const QString& file) {
  const QFileInfo f(file);
  return f.isFile() && f.isWritable() && QFileInfo(f.absolutePath()).isWritable();
};
// Empty until a function is assigned. Calling an empty std::function throws
// std::bad_function_call, so test it before use.
std::function<vmkBFrame*(const QStringList&)> vmkvImage::readerFactory;

namespace {

using vmkconsole::line;

// The kernel type is upper-cased first, so "linux" and "Linux" both match.
bool onLinux() { return QSysInfo::kernelType().toUpper().startsWith(QLatin1String("LINUX")); }

// The loaded native libraries stay loaded for the process.
std::list<lldl::Library>& loadedLibraries() {
  // A function-local static is made on first use, which avoids depending on the initialization
  // order of other static objects. A std::list does not move its elements when more are added.
  static std::list<lldl::Library> libraries;
  return libraries;
}

const QColor kTitleBlue(204, 204, 255);

}  // namespace

// A value is the exit status the process should end with; nullopt means the window is up and the
// caller should go on to the event loop.
std::optional<int> vmkvImage::main(const QStringList& args) {
  if (const std::optional<int> status = readCommandLine(args)) return status;
  return start();
}

// Runs before a window exists, so problems are written to the console and turned into status 1, as
// are exceptions derived from std::exception. The static fields are assigned as the steps go
// along, so after a failure they may be partly set.
std::optional<int> vmkvImage::readCommandLine(const QStringList& args) {
  try {
    linux = onLinux();
    // The current directory is passed in here, before setCurrent() below changes it. The callback
    // lets the parser look up a user data directory for a given home; the environment is read
    // first, then the directory is asked for.
    const vmksArgs a = vmksArgs::parse(args, linux, QDir::currentPath(), [](const QString& home) {
      vmkBFrame::getUserEnv(home);
      return vmkBFrame::getUserDataDirectory(home);
    });
    // The parser's messages are printed before its exit status is looked at, so that a run that
    // ends here still shows them.
    for (const QString& l : a.out) line(l);
    if (a.exitStatus) return *a.exitStatus;
    userDataDirectory = a.userDataDirectory;
    shelfName = a.shelfName;
    ignore = a.ignore;
    userInputShelfPath = a.userInputShelfPath;
    use = a.use;
    autoRun = a.autoRun;
    userInputBookPath = a.userInputBookPath;
    useBookPath = a.useBookPath;
    setDebug(a.debug);
    // A named shelf is listed by its full path, as the scan lists shelves.
    if (!shelfName.isEmpty() && QFileInfo(shelfName).isFile())
      shelfName = QFileInfo(shelfName).canonicalFilePath();

    // Relative directories are taken from where the program was started.
    runDir = QFileInfo(a.runDir).absoluteFilePath();
    // An empty value is left empty, because that is what the test further down uses to ask for the
    // default directory.
    if (!userDataDirectory.isEmpty()) {
      userDataDirectory = QFileInfo(userDataDirectory).absoluteFilePath();
      if (!userDataDirectory.endsWith(QLatin1Char('/'))) userDataDirectory += QLatin1Char('/');
    }
    // A directory that cannot be entered is told by the library checks
    // below, with the path they looked for.
    QDir::setCurrent(a.runDir);
    // Example: "sys" given while in /opt became "/opt/sys" above and is "/opt/sys/" now, so the
    // first library is looked for at /opt/sys/libvmkwam.so.
    if (!runDir.endsWith(QLatin1Char('/'))) runDir += QLatin1Char('/');

    // The libraries are opened in this order and the first one that is missing or does not open
    // ends the start with status 1. The file test comes first, so for a missing file open() is not
    // called.
    for (const char* name : {"libvmkwam.so", "libvmktable.so", "libQDXAPI.so"}) {
      const QString path = runDir + QLatin1String(name);
      lldl::Library library;
      if (!QFileInfo(path).isFile() || !library.open(path.toStdString())) {
        line(QStringLiteral("\nERROR: Unable to open library ") + path);
        if (!library.error().empty()) line(QString::fromStdString(library.error()));
        line(QStringLiteral("\nPossible cause: Incorrect system path."));
        line(QStringLiteral("  Correct:\tvmks -d \"c:\\Program Files\\KWD\\QVL\\sys\""));
        line(QStringLiteral("  Incorrect:\tvmks -d \"c:\\Program Files\\KWD\\QVL\\sys\\\""));
        return 1;
      }
      // The local object ends with this turn of the loop, so the opened library is moved to the
      // list that lives as long as the process.
      loadedLibraries().push_back(std::move(library));
    }
    line(QStringLiteral("\nvmkvImage: DLL loaded.. runDir=") + runDir + QStringLiteral(" & UserDataDirectory=") +
         userDataDirectory);
    if (userDataDirectory.isEmpty()) {
      line(QStringLiteral("vmkvImage: Calling getuserdataDirectory"));
      vmkBFrame::getUserEnv(QString());
      userDataDirectory = vmkBFrame::getUserDataDirectory(QString());
    }
    // mkpath() also returns true when the directory is already there, so this branch means that it
    // could not be made.
    if (!QDir().mkpath(userDataDirectory)) {
      line(QStringLiteral("Error: cannot create the user data directory ") + userDataDirectory);
      return 1;
    }
    // vmkBFrame keeps its own copies of both paths. They are set once the directories are final
    // and before start() creates a window.
    vmkBFrame::runDir = runDir;
    vmkBFrame::userDataDirectory = userDataDirectory;
    // With debugging on, QDShelf is also given the path of qdx.out in the user data directory,
    // which is why that directory has to be settled and created first.
    if (debug)
      QDShelf::initialize(runDir.toStdString(), "UTF-8", (userDataDirectory + QStringLiteral("qdx.out")).toStdString(),
                          0x4127);
    else
      QDShelf::initialize(runDir.toStdString(), "UTF-8");
    line(QStringLiteral("\nVmkImvage userDataDirectory=") + userDataDirectory);
    line(QStringLiteral("\nVmkvImage runDir=") + runDir);
    return std::nullopt;
  } catch (const std::exception& e) {
    line(QStringLiteral("I caught an exception???"));
    line(QString::fromUtf8(e.what()));
    return 1;
  }
}

// Expects readCommandLine() to have succeeded. An exception from building the window becomes
// status 1 here instead of leaving main().
std::optional<int> vmkvImage::start() {
  try {
    auto* window = new vmkvImage();
    // No pointer to the window is kept: closing it deletes it, which runs the destructor and so
    // shutDown().
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->sTable->setFocus();
    return std::nullopt;
  } catch (const std::exception& e) {
    line(QStringLiteral("I caught an exception???"));
    line(QString::fromUtf8(e.what()));
    return 1;
  }
}

// The order matters: settings come before the widgets that show them, both tables before the
// signals and sorts that use them, and the refresh after the objects that receive its results are
// connected.
vmkvImage::vmkvImage() {
  // Covers a window made without readCommandLine() having set the directory.
  if (userDataDirectory.isEmpty()) {
    userDataDirectory = QDir::homePath() + QStringLiteral("/.KWD/QVL/");
    QDir().mkpath(userDataDirectory);
  }
  // A local object, so the progress window disappears by itself when the constructor ends, also
  // when it ends by an exception.
  QWidget progressWin;
  progressWin.setWindowTitle(QStringLiteral("Loading KWD Lumeleaf Reader ..."));
  auto* progressBar = new QProgressBar(&progressWin);
  progressBar->setRange(0, 1000);
  auto* pl = new QVBoxLayout(&progressWin);
  pl->setContentsMargins(20, 20, 20, 20);
  pl->addWidget(progressBar);
  progressWin.setGeometry(300, 300, 400, 90);
  // On the offscreen platform the bar is still updated but the window is not shown.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) progressWin.show();
  // The event loop does not get a turn while the constructor runs, so repaint() draws the bar at
  // once; update() would only queue the painting.
  auto progress = [&](int n) {
    progressBar->setValue(n);
    progressWin.repaint();
  };
  progress(0);

  usersGuideFile = runDir + QStringLiteral("VMKRUG21.boo");
  readBOIni();
  setWindowTitle(organizerTitle);
  configurations = std::make_unique<vmkconfig>(runDir, userDataDirectory, shelfName, this);
  // After the settings file: a folder where it cannot be made ends the
  // program with that box alone.
  tellIfSettingsCannotBeSaved();
  progress(100);
  // Needs the configurations object made above, since the directories come from its book paths.
  setUpActiveDirectories();
  setWindowIcon(QIcon(runDir + QStringLiteral("shelveswin.gif")));
  setUpPopupMenu();
  progress(200);

  // The workers have the window as parent and are connected before startRefresh() is called below,
  // so a result cannot arrive without a receiver.
  scanner = new vmkjcaseScan(this);
  connect(scanner, &vmkjcaseScan::finished, this, &vmkvImage::onScanFinished);
  shelfReader = new vmkShelfReader(this);
  connect(shelfReader, &vmkShelfReader::finished, this, &vmkvImage::onShelfRead);
  editor = new vmkShelfEditor(this);
  connect(editor, &vmkShelfEditor::busyChanged, this, &vmkvImage::showEditing);
  gatherer = new vmkSearchGatherer(this);
  connect(gatherer, &vmkSearchGatherer::finished, this, &vmkvImage::onSearchGathered);
  connect(gatherer, &vmkSearchGatherer::busyChanged, this, [this] { updateCursor(); });

  jsp = new QSplitter(Qt::Vertical, this);
  auto* uf = new QWidget(jsp);
  auto* bf = new QWidget(jsp);
  buildShelfHalf(uf);
  setUpMenu();
  progress(400);
  buildBookHalf(bf);
  bookFilters = new vmkBookFilter(this);
  bookFilters->hide();
  connect(bookFilters, &vmkBookFilter::propertyChange, this, &vmkvImage::propertyChange);
  connectCommands();
  enableLaterCommands();
  setUpSearchCommands();
  // Sorted before the selection signal is connected, so this first sort does not reach
  // onShelfSelectionChanged().
  sTable->sort(bo.bksSort, bo.bksSortAscend);
  bTable->sort(bo.bkSort, bo.bkSortAscend);
  bottomTitleLabel->setText(QStringLiteral("Shelf  :        ") + sTable->getFirstDescription());
  progress(700);
  connect(sTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &vmkvImage::onShelfSelectionChanged);
  connect(sTable, &vmkLibraryTable::propertyChange, this, &vmkvImage::propertyChange);
  connect(bTable, &QAbstractItemView::doubleClicked, this, [this] { openSelectedPublication(true); });
  vmkTreeIconStyle::install(runDir);
  progress(800);
  // Both halves are already children of the splitter. addWidget() moves such a widget to the end,
  // so these two calls fix the order: shelves above, books below.
  jsp->addWidget(uf);
  jsp->addWidget(bf);
  jsp->setHandleWidth(8);
  jsp->setChildrenCollapsible(true);
  setCentralWidget(jsp);
  // Without a saved position, a square of 570 pixels is centred: a 1920 by 1080 screen gives x =
  // (1920 - 570) / 2 = 675 and y = (1080 - 570) / 2 = 255. If there is no primary screen, 1024 by
  // 768 is assumed.
  if (!bo.positionRead) {
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1024, 768);
    bo.xPos = (screen.width() - 570) / 2;
    bo.yPos = (screen.height() - 570) / 2;
  }
  setGeometry(bo.xPos, bo.yPos, bo.width, bo.height);
  vmkreader::setDivider(*this, *jsp, bo.dividerLocation);
  progress(900);
  setPermissions(sTable->getFirstFileName());
  // With this policy Qt emits a signal instead of handling the menu itself. For a scroll area the
  // position is in viewport coordinates, so it is mapped through the viewport; mapping through the
  // table would be off by the header.
  sTable->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sTable, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { bksPMenu->popup(sTable->viewport()->mapToGlobal(p)); });
  bTable->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bTable, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { bookPMenu->popup(bTable->viewport()->mapToGlobal(p)); });
  sTable->setSortOptions(bo.bksSort, bo.bksSortAscend);
  bTable->setSortOptions(bo.bkSort, bo.bkSortAscend);
  progress(1000);

  startRefresh();
  // The poller gets its directories and its connection before it may start. The queued connection
  // runs startRefresh() from the window's event loop rather than inside the poller's signal. With
  // automatic refresh off, the poller exists but is not started here.
  poller = std::make_unique<vmkDrivePoller>();
  poller->setDirectories(selectedDirs);
  connect(poller.get(), &vmkDrivePoller::refreshNeeded, this, &vmkvImage::startRefresh, Qt::QueuedConnection);
  if (bo.performAutoRefresh) poller->start();
}

vmkvImage::~vmkvImage() { shutDown(); }

// Fills bo and remembers the name of the settings file. An empty save folder in the settings
// leaves the present one in place.
void vmkvImage::readBOIni() {
  QStringList out;
  boININame = vmkBOIni::read(runDir, userDataDirectory, bo, QDir::homePath() + QLatin1Char('/'), &out);
  for (const QString& l : out) line(l);
  if (!bo.saveDialogDir.isEmpty()) saveDialogDir = bo.saveDialogDir;
  // The shelf dialogs' save dialog opens where it last saved.
  vmkcShelf::saveDialogDir = saveDialogDir;
}

// The callback gives the builder the canonical path of a directory, with links and ".." resolved,
// so that two spellings of one folder compare equal; anything that is not a directory gives an
// empty string.
void vmkvImage::setUpActiveDirectories() {
  const vmkActiveDirs a = vmkActiveDirs::build(
      use, userInputShelfPath, configurations->getBookPath(false), configurations->getBookPath(true),
      [](const QString& d) { return QFileInfo(d).isDir() ? QFileInfo(d).canonicalFilePath() : QString(); });
  allDirs = a.allDirs;
  selectedDirs = a.selectedDirs;
  userInputShelfPathVector = a.userInputShelfPathVector;
  for (const QString& t : a.trace) line(t);
}

QString vmkvImage::bookPathString() const { return configurations->getBookPath(true).join(QLatin1Char(';')); }

// The button is stored in buttons under the given member name, so a second button with the same
// name would replace the first entry. It has no parent yet; it gets one when toolRow() installs
// the layout holding it.
QToolButton* vmkvImage::toolButton(const QString& member, const QString& icon, const QString& tip) {
  auto* b = new QToolButton;
  b->setObjectName(member);
  b->setIcon(QIcon(runDir + icon));
  b->setToolTip(tip);
  b->setFixedSize(25, 25);
  b->setAutoRaise(false);
  buttons.insert(member, b);
  return b;
}

namespace {

QWidget* titleBar(QLabel* label, QWidget* parent) {
  auto* bar = new QWidget(parent);
  // A plain child widget does not paint its own background, so without this the palette colour set
  // below would not be seen.
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  p.setColor(QPalette::Window, kTitleBlue);
  bar->setPalette(p);
  auto* l = new QHBoxLayout(bar);
  l->setContentsMargins(4, 2, 4, 2);
  QFont f;
  f.setFamilies({QStringLiteral("Dialog"), QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")});
  f.setPointSize(12);
  label->setFont(f);
  // A long shelf title is cut at the window's edge; the window keeps the
  // width the user gave it.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(label, 1);
  bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return bar;
}

// A tool bar whose items wrap to a further row when the window is narrower
// than they are; the window does not grow to hold them, and only an item
// wider than the whole window is cut.
QWidget* toolRow(vmkFlowLayout* row, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setLayout(row);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Makes the enclosing layout ask for a height that fits the current width; otherwise the wrapped
  // rows would not get the space they need.
  policy.setHeightForWidth(true);
  w->setSizePolicy(policy);
  return w;
}

// A chooser with its label before it, without a gap, kept together on one
// row of a tool bar.
QWidget* labelled(const QString& label, QWidget* chooser) {
  auto* pair = new QWidget;
  auto* l = new QHBoxLayout(pair);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new QLabel(label));
  l->addWidget(chooser);
  return pair;
}

}  // namespace

void vmkvImage::buildShelfHalf(QWidget* uf) {
  auto* j = new vmkFlowLayout(Qt::AlignHCenter, 3);
  j->addWidget(toolButton(QStringLiteral("jcre"), QStringLiteral("newbookshelf.gif"), QStringLiteral("Create Shelf")));
  j->addWidget(toolButton(QStringLiteral("jdes"), QStringLiteral("bullets.gif"), QStringLiteral("Shelf Title")));
  j->addWidget(toolButton(QStringLiteral("jsea"), QStringLiteral("smallsearch.gif"), QStringLiteral("Search Shelves")));
  j->addWidget(toolButton(QStringLiteral("jseaIndexedSrh"), QStringLiteral("indexedSearch.gif"),
                          QStringLiteral("Search Indexed Shelves (Quick Search)")));
  j->addWidget(toolButton(QStringLiteral("jdel"), QStringLiteral("delete.gif"), QStringLiteral("Delete Shelves")));
  j->addWidget(toolButton(QStringLiteral("jfil"), QStringLiteral("star.gif"), QStringLiteral("Filter Shelves")));
  itemToFil = new QComboBox;
  itemToFil->addItems({QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Title")});
  QFont small = font();
  small.setPointSize(9);
  itemToFil->setFont(small);
  // The chooser starts on the column shown first. value(0) gives an empty string rather than
  // failing if the order is empty.
  itemToFil->setCurrentText(vmkBOIni::orderNames(bo.shelfTableOrder, 3).value(0));
  itemToFil->hide();
  jsearchString = new QLineEdit(QStringLiteral("*"));
  jsearchString->setToolTip(QStringLiteral("Filter Bookshelves"));
  // Room for ten letters m in the field's own font, so the width follows the font size.
  jsearchString->setFixedWidth(jsearchString->fontMetrics().horizontalAdvance(QLatin1Char('m')) * 10);
  jsearchString->hide();
  j->addWidget(itemToFil);
  j->addWidget(jsearchString);
  gridFontFamilies = new QComboBox;
  gridFontFamilies->addItems(QFontDatabase::families());
  // A chooser that is not editable ignores text it does not list, so a saved font missing on this
  // system is added at the top before it is selected.
  if (gridFontFamilies->findText(bo.gridFontFamily) < 0) gridFontFamilies->insertItem(0, bo.gridFontFamily);
  gridFontFamilies->setCurrentText(bo.gridFontFamily);
  gridFontFamilies->setFixedSize(150, 22);
  j->addWidget(labelled(QStringLiteral("          Font  "), gridFontFamilies));
  gridFontSizes = new QComboBox;
  for (int s = 9; s <= 20; ++s) gridFontSizes->addItem(QString::number(s));
  gridFontSizes->setCurrentText(bo.gridFontSize);
  gridFontSizes->setFixedSize(45, 22);
  j->addWidget(labelled(QStringLiteral("  Font Size  "), gridFontSizes));

  upperTitleLabel = new QLabel(QStringLiteral("List of Shelves"));
  upperTitlePanel = titleBar(upperTitleLabel, uf);
  QStringList e;
  sTable = new vmkshelfTable(e, e, e, e, e, e, e, e, runDir, vmkBOIni::orderNames(bo.shelfTableOrder, 3),
                             bo.shelfColWidth, uf);
  sTable->resetFontFamily(bo.gridFontFamily);
  sTable->resetFontSize(bo.gridFontSize);
  auto* layout = new QVBoxLayout(uf);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolRow(j, uf));
  layout->addWidget(upperTitlePanel);
  layout->addWidget(sTable, 1);

  // Connected after the saved values were put into the choosers, because these handlers also use
  // bTable, which buildBookHalf() creates later. A change is kept in bo and applied to both
  // tables.
  connect(gridFontSizes, &QComboBox::currentTextChanged, this, [this](const QString& size) {
    bo.gridFontSize = size;
    sTable->resetFontSize(size);
    bTable->resetFontSize(size);
  });
  connect(gridFontFamilies, &QComboBox::currentTextChanged, this, [this](const QString& family) {
    bo.gridFontFamily = family;
    sTable->resetFontFamily(family);
    bTable->resetFontFamily(family);
  });
}

// Mirrors buildShelfHalf(), except that the title bar stands above the tool bar here, and the font
// choosers of the shelf half serve this table too.
void vmkvImage::buildBookHalf(QWidget* bf) {
  bottomTitleLabel = new QLabel(QStringLiteral("Shelf: "));
  bottomTitlePanel = titleBar(bottomTitleLabel, bf);
  QWidget* bar = bottomTitlePanel;
  auto* ji = new vmkFlowLayout(Qt::AlignLeft, 3);
  ji->addWidget(toolButton(QStringLiteral("jiopen"), QStringLiteral("openbook.gif"), QStringLiteral("Open Publication")));
  ji->addWidget(toolButton(QStringLiteral("jides"), QStringLiteral("bullets.gif"), QStringLiteral("Book Description")));
  ji->addWidget(toolButton(QStringLiteral("jisea"), QStringLiteral("smallsearch.gif"),
                           QStringLiteral("Search Selected Books")));
  ji->addWidget(toolButton(QStringLiteral("jiimp"), QStringLiteral("import.gif"), QStringLiteral("Import Publication")));
  ji->addWidget(toolButton(QStringLiteral("jicut"), QStringLiteral("cut.gif"), QStringLiteral("Cut")));
  ji->addWidget(toolButton(QStringLiteral("jicpy"), QStringLiteral("copy.gif"), QStringLiteral("Copy")));
  ji->addWidget(toolButton(QStringLiteral("jipst"), QStringLiteral("paste.gif"), QStringLiteral("Paste")));
  ji->addWidget(toolButton(QStringLiteral("jifil"), QStringLiteral("star.gif"),
                           QStringLiteral("Filter Books and PDF Files")));
  jitemToFil = new QComboBox;
  jitemToFil->addItems({QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Title"),
                        QStringLiteral("Document No")});
  jitemToFil->setCurrentText(vmkBOIni::orderNames(bo.bookTableOrder, 4).value(0));
  jitemToFil->hide();
  jisearchString = new QLineEdit(QStringLiteral("*"));
  jisearchString->setToolTip(QStringLiteral("Filter Books"));
  jisearchString->setFixedWidth(jisearchString->fontMetrics().horizontalAdvance(QLatin1Char('m')) * 10);
  jisearchString->hide();
  ji->addWidget(jitemToFil);
  ji->addWidget(jisearchString);
  QStringList e;
  bTable = new vmkbookTable(e, e, e, e, e, e, e, 510, runDir, vmkBOIni::orderNames(bo.bookTableOrder, 4),
                            bo.bookColWidth, bf);
  bTable->resetFontFamily(bo.gridFontFamily);
  bTable->resetFontSize(bo.gridFontSize);
  auto* layout = new QVBoxLayout(bf);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(toolRow(ji, bf));
  layout->addWidget(bTable, 1);
}

// Does two jobs: without Enter it shows or hides the filter fields, with Enter it applies the
// filter. Hiding the fields leaves their text and the table's filter as they are.
void vmkvImage::filterCommand(bool shelves, bool enterPressed) {
  QComboBox* chooser = shelves ? itemToFil : jitemToFil;
  QLineEdit* field = shelves ? jsearchString : jisearchString;
  if (!enterPressed) {
    // isVisible() is false while the window itself is not shown, so isVisibleTo() also asks
    // whether the field was hidden explicitly. The toggle therefore works before the window is on
    // screen.
    const bool show = !field->isVisible() && !field->isVisibleTo(field->parentWidget());
    chooser->setVisible(show);
    field->setVisible(show);
    if (show) field->setFocus();
    return;
  }
  // Column 0 is the icon, so the chooser's index is moved up by one: Title, index 2, becomes
  // column 3. With nothing chosen the index is -1, which gives 0 and is turned away by the range
  // test.
  const int column = chooser->currentIndex() + 1;
  if (column < 1 || column > (shelves ? 3 : 4)) return;
  if (shelves)
    sTable->filter(column, field->text());
  else
    bTable->filter(column, field->text());
}

QString vmkvImage::bottomTitle() const { return bottomTitleLabel->text(); }
QString vmkvImage::upperTitle() const { return upperTitleLabel->text(); }
