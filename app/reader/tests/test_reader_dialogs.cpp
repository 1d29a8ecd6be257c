// The small windows and components of the reader: the contents tree and its
// operations, the topic pane's page loads, the history rows, the About
// window, the tip window, the book file filter and the outside browser's
// command.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTest>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkBTree.h"
#include "vmkBFrame.h"
#include "vmkBrowserControl.h"
#include "vmkaboutBox.h"
#include "vmkbooFilter.h"
#include "vmktipWindow.h"
#include "vmkpEditorPane.h"
#include "vmktopicHistory.h"

namespace {

void fill(vmkBTree& tree, const QList<QPair<QString, int>>& entries) {
  tree.clear();
  tree.setRoot("Root");
  for (const auto& e : entries) tree.addNewItem(e.first, e.second);
  tree.setBTreeModel();
}

}  // namespace

TEST(ContentsTree, LevelsJumpsAndDuplicates) {
  ensureApp();
  vmkBTree tree;
  fill(tree, {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 1}, {"E", 3}, {"B", 1}});
  QStandardItem* root = tree.treeModel()->item(0);
  ASSERT_EQ(root->rowCount(), 3);
  EXPECT_EQ(root->child(0)->rowCount(), 2);
  EXPECT_EQ(root->child(1)->text(), "D");
  EXPECT_EQ(root->child(1)->child(0)->text(), "E");  // one level deeper only
  // A heading cut at a narrow divider is read whole from its tip.
  EXPECT_EQ(root->child(1)->child(0)->index().data(Qt::ToolTipRole).toString(), "E");
  tree.setSelectionMatch("B");                       // the later node wins
  EXPECT_EQ(tree.currentIndex().parent(), tree.treeModel()->index(0, 0));
  tree.setSelectionMatch("nothing");
  EXPECT_TRUE(tree.selectionModel()->selectedIndexes().isEmpty());
}

// The matched node is scrolled into view whether the tree is shown at the
// time or only later, and the tree's own scrolling stays as it was.
TEST(ContentsTree, MatchedNodeIsScrolledIntoView) {
  ensureApp();
  QList<QPair<QString, int>> entries;
  for (int i = 0; i < 120; ++i) entries.append({QStringLiteral("Item %1").arg(i), i % 3 == 0 ? 1 : 2});
  auto inView = [](vmkBTree& tree) {
    const QModelIndex cur = tree.currentIndex();
    return cur.isValid() && tree.viewport()->rect().contains(tree.visualRect(cur));
  };
  for (const bool shownFirst : {true, false}) {
    vmkBTree tree;
    fill(tree, entries);
    tree.resize(220, 120);
    if (shownFirst) tree.show();
    for (const char* item : {"Item 110", "Item 4", "Item 77"}) {
      tree.setSelectionMatch(item);
      if (!shownFirst) tree.show();
      QCoreApplication::processEvents();
      EXPECT_EQ(tree.currentIndex().data().toString(), item);
      EXPECT_EQ(tree.selectionModel()->selectedIndexes().size(), 1);
      EXPECT_TRUE(inView(tree)) << item << (shownFirst ? " shown" : " hidden");
      EXPECT_TRUE(tree.hasAutoScroll());
      if (!shownFirst) tree.hide();
    }
    // Moving the current item by keys still scrolls with it.
    tree.show();
    tree.setSelectionMatch("Item 2");
    for (int i = 0; i < 40; ++i) QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_TRUE(inView(tree));
    tree.setAutoScroll(false);
    tree.setSelectionMatch("Item 100");
    EXPECT_FALSE(tree.hasAutoScroll());
    EXPECT_TRUE(inView(tree));
  }
}

// A book whose contents entries each go one level deeper: the tree stops at
// its depth limit and keeps every entry, and is built, shown and freed
// without a walk one call deeper per level.
TEST(ContentsTree, DepthFromTheBookIsBounded) {
  ensureApp();
  constexpr int kEntries = 100000;
  QList<QPair<QString, int>> entries;
  for (int i = 1; i <= kEntries; ++i) entries.append({QStringLiteral("T%1").arg(i), i});
  auto tree = std::make_unique<vmkBTree>();
  fill(*tree, entries);
  int depth = 0, nodes = 0;
  for (QStandardItem* n = tree->treeModel()->item(0); n->rowCount() > 0; ++depth) {
    nodes += int(n->rowCount());
    n = n->child(n->rowCount() - 1);
  }
  EXPECT_EQ(depth, vmkBTreeBuilder::kMaxDepth);
  EXPECT_EQ(nodes, kEntries);
  tree->setSelectionMatch(QStringLiteral("T%1").arg(kEntries));
  EXPECT_EQ(tree->selectedText(), QStringLiteral("T%1").arg(kEntries));
  tree.reset();
}

TEST(ContentsTree, ExpandCollapseSelect) {
  ensureApp();
  vmkBTree tree;
  fill(tree, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 1}});
  EXPECT_EQ(tree.getRows(), 3);  // root, A, D
  tree.expandAll();
  EXPECT_EQ(tree.getRows(), 5);
  tree.collapseAll();
  EXPECT_EQ(tree.getRows(), 3);  // the root's children stay visible
  tree.selectAll();
  EXPECT_EQ(tree.selectionModel()->selectedIndexes().size(), 2);
  tree.deselectAll();
  EXPECT_FALSE(tree.selectNext());
  tree.initSelection();
  EXPECT_EQ(tree.getSelRow(), 1);
  EXPECT_TRUE(tree.selectNext());  // expands A and moves to B
  EXPECT_EQ(tree.selectedText(), "B");
  tree.InitSelection(tree.getRows() - 1);
  tree.selectNext();  // from the last row back to row 1
  EXPECT_EQ(tree.getSelRow(), 1);
  tree.collapseAll();
  tree.InitSelection(2);  // D, below a collapsed A
  EXPECT_TRUE(tree.selectPrevious());
  EXPECT_EQ(tree.selectedText(), "C");  // A and B opened on the way
}

namespace {

// A contents tree that counts how often the view measures its column.
struct MeasuredTree : vmkBTree {
  mutable int measured = 0;
  int sizeHintForColumn(int column) const override {
    ++measured;
    return vmkBTree::sizeHintForColumn(column);
  }
};

// Every node of the tree, the root first.
QList<QStandardItem*> allNodes(QStandardItem* root) {
  QList<QStandardItem*> out{root};
  for (qsizetype i = 0; i < out.size(); ++i)
    for (int r = 0; r < out[i]->rowCount(); ++r) out << out[i]->child(r);
  return out;
}

// Shows the tree filled with n entries T0, T1, ... at the levels `level`
// gives them.
void showFilled(vmkBTree& tree, int n, const std::function<int(int)>& level) {
  tree.resize(300, 200);
  tree.show();
  QList<QPair<QString, int>> entries;
  for (int i = 0; i < n; ++i) entries.append({QStringLiteral("T%1").arg(i), level(i)});
  fill(tree, entries);
}

}  // namespace

// Expand all opens every node, leaves too, as opening each row did; Collapse
// All closes every node but the root. Either is one pass of the view, with
// the column measured once, not once per node.
TEST(ContentsTree, ExpandAllAndCollapseAllInOnePass) {
  ensureApp();
  MeasuredTree tree;
  showFilled(tree, 60, [](int i) { return i % 3 + 1; });
  const QList<QStandardItem*> nodes = allNodes(tree.treeModel()->item(0));
  QCoreApplication::processEvents();

  tree.measured = 0;
  tree.expandAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(tree.getRows(), nodes.size());
  for (QStandardItem* n : nodes) EXPECT_TRUE(tree.isExpanded(n->index())) << n->text().toStdString();
  EXPECT_LE(tree.measured, 2);

  tree.measured = 0;
  tree.collapseAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(tree.getRows(), 1 + nodes.front()->rowCount());
  EXPECT_TRUE(tree.isExpanded(nodes.front()->index()));
  for (QStandardItem* n : nodes.mid(1)) EXPECT_FALSE(tree.isExpanded(n->index())) << n->text().toStdString();
  EXPECT_LE(tree.measured, 2);
}

// Every command over the whole tree steps over each visible row a bounded
// number of times, expanded or collapsed, and Select All still selects every
// visible row but the root.
TEST(ContentsTree, WholeTreeCommandsWalkEachRowABoundedNumberOfTimes) {
  ensureApp();
  vmkBTree tree;
  showFilled(tree, 2000, [](int i) { return i % 7 == 0 ? 1 : 2 + i % 2; });
  const QModelIndex root = tree.treeModel()->index(0, 0);
  struct Command {
    const char* name;
    std::function<void()> run;
  };
  const Command commands[] = {
      {"Select All", [&] { tree.selectAll(); }},
      {"Deselect All", [&] { tree.deselectAll(); }},
      {"Expand all", [&] { tree.expandAll(); }},
      {"Collapse All", [&] { tree.collapseAll(); }},
      {"row count", [&] { tree.getRows(); }},
  };
  for (const bool expanded : {true, false}) {
    for (const Command& c : commands) {
      expanded ? tree.expandAll() : tree.collapseAll();
      tree.selectAll();
      QCoreApplication::processEvents();
      const qint64 rows = tree.getRows();
      const qint64 before = tree.rowsWalked();
      c.run();
      QCoreApplication::processEvents();
      EXPECT_LE(tree.rowsWalked() - before, 2 * rows) << c.name << (expanded ? ", expanded" : ", collapsed");
    }
    expanded ? tree.expandAll() : tree.collapseAll();
    tree.deselectAll();
    tree.selectAll();
    const QModelIndexList selected = tree.selectionModel()->selectedIndexes();
    EXPECT_EQ(selected.size(), tree.getRows() - 1) << expanded;
    EXPECT_FALSE(tree.selectionModel()->isSelected(root));
    for (const QModelIndex& i : selected) {
      bool visible = true;
      for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) visible = visible && tree.isExpanded(p);
      EXPECT_TRUE(visible) << i.data().toString().toStdString();
    }
  }
}

// Shift with End, Home or an arrow selects the run of visible rows from the
// anchor to the new current row, which replaces the run before it (from
// Select All too); rows picked one by one with Ctrl before it stay selected.
TEST(ContentsTree, ShiftKeysSelectTheRunFromTheAnchor) {
  ensureApp();
  vmkBTree tree;
  showFilled(tree, 300, [](int i) { return i % 7 == 0 ? 1 : 2 + i % 2; });
  tree.expandAll();
  QCoreApplication::processEvents();
  const int rows = tree.getRows(), mid = rows / 2;
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(&tree, k, m); };
  auto span = [](int from, int to) {
    QList<int> out;
    for (int r = from; r <= to; ++r) out << r;
    return out;
  };
  struct Case {
    const char* name;
    std::function<void()> steps;
    QList<int> selected;
  };
  const Case cases[] = {
      {"Shift+End", [&] { key(Qt::Key_End, Qt::ShiftModifier); }, span(mid, rows - 1)},
      {"Shift+End, Shift+Home",
       [&] {
         key(Qt::Key_End, Qt::ShiftModifier);
         key(Qt::Key_Home, Qt::ShiftModifier);
       },
       span(0, mid)},
      {"Select All, Shift+End",
       [&] {
         tree.selectAll();
         key(Qt::Key_End, Qt::ShiftModifier);
       },
       span(mid, rows - 1)},
      {"Shift+Up twice, Shift+Down",
       [&] {
         key(Qt::Key_Up, Qt::ShiftModifier);
         key(Qt::Key_Up, Qt::ShiftModifier);
         key(Qt::Key_Down, Qt::ShiftModifier);
       },
       span(mid - 1, mid)},
      {"Ctrl+Down twice, Ctrl+Space, Shift+End",
       [&] {
         key(Qt::Key_Down, Qt::ControlModifier);
         key(Qt::Key_Down, Qt::ControlModifier);
         key(Qt::Key_Space, Qt::ControlModifier);
         key(Qt::Key_End, Qt::ShiftModifier);
       },
       QList<int>{mid} + span(mid + 2, rows - 1)},
      {"Ctrl+Up, Ctrl+Space, Ctrl+Down twice, Shift+Home",
       [&] {
         key(Qt::Key_Up, Qt::ControlModifier);
         key(Qt::Key_Space, Qt::ControlModifier);
         key(Qt::Key_Down, Qt::ControlModifier);
         key(Qt::Key_Down, Qt::ControlModifier);
         key(Qt::Key_Home, Qt::ShiftModifier);
       },
       span(0, mid + 1)},
  };
  for (const Case& c : cases) {
    tree.InitSelection(mid);
    c.steps();
    QCoreApplication::processEvents();
    QList<int> selected;
    for (int r = 0; r < rows; ++r)
      if (tree.selectionModel()->isSelected(tree.rowIndex(r))) selected << r;
    EXPECT_EQ(selected, c.selected) << c.name;
    EXPECT_EQ(tree.selectionModel()->selectedIndexes().size(), c.selected.size()) << c.name;
  }
}

// A page load keeps a shown scroll bar until the new page is in, so a long
// page after a long page is laid out without the viewport changing width on
// the way; whatever came before, the pane ends as one that showed only the
// new page, scrolled to the page's anchor where the address names one, and
// lays the page out as the toolkit's own browser does.
TEST(TopicPane, LoadsEndAsAFreshPaneAndKeepTheBarBetweenLongPages) {
  ensureApp();
  QTemporaryDir dir;
  auto page = [&](const QString& name, int lines) {
    QString html = QStringLiteral("<HTML><BODY style=\"font-size:14pt\">");
    for (int i = 0; i < lines; ++i) {
      if (i == lines * 3 / 4) html += QStringLiteral("<A NAME=\"late\"></A>");
      html += QStringLiteral("Line %1 of %2, long enough to wrap in a narrow pane<BR>").arg(i).arg(name);
    }
    html += QStringLiteral("</BODY></HTML>");
    const QString path = dir.filePath(name + ".html");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html.toUtf8());
    return QUrl::fromLocalFile(path);
  };
  const QUrl longA = page("longA", 120), longB = page("longB", 90), shortA = page("shortA", 2),
             shortB = page("shortB", 3);
  QUrl lateB = longB;
  lateB.setFragment(QStringLiteral("late"));
  struct Case {
    QUrl from, to;
    int viewportResizes;  // while the second page loads
  };
  const Case cases[] = {{longA, longB, 0}, {longA, lateB, 0}, {longA, shortA, 1},
                        {shortA, longB, 1}, {shortA, lateB, 1}, {shortA, shortB, 0}};
  const QSize size(300, 200);
  for (const Case& c : cases) {
    const std::string name = (c.from.fileName() + " then " + c.to.fileName() + "#" + c.to.fragment()).toStdString();
    vmkpEditorPane pane;
    pane.resize(size);
    pane.show();
    ASSERT_TRUE(pane.loadPage(c.from)) << name;
    int resizes = 0;
    struct Counter : QObject {
      int& n;
      explicit Counter(int& count) : n(count) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) ++n;
        return false;
      }
    } counter(resizes);
    pane.viewport()->installEventFilter(&counter);
    ASSERT_TRUE(pane.loadPage(c.to)) << name;
    pane.viewport()->removeEventFilter(&counter);
    EXPECT_EQ(resizes, c.viewportResizes) << name;

    vmkpEditorPane fresh;
    fresh.resize(size);
    fresh.show();
    ASSERT_TRUE(fresh.loadPage(c.to)) << name;
    EXPECT_EQ(pane.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded) << name;
    EXPECT_EQ(pane.verticalScrollBar()->isVisible(), fresh.verticalScrollBar()->isVisible()) << name;
    EXPECT_EQ(pane.viewport()->width(), fresh.viewport()->width()) << name;
    EXPECT_EQ(pane.document()->size(), fresh.document()->size()) << name;
    EXPECT_EQ(pane.verticalScrollBar()->maximum(), fresh.verticalScrollBar()->maximum()) << name;
    EXPECT_EQ(pane.verticalScrollBar()->value(), fresh.verticalScrollBar()->value()) << name;
    EXPECT_EQ(pane.verticalScrollBar()->value() > 0, c.to.hasFragment()) << name;
    EXPECT_EQ(pane.toPlainText(), fresh.toPlainText()) << name;

    QTextBrowser plain;
    plain.resize(size);
    plain.show();
    plain.setSource(c.to);
    EXPECT_EQ(pane.document()->size(), plain.document()->size()) << name;
    EXPECT_EQ(pane.verticalScrollBar()->isVisible(), plain.verticalScrollBar()->isVisible()) << name;
    EXPECT_EQ(pane.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum()) << name;
    const QTextBlock first = pane.document()->firstBlock();
    EXPECT_EQ(first.layout()->lineCount(), plain.document()->firstBlock().layout()->lineCount()) << name;
    EXPECT_EQ(pane.cursorRect(), plain.cursorRect()) << name;
  }
}

TEST(TopicHistoryRows, NewestFirstAndAddTopic) {
  auto title = [](int n) { return QStringLiteral("T") + QString::number(n); };
  vmkTopicHistoryRows rows({3, 7, 5}, title);
  EXPECT_EQ(rows.history(), QList<qint32>({5, 7, 3}));
  EXPECT_EQ(rows.titles(), QStringList({"T5", "T7", "T3"}));
  rows.addTopic("T7", 1);
  EXPECT_EQ(rows.history(), QList<qint32>({7, 5, 7, 3}));
  EXPECT_EQ(rows.titles().size(), rows.history().size());

  ensureApp();
  vmktopicHistory empty(nullptr, title, {});
  QStringList fired;
  QObject::connect(empty.historyBox, &vmkHelperList::propertyChange,
                   [&](const QString& n, const QVariant&, const QVariant&) { fired << n; });
  empty.chooseSelected();
  EXPECT_TRUE(fired.isEmpty());
  vmktopicHistory three(nullptr, title, {3, 7, 5});
  QList<int> chosen;
  QObject::connect(three.historyBox, &vmkHelperList::propertyChange,
                   [&](const QString&, const QVariant&, const QVariant& v) { chosen << v.toInt(); });
  const QRect first = three.historyBox->visualItemRect(three.historyBox->item(0));
  QTest::mouseClick(three.historyBox->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_TRUE(chosen.isEmpty());  // a single click only selects
  QTest::mouseDClick(three.historyBox->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(chosen, QList<int>({5}));
  EXPECT_EQ(three.windowTitle(), "Topics Seen");
  EXPECT_EQ(vmktopicHistory::placeFor(QRect(100, 50, 800, 600), QSize(400, 450)), QPoint(110, 190));
}

TEST(AboutBox, RowsAndHomePageLink) {
  ensureApp();
  llui::ScriptedUi ui;
  const QStringList rows = vmkaboutBox::rows();
  ASSERT_EQ(rows.size(), 21);
  EXPECT_EQ(rows[0], "KWD Lumeleaf Reader 4.0");
  EXPECT_EQ(rows[3], "Click the URL to go to our home page for latest release:");
  EXPECT_TRUE(rows[11].isEmpty());
  ui.dialogScripts.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "About Lumeleaf Reader");
    const auto labels = d.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 21);
    QTest::mouseClick(labels[4], Qt::LeftButton);
  });
  vmkaboutBox box(nullptr);
  ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::OpenUrl).size(), 1);
  EXPECT_EQ(ui.callsOf(llui::ScriptedUi::Kind::OpenUrl).first().text, vmkaboutBox::kHomePage);
  // A browser that cannot start is reported over the window.
  ui.startSucceeds = false;
  vmkBFrame::webBrowser = "/no/such/browser";
  vmkaboutBox::openHomePage(nullptr);
  EXPECT_EQ(ui.calls.last().text, "URL is not accessable!");
  vmkBFrame::webBrowser.clear();
}

TEST(BrowserControl, ProgramItselfAndOnlyWebAddresses) {
  auto c = vmkBrowserControl::commandFor("\"https://example.org/a b?x=1;rm -rf\"", "/usr/bin/firefox");
  EXPECT_FALSE(c.useDesktop);
  EXPECT_EQ(c.program, "/usr/bin/firefox");
  EXPECT_EQ(c.args, QStringList({"https://example.org/a b?x=1;rm -rf"}));  // one argument, no shell
  bool refused = false;
  vmkBrowserControl::commandFor("file:///etc/passwd", "", &refused);
  EXPECT_TRUE(refused);
  vmkBrowserControl::commandFor("-remote", "", &refused);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(vmkBrowserControl::commandFor("http://example.org", "").useDesktop);
}

TEST(TipWindowAndFilter, SizeAndExtensions) {
  ensureApp();
  vmktipWindow tip("Program: calc", 120, 80);
  EXPECT_EQ(tip.geometry().topLeft(), QPoint(120, 80));
  EXPECT_EQ(tip.width(), tip.label->sizeHint().width() + 10);
  EXPECT_EQ(tip.height(), tip.label->sizeHint().height() + 5);

  QTemporaryDir dir;
  const vmkbooFilter boo(".BOO", "Pagewright Books");
  const vmkbooFilter htm(".htm", "HTML Files");
  const QFileInfo folder(dir.path()), upper(dir.filePath("A.Boo")), page(dir.filePath("p.html"));
  EXPECT_FALSE(boo.accept(nullptr));
  EXPECT_TRUE(boo.accept(&folder));
  EXPECT_TRUE(boo.accept(&upper));
  EXPECT_FALSE(htm.accept(&page));
  EXPECT_EQ(boo.getDescription(), "Pagewright Books");
  EXPECT_EQ(boo.nameFilter(), "Pagewright Books (*.boo *.BOO)");
}
