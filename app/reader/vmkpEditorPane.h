// The topic pane: shows one cached topic page. Pages load synchronously;
// the window runs its page-loaded handling itself right after a load, so
// nothing here re-enters. Links followed by a click or from the keyboard are
// reported with their raw target text, exactly as the page wrote it.
#pragma once

#include <QTextBrowser>
#include <QVariant>

#include <memory>

#include "vmkMemoryFiles.h"
#include "vmkNoteStrip.h"

class vmkpEditorPane : public QTextBrowser {
  Q_OBJECT
public:
  explicit vmkpEditorPane(QWidget* parent = nullptr);

  // Pages and pictures the cache folder refused are read from here first.
  void setMemoryFiles(std::shared_ptr<vmkbook::MemoryFiles> kept) { memory = std::move(kept); }

  // Loads the page at url; the same page again is read anew from its file.
  // False when the file does not exist.
  bool loadPage(const QUrl& url);
  // Kept files first, then the files themselves.
  QVariant loadResource(int type, const QUrl& name) override;
  // The same for a page file the caller has just found or written.
  void loadFoundPage(const QUrl& url);

  // Pages with more note marks than this show them as a strip that draws
  // the rows in view; pages with fewer keep them as the page's own links.
  static constexpr int kNoteLinksShown = 256;
  // The link at this point of the pane (viewport coordinates), as the page
  // wrote it: an anchor's target or a note mark's "NOTE" + n; "" for none.
  QString linkAt(const QPoint& point) const;
  // The same for the note marks of the strip only; and where mark i of the
  // strip is (an empty rectangle when the page shows no strip or not that
  // mark).
  QString noteLinkAt(const QPoint& point) const;
  QRect noteMarkRect(int mark) const;
  // How many marks the shown strip holds (0: the page shows none).
  int noteStripMarks() const;

  void firePropertyChangeEvent(const QString& name, const QVariant& oldValue, const QVariant& newValue) {
    emit propertyChange(name, oldValue, newValue);
  }

  // The browser's own moves through the pages it loaded (Alt+Left,
  // Alt+Right, Alt+Up) would show another topic than the reader's current
  // one: back and forward are asked of the reader's history instead, and
  // there is no home page.
  void backward() override { emit historyStep(-1); }
  void forward() override { emit historyStep(1); }
  void home() override {}

signals:
  void propertyChange(QString name, QVariant oldValue, QVariant newValue);
  void linkActivated(QString rawTarget);
  // Enter on the link that has the keyboard focus: its raw target.
  void linkKeyed(QString rawTarget);
  // -1 for the history's previous entry, 1 for its next.
  void historyStep(int step);

protected:
  // Enter or Return on the link that has the keyboard focus (Tab) follows
  // it as a click does.
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // With LL_REPORT_FIRST_PAGE set, the pane writes one line to the error
  // output once it has drawn its first page, for the start-up benchmark.
  bool reportFirstPage = qEnvironmentVariableIsSet("LL_REPORT_FIRST_PAGE");
  // The page's many note marks: taken out of the page as it is read,
  // placed as one object once it is shown.
  QByteArray withoutNoteMarks(const QByteArray& page);
  // Reads a page file into pageBytes: a page of many note marks takes many
  // megabytes, and is read into the room the last one took. False when the
  // file cannot be read.
  bool readPage(const QString& file);
  void placeNoteStrip();
  // The strip's place in the document's coordinates.
  QRectF noteStripRect() const;

  std::shared_ptr<vmkbook::MemoryFiles> memory;
  vmkNoteStrip* noteStrip;
  bool noteStripPending = false;
  int noteStripAt = -1;  // the strip's position in the document, -1 for none
  int pagesRead = 0;     // pages read by loadResource so far
  QByteArray pageBytes;  // the last page read from its file
};
