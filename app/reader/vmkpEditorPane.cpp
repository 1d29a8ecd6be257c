#include "vmkpEditorPane.h"

#include <QFileInfo>
#include <QMouseEvent>

vmkpEditorPane::vmkpEditorPane(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
}

bool vmkpEditorPane::loadPage(const QUrl& url) {
  if (!QFileInfo(url.toLocalFile()).isFile()) return false;
  loadFoundPage(url);
  return true;
}

void vmkpEditorPane::loadFoundPage(const QUrl& url) {
  const bool samePage = source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
  setSource(url);
  // The browser only scrolls when the page name is unchanged; a rewritten
  // page must be read again.
  if (samePage) reload();
  if (url.hasFragment()) scrollToAnchor(url.fragment());
}

void vmkpEditorPane::mouseReleaseEvent(QMouseEvent* event) {
  const QString target = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
  QTextBrowser::mouseReleaseEvent(event);
  if (!target.isEmpty() && textCursor().selectedText().isEmpty()) emit linkActivated(target);
}
