// The library window's menu bar and the two pop-up menus.
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QToolButton>

#include "ui/llui.h"
#include "vmkBOIni.h"
#include "vmkbookTable.h"
#include "vmkshelfTable.h"
#include "vmkvImage.h"

namespace {

// Qt tries the families in list order and takes the first one installed, so family is a wish and
// the other two are the fallbacks for systems without it.
QFont menuFont(const QString& family, int points) {
  QFont f;
  f.setFamilies({family, QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")});
  f.setPointSize(points);
  return f;
}

// The commands this window carries out; every other one is disabled.
const QSet<QString> kWorking = {QStringLiteral("openBook"),    QStringLiteral("exit"),
                                QStringLiteral("filterShelf"), QStringLiteral("filterBooks"),
                                QStringLiteral("refreshCD"),   QStringLiteral("openBookPopup"),
                                QStringLiteral("jiopen"),      QStringLiteral("jifil"),
                                QStringLiteral("jfil"),        QStringLiteral("searchBks"),
                                QStringLiteral("searchBksPopup"), QStringLiteral("jsea"),
                                QStringLiteral("indexedSrhBks"), QStringLiteral("indexedSrhBksPopup"),
                                QStringLiteral("jseaIndexedSrh"), QStringLiteral("searchBooks"),
                                QStringLiteral("searchBookPopup"), QStringLiteral("jisea")};

}  // namespace

// Builds one entry and files it in actions under member. That key is how enableLaterCommands,
// setPermissions and setUpSearchCommands find the entry later, so a misspelt member raises no
// error here; the entry just misses the state or the slot meant for it. Members must be unique,
// since a second insert under the same key replaces the first. The window is the parent of the
// action, not the menu.
QAction* vmkvImage::item(QMenu* menu, const QString& member, const QString& text, QChar mnemonic,
                         const QKeySequence& key, const QString& tip) {
  QString label = text;
  if (!mnemonic.isNull()) {
    // The first match counts, case ignored, wherever it stands in the text: "Copy Publications"
    // with B becomes "Copy Pu&blications", and "Document Type Preferences..." with T becomes
    // "Documen&t Type Preferences...". A letter the text lacks leaves the label unmarked.
    const qsizetype at = label.indexOf(mnemonic, 0, Qt::CaseInsensitive);
    if (at >= 0) label.insert(at, QLatin1Char('&'));
  }
  auto* a = new QAction(label, this);
  a->setObjectName(member);
  // The font is copied from the menu as it is now, so a menu needs its font set before its first
  // item is added.
  a->setFont(menu->font());
  if (!key.isEmpty()) a->setShortcut(key);
  if (!tip.isEmpty()) a->setToolTip(tip);
  menu->addAction(a);
  actions.insert(member, a);
  return a;
}

void vmkvImage::setUpMenu() {
  QMenuBar* jm = menuBar();
  jm->setFont(menuFont(QStringLiteral("Dialog"), 10));
  // Marks the mnemonic as item does, so "Search" with R shows as "Sea&rch", and sets the font at
  // once so that the items added next pick it up.
  auto menu = [&](const QString& title, QChar mnemonic) {
    QString t = title;
    const qsizetype at = t.indexOf(mnemonic, 0, Qt::CaseInsensitive);
    if (at >= 0) t.insert(at, QLatin1Char('&'));
    QMenu* m = jm->addMenu(t);
    m->setFont(menuFont(QStringLiteral("Dialog"), 10));
    // QMenu does not show the tool tips of its actions unless told to; without this the tips
    // passed to item would stay unseen.
    m->setToolTipsVisible(true);
    return m;
  };
  QMenu* fileMenu = menu(QStringLiteral("File"), u'F');
  item(fileMenu, "createShelf", "Create Shelf...", u'C', QKeySequence(Qt::CTRL | Qt::Key_C));
  item(fileMenu, "shelfDescription", "Shelf Description", u'B', QKeySequence(Qt::CTRL | Qt::Key_B));
  item(fileMenu, "deleteShelves", "Delete Shelves", u'D');
  fileMenu->addSeparator();
  item(fileMenu, "openBook", "Open Publication", u'O', QKeySequence(Qt::CTRL | Qt::Key_O));
  fileMenu->addSeparator();
  item(fileMenu, "exit", "Close");

  QMenu* toolsMenu = menu(QStringLiteral("Edit"), u'E');
  item(toolsMenu, "importBook", "Import Publication", u'I');
  toolsMenu->addSeparator();
  item(toolsMenu, "cutBook", "Cut Publications", u'C');
  item(toolsMenu, "copyBook", "Copy Publications", u'B');
  item(toolsMenu, "pasteBook", "Paste Publications", u'P');
  toolsMenu->addSeparator();
  item(toolsMenu, "editUDD", "User Defined Directories...", u'F', {},
       "Add/Remove Directories from User Defined Directories");
  QAction* prefs = item(toolsMenu, "editDocumentTypePreferences", "Document Type Preferences...", u'T', {},
                        "Change invocation settings for document types");
  // Only the menu loses the entry. The action still belongs to the window and stays in actions, so
  // lookups by member go on finding it.
  if (!linux) toolsMenu->removeAction(prefs);

  QMenu* viewMenu = menu(QStringLiteral("View"), u'V');
  // A submenu made with addMenu bypasses the lambda above, so its font is set by hand before item
  // copies it.
  QMenu* sortShelf = viewMenu->addMenu(QStringLiteral("Sort Shelves"));
  sortShelf->setFont(viewMenu->font());
  item(sortShelf, "sortShelfName", "Name");
  item(sortShelf, "sortShelfDate", "Date");
  item(sortShelf, "sortShelfTitle", "Title");
  QMenu* sortBooks = viewMenu->addMenu(QStringLiteral("Sort Publications"));
  sortBooks->setFont(viewMenu->font());
  item(sortBooks, "sortBooksName", "Name");
  item(sortBooks, "sortBooksDate", "Date");
  item(sortBooks, "sortBooksTitle", "Title");
  item(sortBooks, "sortBooksDocNo", "Doc Number");
  QMenu* filter = viewMenu->addMenu(QStringLiteral("Filter"));
  filter->setFont(viewMenu->font());
  item(filter, "filterShelf", "Shelves");
  item(filter, "filterBooks", "Publications");
  item(filter, "bookFiltersMenuItem", "Book");
  viewMenu->addSeparator();
  item(viewMenu, "refreshCD", "Refresh");

  QMenu* searchMenu = menu(QStringLiteral("Search"), u'R');
  item(searchMenu, "searchBks", "Shelves...", u'S', QKeySequence(Qt::CTRL | Qt::Key_S));
  item(searchMenu, "indexedSrhBks", "Indexed Shelves (Quick Search)...", u'N', QKeySequence(Qt::CTRL | Qt::Key_N));
  item(searchMenu, "searchBooks", "Selected Books...", u'B', QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));

  QMenu* activeDirectoriesMenu = menu(QStringLiteral("Active Directories"), u'A');
  item(activeDirectoriesMenu, "editDirectories", "Edit User Defined Directories...", u'E', {},
       "Add/Remove Directories from User Defined Directories");
  activeDirectoriesMenu->addSeparator();
  item(activeDirectoriesMenu, "changeActiveDirectories", "Change Active Directories...", u'C', {},
       "Change Active Directories used for building List of Shelves");
  activeDirectoriesMenu->addSeparator();
  QAction* autoRefresh = item(activeDirectoriesMenu, "autoRefreshItem", "Perform Auto Refresh", u'P', {},
                              "Auto refresh on removable media devices(CD-ROM, DVD, etc.)");
  autoRefresh->setCheckable(true);
  // The check mark starts from the stored option. setChecked emits toggled but not triggered, so
  // setting it here does not count as the user choosing the command.
  autoRefresh->setChecked(bo.performAutoRefresh);

  QMenu* helpMenu = menu(QStringLiteral("Help"), u'H');
  item(helpMenu, "gettingStarted", "Getting Started", u'G');
  item(helpMenu, "usersGuide", "User's Guide", u'U');
  helpMenu->addSeparator();
  item(helpMenu, "aboutProduct", "About Lumeleaf Reader", u'A');

  // Comes last because it walks over actions and reaches only the entries registered by then.
  enableLaterCommands();
}

// The entries have members of their own, as actions holds one action per key; commandSources
// brings them back together, so "cutBook" and "cutBookPopup" both lead to WindowCommand::Cut. A
// new QAction is enabled, and this method does not call enableLaterCommands, so these entries stay
// enabled until a later pass over actions sets them.
void vmkvImage::setUpPopupMenu() {
  bksPMenu = new QMenu(this);
  bookPMenu = new QMenu(this);
  for (QMenu* m : {bksPMenu, bookPMenu}) m->setFont(menuFont(QStringLiteral("Lucida Sans"), 10));
  item(bksPMenu, "viewBksDescPopup", "View Description");
  item(bksPMenu, "searchBksPopup", "Search Shelves");
  item(bksPMenu, "indexedSrhBksPopup", "Search Indexed Shelves (Quick Search)");
  item(bksPMenu, "deleteBksPopup", "Delete Shelves");
  item(bookPMenu, "viewBookDescPopup", "View Description");
  item(bookPMenu, "searchBookPopup", "Search Book");
  item(bookPMenu, "openBookPopup", "Open");
  item(bookPMenu, "cutBookPopup", "Cut");
  item(bookPMenu, "copyBookPopup", "Copy");
}

// Sets each action and button by commandWorks alone and so overwrites what setPermissions decided.
// After a call to this method, setPermissions has to run again, or Cut and Paste would be enabled
// for a shelf that cannot be written.
void vmkvImage::enableLaterCommands() {
  for (auto it = actions.cbegin(); it != actions.cend(); ++it) it.value()->setEnabled(commandWorks(it.key()));
  for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) it.value()->setEnabled(commandWorks(it.key()));
}

// Either source is enough. The search members, such as "searchBks", are not in the command table
// and count as working only through kWorking, while "cutBook" is not in kWorking and counts
// through the table. A new command found in neither stays disabled.
bool vmkvImage::commandWorks(const QString& member) {
  return kWorking.contains(member) || vmkvImageRules::commandFor(member) != vmkvImageRules::WindowCommand::None;
}

// Updates the commands that need a writable shelf, and keeps the answer in shelfWritable. The copy
// entries are not in the list and keep their state.
void vmkvImage::setPermissions(const QString& shelfFile) {
  // An empty file name, a probe that is not set and a probe that says no all give false. The order
  // matters: the probe is tested before it is called.
  shelfWritable = !shelfFile.isEmpty() && writableProbe && writableProbe(shelfFile);
  for (const char* m : {"jipst", "jicut", "cutBook", "pasteBook", "importBook", "deleteShelves", "jdel", "jiimp",
                        "cutBookPopup", "deleteBksPopup"}) {
    const QString member = QLatin1String(m);
    // Nothing can be deleted before the first List of Shelves exists.
    const bool isDelete = member.startsWith(QLatin1String("del")) || member == QLatin1String("jdel");
    // With scase false, "deleteShelves" gives false || !true and stays off even for a writable
    // shelf, while "cutBook" gives false || !false and depends on the other two conditions.
    const bool listed = scase || !isDelete;
    const bool on = shelfWritable && listed && commandWorks(member);
    // The names of menu entries and tool buttons are mixed in the list, so each is tried in both
    // maps; value() gives null where a map lacks it.
    if (QAction* a = actions.value(member)) a->setEnabled(on);
    if (QToolButton* b = buttons.value(member)) b->setEnabled(on);
  }
}
