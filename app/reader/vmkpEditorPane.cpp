#include "vmkpEditorPane.h"

#include <cstdio>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace {

// Where the strip of note marks stands until the page is shown.
const QString kNoteStripPlaceholder = QStringLiteral("vmknotes:strip");

}  // namespace

vmkpEditorPane::vmkpEditorPane(QWidget* parent) : QTextBrowser(parent), noteStrip(new vmkNoteStrip(this)) {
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
  const int read = pagesRead;
  setSource(url);
  // The browser only scrolls when the page name is unchanged, unless its
  // document was changed since (a note strip placed in it); a rewritten
  // page must be read again, once.
  if (samePage && pagesRead == read) reload();
  placeNoteStrip();
  if (keepBar) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (url.hasFragment()) scrollToAnchor(url.fragment());
}

QVariant vmkpEditorPane::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource && name.toString() == kNoteStripPlaceholder) {
    QImage none(1, 1, QImage::Format_ARGB32);
    none.fill(Qt::transparent);
    return none;
  }
  QVariant data;
  if (memory && memory->inUse() && name.isLocalFile())
    if (std::optional<QByteArray> kept = memory->read(name.toLocalFile())) data = *kept;
  if (!data.isValid() && type == QTextDocument::HtmlResource && name.isLocalFile() &&
      QDir::isAbsolutePath(name.toLocalFile()) && readPage(name.toLocalFile()))
    data = pageBytes;
  if (!data.isValid()) data = QTextBrowser::loadResource(type, name);
  if (type == QTextDocument::HtmlResource) ++pagesRead;
  // The page itself is read here, whenever it is shown.
  if (type == QTextDocument::HtmlResource && data.typeId() == QMetaType::QByteArray)
    return withoutNoteMarks(data.toByteArray());
  return data;
}

bool vmkpEditorPane::readPage(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const qint64 size = f.size();
  // A room much larger than this page is given back.
  constexpr qint64 kSpareKept = 1 << 16;
  if (pageBytes.capacity() - size > size + kSpareKept) pageBytes = QByteArray();
  pageBytes.resize(size);
  qint64 got = 0;
  while (got < size) {
    const qint64 n = f.read(pageBytes.data() + got, size - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
  }
  // Cut short or grown meanwhile: what the file holds now.
  pageBytes.resize(got);
  if (!f.atEnd()) pageBytes += f.readAll();
  return true;
}

QByteArray vmkpEditorPane::withoutNoteMarks(const QByteArray& page) {
  noteStrip->clear();
  noteStripPending = false;
  noteStripAt = -1;
  const std::optional<vmknotestrip::Marks> marks = vmknotestrip::findMarks(page);
  if (!marks || marks->notes.size() <= kNoteLinksShown) return page;
  const QVariant picture = loadResource(QTextDocument::ImageResource, QUrl(marks->icon));
  QImage icon = picture.value<QImage>();
  if (icon.isNull() && picture.typeId() == QMetaType::QByteArray) icon = QImage::fromData(picture.toByteArray());
  if (icon.isNull() && picture.typeId() == QMetaType::QPixmap) icon = picture.value<QPixmap>().toImage();
  noteStrip->set(marks->notes, icon);
  noteStripPending = true;
  return page.left(marks->begin) + "<DIV><IMG SRC=\"" + kNoteStripPlaceholder.toLatin1() + "\"></DIV>" +
         page.mid(marks->end);
}

void vmkpEditorPane::placeNoteStrip() {
  if (!std::exchange(noteStripPending, false)) return;
  document()->documentLayout()->registerHandler(vmkNoteStrip::kObjectType, noteStrip);
  // The placeholder follows the topic's heading, near the page's start.
  for (QTextBlock block = document()->begin(); block.isValid() && noteStripAt < 0; block = block.next())
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isImageFormat() && format.toImageFormat().name() == kNoteStripPlaceholder) {
        noteStripAt = it.fragment().position();
        break;
      }
    }
  if (noteStripAt < 0) return;
  QTextCursor at(document());
  at.setPosition(noteStripAt);
  at.setPosition(noteStripAt + 1, QTextCursor::KeepAnchor);
  QTextCharFormat strip;
  strip.setObjectType(vmkNoteStrip::kObjectType);
  at.setCharFormat(strip);
}

QRectF vmkpEditorPane::noteStripRect() const {
  if (noteStripAt < 0) return {};
  const QTextBlock block = document()->findBlock(noteStripAt);
  const QTextLayout* layout = block.layout();
  if (!layout) return {};
  const int inBlock = noteStripAt - block.position();
  const QTextLine line = layout->lineForTextPosition(inBlock);
  if (!line.isValid()) return {};
  const QSizeF size = noteStrip->sizeFor(vmkNoteStrip::widthIn(document()));
  // An object stands on its line's base line.
  const QPointF topLeft =
      layout->position() + QPointF(line.cursorToX(inBlock), line.y() + line.ascent() - size.height());
  return QRectF(topLeft, size);
}

int vmkpEditorPane::noteStripMarks() const { return noteStripAt < 0 ? 0 : noteStrip->count(); }

QString vmkpEditorPane::noteLinkAt(const QPoint& point) const {
  const QRectF strip = noteStripRect();
  const QPointF inDocument = point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
  if (!strip.contains(inDocument)) return QString();
  const int mark = noteStrip->markAt(inDocument - strip.topLeft(), strip.width());
  return mark < 0 ? QString() : QStringLiteral("NOTE") + QString::number(noteStrip->noteOf(mark));
}

QRect vmkpEditorPane::noteMarkRect(int mark) const {
  const QRectF strip = noteStripRect();
  const QRectF place = noteStrip->markRect(mark, strip.width());
  if (strip.isEmpty() || place.isEmpty()) return {};
  return place.translated(strip.topLeft() - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()))
      .toRect();
}

QString vmkpEditorPane::linkAt(const QPoint& point) const {
  const QString anchor = anchorAt(point);
  return anchor.isEmpty() ? noteLinkAt(point) : anchor;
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
  const QString target = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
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
