// vmks, the library manager: the library window with the List of Shelves
// above the publications of the selected shelf. The bookcase scan and the
// shelf reads run on workers; their results come back by queued signal and
// only this (GUI) thread touches widgets and shows boxes.
#pragma once

#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "vmkBOIni.h"
#include "vmkLibraryWorkers.h"
#include "vmkSearchGather.h"
#include "vmkShelfSearchRules.h"
#include "vmkvImageRules.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class vmkBFrame;
class vmkBookFilter;
class vmkcShelf;
class vmkjshelf;
class vmkbookTable;
class vmkconfig;
class vmkjcase;
class vmkjcaseScan;
class vmkshelfTable;
class vmksearchIndexedShelf;
class vmksearchShelf;

class vmkvImage : public QMainWindow {
  Q_OBJECT
 public:
  // Process-wide settings from the command line.
  static QString runDir;  // ends with '/'
  static QString userDataDirectory;
  static QString shelfName;
  static bool ignore;
  static QString userInputShelfPath;
  static bool use;
  static bool autoRun;
  static QString userInputBookPath;
  static bool useBookPath;
  static bool debug;
  static bool linux;
  static QString saveDialogDir;
  static bool usersGuideOpened;

  static inline const QString organizerTitle = QStringLiteral("KWD Lumeleaf Reader: Shelf Organizer ");

  // The program entry: reads the command line, checks and loads the
  // libraries, starts the catalog library and builds the window. A status
  // means the program ends with it.
  static std::optional<int> main(const QStringList& args);
  // The two halves of main: the command line, libraries and catalog
  // library (before the toolkit starts), then the window.
  static std::optional<int> readCommandLine(const QStringList& args);
  static std::optional<int> start();
  static void setDebug(bool on) { debug = on; }
  static bool getDebug() { return debug; }

  // Whether a shelf file may be changed: the file and its directory are
  // writable. Tests replace it.
  static std::function<bool(const QString&)> writableProbe;
  // How a reader window is made for an argument list. Tests replace it.
  static std::function<vmkBFrame*(const QStringList&)> readerFactory;

  vmkvImage();
  ~vmkvImage() override;

  // ---- what the other commands and the tests reach ----
  void updateBookFrame();
  void updateTable();
  void startRefresh();
  void saveCustom();
  void propertyChange(const QString& name, const QVariant& oldValue, const QVariant& newValue);
  void openSelectedPublication(bool doubleClick);
  void openReaderWindow(const QStringList& args);
  // Writes bo.ini and makes a reader window for the list; opened is false
  // when its book did not open (the window is gone then). Tests' factory
  // may make none.
  vmkBFrame* newReaderWindow(const QStringList& args, bool& opened);
  void launchPdf(const QString& file, bool fromChooser);
  // Stops the workers, writes bo.ini, closes the reader windows through
  // their own close and shuts the catalog library down.
  void shutDown();

  vmkshelfTable* shelfTable() const { return sTable; }
  vmkbookTable* bookTable() const { return bTable; }
  QAction* action(const QString& member) const { return actions.value(member); }
  QToolButton* button(const QString& member) const { return buttons.value(member); }
  const QStringList& activeDirectories() const { return selectedDirs; }
  const QStringList& knownDirectories() const { return allDirs; }
  const vmkBOSettings& settings() const { return bo; }
  vmkBOSettings& settings() { return bo; }
  QString bottomTitle() const;
  QString upperTitle() const;
  QString shownShelf() const { return shown.file; }
  bool busy() const;
  vmkDrivePoller* drivePoller() const { return poller.get(); }
  QString boIniName() const { return boININame; }
  QLineEdit* shelfFilterField() const { return jsearchString; }
  QLineEdit* bookFilterField() const { return jisearchString; }
  void setPermissions(const QString& shelfFile);
  // Whether the shelf shown may be changed (file and directory writable).
  bool isShelfWritable() const { return shelfWritable; }
  // Whether a command is carried out by this window (the others are
  // disabled until their work is built).
  static bool commandWorks(const QString& member);

  // ---- searches ----
  void searchShelvesCommand();
  void quickSearchCommand();
  void searchSelectedBooksCommand();
  // The open search dialogs, or none.
  vmksearchShelf* shelfSearchDialog() const;
  vmksearchIndexedShelf* quickSearchDialog() const;

  // ---- the commands ----
  void runCommand(vmkvImageRules::WindowCommand command);
  void copyBooks();
  void cutBooks();
  void pasteBooks();
  void importPublication();
  void addToBookshelf();
  void addToExtendedShelf();
  void bookDescription();
  void createShelf();
  void updateUserDefinedDirectories(const vmkcShelf& dialog);
  void deleteShelves();
  void shelfDescription();
  void editUserDefinedDirectories();
  void changeActiveDirectories();
  void setAutoRefresh(bool on);
  void documentTypePreferences();
  void usersGuide();
  // The book filter search: a bookcase scan for the bar's criteria on a
  // worker; the List of Shelves shows its result.
  void doBookSearch();
  QString getPaths() const { return bookPathString(); }
  const QList<QStringList>& copyStore() const { return cutCopyStore; }
  vmkBookFilter* bookFilterBar() const { return bookFilters; }
  QComboBox* shelfFilterColumn() const { return itemToFil; }
  QComboBox* bookFilterColumn() const { return jitemToFil; }
  QComboBox* fontFamilies() const { return gridFontFamilies; }
  QComboBox* fontSizes() const { return gridFontSizes; }
  const QStringList& commandLineDirectories() const { return userInputShelfPathVector; }
  // How long Close waits for the workers (a shelf read, an edit, a scan)
  // before the program ends without them; tests shorten it.
  static std::chrono::milliseconds closeWaitBound;
  // Ends the process at once with the status, when Close left a worker
  // running; tests replace it.
  static std::function<void(int)> endProcessNow;
  // Whether the last shutDown left a worker running.
  bool leftWorkersRunning() const { return workersLeft; }
  // How the shelf creation dialogs are made; tests replace it.
  static std::function<std::unique_ptr<vmkcShelf>(vmkvImage*, bool extended)> shelfDialogFactory;

 signals:
  // The List of Shelves was rebuilt (after its sort); for tests.
  void shelvesListed();
  // The publication table was refilled; for tests.
  void publicationsListed();
  // A command's handler started; for tests.
  void commandStarted(int command);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void readBOIni();
  // Whether bo.ini can be written now; the system's reason when not.
  bool settingsCanBeSaved(QString* reason) const;
  // Tells the user once, at start, that the settings will not be saved.
  void tellIfSettingsCannotBeSaved();
  void setUpActiveDirectories();
  void setUpMenu();
  void setUpPopupMenu();
  void buildShelfHalf(QWidget* uf);
  void buildBookHalf(QWidget* bf);
  QToolButton* toolButton(const QString& member, const QString& icon, const QString& tip);
  QAction* item(QMenu* menu, const QString& member, const QString& text, QChar mnemonic = {},
                const QKeySequence& key = {}, const QString& tip = {});
  void enableLaterCommands();
  void onScanFinished(std::shared_ptr<vmkjcase> bookcase);
  void onShelfRead(const vmkShelfContent& content);
  void onShelfSelectionChanged();
  void showBuilding(bool building);
  void fillSettingsFromWindow();
  void askAutoRunQuestion();
  void filterCommand(bool shelves, bool enterPressed);
  QString bookPathString() const;
  void setUpSearchCommands();
  void closeSearchDialogs();
  void openShelfSearchDialog(const vmksearch::BookList& books, bool selectedBooks);
  // The outcome of a search's gathering, on this thread: the boxes, the
  // report of publications not found and the dialog.
  void onSearchGathered(vmksearchgather::Mode mode, const vmksearchgather::Gathered& gathered);
  void showShelfSearch(const vmksearchgather::Gathered& gathered);
  void showQuickSearch(const vmksearchgather::Gathered& gathered);

  void connectCommands();
  // An edit reads the shown shelf and saves it on the editor's thread,
  // which waits for other programs' locks; the window stays responsive and
  // shows that an edit runs. shelfForEdit reads the shown shelf, then runs
  // `then` here with it and its file; a shelf that cannot be read is
  // reported with the command's IO message and the table reloaded.
  using EditedShelf = std::shared_ptr<vmkjshelf>;
  void shelfForEdit(const QString& ioMessage, std::function<void(EditedShelf, const QString&)> then);
  // Runs change (which saves) on the editor's thread, then reports a
  // failure and reloads the publications.
  void saveEdit(EditedShelf shelf, const QString& ioMessage, const QString& file, bool import,
                std::function<void(vmkjshelf&)> change);
  void refreshShelfHeader(vmkjshelf& shelf, const QString& file);
  // Reports a failed edit: the command's IO message, the catalog's box, or
  // the words of a refusal whose remedy is to repeat the change; true when
  // another program held the shelf past the lock bound.
  bool reportEditFailure(std::exception_ptr failure, const QString& ioMessage, const QString& file, bool import);
  // After a failed edit the publications are listed again from the shelf,
  // or, while another program holds it, from what the table showed.
  void afterFailedEdit(bool held);
  // After Delete Shelves: the shelves deleted leave the list, and those
  // that could not be deleted are named.
  void showDeleted(const QList<vmkjcase::Deletion>& deletions);
  void showEditing(bool editing);
  void updateCursor();


  vmkBOSettings bo;
  QString boININame = QStringLiteral("bo.ini");
  std::unique_ptr<vmkconfig> configurations;
  QStringList allDirs, selectedDirs, userInputShelfPathVector;
  QString usersGuideFile;
  QString fileToRun;
  QList<QStringList> cutCopyStore;
  vmkBookFilter* bookFilters = nullptr;
  QString listLabel = QStringLiteral("List of Shelves");

  vmkshelfTable* sTable = nullptr;
  vmkbookTable* bTable = nullptr;
  QSplitter* jsp = nullptr;
  QWidget* upperTitlePanel = nullptr;
  QLabel* upperTitleLabel = nullptr;
  QWidget* bottomTitlePanel = nullptr;
  QLabel* bottomTitleLabel = nullptr;
  QComboBox* itemToFil = nullptr;
  QLineEdit* jsearchString = nullptr;
  QComboBox* jitemToFil = nullptr;
  QLineEdit* jisearchString = nullptr;
  QComboBox* gridFontFamilies = nullptr;
  QComboBox* gridFontSizes = nullptr;
  QMenu* bksPMenu = nullptr;
  QMenu* bookPMenu = nullptr;
  QHash<QString, QAction*> actions;
  QHash<QString, QToolButton*> buttons;

  vmkjcaseScan* scanner = nullptr;
  std::shared_ptr<vmkjcase> scase;  // the bookcase of the last listing
  vmkShelfReader* shelfReader = nullptr;
  vmkShelfEditor* editor = nullptr;
  vmkSearchGatherer* gatherer = nullptr;
  std::unique_ptr<vmkDrivePoller> poller;
  bool startupRefresh = true;
  int scansRunning = 0;
  vmkShelfContent shown;  // the shelf whose publications are listed
  QList<QPointer<vmkBFrame>> readers;
  bool shutDownDone = false;
  bool workersLeft = false;
  bool listingQueued = false;  // a listing waits for the end of this turn
  bool shelfWritable = false;
  QPointer<vmksearchShelf> searchBookshelf;
  QPointer<vmksearchIndexedShelf> searchIndexedBookshelf;
};
