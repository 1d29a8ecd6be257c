#include "vmkjTOC.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

vmkjTOC::vmkjTOC(QWidget* frame, QAbstractItemModel* model) : QDialog(frame) {
  setWindowTitle(QStringLiteral("Table of Contents"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(400, 350);
  TOCTree = new vmkTOCTreeView(this);
  TOCTree->header()->hide();
  TOCTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TOCTree->setModel(model);
  if (model) TOCTree->expand(model->index(0, 0));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(TOCTree);
  connect(TOCTree, &vmkTOCTreeView::doubleClick, this, &vmkjTOC::doubleClicked);
  if (frame) move(placeFor(frame->frameGeometry(), size()));
  show();
  TOCTree->setFocus();
}

QPoint vmkjTOC::placeFor(const QRect& owner, const QSize& dialog) {
  return QPoint(owner.x() + owner.width() - 10 - dialog.width(), owner.y() + owner.height() - dialog.height() - 10);
}

void vmkjTOC::doubleClicked() {
  const QModelIndex lead = TOCTree->currentIndex();
  if (!lead.isValid() || !TOCTree->selectionModel()->isSelected(lead)) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TOCTree->firePropertyChangeEvent(TOC_PROPERTY, QString(), lead.data().toString());
  QApplication::restoreOverrideCursor();
}

void vmkjTOC::reject() {
  // Escape: the reader gets its pane back and the dialog goes.
  TOCTree->firePropertyChangeEvent(EXIT_PROPERTY, QString(), QStringLiteral("EXIT"));
  hide();
  deleteLater();
}

void vmkjTOC::closeEvent(QCloseEvent* event) {
  // The close button: the event once, then the dialog goes. QDialog's own
  // handler would reject() and so fire it a second time.
  TOCTree->firePropertyChangeEvent(EXIT_PROPERTY, QString(), QStringLiteral("EXIT"));
  event->accept();
}
