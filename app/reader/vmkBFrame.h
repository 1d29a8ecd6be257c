// The reader window: one book, its contents tree on the left and the current
// topic on the right, shown from the topic cache. Stand-alone it is the
// whole reader program vmkb; made with an argument list it lives inside
// another program.
#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "vmkBFrameState.h"
#include "vmkBRIni.h"
#include "vmkReaderArgs.h"
#include "vmkTopicCache.h"
#include "vmkjhistory.h"

class QAction;
class QComboBox;
class QPrinter;
class QProgressBar;
class QMenu;
class QLabel;
class QSplitter;
class QTimer;
class QToolBar;
class vmkBTree;
class vmkHelperList;
class vmkjbook;
class vmkpEditorPane;
#include "vmksearchBook.h"

class vmkBFrame : public QMainWindow {
  Q_OBJECT
public:
  // Class-wide values shared by every reader window of the process.
  static QString runDir;             // ends with '/'
  static QString userDataDirectory;  // ends with '/'
  static bool usersGuideOpened;
  static QString iUserDataDirectory, iEnvAppData;
  // The outside browser program (pgwr.ini), shared by the reader windows of
  // the process; read and written on the GUI thread only.
  static QString webBrowser;
  static bool iUserDef;
  static inline const QString EXIT_PROPERTY = QStringLiteral("EXIT_PROPERTY");

  // The program entry of vmkb: checks the system folder, builds the window
  // and opens the book. A status means the program ends with it; nothing
  // means the window is up and the event loop should run.
  static std::optional<int> main(const QStringList& args);
  // The first half of main, which needs neither the toolkit nor the
  // libraries: the entry's own words, the usage text (-?) and the engine
  // library's presence.
  static std::optional<int> readCommandLine(const QStringList& args);
  // The second half: the code-page table, the window and the book.
  static std::optional<int> openWindow(const QStringList& args);

  // The per-user data directory on this system: base (or the home folder)
  // + "/.KWD/QVL/".
  static QString userDataDirectoryFor(const QString& base);
  // The per-user data directory of the process, computed and created on
  // first use; a base given once is remembered for later calls.
  static void getUserEnv(const QString& base);
  static QString getUserDataDirectory(const QString& base);
  static void setBrowserName(const QString& browser);
  static QString getBrowserName();

  explicit vmkBFrame(const QString& title);     // stand-alone
  explicit vmkBFrame(const QStringList& args);  // in-process
  ~vmkBFrame() override;

  int parseArgs(const QStringList& args);
  int openBook(const QString& name);
  void displayTopic(int n, bool refresh = false, bool record = true);
  void displayTopicScroll(int n, bool refresh, bool record, const QString& reference);
  int displayMatchingTopic(const QString& text, bool refresh = false, bool record = true);
  void displayTopicRef(const QString& reference);
  void cleanUpCache(const QString& which);
  bool isOldBuildBook() const;

  // The receiver of the dialogs' events.
  void propertyChange(const QString& name, const QVariant& oldValue, const QVariant& newValue);
  using Listener = std::function<void(const QString&, const QVariant&, const QVariant&)>;
  void addPropertyChangeListener(QObject* context, Listener listener);
  void removePropertyChangeListener(QObject* context);

  bool saveCustom();
  void closeReader();
  // Ends the window without writing br.ini: a window whose book did not
  // open, or one the library takes with it when it closes.
  void endUnsaved();
  // Whether the list constructor's book failed to open; such a window was
  // never shown.
  bool bookOpenFailed() const { return openFailed; }

  QString getBookName() const { return state.getBookName(); }
  vmkjbook* book() const { return state.book(); }
  vmkBTree* contentsTree() const { return tocont; }
  vmkpEditorPane* topicPane() const { return topicbody; }
  vmksearchBook* searchDialog() const { return searchWindow; }
  const vmkjhistory& topicHistory() const { return state.history(); }
  vmkreader::ReaderSettings& settings() { return prefs; }
  QString pagePath(int topic) const { return cache.pagePath(topic, state.getBookName()); }
  // The words of the window's notice that its cache folder refuses pages.
  static QString pagesInMemoryText(const QString& folder, const QString& reason);
  QAction* action(const QString& member) const { return actions.value(member); }
  int dividerPosition() const;
  bool isApi() const { return API; }
  bool debugOutput() const { return state.getDebug(); }
  // Whether the contents tree is still being filled after the first page:
  // the headings read, then the tree's nodes made, each in slices.
  bool contentsPending() const;
  // Whether opening a book shows its first (or bookmarked) topic.
  void setInitTopic(bool on) { state.setInitTopic(on); }
  // The printer of this window's print jobs; it keeps the user's choices
  // from one job to the next.
  QPrinter& printer();
  // Print...: one job at a time. A close asked for while it runs is carried
  // out once the job has ended.
  void printTopics();
  bool printing() const { return printRunning; }
  // The dialog of "User Defined Directories...": it belongs to the library
  // program, which installs it here; without one the command does nothing.
  static std::function<void(const QString& runDir, const QString& userDataDirectory, QWidget* owner)>
      directoriesDialog;
  QString usersGuide;

  // Commands of the menus and tool bar.
  void openContentsDialog();
  void openHistoryDialog();
  void searchBook();
  // The notes editor for note number n (-1: a new note). From the menus
  // the window listens to it; from a note link nobody does.
  void openNoteEditor(int n, bool listen = false);
  // The file name that "Save Topic as HTML" proposes.
  static QString proposedHtmlName(int topic, const QString& bookName);
  void followLink(const QString& rawTarget);
  // The topic pane's link listener: "ENTERED", "EXITED" or "ACTIVATED" with
  // the link's target as the page wrote it (vmkBFrameLinks.cpp).
  void hyperlinkUpdate(const QString& type, const QString& target);
  // Registers the topic pane's link listener, which reports the mouse
  // entering and leaving links and clicks on them (also while the pane has
  // the focus) to hyperlinkUpdate. Called once the pane exists.
  void installLinkListener();
  // Whether a link to another book is looking its book up on a worker
  // (reading the calling shelf, or scanning the book directories).
  bool lookingUpBook() const;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // The first step of every end: the notes dialogs and the cached pages
  // go; false when the window is already ending.
  bool beginClosing();
  void init(bool api);
  void readPGWTIni();
  void createInterface();
  void buildMenus();
  void buildToolBar();
  void buildViewOptions(QMenu* view);
  void buildFontChoosers();
  void connectCommands();
  void openFromChooser();
  void openRecent(const QString& file);
  void restoreDivider();
  void saveTopicAsHtml();
  void placeBookmark();
  void removeBookmark();
  void openNotesList();
  void listenTo(vmkHelperList* source);
  void openBookList(const QString& kind);
  void openUsersGuide();
  void rebuildPages();
  // The history's previous (-1) or next (1) entry, shown without being
  // recorded again.
  void showHistoryEntry(int step);
  void toggleDebug();
  void setProgress(int value);
  void showScaleItem(bool offered);
  void setBookCommands(bool on);
  // The commands that work on the contents tree, and the tree itself.
  void setTreeCommands(bool on);
  void pageLoaded();
  void searchFor(const QString& options, const QString& request, const QString& hit);
  void updateTopicMatchControls();
  void enable(const QString& member, bool on);
  void redisplay();
  void showPage(int n, bool refresh, const QString& fragment, bool fragmentOnRefresh);
  // Says once, in the window, that the pages are kept in memory and why.
  void tellPagesInMemory();
  void errorBox(const QString& title, const QString& text);
  void bookError();
  void afterShow(int n, bool record);
  void searchRun(int hits);
  // Opening a book, step by step (vmkBFrame.cpp).
  struct OpenedBook;
  OpenedBook openBookObject(const QString& name);
  bool reportOpenFailure(const OpenedBook& opened, const QString& name);
  void retireBook();
  void showOpenedBook();
  void showContents();
  void startContents();
  // Adds the contents list's next entries to the tree being built; true
  // once all are in.
  bool addContents(const QDeadlineTimer& until);
  void fillContentsLate();
  void showStartTopic();
  void stateChanged(const QString& name, const QVariant& newValue);

  // The book and what goes with it; the window shows its changes.
  vmkBFrameState state;
  bool API = false;
  vmkreader::ReaderSettings prefs;
  vmkreader::TopicCache cache{QString()};
  QPointer<vmksearchBook> searchWindow;
  vmkBTree* tocont = nullptr;
  // Drives the late contents walk; runs only while the walk has headings left.
  QTimer* headingFill = nullptr;
  static constexpr int kHeadingSliceMs = 20;
  // Entries of the contents list in the tree being built; -1 when none is.
  qsizetype contentsAdded = -1;
  vmkpEditorPane* topicbody = nullptr;
  QSplitter* sp = nullptr;
  QToolBar* toolbar = nullptr;
  QHash<QString, QAction*> actions;
  QMenu* imagesMenu = nullptr;
  QAction* scalePicItem = nullptr;
  QLabel* memoryNotice = nullptr;
  bool closing = false;
  bool printRunning = false;
  // How the window ends once its print job has: asked for while it ran.
  enum class EndAfterPrint { None, Close, Unsaved } endAfterPrint = EndAfterPrint::None;
  bool openFailed = false;
  QMenu* fileMenu = nullptr;
  QList<QAction*> rofMenuItems;
  std::unique_ptr<QPrinter> printJobPrinter;
  // The loading window shown while the window is built.
  QPointer<QWidget> progressWin;
  QProgressBar* progressBar = nullptr;
  // Link dispatch (vmkBFrameLinks.cpp).
  struct Links;
  class BookLookup;
  BookLookup* bookLookup = nullptr;  // made by the first link to another book
  QPointer<QWidget> tw;        // tip window of the link under the mouse
  QPointer<QObject> jNote;     // notes editor opened by the last note link
  QPoint mousePos;             // last mouse position over the pane
};
