/*
 * Shows the index topic in a non-modal dialog and turns a click on a link into a property change
 * event that carries the target as the page spells it. The dialog deletes itself on close, so it
 * and its pane are held in guarded pointers that then read null.
 */
#include "vmkjindex.h"

#include <QDialog>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "vmkHelperList.h"

QString vmkjindex::hrefAsWritten(const QTextDocument& page, const QUrl& link) {
  for (QTextBlock b = page.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QString href = it.fragment().charFormat().anchorHref();
      // Both sides are compared as QUrl, so case folded in parsing does not hide the match.
      if (!href.isEmpty() && QUrl(href) == link) return href;
    }
  return link.toString();
}

vmkjindex::vmkjindex(QWidget* owner, vmkListsBook& book, const QString& runDir_) : runDir(runDir_) {
  d = new QDialog(owner);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setModal(false);
  d->setWindowTitle(QStringLiteral("Index"));
  d->resize(400, 550);
  indexPane = new vmkHelperPane(d);
  indexPane->setReadOnly(true);
  // Otherwise the browser would follow the clicked link itself and replace the index page.
  indexPane->setOpenLinks(false);
  auto* layout = new QVBoxLayout(d);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(indexPane);

  const int topic = book.getTopicMatchID(book.getControlKey(QStringLiteral("INDEX")));
  // A negative number leaves the pane empty, but the window still opens.
  if (topic >= 0) indexPane->setHtml(book.getTopicBody(topic, false, false));

  connect(indexPane, &QTextBrowser::highlighted, this, [this](const QUrl& link) {
    indexPane->viewport()->setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  });
  connect(indexPane, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    indexPane->firePropertyChangeEvent(INDEX_PROPERTY, QString(), hrefAsWritten(*indexPane->document(), link));
  });
  if (owner) d->move(vmkjlistrules::placement(owner->geometry(), d->size()));
  d->show();
}

QDialog* vmkjindex::dialog() const { return d; }

vmkHelperPane* vmkjindex::pane() const { return indexPane; }

QMetaObject::Connection vmkjindex::addPropertyChangeListener(QObject* receiver, vmkPropertyListener listener) {
  // After the dialog is gone the caller gets an invalid connection.
  if (!indexPane) return {};
  return connect(indexPane, &vmkHelperPane::propertyChange, receiver, std::move(listener));
}

void vmkjindex::removePropertyChangeListener(const QMetaObject::Connection& connection) { disconnect(connection); }
