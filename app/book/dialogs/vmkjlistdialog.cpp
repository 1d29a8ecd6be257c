/*
 * Runs a list dialog in which the shown texts and the entries behind them are parallel lists: a
 * double click takes the selected row, looks up the entry at that index and sends it out through
 * the list widget's propertyChange signal. The derived classes only supply title, size, texts,
 * entries and event name. The dialog deletes itself on closing while this object lives on, so d
 * and itemList are guarded pointers that become null.
 */
#include "vmkjlistdialog.h"

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "vmkHelperList.h"

// An owner at (100, 200) of 800 by 600 and a dialog of 400 by 350 give x = 110 and y = 200 + 600 -
// 350 - 10 = 440.
QPoint vmkjlistrules::placement(const QRect& owner, const QSize& dialog) {
  return QPoint(owner.x() + 10, owner.y() + owner.height() - dialog.height() - 10);
}

// Valid rows run from 0 to the entry count minus one; with two entries, both -1 and 2 yield
// nothing.
std::optional<QVariant> vmkjlistrules::choice(const QList<QVariant>& entries, int selectedRow) {
  if (selectedRow < 0 || selectedRow >= entries.size()) return std::nullopt;
  return entries.at(selectedRow);
}

vmkjlistdialog::vmkjlistdialog(QWidget* owner, const QString& title, QSize size, const QStringList& shown,
                               const QList<QVariant>& entries_, const QString& eventName_)
    : entries(entries_), eventName(eventName_) {
  d = new QDialog(owner);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setModal(false);
  d->setWindowTitle(title);
  d->resize(size);
  itemList = new vmkHelperList(d);
  itemList->addItems(shown);
  auto* layout = new QVBoxLayout(d);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(itemList);
  connect(itemList, &QAbstractItemView::doubleClicked, this, &vmkjlistdialog::chosen);
  if (owner) d->move(vmkjlistrules::placement(owner->geometry(), size));
  d->show();
}

QDialog* vmkjlistdialog::dialog() const { return d; }

vmkHelperList* vmkjlistdialog::list() const { return itemList; }

void vmkjlistdialog::chosen() {
  const QModelIndexList selected = itemList->selectionModel()->selectedRows();
  auto value = vmkjlistrules::choice(entries, selected.isEmpty() ? -1 : selected.first().row());
  if (!value) return;
  d->setCursor(Qt::WaitCursor);
  itemList->firePropertyChangeEvent(eventName, QString(), *value);
  // A listener may destroy the dialog while it handles the event, so the guarded pointer is tested
  // again before use.
  if (d) d->unsetCursor();
}

QMetaObject::Connection vmkjlistdialog::addPropertyChangeListener(QObject* receiver, vmkPropertyListener listener) {
  // Once the list is gone the caller gets an empty connection, which tests as false.
  if (!itemList) return {};
  return connect(itemList, &vmkHelperList::propertyChange, receiver, std::move(listener));
}

void vmkjlistdialog::removePropertyChangeListener(const QMetaObject::Connection& connection) {
  disconnect(connection);
}

namespace {

QList<QVariant> asVariants(const QStringList& texts) {
  QList<QVariant> out;
  for (const QString& t : texts) out.append(t);
  return out;
}

}  // namespace

vmkjfigures::vmkjfigures(QWidget* owner, vmkListsBook& book)
    : vmkjlistdialog(owner, QStringLiteral("Figures"), QSize(400, 350), book.getFigureNames(),
                     asVariants(book.getFigures()), FIGURE_PROPERTY) {}

vmkjtables::vmkjtables(QWidget* owner, vmkListsBook& book)
    : vmkjlistdialog(owner, QStringLiteral("Tables"), QSize(400, 350), book.getTableNames(),
                     asVariants(book.getTables()), TABLE_PROPERTY) {}

vmkjrevisions::Revisions vmkjrevisions::read(vmkListsBook& book) {
  static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
  Revisions r;
  for (const QString& rev : book.getRevs()) {
    // An entry that names no topic number cannot be shown or chosen.
    bool ok = false;
    int topic = decimal.match(rev).hasMatch() ? rev.toInt(&ok) : 0;
    // ok stays false when the pattern does not match, and toInt clears it for digits beyond the
    // int range. Skipping before both appends keeps titles and numbers in step.
    if (!ok) continue;
    r.titles.append(book.getTopicTitleText(topic));
    r.numbers.append(topic);
  }
  return r;
}

// Reads the book once, so that titles and numbers passed to the base come from the same pass.
vmkjrevisions::vmkjrevisions(QWidget* owner, vmkListsBook& book) : vmkjrevisions(owner, read(book)) {}

vmkjrevisions::vmkjrevisions(QWidget* owner, const Revisions& revs)
    : vmkjlistdialog(owner, QStringLiteral("Revisions"), QSize(400, 450), revs.titles, revs.numbers,
                     REVISION_PROPERTY) {}
