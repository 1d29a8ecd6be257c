// The reader window's command surface: the seven menus, the tool bar with
// its font choosers, the keyboard switches and what every command does.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPrinter>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <utility>

#include "vmkSaveFile.h"
#include "ui/llui.h"
#include "vmkBFrame.h"
#include "vmkWindowPlace.h"
#include "vmkBTree.h"
#include "vmkPrintJob.h"
#include "vmkaboutBook.h"
#include "vmkaboutBox.h"
#include "vmkbooFilter.h"
#include "vmkHelperList.h"
#include "vmkgetStart.h"
#include "vmkjbook.h"
#include "vmkjbooklists.h"
#include "vmkjindex.h"
#include "vmkjlistdialog.h"
#include "vmkjnotes.h"
#include "vmkjtopicid.h"
#include "vmkpEditorPane.h"
#include "vmksearchBook.h"

// Constant tables describe the menus, items and buttons, and the build methods turn them into
// QActions that are filed in the shared actions map under their member names. Buttons find their
// menu item there, connectCommands attaches the handlers there, and setBookCommands and
// setTreeCommands switch entries by the same names. So buildMenus has to run before buildToolBar,
// both before connectCommands, and the contents tree and topic pane must already exist. Handlers
// that change how a page looks store the option, drop the cached html pages and then redisplay,
// while commands that need a book test book() when they run.
std::function<void(const QString&, const QString&, QWidget*)> vmkBFrame::directoriesDialog;

namespace {

// The wait pointer on the window while a command runs; dialogs the command
// opens keep their own pointer.
struct WaitPointer {
  explicit WaitPointer(QWidget* w) : w(w) { w->setCursor(Qt::WaitCursor); }
  // A command may destroy the window it runs in, as closing can. The QPointer then reads null and
  // the cursor call is skipped. unsetCursor goes back to the inherited pointer, not to one set
  // earlier, so a nested WaitPointer on the same widget would end the wait display early.
  ~WaitPointer() {
    if (w) w->unsetCursor();
  }
  QPointer<QWidget> w;
};

// The text with its mnemonic marked at the first occurrence of the letter,
// in either case; '&' in the text itself is kept as text.
QString withMnemonic(const QString& text, char letter) {
  QString t = text;
  // Doubling comes before the mnemonic is inserted; the other way round, the marker itself would
  // be doubled and show as a plain ampersand.
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  // Letter 0 still gets the doubling above, which file names in the recent list need: "a&b.boo"
  // becomes "a&&b.boo" and is shown with one ampersand.
  if (!letter) return t;
  const int at = t.indexOf(QLatin1Char(letter), 0, Qt::CaseInsensitive);
  // For "Navigate" with 'A' the first match is at index 1, giving "N&avigate"; "Search" with 'C'
  // gives "Sear&ch". A letter that does not occur leaves the text without a mnemonic.
  if (at >= 0) t.insert(at, QLatin1Char('&'));
  return t;
}

QFont menuFont() {
  QFont f(QStringLiteral("Dialog"));
  // A pixel size, unlike a point size, does not change with the screen's logical resolution.
  f.setPixelSize(12);
  return f;
}

// The member string serves twice: as the menu's object name and as the key by which ItemDef rows
// name the menu they belong to.
struct MenuDef {
  const char* member;
  const char* text;
  char mnemonic;
};

// The order here is the order in the menu bar. The seven mnemonics differ from one another, so Alt
// with a letter opens one menu directly; a new menu needs a letter not yet taken.
const MenuDef kMenus[] = {{"fileMenu", "File", 'F'},       {"editMenu", "Edit", 'E'},
                          {"viewMenu", "View", 'V'},       {"navigateMenu", "Navigate", 'A'},
                          {"searchMenu", "Search", 'C'},   {"notesMenu", "Notes", 'O'},
                          {"helpMenu", "Help", 'H'}};

// A row is either a command or a separator. For a separator buildMenus reads the menu field and
// ignores the rest.
struct ItemDef {
  const char* menu;    // member of the menu
  const char* text;    // nullptr: a separator
  const char* member;  // member of the item
  char mnemonic;       // 0: none
  QKeyCombination keys;
  bool always;  // enabled before a book is open
};

// The default value holds Qt::Key_unknown, so comparing with kNone tells whether a row has a
// shortcut.
constexpr QKeyCombination kNone{};
constexpr auto CTRL = Qt::ControlModifier;
constexpr auto CTRL_SHIFT = Qt::ControlModifier | Qt::ShiftModifier;

// Rows are added top to bottom, so their order within a menu is the order shown. A menu name must
// match a kMenus member, because buildMenus uses the menu it looks up without a null test. Member
// names must be unique, since a second insert would replace the first action in the map, and
// renaming one means changing kButtons and the handlers too. Shortcuts must also differ: Qt treats
// equal keys in one window as ambiguous and runs neither command.
const ItemDef kItems[] = {
    {"fileMenu", "Open...", "openItem", 'O', CTRL | Qt::Key_O, true},
    {"fileMenu", nullptr, nullptr, 0, kNone, false},
    {"fileMenu", "Book Description", "bookDescItem", 'D', CTRL | Qt::Key_D, false},
    {"fileMenu", "Save Topic as HTML", "saveHTMLItem", 0, kNone, false},
    {"fileMenu", nullptr, nullptr, 0, kNone, false},
    {"fileMenu", "Print...", "printItem", 'P', kNone, false},
    {"fileMenu", nullptr, nullptr, 0, kNone, false},
    {"fileMenu", "Close", "exitItem", 'C', kNone, true},
    {"editMenu", "Copy", "copyItem", 'C', CTRL | Qt::Key_C, false},
    {"editMenu", nullptr, nullptr, 0, kNone, false},
    {"editMenu", "Place Bookmark", "placeBookMarkItem", 'B', kNone, false},
    {"editMenu", "Remove Bookmark", "removeBookMarkItem", 'R', kNone, false},
    {"editMenu", nullptr, nullptr, 0, kNone, false},
    {"editMenu", "Select All", "selectAllItem", 'S', CTRL | Qt::Key_Slash, false},
    {"editMenu", "Deselect All", "deselectAllItem", 'D', CTRL | Qt::Key_Backslash, false},
    {"editMenu", nullptr, nullptr, 0, kNone, false},
    {"editMenu", "User Defined Directories...", "preferenceItem", 'F', kNone, true},
    {"viewMenu", "Expand all", "expandAllItem", 'X', CTRL | Qt::Key_Period, false},
    {"viewMenu", "Collapse All", "collapseAllItem", 'C', CTRL | Qt::Key_Minus, false},
    {"navigateMenu", "By Topics", "byTopicsItem", 'T', CTRL | Qt::Key_T, false},
    {"navigateMenu", "By Topics Seen", "byTopicsSeenItem", 'S', CTRL | Qt::Key_H, false},
    {"navigateMenu", "By Revisions", "byRevisionsItem", 'R', CTRL_SHIFT | Qt::Key_R, false},
    {"navigateMenu", "By Figures", "byFiguresItem", 'F', CTRL | Qt::Key_F, false},
    {"navigateMenu", "By Tables", "byTablesItem", 'B', CTRL | Qt::Key_B, false},
    {"navigateMenu", "By Index", "byIndexItem", 'X', CTRL | Qt::Key_X, false},
    {"navigateMenu", nullptr, nullptr, 0, kNone, false},
    {"navigateMenu", "Go To Topic ID...", "goToTopicIDItem", 'G', CTRL | Qt::Key_G, false},
    {"navigateMenu", "Go To Bookmark", "goToBookMarkItem", 'M', kNone, false},
    {"navigateMenu", "Go To Previous Topic", "goToPreviousTopicItem", 'V', CTRL | Qt::Key_Up, false},
    {"navigateMenu", "Go To Next Topic", "goToNextTopicItem", 'X', CTRL | Qt::Key_Down, false},
    {"searchMenu", "Search Book...", "searchBookItem", 'S', CTRL | Qt::Key_S, false},
    {"searchMenu", "Display Search Results", "dispSearchResultsItem", 'R', CTRL | Qt::Key_R, false},
    {"searchMenu", nullptr, nullptr, 0, kNone, false},
    {"searchMenu", "Go To Previous Match", "goToPrevMatchItem", 'P', QKeyCombination(Qt::Key_F2), false},
    {"searchMenu", "Go To Next Match", "goToNextMatchItem", 'N', QKeyCombination(Qt::Key_F3), false},
    {"searchMenu", "Go To Previous Topic Match", "goToPrevTopicMatchItem", 'T', kNone, false},
    {"searchMenu", "Go To Next Topic Match", "goToNextTopicMatchItem", 'X', kNone, false},
    {"notesMenu", "New...", "newNoteItem", 'N', CTRL | Qt::Key_N, false},
    {"notesMenu", "Display Notes List", "displayNotesItem", 'L', CTRL_SHIFT | Qt::Key_N, false},
    {"helpMenu", "Getting Started", "getStartItem", 'G', kNone, true},
    {"helpMenu", "User's Guide", "usersGuideItem", 'U', kNone, true},
    {"helpMenu", nullptr, nullptr, 0, kNone, false},
    {"helpMenu", "About Lumeleaf Reader", "aboutItem", 'A', kNone, true},
};

// With sameAs set, the button has no handler of its own and passes its click to the menu item.
// With sameAs null, connectCommands has to attach a handler under the button's member name.
struct ButtonDef {
  const char* member;  // nullptr: a separator
  const char* icon;
  const char* tip;
  const char* sameAs;  // the menu item whose command and enabling it shares
};

// The two match buttons share the topic match items, so they step from one matching topic to
// another; moving between hits inside a page is left to the menu items on F2 and F3.
const ButtonDef kButtons[] = {
    {"topicsButton", "listotop.gif", "All Topics", "byTopicsItem"},
    {"revisionsButton", "revision.gif", "Revisions", "byRevisionsItem"},
    {"topicsSeenButton", "topsseen.gif", "Topics Seen", "byTopicsSeenItem"},
    {nullptr, nullptr, nullptr, nullptr},
    {"backButton", "left3white.gif", "Back", nullptr},
    {"forwardButton", "right3white.gif", "Forward", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {"previousTopicButton", "prevtop.gif", "Previous Topic", "goToPreviousTopicItem"},
    {"nextTopicButton", "nexttop.gif", "Next Topic", "goToNextTopicItem"},
    {nullptr, nullptr, nullptr, nullptr},
    {"searchButton", "smallsearch.gif", "Search", "searchBookItem"},
    {"searchResultsButton", "srchres.gif", "Search Results", "dispSearchResultsItem"},
    {"prevMatchButton", "prevsrch.gif", "Previous Search Match", "goToPrevTopicMatchItem"},
    {"nextMatchButton", "nextsrch.gif", "Next Search Match", "goToNextTopicMatchItem"},
    {nullptr, nullptr, nullptr, nullptr},
    {"newNoteButton", "creatnot.gif", "New Note", "newNoteItem"},
    {"notesListButton", "notelist.gif", "Notes List", "displayNotesItem"},
    {nullptr, nullptr, nullptr, nullptr},
    {"printButton", "prnttext.gif", "Print", "printItem"},
    {nullptr, nullptr, nullptr, nullptr},
    {"helpButton", "help.gif", "Help", "getStartItem"},
};

// The font panel asks the tool bar only for the room its choosers need, so
// that on a narrow window the labels give way rather than the choosers
// disappearing behind the tool bar's extension button.
class FontPanel : public QWidget {
public:
  using QWidget::QWidget;
  // The minimum width comes from the layout: the choosers' fixed 150, 45 and 45 pixels plus the
  // labels' minimum widths. The panel's Expanding policy still lets it take more room when the
  // window is wide.
  QSize sizeHint() const override { return {minimumSizeHint().width(), QWidget::sizeHint().height()}; }
};

// Sizes are kept as text because the choosers list strings and their handlers store currentText in
// the settings.
const QStringList kFontSizes = {"6",  "7",  "8",  "9",  "10", "11", "12", "14", "16",
                                "18", "20", "22", "24", "26", "28", "36", "48", "72"};

}  // namespace

// ---- menus -----------------------------------------------------------------

void vmkBFrame::buildMenus() {
  const QFont font = menuFont();
  menuBar()->setFont(font);
  QHash<QString, QMenu*> menus;
  for (const MenuDef& m : kMenus) {
    QMenu* menu = menuBar()->addMenu(withMnemonic(QString::fromLatin1(m.text), m.mnemonic));
    menu->setObjectName(QString::fromLatin1(m.member));
    menu->setFont(font);
    menus.insert(QString::fromLatin1(m.member), menu);
  }
  for (const ItemDef& item : kItems) {
    QMenu* menu = menus.value(QString::fromLatin1(item.menu));
    // This test must precede the QString conversions below, since a separator row has null text
    // and member pointers.
    if (!item.text) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(withMnemonic(QString::fromLatin1(item.text), item.mnemonic));
    a->setObjectName(QString::fromLatin1(item.member));
    a->setFont(font);
    if (item.keys != kNone) a->setShortcut(QKeySequence(item.keys));
    // The shortcut works wherever the focus is within this window, and not from other windows of
    // the program.
    a->setShortcutContext(Qt::WindowShortcut);
    // Items without the flag stay disabled until a call such as setBookCommands switches them on.
    a->setEnabled(item.always);
    // Filing the action by name is what lets the tool bar, the handlers and enable find it later.
    actions.insert(QString::fromLatin1(item.member), a);
  }
  // The view options go in after the table's rows, so they sit below "Collapse All" behind a
  // separator of their own.
  buildViewOptions(menus.value(QStringLiteral("viewMenu")));
  // The recent book files follow "Close"; the list is the one read from
  // br.ini when the window was built.
  fileMenu = menus.value(QStringLiteral("fileMenu"));
  // With no recent files the separator is left out, so that the menu does not end in a bare line.
  if (!prefs.roFiles.isEmpty()) fileMenu->addSeparator();
  for (const QString& file : prefs.roFiles) {
    QAction* a = fileMenu->addAction(withMnemonic(file, 0));
    // The data keeps the plain path, because the action's text may have doubled ampersands and
    // cannot serve as a file name.
    a->setData(file);
    a->setFont(font);
    // The path is captured by value; a reference to the loop variable would not outlive the loop
    // over prefs.roFiles.
    connect(a, &QAction::triggered, this, [this, file] { openRecent(file); });
    rofMenuItems.append(a);
  }
}

// The check marks start from the stored settings, and the handlers listen to triggered, which a
// user's click emits and setChecked from code does not. Setting a mark from code therefore neither
// drops the cache nor redraws. These actions are created enabled, so they can be used with no book
// open.
void vmkBFrame::buildViewOptions(QMenu* view) {
  view->addSeparator();
  imagesMenu = view->addMenu(QStringLiteral("Pictures"));
  QMenu* dl = view->addMenu(QStringLiteral("Definition Lists"));
  QMenu* build = view->addMenu(QStringLiteral("Build"));
  for (QMenu* m : {imagesMenu, dl, build}) m->setFont(menuFont());
  // Creates a checkable action and files it by name like the table's items, but leaves connecting
  // it to the caller.
  auto box = [this](QMenu* menu, const char* text, const char* member, bool on) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setObjectName(QString::fromLatin1(member));
    a->setCheckable(true);
    a->setChecked(on);
    a->setFont(menuFont());
    actions.insert(QString::fromLatin1(member), a);
    return a;
  };
  QAction* pictures = box(imagesMenu, "Show Pictures in Text", "viewPicInTextItem", prefs.picturesInText);
  scalePicItem = box(imagesMenu, "Scale Images", "scalePicItem", prefs.scalePictures);
  QAction* compact = box(dl, "Compact if possible", "DLCompactItem", prefs.DLCompactText);
  QAction* older = box(build, "Older version", "oldBuildBookItem", state.getOldBuildBook());
  // A changed view option drops the cached pages; each is built again with
  // the option when it is next shown.
  connect(pictures, &QAction::triggered, this, [this](bool on) {
    WaitPointer wait(this);
    // The option has to be stored and the cache dropped before redisplay, or the page would come
    // back with the old setting.
    prefs.picturesInText = on;
    cleanUpCache(QStringLiteral("html"));
    redisplay();
  });
  connect(scalePicItem, &QAction::triggered, this, [this](bool on) {
    WaitPointer wait(this);
    // The choice goes to state here; saving and printing read the check mark of scalePicItem
    // directly.
    state.setScalePicturesOrg(on);
    cleanUpCache(QStringLiteral("html"));
    redisplay();
  });
  connect(compact, &QAction::triggered, this, [this](bool on) {
    WaitPointer wait(this);
    cleanUpCache(QStringLiteral("html"));
    prefs.DLCompactText = on;
    // Without a book the choice is still kept in the settings, but there is no page to draw again.
    if (!book()) return;
    // The open book holds its own copy of the option, so it must be told before the page is
    // rebuilt.
    book()->resetDLCompactText(on);
    redisplay();
  });
  connect(older, &QAction::triggered, this, [this](bool on) {
    WaitPointer wait(this);
    cleanUpCache(QStringLiteral("html"));
    if (!book()) return;
    state.setOldBuildBook(on);
    redisplay();
  });
}

// ---- tool bar --------------------------------------------------------------

void vmkBFrame::buildToolBar() {
  toolbar = addToolBar(QStringLiteral("Tools"));
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setFloatable(false);
  toolbar->setMovable(false);
  // The icons are drawn at their own size.
  toolbar->setIconSize(QSize(16, 16));
  for (const ButtonDef& b : kButtons) {
    if (!b.member) {
      toolbar->addSeparator();
      continue;
    }
    const QString tip = QString::fromLatin1(b.tip);
    QAction* a = toolbar->addAction(tip);
    a->setObjectName(QString::fromLatin1(b.member));
    // The icon name is appended directly, so runDir has to end with its separator.
    const QString iconFile = runDir + QString::fromLatin1(b.icon);
    // When the icon file is missing, the action keeps no icon and the tool button shows its text
    // instead.
    if (QFile::exists(iconFile)) a->setIcon(QIcon(iconFile));
    a->setToolTip(tip);
    // enabledChanged reports changes only, so the starting state has to be set here: disabled like
    // the paired items, except for help, whose item is enabled from the start. The QByteArray
    // makes this a comparison of characters rather than of pointers.
    a->setEnabled(QByteArray(b.member) == "helpButton");
    actions.insert(QString::fromLatin1(b.member), a);
    if (b.sameAs) {
      QAction* item = actions.value(QString::fromLatin1(b.sameAs));
      // The button triggers the item's action, so the command and its wait pointer are written
      // once, in connectCommands. The item must already be in the map, which is why the menus are
      // built first.
      connect(a, &QAction::triggered, item, &QAction::trigger);
      if (QByteArray(b.member) != "helpButton") connect(item, &QAction::enabledChanged, a, &QAction::setEnabled);
    }
  }
  buildFontChoosers();
}

// Builds the right-hand part of the tool bar; the leading stretch pushes labels and choosers to
// the right edge. It needs the settings loaded and the contents tree created, because the tree's
// current font size goes into its chooser. The handlers use activated, which is emitted for a
// user's choice and not by setCurrentText, so filling the choosers rebuilds nothing.
void vmkBFrame::buildFontChoosers() {
  auto* panel = new FontPanel(toolbar);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);
  // For a combo box that cannot be edited, setCurrentText selects a matching entry and does
  // nothing if there is none. The selection must therefore be in the items, which is why the
  // family list is extended above its use.
  auto chooser = [panel](const char* name, const QStringList& items, const QString& selection, int width) {
    auto* c = new QComboBox(panel);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(false);
    c->addItems(items);
    c->setCurrentText(selection);
    // With the choosers at a fixed size, the labels take up the shrinking when room is short.
    c->setFixedSize(width, 22);
    return c;
  };
  QStringList families = QFontDatabase::families();
  // The family in use stays choosable even where the platform lacks it.
  if (!families.contains(prefs.fontFamily)) families.prepend(prefs.fontFamily);
  auto label = [panel](const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), panel);
    // Narrowed, a label loses its leading blanks, never its word: the text
    // is right-aligned, so the word and its trailing blanks must fit.
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QString fromWord = QString::fromLatin1(text);
    while (fromWord.startsWith(QLatin1Char(' '))) fromWord.remove(0, 1);
    // For "  TOC Size  " the minimum is the width of "TOC Size  ", so the two leading blanks may
    // be cut off but not the word.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(fromWord));
    return l;
  };
  row->addWidget(label("          Font  "));
  QComboBox* family = chooser("fontFamilyChoices", families, prefs.fontFamily, 150);
  row->addWidget(family);
  row->addWidget(label("  TOC Size  "));
  // Each size chooser shows the size its pane is drawn at; the settings
  // keep theirs until a size is chosen.
  const vmkreader::SizeChoice tree = vmkreader::treeSizeChoice(kFontSizes, prefs.fontSizeTOC, tocont->font().pointSize());
  QComboBox* tocSize = chooser("fontSizeChoicesTOC", tree.items, tree.shown, 45);
  row->addWidget(tocSize);
  row->addWidget(label("  Topic Size  "));
  const vmkreader::SizeChoice drawn = vmkreader::topicSizeChoice(kFontSizes, prefs.fontSize);
  QComboBox* topicSize = chooser("fontSizeChoices", drawn.items, drawn.shown, 45);
  row->addWidget(topicSize);
  toolbar->addWidget(panel);

  connect(topicSize, &QComboBox::activated, this, [this, topicSize] {
    WaitPointer wait(this);
    prefs.fontSize = topicSize->currentText();
    // With no book open the new size is only stored.
    if (!book()) return;
    book()->resetFontSize(prefs.fontSize);
    rebuildPages();
  });
  // The tree is drawn apart from the pages, so a new size here touches neither the cache nor the
  // book and works without one.
  connect(tocSize, &QComboBox::activated, this, [this, tocSize] {
    prefs.fontSizeTOC = tocSize->currentText();
    tocont->resetFontSize(vmkreader::treeFontSize(prefs.fontSizeTOC));
  });
  connect(family, &QComboBox::activated, this, [this, family] {
    WaitPointer wait(this);
    prefs.fontFamily = family->currentText();
    // One family serves both panes: the tree changes at once, while the pages are rebuilt only if
    // a book is open.
    tocont->resetFontFamily(prefs.fontFamily);
    if (!book()) return;
    book()->resetFontFamily(prefs.fontFamily);
    rebuildPages();
  });
}

// ---- commands --------------------------------------------------------------

void vmkBFrame::connectCommands() {
  // Attaches a handler by member name and runs it under the wait pointer. The name must exist in
  // the map; for a missing one connect gets a null sender, which makes Qt print a warning and
  // leaves the command dead.
  auto on = [this](const char* member, auto fn) {
    connect(actions.value(QString::fromLatin1(member)), &QAction::triggered, this, [this, fn] {
      WaitPointer wait(this);
      fn();
    });
  };
  // The book is tested when the command runs, not when it is connected, so the wrapped function
  // may use book() without a test of its own as long as it does not close the book first.
  auto withBook = [this](auto fn) {
    return [this, fn] {
      if (book()) fn();
    };
  };
  on("openItem", [this] { openFromChooser(); });
  on("exitItem", [this] { closeReader(); });
  on("bookDescItem", withBook([this] { vmkaboutBook(this, state.getBookName(), runDir, userDataDirectory); }));
  on("saveHTMLItem", withBook([this] { saveTopicAsHtml(); }));
  on("printItem", withBook([this] { printTopics(); }));
  on("copyItem", [this] { topicbody->copy(); });
  on("placeBookMarkItem", withBook([this] { placeBookmark(); }));
  on("removeBookMarkItem", withBook([this] { removeBookmark(); }));
  // The selected rows matter beyond display: printTopics hands their texts to the print job.
  on("selectAllItem", [this] { tocont->selectAll(); });
  on("deselectAllItem", [this] { tocont->deselectAll(); });
  on("preferenceItem", [this] {
    // The dialog is a replaceable function; while none has been assigned, the command does
    // nothing.
    if (directoriesDialog) directoriesDialog(runDir, userDataDirectory, this);
  });
  on("expandAllItem", [this] { tocont->expandAll(); });
  on("collapseAllItem", [this] { tocont->collapseAll(); });
  on("byTopicsItem", [this] { openContentsDialog(); });
  on("byTopicsSeenItem", [this] { openHistoryDialog(); });
  on("byRevisionsItem", withBook([this] { openBookList(QStringLiteral("REVISIONS")); }));
  on("byFiguresItem", withBook([this] { openBookList(QStringLiteral("FIGURES")); }));
  on("byTablesItem", withBook([this] { openBookList(QStringLiteral("TABLES")); }));
  on("byIndexItem", withBook([this] { openBookList(QStringLiteral("INDEX")); }));
  on("goToTopicIDItem", withBook([this] {
       vmkjtopicid dialog(this);
       const QString id = dialog.getTopicID();
       // An empty answer ends the command without a message; an ID that the book cannot match is
       // reported instead.
       if (id.isEmpty()) return;
       const int n = book()->getTopicMatchID(id);
       if (n >= 1)
         displayTopic(n);
       else
         llui::ui().message(this, llui::Icon::Information, llui::kBoxTitle,
                            QStringLiteral("Topic ") + id + QStringLiteral(" not found."));
     }));
  on("goToBookMarkItem", withBook([this] {
       const int n = book()->getBookMark();
       // A negative number means there is no bookmark to go to.
       if (n >= 0) displayTopic(n);
     }));
  // Neighbours are found by number: from topic 5 this asks for topic 4, and the next command asks
  // for topic 6.
  on("goToPreviousTopicItem", withBook([this] { displayTopic(book()->getCurrTopic() - 1); }));
  on("goToNextTopicItem", withBook([this] { displayTopic(book()->getCurrTopic() + 1); }));
  on("searchBookItem", withBook([this] { searchBook(); }));
  on("dispSearchResultsItem", [this] {
    if (!searchWindow) return;
    searchWindow->showSearchResults();
    // Once the results are showing, the command is switched off until other code enables it again.
    enable(QStringLiteral("dispSearchResultsItem"), false);
  });
  // Moves between hits within the page. The book keeps the position and returns the new hit index,
  // and index 3 scrolls to the anchor "JRSH3". A negative index leaves the page and the commands
  // as they are. With a last index of 4, reaching 4 disables next and keeps previous enabled,
  // while reaching 0 disables previous.
  auto hitMove = [this](bool next) {
    if (!searchWindow || !book()) return;
    const int i = next ? book()->getNextHitValue() : book()->getPrevHitValue();
    if (i < 0) return;
    topicbody->scrollToAnchor(QStringLiteral("JRSH") + QString::number(i));
    enable(QStringLiteral("goToNextMatchItem"), i < book()->getLastHitIndex());
    enable(QStringLiteral("goToPrevMatchItem"), i > 0);
  };
  on("goToNextMatchItem", [hitMove] { hitMove(true); });
  on("goToPrevMatchItem", [hitMove] { hitMove(false); });
  on("goToNextTopicMatchItem", [this] {
    if (!searchWindow) return;
    // The search window holds the list of matching topics, so it does the step; the controls are
    // refreshed afterwards to fit the new position.
    searchWindow->gotoNextMatch();
    updateTopicMatchControls();
  });
  on("goToPrevTopicMatchItem", [this] {
    if (!searchWindow) return;
    searchWindow->gotoPrevMatch();
    updateTopicMatchControls();
  });
  on("newNoteItem", withBook([this] { openNoteEditor(-1, true); }));
  on("displayNotesItem", withBook([this] { openNotesList(); }));
  on("getStartItem", [this] { new vmkgetStart(QStringLiteral("ReaderHelp.html"), runDir, this); });
  on("usersGuideItem", [this] { openUsersGuide(); });
  on("aboutItem", [this] { vmkaboutBox box(this); });
  // These two buttons have no menu item to share, so they get their handlers here, and
  // showHistoryEntry makes the book test itself.
  on("backButton", [this] { showHistoryEntry(-1); });
  on("forwardButton", [this] { showHistoryEntry(1); });

  // Backspace in the window shows the previous entry of the history.
  auto* back = new QAction(this);
  back->setShortcut(QKeySequence(Qt::Key_Backspace));
  back->setShortcutContext(Qt::WindowShortcut);
  connect(back, &QAction::triggered, this, [this] { showHistoryEntry(-1); });
  addAction(back);
  // So do the topic pane's own back and forward keys.
  connect(topicbody, &vmkpEditorPane::historyStep, this, &vmkBFrame::showHistoryEntry);

  // A double click on a contents node shows its topic.
  connect(tocont, &QTreeView::doubleClicked, this, [this] {
    // The topic is looked up by the row's text, not by its position in the tree.
    const QString text = tocont->selectedText();
    if (text.isEmpty() || !book()) return;
    WaitPointer wait(this);
    displayMatchingTopic(text, false, true);
  });
}

// Shared by the buttons, Backspace and the topic pane's keys. Only the sign of step counts: a
// negative value goes back, anything else forward, one entry per call. A result of zero or less
// leaves the current page in place.
void vmkBFrame::showHistoryEntry(int step) {
  if (!book()) return;
  const int n = step < 0 ? state.history().goBack() : state.history().goForward();
  if (n > 0) displayTopic(n, false, false);
}

void vmkBFrame::toggleDebug() {
  state.setDebug(!state.getDebug());
}

void vmkBFrame::restoreDivider() {
  vmkreader::setDivider(*this, *sp, prefs.dividerLocation);
}

void vmkBFrame::openFromChooser() {
  const QString start = prefs.openDialogDir.value_or(vmkreader::defaultOpenDialogDir());
  const QString file = llui::ui().openFile(this, QStringLiteral("Open Book"), start,
                                           vmkbooFilter(QStringLiteral(".boo"), QStringLiteral("Pagewright Books")).nameFilter());
  // A cancelled chooser leaves the remembered directory, the state and the open book untouched.
  if (file.isEmpty()) return;
  // The search dialog goes with its book once the chosen file has opened.
  prefs.openDialogDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
  // Set before openBook so that the flag is already in place while the book is being opened.
  state.setInitTopic(true);
  openBook(file);
  restoreDivider();
}

// Connected directly to the recent file actions rather than through connectCommands, so it sets
// its own wait pointer. Unlike the chooser, it leaves the remembered directory alone.
void vmkBFrame::openRecent(const QString& file) {
  WaitPointer wait(this);
  state.setInitTopic(true);
  openBook(file);
  restoreDivider();
}

void vmkBFrame::openUsersGuide() {
  // One window of the process shows the user's guide at a time.
  if (usersGuideOpened) return;
  // The flag goes up before the window is built, so a request arriving meanwhile is ignored. After
  // a successful opening it stays up when this method returns; a failed one lowers it and ends the
  // new window, so that the command can be tried again.
  usersGuideOpened = true;
  auto* guide = new vmkBFrame(QStringList{usersGuide});
  if (!guide->bookOpenFailed()) return;
  usersGuideOpened = false;
  guide->endUnsaved();
}

// ---- saving a topic --------------------------------------------------------

QString vmkBFrame::proposedHtmlName(int topic, const QString& bookName) {
  QString m = bookName;
  // This has to be read before the replacement, after which no slash is left to test.
  const bool absolute = m.startsWith(QLatin1Char('/'));
  m.replace(QLatin1Char('/'), QLatin1Char('_'));
  // The leading separator of an absolute path adds nothing to the name.
  if (absolute) m.remove(0, 1);
  // Topic 12 of "/books/a.boo" gives "12_books_a.boo.htm", and so does the relative "books/a.boo".
  return QString::number(topic) + QLatin1Char('_') + m + QStringLiteral(".htm");
}

// Relies on its caller having checked that a book is open. The page is written as UTF-8.
void vmkBFrame::saveTopicAsHtml() {
  const int topic = book()->getCurrTopic();
  QString start = prefs.openDialogDir.value_or(QString());
  // The proposed name is appended as plain text, so the directory must end in a slash; an empty
  // one stays empty and leaves a bare file name.
  if (!start.isEmpty() && !start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
  QString file = llui::ui().saveFile(this, QStringLiteral("Save Topic HTML"),
                                     start + proposedHtmlName(topic, state.getBookName()),
                                     vmkbooFilter(QStringLiteral(".htm"), QStringLiteral("HTML Files")).nameFilter());
  if (file.isEmpty()) return;
  const QString upper = file.toUpper();
  // The test ignores case: "page.HTML" stays as it is, "page" becomes "page.htm" and "page.txt"
  // becomes "page.txt.htm".
  if (!upper.endsWith(QStringLiteral(".HTM")) && !upper.endsWith(QStringLiteral(".HTML"))) file += QStringLiteral(".htm");
  // Checked after the suffix is added, because the chooser may have been given a name that differs
  // from the one written. Only Yes goes on; No, the default, and Cancel both give up the save.
  if (QFileInfo::exists(file) &&
      llui::ui().question(nullptr, QStringLiteral("Save Topic"), QStringLiteral("File exists. OK to overwrite?"),
                          llui::Buttons::YesNoCancel, llui::Answer::No, llui::Icon::Warning) != llui::Answer::Yes)
    return;
  // Built afresh from the book, not copied from the cache.
  const QByteArray page =
      book()->getTopicBody(topic, prefs.picturesInText, scalePicItem->isChecked()).toUtf8();
  QString why, stepFailed;
  // There are two kinds of trouble: false means the file was not saved and why holds the reason,
  // while true with a text in stepFailed means it was saved but a further step failed.
  if (!vmkbook::saveFileBytes(file, page, &why, &stepFailed))
    llui::ui().message(this, llui::Icon::Warning, llui::kBoxTitle,
                       QStringLiteral("Error saving HTML - make sure you have write permission\n") + why);
  else if (!stepFailed.isEmpty())
    vmkbook::tellSavedButStepFailed(this, file, stepFailed);
}

// ---- bookmarks -------------------------------------------------------------

void vmkBFrame::placeBookmark() {
  QStringList& marks = prefs.bookmarkInfo;
  // Entries have the form "book,topic", such as "a.boo,7". The old one is put together now,
  // because the state takes the new topic further down.
  const QString old = state.getBookName() + QLatin1Char(',') + QString::number(state.getBookmarkedTopic());
  if (state.getBookmarkedTopic() > 0) marks.removeOne(old);
  cleanUpCache(QStringLiteral("html"));
  // The mark is set between dropping the cache and redisplaying, so the page is built again with
  // the bookmark in the book.
  book()->setBookMark();
  redisplay();
  state.setBookmarkedTopic(book()->getCurrTopic());
  const QString entry = state.getBookName() + QLatin1Char(',') + QString::number(state.getBookmarkedTopic());
  // Moving the mark in "a.boo" from topic 3 to 7 removes "a.boo,3" and puts "a.boo,7" in front.
  // The list thus runs from newest to oldest, and trimming to MAX_BOOKMARK drops the oldest.
  if (!marks.contains(entry)) {
    marks.prepend(entry);
    while (marks.size() > vmkreader::ReaderSettings::MAX_BOOKMARK) marks.removeLast();
  }
}

// The book loses its mark before the page is rebuilt, so the new page is made without it. The two
// commands that need a bookmark are then disabled, and the settings entry is removed by its exact
// "book,topic" text; removeOne does nothing if there is no such entry.
void vmkBFrame::removeBookmark() {
  book()->removeBookMark();
  cleanUpCache(QStringLiteral("html"));
  redisplay();
  enable(QStringLiteral("removeBookMarkItem"), false);
  enable(QStringLiteral("goToBookMarkItem"), false);
  prefs.bookmarkInfo.removeOne(state.getBookName() + QLatin1Char(',') +
                               QString::number(state.getBookmarkedTopic()));
}

// ---- printing --------------------------------------------------------------

QPrinter& vmkBFrame::printer() {
  // Created at the first print and kept for later ones, so settings left on the printer carry over
  // to the next job.
  if (!printJobPrinter) printJobPrinter = std::make_unique<QPrinter>();
  return *printJobPrinter;
}

// Gathers the settings, the current page and the selected rows, hands them to doPrint and puts the
// window back afterwards. The page is fetched before the job starts, while the book is still at
// the topic shown.
void vmkBFrame::printTopics() {
  if (printRunning || !book()) return;
  vmkPrintJob::Settings s;
  s.bookName = state.getBookName();
  s.userDataDirectory = userDataDirectory;
  s.fontSize = prefs.fontSize;
  s.fontFamily = prefs.fontFamily;
  s.picturesInText = prefs.picturesInText;
  s.scalePictures = scalePicItem->isChecked();
  // The job is told how wide the pane is at the moment of printing.
  s.paneWidth = topicbody->viewport()->width();
  const int t0 = book()->getCurrTopic();
  // "Current" prints the page as the pane shows it.
  QString current;
  if (t0 > 0)
    if (const std::optional<QByteArray> page = cache.readPage(pagePath(t0), state.getBookName()))
      current = QString::fromUtf8(*page);
  // Used when no topic is current or the cache has no page for it: the pane's own document is
  // taken instead.
  if (current.isEmpty()) current = topicbody->toHtml();
  QStringList rows;
  for (const QModelIndex& i : tocont->selectionModel()->selectedIndexes()) rows << i.data().toString();
  // The flag stops a second print from starting while doPrint is still busy, as can happen when
  // its dialogs process events.
  printRunning = true;
  const int pages = vmkPrintJob::doPrint(this, *book(), current, rows, printer(), s);
  printRunning = false;
  // Reads a request to end the window that was noted during the job and clears it in one step, so
  // that it cannot act again after a later print. The returns below matter, since nothing of the
  // window should be used once it is ending.
  const EndAfterPrint end = std::exchange(endAfterPrint, EndAfterPrint::None);
  if (end == EndAfterPrint::Close) return closeReader();
  if (end == EndAfterPrint::Unsaved) return endUnsaved();
  // Building a print page moves the book to other topics; the topic shown
  // before comes back.
  if (t0 > 0 && (pages > 0 || book()->getCurrTopic() != t0)) displayTopic(t0, true, false);
}

// ---- notes and book lists --------------------------------------------------

void vmkBFrame::listenTo(vmkHelperList* source) {
  // With this window as the context object, Qt drops the connection when either the source or the
  // window is destroyed.
  connect(source, &vmkHelperList::propertyChange, this,
          [this](const QString& n, const QVariant& o, const QVariant& v) { propertyChange(n, o, v); });
}

// The listen argument decides whether changes made in the note window reach propertyChange. jNote
// then refers to the window opened last, replacing the earlier reference.
void vmkBFrame::openNoteEditor(int n, bool listen) {
  if (!book()) return;
  auto* notes = new vmkjnotes(this, frameGeometry(), *book(), state.getBookName(), n, runDir);
  if (listen) listenTo(notes->eventSource());
  jNote = notes;
}

void vmkBFrame::openNotesList() {
  // The constructor without a note number opens the list. There is no book test here, so callers
  // must make sure one is open.
  auto* notes = new vmkjnotes(this, frameGeometry(), *book(), state.getBookName(), runDir);
  listenTo(notes->eventSource());
  jNote = notes;
}

// Takes "REVISIONS", "INDEX" or "FIGURES"; any other kind is treated as tables. Whichever list is
// opened, its events go to propertyChange, and keep ties its lifetime to its dialog and to this
// window.
void vmkBFrame::openBookList(const QString& kind) {
  vmkjbooklists lists(*book());
  vmkPropertyListener listener = [this](const QString& n, const QVariant& o, const QVariant& v) {
    propertyChange(n, o, v);
  };
  auto keep = [this](auto* list) {
    // The list object lives as long as its window, and no longer than this one.
    list->setParent(this);
    // A list that opened no dialog has no destroyed signal to wait for, so it is released straight
    // away. deleteLater puts the deletion off until control is back in the event loop.
    if (list->dialog()) connect(list->dialog(), &QObject::destroyed, list, &QObject::deleteLater);
    else list->deleteLater();
  };
  if (kind == QStringLiteral("REVISIONS")) {
    auto* r = new vmkjrevisions(this, lists);
    r->addPropertyChangeListener(this, listener);
    keep(r);
  } else if (kind == QStringLiteral("INDEX")) {
    auto* x = new vmkjindex(this, lists, runDir);
    x->addPropertyChangeListener(this, listener);
    keep(x);
  } else {
    // Checking the topic also collects the book's figure or table list.
    book()->hasThisTopic(book()->getControlKey(kind));
    // The cast gives both branches one type; without it the two unrelated pointer types could not
    // share a conditional expression.
    vmkjlistdialog* d = kind == QStringLiteral("FIGURES") ? static_cast<vmkjlistdialog*>(new vmkjfigures(this, lists))
                                                          : new vmkjtables(this, lists);
    d->addPropertyChangeListener(this, listener);
    keep(d);
  }
}

// Switches the commands that work on the contents tree, together with the tree itself. Printing is
// among them because it reads the selected rows. Paired tool bar buttons follow through
// enabledChanged.
void vmkBFrame::setTreeCommands(bool on) {
  for (const char* m : {"expandAllItem", "collapseAllItem", "selectAllItem", "deselectAllItem", "byTopicsItem",
                        "printItem"})
    enable(QString::fromLatin1(m), on);
  tocont->setEnabled(on);
}

// Sets the commands to suit an opened or closed book. With on false the tests below stop before
// reaching book(), so it may be called when there is none; with on true a book must be open.
void vmkBFrame::setBookCommands(bool on) {
  for (const char* m : {"bookDescItem", "placeBookMarkItem", "expandAllItem", "collapseAllItem", "byTopicsSeenItem",
                        "backButton", "forwardButton", "searchBookItem", "goToNextTopicItem", "selectAllItem",
                        "deselectAllItem", "byTopicsItem", "saveHTMLItem", "goToTopicIDItem", "newNoteItem",
                        "copyItem", "printItem"})
    enable(QString::fromLatin1(m), on);
  for (const char* key : {"FIGURES", "TABLES", "INDEX"}) {
    const QString k = QString::fromLatin1(key);
    const bool has = on && book()->hasThisTopic(book()->getControlKey(k));
    // The item name is derived from the key: "FIGURES" gives "F" and "igures", and so
    // "byFiguresItem". A new key works only if its item is named by the same pattern.
    enable(QStringLiteral("by") + k.left(1) + k.mid(1).toLower() + QStringLiteral("Item"), has);
  }
  enable(QStringLiteral("byRevisionsItem"), on && book()->hasRevisions());
  enable(QStringLiteral("displayNotesItem"), on && book()->hasNotes());
  // These depend on a search or a bookmark, not just on a book, so they go off even when on is
  // true. Code that restores a bookmark or search results has to enable them after this call.
  for (const char* m : {"dispSearchResultsItem", "goToPrevMatchItem", "goToNextMatchItem", "goToPrevTopicMatchItem",
                        "goToNextTopicMatchItem", "removeBookMarkItem", "goToBookMarkItem"})
    enable(QString::fromLatin1(m), false);
  tocont->setEnabled(on);
}
