/*
 * Shows one local help page in a non-modal dialog. Both constructors lead through createGetStart
 * to build, which makes the text pane, tries to load the page and shows the window even when the
 * page could not be read. Clicked links arrive in followLink, which applies the same readable test
 * before it changes the page.
 */
#include "vmkgetStart.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/llui.h"

namespace {

// Only pages on this machine are loaded; the pane reads nothing else.
bool readable(const QUrl& url) {
  if (!url.isValid() || !url.isLocalFile()) return false;
  QFileInfo info(url.toLocalFile());
  return info.isFile() && info.isReadable();
}

}  // namespace

vmkgetStart::vmkgetStart(const QString& helpFile_, const QString& runDir_, QWidget* owner)
    : QDialog(owner), runDir(runDir_), helpFile(helpFile_), parent(owner) {
  createGetStart();
}

vmkgetStart::vmkgetStart(const QUrl& url, QWidget* owner, const QString& title)
    : QDialog(owner), parent(owner) {
  createGetStart(url, title);
}

QString vmkgetStart::titleFor(const QString& name) {
  // The first prefix that matches wins, whatever its case: "searchhelp.htm" gives "Help On
  // Searching a Book". None of these prefixes begins another, so their order is free until one is
  // added that does.
  static const std::pair<const char*, const char*> rules[] = {
      {"BookshelfHelp", "Help On Bookshelf Organizer"},
      {"SearchBookshelfHelp", "Help On Searching Bookshelves"},
      {"SearchHelp", "Help On Searching a Book"},
      {"NotesHelp", "Help On Notes"},
      {"CreateBookshelfHelp", "Help On Creating Bookshelves"},
      {"ReaderHelp", "Help On Lumeleaf Reader"},
  };
  for (const auto& [prefix, title] : rules)
    if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return QString::fromLatin1(title);
  return QStringLiteral("Download Lumeleaf Reader...");
}

void vmkgetStart::createGetStart() {
  // The two strings are joined as they stand, so runDir must end with a separator.
  build(QUrl::fromLocalFile(runDir + helpFile), helpFile, titleFor(helpFile));
}

void vmkgetStart::createGetStart(const QUrl& url, const QString& title) { build(url, url.toString(), title); }

void vmkgetStart::build(const QUrl& url, const QString& shownName, const QString& title) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  resize(750, 600);
  setModal(false);
  helpbody = new QTextBrowser(this);
  helpbody->setReadOnly(true);
  // The pane still emits anchorClicked but does not load the link itself; otherwise a click would
  // bypass the test in followLink.
  helpbody->setOpenLinks(false);
  helpbody->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  helpbody->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(helpbody);

  if (readable(url))
    helpbody->setSource(url, QTextDocument::HtmlResource);
  else
    llui::ui().message(nullptr, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Help file ") + shownName + QStringLiteral(" could not be opened."));

  connect(helpbody, &QTextBrowser::highlighted, this, [this](const QUrl& link) {
    helpbody->viewport()->setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  });
  connect(helpbody, &QTextBrowser::anchorClicked, this, &vmkgetStart::followLink);
  helpbody->moveCursor(QTextCursor::Start);
  show();
}

void vmkgetStart::followLink(const QUrl& link) {
  // Relative links resolve against the page now shown; there is no history.
  const QUrl target = helpbody->source().resolved(link);
  // The test is made on the page without its fragment, while setSource gets the full target and so
  // can scroll to the anchor.
  QUrl page = target;
  page.setFragment(QString());
  if (!readable(page)) {
    llui::ui().message(nullptr, llui::Icon::Warning, llui::kBoxTitle,
                       QStringLiteral("Cannot open Help file ") + link.toString());
    return;
  }
  helpbody->setSource(target, QTextDocument::HtmlResource);
}

void vmkgetStart::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Closing only schedules the deletion of the dialog, so the parent member can still be read
    // afterwards.
    close();
    if (parent) parent->update();
    return;
  }
  QDialog::keyPressEvent(event);
}
