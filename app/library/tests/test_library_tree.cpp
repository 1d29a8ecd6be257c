// The drive and folder tree over temporary folders standing in for drives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QWidget>

#include "drive/vmkdrive.h"
#include "services_test_support.h"
#include "vmkDTree.h"
#include "vmkTreeIcons.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }

struct Tree : ::testing::Test {
  QTemporaryDir tmp;
  QString root;
  QWidget dialog;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = tmp.path();
  }
  void TearDown() override { lldrive::setFileSystemRootsForTesting({}); }
  void mkdirs(const QStringList& rel) {
    for (const QString& r : rel) ASSERT_TRUE(QDir().mkpath(root + "/" + r));
  }
  static QStringList texts(const QTreeWidgetItem* node) {
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) out << node->child(i)->text(0);
    return out;
  }
  static QTreeWidgetItem* child(const QTreeWidgetItem* node, const QString& text) {
    for (int i = 0; i < node->childCount(); ++i)
      if (node->child(i)->text(0) == text) return node->child(i);
    return nullptr;
  }
};

TEST_F(Tree, DrivesAreTheRootsThatExistInTheirOwnOrderAndTheFirstIsRead) {
  mkdirs({"d2/sub", "d1/x"});
  // A drive without a medium is left out; the order is the platform's.
  lldrive::setFileSystemRootsForTesting(
      {(root + "/d2").toStdString(), (root + "/nodisc").toStdString(), (root + "/d1").toStdString()});
  vmkDTree tree(&dialog);
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), root + "/d2");  // a drive shows its whole path
  EXPECT_EQ(tree.topLevelItem(1)->text(0), root + "/d1");
  EXPECT_TRUE(tree.rootIsDecorated());
  EXPECT_EQ(tree.invisibleRootItem()->text(0), "Computer");
  // The first drive is opened at once; the others wait until they are opened.
  EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
  EXPECT_EQ(texts(tree.topLevelItem(0)), QStringList{"sub"});
  EXPECT_EQ(tree.topLevelItem(1)->childCount(), 0);
  EXPECT_TRUE(tree.isDrive(tree.topLevelItem(1)));
  EXPECT_FALSE(tree.isDrive(tree.topLevelItem(0)->child(0)));
}

TEST_F(Tree, OpeningAFolderListsItsFoldersOnlyInNameOrderAndOnce) {
  mkdirs({"d/lib/beta", "d/lib/Alpha", "d/lib/.hidden", "d/lib/gamma/deep", "d/lib/link-target"});
  writeBytes(root + "/d/lib/afile.boo", "x");
  writeBytes(root + "/d/lib/zfile", "x");
  ASSERT_TRUE(QFile::link(root + "/d/lib/link-target", root + "/d/lib/delta"));  // a link to a folder is a folder
  ASSERT_TRUE(QFile::link(root + "/d/lib/afile.boo", root + "/d/lib/epsilon"));  // a link to a file is not
  lldrive::setFileSystemRootsForTesting({(root + "/d").toStdString()});
  vmkDTree tree(&dialog);
  QTreeWidgetItem* lib = child(tree.topLevelItem(0), "lib");
  ASSERT_TRUE(lib);
  // Every folder has a handle before it is read, whether or not it has subfolders.
  EXPECT_EQ(lib->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(lib->childCount(), 0);
  lib->setExpanded(true);
  EXPECT_EQ(texts(lib), QStringList({".hidden", "Alpha", "beta", "delta", "gamma", "link-target"}));
  EXPECT_EQ(vmkDTree::pathOf(child(lib, "gamma")), root + "/d/lib/gamma");
  // Subfolders are read only when their own node opens.
  EXPECT_EQ(child(lib, "gamma")->childCount(), 0);

  // The first listing is kept: a folder made later is not shown.
  mkdirs({"d/lib/later"});
  lib->setExpanded(false);
  lib->setExpanded(true);
  EXPECT_EQ(texts(lib).size(), 6);

  // A folder without subfolders keeps its handle and opens to nothing.
  QTreeWidgetItem* beta = child(lib, "beta");
  beta->setExpanded(true);
  EXPECT_EQ(beta->childCount(), 0);
  EXPECT_EQ(beta->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  // A folder that went away since the listing opens to nothing.
  ASSERT_TRUE(QDir(root + "/d/lib/gamma").removeRecursively());
  child(lib, "gamma")->setExpanded(true);
  EXPECT_EQ(child(lib, "gamma")->childCount(), 0);
}

TEST_F(Tree, FoldersUnderTheFileSystemRootHaveOneSeparator) {
  lldrive::setFileSystemRootsForTesting({"/"});
  vmkDTree tree(&dialog);
  QTreeWidgetItem* tmpNode = child(tree.topLevelItem(0), "tmp");
  ASSERT_TRUE(tmpNode);
  EXPECT_EQ(vmkDTree::pathOf(tmpNode), "/tmp");
  EXPECT_EQ(tree.topLevelItem(0)->text(0), "/");
}

TEST_F(Tree, SelectionGivesThePathToAdd) {
  mkdirs({"d/books/manuals"});
  lldrive::setFileSystemRootsForTesting({(root + "/d").toStdString()});
  vmkDTree tree(&dialog);
  EXPECT_TRUE(tree.getPathToAdd().isNull());
  tree.setCurrentItem(tree.topLevelItem(0));
  EXPECT_EQ(tree.getPathToAdd(), root + "/d");
  QTreeWidgetItem* books = child(tree.topLevelItem(0), "books");
  books->setExpanded(true);
  tree.setCurrentItem(child(books, "manuals"));
  EXPECT_EQ(tree.getPathToAdd(), root + "/d/books/manuals");
  // An empty selection keeps the last path.
  tree.clearSelection();
  EXPECT_EQ(tree.getPathToAdd(), root + "/d/books/manuals");
}

// Records the dialog's cursor each time it changes.
struct CursorLog : QObject {
  QWidget* w;
  QList<Qt::CursorShape> shapes;
  explicit CursorLog(QWidget* w) : w(w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::CursorChange) shapes << w->cursor().shape();
    return false;
  }
};

TEST_F(Tree, ReadingAFolderShowsTheWaitCursorOnTheDialog) {
  mkdirs({"d/a/b"});
  lldrive::setFileSystemRootsForTesting({(root + "/d").toStdString()});
  CursorLog log(&dialog);
  vmkDTree tree(&dialog);
  EXPECT_EQ(log.shapes, QList<Qt::CursorShape>({Qt::WaitCursor, Qt::ArrowCursor}));
  log.shapes.clear();
  child(tree.topLevelItem(0), "a")->setExpanded(true);
  EXPECT_EQ(log.shapes, QList<Qt::CursorShape>({Qt::WaitCursor, Qt::ArrowCursor}));
  // Closing does nothing.
  log.shapes.clear();
  child(tree.topLevelItem(0), "a")->setExpanded(false);
  EXPECT_TRUE(log.shapes.isEmpty());
}

// Paints one node the way the view does and answers the picture.
QImage paintNode(vmkDTree& tree, QTreeWidgetItem* node, QStyle::State state) {
  QStyleOptionViewItem opt;
  opt.initFrom(&tree);
  opt.font = tree.font();
  opt.rect = QRect(0, 0, 300, 22);
  opt.state = state | QStyle::State_Enabled;
  QImage img(300, 22, QImage::Format_RGB32);
  img.fill(Qt::green);
  QPainter p(&img);
  tree.itemDelegate()->paint(&p, opt, tree.indexFromItem(node));
  return img;
}

// The part of the image that is not the green backdrop.
QRect painted(const QImage& img) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) != QColor(Qt::green)) r |= QRect(x, y, 1, 1);
  return r;
}

// Whether some pixel is close to the colour (text is smoothed at its edges).
bool hasColour(const QImage& img, const QRect& r, QColor c) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) < 64 && std::abs(p.green() - c.green()) < 64 && std::abs(p.blue() - c.blue()) < 64)
        return true;
    }
  return false;
}

TEST_F(Tree, NodesArePaintedAsLabelsWithTheirColoursFramesAndPictures) {
  mkdirs({"d/folder"});
  lldrive::setFileSystemRootsForTesting({(root + "/d").toStdString()});
  vmkDTree tree(&dialog, sysDir());
  QTreeWidgetItem* drive = tree.topLevelItem(0);
  QTreeWidgetItem* folder = drive->child(0);
  ASSERT_TRUE(folder);

  struct Case {
    QStyle::State state;
    QColor background, frame, text;
  };
  const Case cases[] = {
      {QStyle::State_Selected | QStyle::State_HasFocus, Qt::blue, Qt::yellow, Qt::white},
      {QStyle::State_Selected, Qt::blue, Qt::blue, Qt::white},
      {QStyle::State_None, Qt::white, Qt::white, Qt::black},
  };
  for (const Case& c : cases) {
    const QImage img = paintNode(tree, folder, c.state);
    const QRect label = painted(img);
    ASSERT_FALSE(label.isEmpty());
    // The label is only as wide as its picture and text, from the left edge.
    EXPECT_EQ(label.topLeft(), QPoint(0, 0));
    EXPECT_LT(label.width(), 300);
    EXPECT_EQ(img.pixelColor(label.topLeft()), c.frame);
    EXPECT_EQ(img.pixelColor(label.bottomRight()), c.frame);
    EXPECT_EQ(img.pixelColor(label.right() - 2, label.center().y()), c.background);
    EXPECT_TRUE(hasColour(img, label.adjusted(20, 2, -2, -2), c.text));
  }

  // Pictures: the drive, and a folder closed and open.
  auto iconAt = [&](QTreeWidgetItem* node, const char* file) {
    const QImage img = paintNode(tree, node, QStyle::State_None);
    const QImage icon(sysDir() + file);
    ASSERT_FALSE(icon.isNull()) << file;
    const int top = (22 - icon.height()) / 2;
    int same = 0, opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) {
        if (qAlpha(icon.pixel(x, y)) < 255) continue;
        ++opaque;
        same += img.pixel(2 + x, top + y) == (icon.pixel(x, y) | 0xff000000u);
      }
    EXPECT_GT(opaque, 0) << file;
    EXPECT_EQ(same, opaque) << file;
  };
  iconAt(drive, "HardDrive.gif");
  iconAt(folder, "TreeClosed.gif");
  folder->setExpanded(true);
  iconAt(folder, "TreeOpen.gif");
}

}  // namespace

// The tree pictures of the library manager: branch handles drawn from the
// system folder's pictures, folder and file icons given for the style's;
// a folder without them leaves the base style's own.
TEST(TreeIcons, HandlesAndFolderPicturesComeFromTheSystemFolder) {
  const QString sys = qEnvironmentVariable("LL_SYS_DIR") + "/";
  ASSERT_TRUE(QFile::exists(sys + "bmdnx.gif"));
  auto branch = [](const QStyle& style, QStyle::State state) {
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QStyleOption o;
    o.rect = img.rect();
    o.state = state;
    style.drawPrimitive(QStyle::PE_IndicatorBranch, &o, &p);
    return img;
  };
  auto centred = [](const QIcon& icon) {
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    icon.paint(&p, QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, icon.actualSize(img.size()), img.rect()));
    return img;
  };
  auto pixels = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
  const vmkTreeIconStyle style(sys, QStyleFactory::create("Fusion"));
  const QImage closed = branch(style, QStyle::State_Children), open = branch(style, QStyle::State_Children | QStyle::State_Open);
  EXPECT_EQ(closed, centred(QIcon(sys + "bmdnx.gif")));
  EXPECT_EQ(open, centred(QIcon(sys + "mldnx.gif")));
  EXPECT_NE(closed, open);
  for (auto which : {QStyle::SP_DirIcon, QStyle::SP_DirOpenIcon, QStyle::SP_DirClosedIcon})
    EXPECT_EQ(pixels(style.standardIcon(which)), pixels(QIcon(sys + "noDot.gif"))) << which;
  EXPECT_EQ(pixels(style.standardIcon(QStyle::SP_FileIcon)), pixels(QIcon(sys + "cdnx.gif")));

  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const vmkTreeIconStyle bare("/nonexistent/", QStyleFactory::create("Fusion"));
  EXPECT_EQ(branch(bare, QStyle::State_Children), branch(*fusion, QStyle::State_Children));
  EXPECT_EQ(pixels(bare.standardIcon(QStyle::SP_FileIcon)), pixels(fusion->standardIcon(QStyle::SP_FileIcon)));
  // Leaves without children keep the base's drawing.
  EXPECT_EQ(branch(style, QStyle::State_Item), branch(*fusion, QStyle::State_Item));

  vmkTreeIconStyle::install(sys);
  QStyle* installed = QApplication::style();
  EXPECT_NE(dynamic_cast<vmkTreeIconStyle*>(installed), nullptr);
  vmkTreeIconStyle::install(sys);
  EXPECT_EQ(QApplication::style(), installed);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
