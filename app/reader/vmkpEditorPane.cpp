#include "vmkpEditorPane.h"

#include <cstdio>

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

vmkpEditorPane::vmkpEditorPane(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  // Right after a page is laid out the pane measures its cursor at the top
  // of the page, and the page is drawn: the first paragraph keeps its shaped
  // text for both instead of shaping it again.
  connect(document(), &QTextDocument::contentsChange, this, [this] {
    const QTextBlock first = document()->firstBlock();
    if (first.isValid()) first.layout()->setCacheEnabled(true);
  });
}

bool vmkpEditorPane::loadPage(const QUrl& url) {
  const QString file = url.toLocalFile();
  if (!(memory && memory->contains(file)) && !QFileInfo(file).isFile()) return false;
  loadFoundPage(url);
  return true;
}

void vmkpEditorPane::loadFoundPage(const QUrl& url) {
  const bool samePage = source().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
  // Emptying the pane for the next page would take a shown scroll bar away:
  // a long page would be laid out at the width without the bar, then twice
  // more when the bar came back. With the bar kept through the load it is
  // laid out once, and its own length decides the bar afterwards.
  const bool keepBar = isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                       verticalScrollBar()->isVisible();
  if (keepBar) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setSource(url);
  // The browser only scrolls when the page name is unchanged; a rewritten
  // page must be read again.
  if (samePage) reload();
  if (keepBar) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (url.hasFragment()) scrollToAnchor(url.fragment());
}

QVariant vmkpEditorPane::loadResource(int type, const QUrl& name) {
  if (memory && memory->inUse() && name.isLocalFile())
    if (std::optional<QByteArray> kept = memory->read(name.toLocalFile())) return *kept;
  return QTextBrowser::loadResource(type, name);
}

void vmkpEditorPane::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !(event->modifiers() & ~Qt::KeypadModifier)) {
    // Tab selects the whole link it moves to: its target is that of the
    // selection's first character. The browser's own answer would be a
    // resolved address, not the page's text.
    const QTextCursor focus = textCursor();
    if (focus.hasSelection()) {
      QTextCursor first(document());
      first.setPosition(focus.selectionStart() + 1);
      const QString target = first.charFormat().anchorHref();
      if (!target.isEmpty()) {
        event->accept();
        emit linkKeyed(target);
        return;
      }
    }
  }
  QTextBrowser::keyPressEvent(event);
}

void vmkpEditorPane::mouseReleaseEvent(QMouseEvent* event) {
  const QString target = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
  QTextBrowser::mouseReleaseEvent(event);
  if (!target.isEmpty() && textCursor().selectedText().isEmpty()) emit linkActivated(target);
}

void vmkpEditorPane::paintEvent(QPaintEvent* event) {
  QTextBrowser::paintEvent(event);
  if (!reportFirstPage || source().isEmpty()) return;
  reportFirstPage = false;
  std::fprintf(stderr, "vmkb: first page drawn\n");
  std::fflush(stderr);
}
