/*
 * Lays out the three criteria fields and the button, and funnels each way of starting a search
 * into fire. A click, returnPressed from a field and Enter on the focused button all end there.
 * The signal carries no criteria: a listener fetches them through getDocNo, getDocTitle and
 * getDocName, which trim the text.
 */
#include "vmkBookFilter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* field(int columns, QWidget* parent) {
  auto* f = new QLineEdit(parent);
  f->setFixedWidth(f->fontMetrics().horizontalAdvance(QLatin1Char('m')) * columns);
  return f;
}

}  // namespace

vmkBookFilter::vmkBookFilter(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Book Filters"));
  setModal(false);
  auto* row = new QHBoxLayout(this);
  row->addWidget(new QLabel(QStringLiteral("Document No:"), this));
  row->addWidget(docNo = field(8, this));
  row->addWidget(new QLabel(QStringLiteral(" Title:"), this));
  row->addWidget(docTitle = field(20, this));
  row->addWidget(new QLabel(QStringLiteral(" Name:"), this));
  row->addWidget(docName = field(8, this));
  search = new QPushButton(QStringLiteral("Search"), this);
  // Enter is handled here, not by a default button.
  search->setAutoDefault(false);
  row->addWidget(search);
  row->addStretch(1);
  connect(search, &QPushButton::clicked, this, &vmkBookFilter::fire);
  for (QLineEdit* f : {docNo, docTitle, docName}) connect(f, &QLineEdit::returnPressed, this, &vmkBookFilter::fire);
}

void vmkBookFilter::placeBelow(const QRect& frame) {
  resize(frame.width(), 70);
  // The top edge lies 70 pixels above the frame's bottom; adjustSize then fits the bar to its
  // contents without moving that corner.
  move(frame.left(), frame.bottom() - 70);
  adjustSize();
}

// Strips codes up to U+0020 at both ends, so " a b " gives "a b"; unlike QString::trimmed it
// leaves a no-break space. Blanks alone give an empty text.
QString vmkBookFilter::trimmed(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && text[from].unicode() <= u' ') ++from;
  while (to > from && text[to - 1].unicode() <= u' ') --to;
  return text.mid(from, to - from);
}

QString vmkBookFilter::getDocNo() const { return trimmed(docNo->text()); }
QString vmkBookFilter::getDocTitle() const { return trimmed(docTitle->text()); }
QString vmkBookFilter::getDocName() const { return trimmed(docName->text()); }

void vmkBookFilter::fire() { emit propertyChange(BF_SEARCH_PRESSED, QString(), QStringLiteral("Yes")); }

void vmkBookFilter::keyPressEvent(QKeyEvent* event) {
  // Enter on the button searches too; other keys do nothing (Escape does
  // not close the bar either).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (search->hasFocus()) fire();
    // Returning here keeps QDialog from seeing the key.
    return;
  }
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}
