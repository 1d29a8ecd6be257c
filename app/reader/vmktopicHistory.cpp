/*
 * Turns the reader's topic numbers into rows of titles and shows them in a modeless dialog.
 * Numbers and titles stand in two parallel lists, so the row chosen in the widget indexes the
 * number sent out. An addition changes those lists first, then refills the widget from them.
 */
#include "vmktopicHistory.h"

#include <QApplication>
#include <QVBoxLayout>

#include "vmkjbook.h"

vmkTopicHistoryRows::vmkTopicHistoryRows(const QList<qint32>& history, const std::function<QString(int)>& title) {
  for (qsizetype i = history.size() - 1; i >= 0; --i) {
    entries << history[i];
    historyList << title(history[i]);
  }
}

void vmkTopicHistoryRows::addTopic(const QString& title, int position) {
  historyList.prepend(title);
  // position counts the rows before this addition: entries 7, 5, 3 and position 2 give 3, 7, 5, 3.
  if (position >= 0 && position < entries.size())
    entries.prepend(entries[position]);
  else
    entries.prepend(-1);  // keeps the two lists in step
}

vmktopicHistory::vmktopicHistory(QWidget* owner, vmkjbook& book, const QList<qint32>& history)
    : QDialog(owner), model(history, [&book](int topic) { return book.getTopicTitleText(topic); }) {
  build(owner);
}

vmktopicHistory::vmktopicHistory(QWidget* owner, const std::function<QString(int)>& title, const QList<qint32>& history)
    : QDialog(owner), model(history, title) {
  build(owner);
}

void vmktopicHistory::build(QWidget* owner) {
  setWindowTitle(QStringLiteral("Topics Seen"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(400, 450);
  historyBox = new vmkHelperList(this);
  historyBox->addItems(model.titles());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(historyBox);
  connect(historyBox, &QListWidget::itemDoubleClicked, this, &vmktopicHistory::chooseSelected);
  if (owner) move(placeFor(owner->frameGeometry(), size()));
  show();
}

// Near the owner's lower left corner: y 100, height 800 and a 450-high dialog give y 440.
QPoint vmktopicHistory::placeFor(const QRect& owner, const QSize& dialog) {
  return QPoint(owner.x() + 10, owner.y() + owner.height() - dialog.height() - 10);
}

void vmktopicHistory::addTopic(const QString& title, int position) {
  model.addTopic(title, position);
  historyBox->clear();
  historyBox->addItems(model.titles());
  // The copied row has moved down one.
  if (position >= 0) historyBox->setCurrentRow(position + 1);
}

void vmktopicHistory::chooseSelected() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int row = historyBox->currentRow();
  // The current row can be unselected, and is -1 in an empty list.
  if (row >= 0 && row < model.history().size() && historyBox->item(row)->isSelected())
    historyBox->firePropertyChangeEvent(SELECTED_PROPERTY, QString(), model.history().at(row));
  QApplication::restoreOverrideCursor();
}

// WA_DeleteOnClose acts on close(), not on hide(), so the deletion is requested here.
void vmktopicHistory::reject() {
  hide();
  deleteLater();
}
