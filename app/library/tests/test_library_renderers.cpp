// The tables' cell renderers (shelf and publication icons) and the button
// headers, drawn in real views with the system folder's icons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include "ButtonHeaderRenderer.h"
#include "IconRenderer.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + "/"; }

// Exposes what a renderer prepares for a cell.
template <class Renderer>
struct Probe : Renderer {
  using Renderer::Renderer;
  QStyleOptionViewItem cell(QTableView& view, int row, int column) {
    QStyleOptionViewItem option;
    option.widget = &view;
    const QModelIndex index = view.model()->index(row, column);
    if (view.selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    this->initStyleOption(&option, index);
    return option;
  }
};

QStandardItemModel* modelOf(const QList<QStringList>& rows, QObject* parent) {
  auto* model = new QStandardItemModel(parent);
  for (const QStringList& row : rows) {
    QList<QStandardItem*> items;
    for (const QString& cell : row) items << new QStandardItem(cell);
    model->appendRow(items);
  }
  return model;
}

}  // namespace

TEST(IconRenderer, ChoosesTheShelfIconByTheFileEndingInTheFirstColumnOnly) {
  struct Case {
    QString value;
    int column;
    bool open;
    QString icon;
  } cases[] = {
      {"Manuals.qdx", 0, false, "closedqdx.gif"}, {"Manuals.qdx", 0, true, "openqdx.gif"},
      {"LIB.BKS", 0, false, "closedbks.gif"},     {"lib.bks", 0, true, "openbks.gif"},
      {"LIB.BKI", 0, true, ""},                   {"", 0, false, ""},
      {"LIB.BKS", 1, true, ""},                   {"Manuals.qdx", 3, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IconRenderer::iconFileFor(c.value, c.column, c.open), c.icon) << c.value.toStdString() << c.column;
}

TEST(IconRenderer, OnlyTheFirstSelectedRowShowsTheOpenIcon) {
  QTableView view;
  view.setModel(modelOf({{"A.BKS", "a"}, {"B.QDX", "b"}, {"C.BKS", "c"}, {"notes.txt", "d"}}, &view));
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view.selectionModel()->select(view.model()->index(2, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view.selectionModel()->select(view.model()->index(1, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Probe<IconRenderer> renderer(sysDir());
  view.setItemDelegate(&renderer);

  const QStyleOptionViewItem first = renderer.cell(view, 1, 0);
  EXPECT_FALSE(first.icon.isNull());
  EXPECT_EQ(first.text, "B.QDX");  // the shelf table keeps the value as text
  const QIcon open(sysDir() + "openqdx.gif");
  EXPECT_EQ(first.icon.pixmap(16).toImage(), open.pixmap(16).toImage());
  const QIcon closed(sysDir() + "closedbks.gif");
  EXPECT_EQ(renderer.cell(view, 2, 0).icon.pixmap(16).toImage(), closed.pixmap(16).toImage());
  EXPECT_EQ(renderer.cell(view, 0, 0).icon.pixmap(16).toImage(), closed.pixmap(16).toImage());
  EXPECT_TRUE(renderer.cell(view, 3, 0).icon.isNull());
  EXPECT_TRUE(renderer.cell(view, 1, 1).icon.isNull());
  EXPECT_EQ(renderer.cell(view, 1, 1).text, "b");
  view.setItemDelegate(nullptr);
}

TEST(IconRenderer, TheIconColumnIsTheViewColumnAfterColumnsMoved) {
  QTableView view;
  view.setModel(modelOf({{"A.BKS", "B.QDX"}}, &view));
  view.horizontalHeader()->moveSection(1, 0);  // model column 1 is now drawn first
  Probe<IconRenderer> renderer(sysDir());
  EXPECT_FALSE(renderer.cell(view, 0, 1).icon.isNull());
  EXPECT_TRUE(renderer.cell(view, 0, 0).icon.isNull());
}

TEST(cIconRenderer, ShowsOnlyTheTypeIconInTheFirstColumn) {
  struct Case {
    QString value;
    int column;
    QString icon;
  } cases[] = {
      {"X.pdf", 0, "plugpdf.gif"}, {"Y.BOO", 0, "abook.gif"}, {"y.boo", 0, "abook.gif"},
      {"", 0, ""},                 {"Z.BOOK", 0, ""},          {"Y.BOO", 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cIconRenderer::iconFileFor(c.value, c.column), c.icon) << c.value.toStdString();

  QTableView view;
  view.setModel(modelOf({{"X.pdf", "X"}, {"Y.BOO", "Y"}, {"", "none"}}, &view));
  Probe<cIconRenderer> renderer(sysDir());
  const QStyleOptionViewItem pdf = renderer.cell(view, 0, 0);
  EXPECT_TRUE(pdf.text.isEmpty());
  EXPECT_EQ(pdf.icon.pixmap(16).toImage(), QIcon(sysDir() + "plugpdf.gif").pixmap(16).toImage());
  const QStyleOptionViewItem book = renderer.cell(view, 1, 0);
  EXPECT_TRUE(book.text.isEmpty());
  EXPECT_EQ(book.icon.pixmap(16).toImage(), QIcon(sysDir() + "abook.gif").pixmap(16).toImage());
  EXPECT_TRUE(renderer.cell(view, 2, 0).icon.isNull());
  EXPECT_EQ(renderer.cell(view, 1, 1).text, "Y");
  EXPECT_TRUE(renderer.cell(view, 1, 1).icon.isNull());
}

TEST(IconFiles, AMissingIconFileGivesNoIcon) {
  vmkIconFiles files("/nonexistent/");
  EXPECT_TRUE(files.icon("abook.gif").isNull());
  EXPECT_TRUE(files.icon("").isNull());
}

TEST(ButtonHeaderRenderer, DrawsThePushedColumnPressedAndANullValueEmpty) {
  sButtonHeaderRenderer renderer;
  EXPECT_EQ(renderer.getPressedColumn(), -1);
  ButtonHeaderRenderer::Cell cell = renderer.getTableCellRendererComponent(QVariant(), 2);
  EXPECT_EQ(cell.text, "");
  EXPECT_FALSE(cell.pressed);
  EXPECT_EQ(cell.font.pointSize(), 11);
  EXPECT_FALSE(cell.font.bold());
  EXPECT_EQ(cell.font.family(), "Dialog");
  renderer.setPressedColumn(2);
  cell = renderer.getTableCellRendererComponent(QString("Date"), 2);
  EXPECT_EQ(cell.text, "Date");
  EXPECT_TRUE(cell.pressed);
  EXPECT_TRUE(cell.armed);
  EXPECT_FALSE(renderer.getTableCellRendererComponent(QString("Name"), 1).pressed);
  renderer.setPressedColumn(-1);
  EXPECT_FALSE(renderer.getTableCellRendererComponent(QString("Date"), 2).pressed);
}

TEST(ButtonHeaderRenderer, TheHeaderViewPaintsThroughTheRenderer) {
  QTableView view;
  view.setModel(modelOf({{"a", "b"}}, &view));
  ButtonHeaderRenderer renderer;
  auto* header = new vmkButtonHeader(&renderer, &view);
  view.setHorizontalHeader(header);
  view.resize(300, 200);
  renderer.setPressedColumn(1);
  // Drawing must not fail with a pressed column, nor with one past the end.
  EXPECT_FALSE(view.grab().isNull());
  renderer.setPressedColumn(7);
  EXPECT_FALSE(view.grab().isNull());
  EXPECT_FALSE(header->sectionsClickable());
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
