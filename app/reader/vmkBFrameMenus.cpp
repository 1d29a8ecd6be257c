// The reader window's menus and tool bar with the commands of its dialogs.
#include "vmkBFrame.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QToolBar>

#include "ui/llui.h"
#include "vmkBTree.h"
#include "vmkaboutBox.h"
#include "vmkbooFilter.h"
#include "vmkgetStart.h"
#include "vmkjbook.h"
#include "vmkjtopicid.h"
#include "vmkpEditorPane.h"
#include "vmksearchBook.h"

namespace {
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
const QString kTitle = QStringLiteral("KWD Lumeleaf Reader");
}  // namespace

void vmkBFrame::buildMenus() {
  struct Item {
    const char* menu;
    const char* text;
    const char* member;
    QKeySequence keys;
    bool always;
  };
  const Item items[] = {
      {"&File", "&Open...", "openItem", QKeySequence(Qt::CTRL | Qt::Key_O), true},
      {"&File", nullptr, nullptr, {}, false},
      {"&File", "Book &Description", "bookDescItem", QKeySequence(Qt::CTRL | Qt::Key_D), false},
      {"&File", "Save Topic as HTML", "saveHTMLItem", {}, false},
      {"&File", nullptr, nullptr, {}, false},
      {"&File", "&Print...", "printItem", {}, false},
      {"&File", nullptr, nullptr, {}, false},
      {"&File", "&Close", "exitItem", {}, true},
      {"&Edit", "&Copy", "copyItem", QKeySequence(Qt::CTRL | Qt::Key_C), false},
      {"&Edit", nullptr, nullptr, {}, false},
      {"&Edit", "Place &Bookmark", "placeBookMarkItem", {}, false},
      {"&Edit", "&Remove Bookmark", "removeBookMarkItem", {}, false},
      {"&Edit", nullptr, nullptr, {}, false},
      {"&Edit", "&Select All", "selectAllItem", QKeySequence(Qt::CTRL | Qt::Key_Slash), false},
      {"&Edit", "&Deselect All", "deselectAllItem", QKeySequence(Qt::CTRL | Qt::Key_Backslash), false},
      {"&View", "E&xpand all", "expandAllItem", QKeySequence(Qt::CTRL | Qt::Key_Period), false},
      {"&View", "&Collapse All", "collapseAllItem", QKeySequence(Qt::CTRL | Qt::Key_Minus), false},
      {"N&avigate", "By &Topics", "byTopicsItem", QKeySequence(Qt::CTRL | Qt::Key_T), false},
      {"N&avigate", "By Topics &Seen", "byTopicsSeenItem", QKeySequence(Qt::CTRL | Qt::Key_H), false},
      {"N&avigate", nullptr, nullptr, {}, false},
      {"N&avigate", "&Go To Topic ID...", "goToTopicIDItem", QKeySequence(Qt::CTRL | Qt::Key_G), false},
      {"N&avigate", "Go To Previous &Topic", "goToPreviousTopicItem", QKeySequence(Qt::CTRL | Qt::Key_Up), false},
      {"N&avigate", "Go To Ne&xt Topic", "goToNextTopicItem", QKeySequence(Qt::CTRL | Qt::Key_Down), false},
      {"Sear&ch", "&Search Book...", "searchBookItem", QKeySequence(Qt::CTRL | Qt::Key_S), false},
      {"Sear&ch", "Display Search &Results", "dispSearchResultsItem", QKeySequence(Qt::CTRL | Qt::Key_R), false},
      {"Sear&ch", nullptr, nullptr, {}, false},
      {"Sear&ch", "Go To &Previous Match", "goToPrevMatchItem", QKeySequence(Qt::Key_F2), false},
      {"Sear&ch", "Go To &Next Match", "goToNextMatchItem", QKeySequence(Qt::Key_F3), false},
      {"Sear&ch", "Go To Previous &Topic Match", "goToPrevTopicMatchItem", {}, false},
      {"Sear&ch", "Go To Ne&xt Topic Match", "goToNextTopicMatchItem", {}, false},
      {"&Help", "&Getting Started", "getStartItem", {}, true},
      {"&Help", nullptr, nullptr, {}, false},
      {"&Help", "&About Lumeleaf Reader", "aboutItem", {}, true},
  };
  QHash<QString, QMenu*> menus;
  for (const Item& item : items) {
    const QString name = QString::fromLatin1(item.menu);
    QMenu*& menu = menus[name];
    if (!menu) menu = menuBar()->addMenu(name);
    if (name == QStringLiteral("N&avigate") && !viewOptionsBuilt) buildViewOptions(menus.value(QStringLiteral("&View")));
    if (!item.text) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromLatin1(item.text));
    a->setShortcut(item.keys);
    a->setEnabled(item.always);
    actions.insert(QString::fromLatin1(item.member), a);
  }
  auto on = [this](const char* member, auto fn) {
    connect(actions.value(QString::fromLatin1(member)), &QAction::triggered, this, [this, fn] {
      WaitCursor wait;
      fn();
    });
  };
  on("openItem", [this] {
    const QString start = prefs.openDialogDir.value_or(QString());
    const QString file = llui::ui().openFile(this, QStringLiteral("Open Book"), start,
                                             vmkbooFilter(QStringLiteral(".boo"), QStringLiteral("Pagewright Books")).nameFilter());
    if (file.isEmpty()) return;
    if (searchWindow) searchWindow->closeWindow();
    searchWindow = nullptr;
    prefs.openDialogDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
    initTopic = true;
    openBook(file);
  });
  on("exitItem", [this] { closeReader(); });
  on("copyItem", [this] { topicbody->copy(); });
  on("selectAllItem", [this] { tocont->selectAll(); });
  on("deselectAllItem", [this] { tocont->deselectAll(); });
  on("expandAllItem", [this] { tocont->expandAll(); });
  on("collapseAllItem", [this] { tocont->collapseAll(); });
  on("byTopicsItem", [this] { openContentsDialog(); });
  on("byTopicsSeenItem", [this] { openHistoryDialog(); });
  on("goToTopicIDItem", [this] {
    vmkjtopicid dialog(this);
    const QString id = dialog.getTopicID();
    if (id.isEmpty()) return;
    const int n = vmkJBook->getTopicMatchID(id);
    if (n >= 1)
      displayTopic(n);
    else
      llui::ui().message(this, llui::Icon::Information, kTitle, QStringLiteral("Topic ") + id + QStringLiteral(" not found."));
  });
  on("goToPreviousTopicItem", [this] { displayTopic(vmkJBook->getCurrTopic() - 1); });
  on("goToNextTopicItem", [this] { displayTopic(vmkJBook->getCurrTopic() + 1); });
  on("searchBookItem", [this] { searchBook(); });
  on("dispSearchResultsItem", [this] {
    if (!searchWindow) return;
    searchWindow->showSearchResults();
    enable(QStringLiteral("dispSearchResultsItem"), false);
  });
  auto hitMove = [this](bool next) {
    if (!searchWindow) return;
    const int i = next ? vmkJBook->getNextHitValue() : vmkJBook->getPrevHitValue();
    if (i < 0) return;
    topicbody->scrollToAnchor(QStringLiteral("JRSH") + QString::number(i));
    enable(QStringLiteral("goToNextMatchItem"), i < vmkJBook->getLastHitIndex());
    enable(QStringLiteral("goToPrevMatchItem"), i > 0);
  };
  on("goToNextMatchItem", [hitMove] { hitMove(true); });
  on("goToPrevMatchItem", [hitMove] { hitMove(false); });
  on("goToNextTopicMatchItem", [this] {
    if (!searchWindow) return;
    searchWindow->gotoNextMatch();
    updateTopicMatchControls();
  });
  on("goToPrevTopicMatchItem", [this] {
    if (!searchWindow) return;
    searchWindow->gotoPrevMatch();
    updateTopicMatchControls();
  });
  on("getStartItem", [this] { new vmkgetStart(QStringLiteral("ReaderHelp.html"), runDir, this); });
  on("aboutItem", [this] { vmkaboutBox box(this); });
}

void vmkBFrame::buildViewOptions(QMenu* view) {
  viewOptionsBuilt = true;
  view->addSeparator();
  imagesMenu = view->addMenu(QStringLiteral("Pictures"));
  QMenu* dl = view->addMenu(QStringLiteral("Definition Lists"));
  QMenu* build = view->addMenu(QStringLiteral("Build"));
  auto box = [this](QMenu* menu, const char* text, const char* member, bool on) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setCheckable(true);
    a->setChecked(on);
    actions.insert(QString::fromLatin1(member), a);
    return a;
  };
  QAction* pictures = box(imagesMenu, "Show Pictures in Text", "viewPicInTextItem", prefs.picturesInText);
  scalePicItem = box(imagesMenu, "Scale Images", "scalePicItem", prefs.scalePictures);
  QAction* compact = box(dl, "Compact if possible", "DLCompactItem", prefs.DLCompactText);
  QAction* older = box(build, "Older version", "oldBuildBookItem", oldBuildBook);
  // A changed view option builds the pages again.
  connect(pictures, &QAction::triggered, this, [this](bool on) {
    prefs.picturesInText = on;
    cleanUpCache(QStringLiteral("html"));
    redisplay();
  });
  connect(scalePicItem, &QAction::triggered, this, [this](bool on) {
    scalePicturesOrg = on;
    cleanUpCache(QStringLiteral("html"));
    redisplay();
  });
  connect(compact, &QAction::triggered, this, [this](bool on) {
    cleanUpCache(QStringLiteral("html"));
    if (!vmkJBook) return;
    prefs.DLCompactText = on;
    vmkJBook->resetDLCompactText(on);
    redisplay();
  });
  connect(older, &QAction::triggered, this, [this](bool on) {
    cleanUpCache(QStringLiteral("html"));
    if (!vmkJBook) return;
    oldBuildBook = on;
    vmkJBook->resetOldBuildBook(on);
    redisplay();
  });
}

void vmkBFrame::buildToolBar() {
  toolbar = addToolBar(QStringLiteral("Tools"));
  toolbar->setFloatable(false);
  toolbar->setMovable(false);
  struct Button {
    const char* icon;
    const char* tip;
    const char* member;
    const char* sameAs;
  };
  const Button buttons[] = {
      {"listotop.gif", "All Topics", "topicsButton", "byTopicsItem"},
      {"topsseen.gif", "Topics Seen", "topicsSeenButton", "byTopicsSeenItem"},
      {nullptr, nullptr, nullptr, nullptr},
      {"left3white.gif", "Back", "backButton", nullptr},
      {"right3white.gif", "Forward", "forwardButton", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
      {"prevtop.gif", "Previous Topic", "previousTopicButton", "goToPreviousTopicItem"},
      {"nexttop.gif", "Next Topic", "nextTopicButton", "goToNextTopicItem"},
      {nullptr, nullptr, nullptr, nullptr},
      {"smallsearch.gif", "Search", "searchButton", "searchBookItem"},
      {"srchres.gif", "Search Results", "searchResultsButton", "dispSearchResultsItem"},
      {"prevsrch.gif", "Previous Search Match", "prevMatchButton", "goToPrevTopicMatchItem"},
      {"nextsrch.gif", "Next Search Match", "nextMatchButton", "goToNextTopicMatchItem"},
      {nullptr, nullptr, nullptr, nullptr},
      {"help.gif", "Help", "helpButton", "getStartItem"},
  };
  for (const Button& b : buttons) {
    if (!b.icon) {
      toolbar->addSeparator();
      continue;
    }
    const QString iconFile = runDir + QString::fromLatin1(b.icon);
    QAction* a = toolbar->addAction(QString::fromLatin1(b.tip));
    if (QFile::exists(iconFile)) a->setIcon(QIcon(iconFile));
    a->setToolTip(QString::fromLatin1(b.tip));
    a->setEnabled(QByteArray(b.member) == "helpButton");
    actions.insert(QString::fromLatin1(b.member), a);
    if (b.sameAs) {
      QAction* item = actions.value(QString::fromLatin1(b.sameAs));
      connect(a, &QAction::triggered, item, &QAction::trigger);
      // A button is enabled together with the item it stands for.
      connect(item, &QAction::enabledChanged, a, &QAction::setEnabled);
    }
  }
  connect(actions.value(QStringLiteral("backButton")), &QAction::triggered, this,
          [this] { displayTopic(history.goBack(), false, false); });
  connect(actions.value(QStringLiteral("forwardButton")), &QAction::triggered, this,
          [this] { displayTopic(history.goForward(), false, false); });
  QAction* back = new QAction(this);
  back->setShortcut(QKeySequence(Qt::Key_Backspace));
  back->setShortcutContext(Qt::WindowShortcut);
  connect(back, &QAction::triggered, this, [this] {
    if (vmkJBook) displayTopic(history.goBack(), false, false);
  });
  addAction(back);
}

void vmkBFrame::setBookCommands(bool on) {
  for (const char* m : {"bookDescItem", "placeBookMarkItem", "expandAllItem", "collapseAllItem", "byTopicsSeenItem",
                        "backButton", "forwardButton", "searchBookItem", "goToNextTopicItem", "selectAllItem",
                        "deselectAllItem", "byTopicsItem", "saveHTMLItem", "goToTopicIDItem", "copyItem", "printItem"})
    enable(QString::fromLatin1(m), on);
  for (const char* m : {"dispSearchResultsItem", "goToPrevMatchItem", "goToNextMatchItem", "goToPrevTopicMatchItem",
                        "goToNextTopicMatchItem"})
    enable(QString::fromLatin1(m), false);
  tocont->setEnabled(on);
}

