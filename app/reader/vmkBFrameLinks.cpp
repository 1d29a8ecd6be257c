// The reader window's link dispatch: what each kind of link in a topic page
// does when the mouse enters or leaves it and when the user follows it.
#include "vmkSaveFile.h"
#include "vmkBFrame.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>
#include <stdexcept>
#include <utility>

#include "QDShelf.h"
#include "ui/llui.h"
#include "vmkBookFinder.h"
#include "vmkBrowserControl.h"
#include "vmkConsole.h"
#include "vmkconfig.h"
#include "vmkjXPicture.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"
#include "vmkjshelf.h"
#include "vmkpEditorPane.h"
#include "vmktipWindow.h"

using vmkconsole::line;

namespace {

// The pane's link listener: watches its viewport and reports the mouse
// entering and leaving links and a click on a link. A click counts when the
// button goes down and up on the same link without a drag; the text
// browser's own click signal is not used, since it is held back whenever
// the pane has the keyboard focus and marks the link it last followed.
class LinkListener : public QObject {
public:
  LinkListener(vmkpEditorPane* pane, std::function<void(const QPoint&)> moved,
               std::function<void(const QString&, const QString&)> update)
      : QObject(pane), pane(pane), moved(std::move(moved)), update(std::move(update)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        moved(at);
        under(pane->linkAt(at));
        break;
      }
      case QEvent::Leave:
        // Showing the tip window under the pointer makes some window
        // systems report a leave although the pointer has not moved.
        if (!pane->viewport()->rect().contains(pane->viewport()->mapFromGlobal(QCursor::pos()))) under(QString());
        break;
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressedAt = mouse->position().toPoint();
        pressed = mouse->button() == Qt::LeftButton ? pane->linkAt(pressedAt) : QString();
        break;
      }
      case QEvent::MouseButtonRelease: released(*static_cast<QMouseEvent*>(event)); break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  void under(const QString& anchor) {
    if (anchor == current) return;
    if (!current.isEmpty()) update(QStringLiteral("EXITED"), current);
    current = anchor;
    if (!current.isEmpty()) update(QStringLiteral("ENTERED"), current);
  }
  void released(const QMouseEvent& e) {
    const QString anchor = std::exchange(pressed, QString());
    const QPoint at = e.position().toPoint();
    if (e.button() != Qt::LeftButton || anchor.isEmpty() || pane->linkAt(at) != anchor ||
        (at - pressedAt).manhattanLength() >= QApplication::startDragDistance())
      return;
    // After the pane has finished with the release: following the link may
    // replace the page under it or open modal boxes.
    QMetaObject::invokeMethod(
        this, [this, anchor] { update(QStringLiteral("ACTIVATED"), anchor); }, Qt::QueuedConnection);
  }

  vmkpEditorPane* pane;
  std::function<void(const QPoint&)> moved;
  std::function<void(const QString&, const QString&)> update;
  QString current, pressed;
  QPoint pressedAt;
};

// A path inside one of the directories (symbolic links resolved), or "".
QString insideOneOf(const QString& path, const QStringList& dirs) {
  const QString file = QFileInfo(path).canonicalFilePath();
  if (file.isEmpty() || !QFileInfo(file).isFile()) return QString();
  for (const QString& dir : dirs) {
    const QString root = QFileInfo(dir).canonicalFilePath();
    if (!root.isEmpty() && file.startsWith(root + QLatin1Char('/'))) return file;
  }
  return QString();
}

// The address as a JavaScript string body that can neither end the string
// nor the script element: everything but plain address characters becomes
// a \u escape.
QString scriptString(const QString& address) {
  static const QString plain = QStringLiteral(":/.-_~?=#%+,;@!$()*[]");
  QString out;
  for (const QChar c : address) {
    if ((c.unicode() < 0x80 && c.isLetterOrNumber()) || plain.contains(c))
      out += c;
    else
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  return out;
}

// Characters a box would not show as they are, written visibly.
QString visible(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

}  // namespace

// The actions of the activated links, with access to the window's members.
struct vmkBFrame::Links {
  vmkBFrame& f;

  void warning(const QString& text, QWidget* owner) {
    llui::ui().message(owner, llui::Icon::Warning, llui::kBoxTitle, text);
  }
  void showCurrentAgain() {
    if (f.book()) f.displayTopic(f.book()->getCurrTopic(), false, false);
  }

  void note(const QString& number) {
    bool ok = false;
    const int n = number.toInt(&ok, 10);
    vmkjnote* notes = f.book()->getNotes();
    // A note link names a note of this book; any other number is refused
    // rather than opening an editor on nothing.
    if (!ok || n < 0 || !notes || n >= notes->numNotes()) {
      warning(QStringLiteral("Cannot open note ") + visible(number), &f);
      return;
    }
    f.jNote = new vmkjnotes(&f, f.frameGeometry(), *f.book(), f.state.getBookName(), n, runDir);
  }

  void topic(const QString& id) {
    const int n = f.book()->getTopicMatchID(id);
    if (n >= 1)
      f.displayTopic(n);
    else if (n == -1)
      f.bookError();
  }

  // A relative address is looked up in the cache and the system directory
  // only, never elsewhere on the disk.
  void relative(const QString& target) {
    const QString cacheDir = userDataDirectory + QStringLiteral("cache");
    const QStringList allowed{cacheDir, runDir};
    const QUrl address(target);
    QString file;
    if (address.isValid() && address.scheme().isEmpty()) {
      const QUrl resolved = f.topicbody->source().resolved(address);
      if (resolved.isLocalFile()) file = insideOneOf(resolved.toLocalFile(), allowed);
      for (const QString& dir : allowed)
        if (file.isEmpty() && !address.path().isEmpty()) file = insideOneOf(dir + address.path(), {dir});
    }
    QUrl page = QUrl::fromLocalFile(file);
    if (address.hasFragment()) page.setFragment(address.fragment());
    if (file.isEmpty() || !f.topicbody->loadPage(page)) {
      warning(QStringLiteral("Cannot open URL ") + target, &f);
      showCurrentAgain();
    }
  }

  // Only http and https addresses go out, through the redirect page.
  void web(const QString& target) {
    const QUrl url(target, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    QString failure;
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
      failure = QStringLiteral("Not a web address: ") + visible(target);
    const QString page = userDataDirectory + QStringLiteral("cache/redirect.html");
    QString notWritten;  // the page's file and why it could not be written
    if (failure.isEmpty()) {
      const QString a = QLatin1Char('"') + scriptString(url.toString(QUrl::FullyEncoded)) + QLatin1Char('"');
      const QString html = QStringLiteral("<HTML><SCRIPT LANGUAGE=\"JavaScript\">if(top.history.length > 0){ window.open(") +
                           a + QStringLiteral("); top.history.back();}else{self.location.href=") + a +
                           QStringLiteral(";}</SCRIPT></HTML>");
      vmkbook::saveFileBytes(page, html.toUtf8(), &failure);
      notWritten = failure;
    }
    if (failure.isEmpty()) {
      const QString browser = vmkBFrame::webBrowser.trimmed();
      const bool started = browser.isEmpty() ? llui::ui().openUrl(url) : llui::ui().startProcess(browser, {page});
      if (!started) failure = QStringLiteral("The browser could not be started: ") + browser;
    }
    if (failure.isEmpty()) return;
    line(failure);
    warning(QStringLiteral("WebBrowser is undefined or not supported, Cannot open URL - ") + target +
                (notWritten.isEmpty() ? QString() : QLatin1Char('\n') + notWritten),
            &f);
    showCurrentAgain();
  }

  // A program named by a book runs only when the user says so, with its
  // words as the argument vector and no shell.
  void program(const QString& commandLine) {
    QStringList words = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
      warning(QStringLiteral("Cannot start program ") + commandLine, &f);
      return;
    }
    const QString program = words.takeFirst();
    QString shown;
    for (const QString& w : words) shown += QStringLiteral("\n    \"") + visible(w) + QLatin1Char('"');
    const QString question = QStringLiteral("This book asks to start a program.\n\nProgram: \"") + visible(program) +
                             QStringLiteral("\"\nArguments:") + (words.isEmpty() ? QStringLiteral(" none") : shown) +
                             QStringLiteral("\n\nDo you want to start it?");
    if (llui::ui().question(&f, llui::kBoxTitle, question, llui::Buttons::YesNo, llui::Answer::No) != llui::Answer::Yes)
      return;
    if (!llui::ui().startProcess(program, words)) warning(QStringLiteral("Cannot start program ") + commandLine, &f);
  }

  void picture(const QString& name) {
    // The book's picture window is a child of this window while it is open.
    for (const QDialog* d : f.findChildren<QDialog*>())
      if (d->isVisible() && d->windowTitle() == QStringLiteral("KWD Lumeleaf Reader Image")) return;
    f.book()->setLowResolution(true);
    f.book()->getPicture(f.state.getBookName(), name, f.size());
    f.book()->showPic(&f, name);
  }

  void reference(const QString& ref) {
    f.state.setTarget(ref);
    const int n = f.book()->getTopicMatchRef(ref);
    if (n >= 1)
      f.displayTopic(n);
    else if (n == -1)
      f.bookError();
  }

  void otherBook(const QString& target) {
    QString path, docNo, ref;
    try {
      vmkjshelf shelf(f.state.getCallingBookshelf(), true, runDir, userDataDirectory);
      if (target.startsWith(QStringLiteral("BREF"))) {
        const qsizetype slash = target.indexOf(QLatin1Char('/'));
        if (slash < 5) throw std::runtime_error("Malformed book reference: " + visible(target).toStdString());
        docNo = target.mid(5, slash - 5);
        ref = target.mid(slash + 1);
      } else {
        docNo = target.mid(5);
      }
      // The open book's own directory first, then the book search path.
      QStringList dirs = vmkconfig(runDir, userDataDirectory, QString(), &f).getBookPath(true);
      if (!f.state.getBookPath().isEmpty()) dirs.prepend(QFileInfo(f.state.getBookPath()).absolutePath());
      // An empty number would match the first book of any shelf.
      if (!docNo.isEmpty()) path = shelf.findFileForBook(dirs, docNo, QStringLiteral("DOC NUMBER"));
      if (path.isEmpty()) {
        bool declined = false, several = false;
        const QString text = QStringLiteral("Book with Document No = ") + docNo +
                             QStringLiteral(" not found in current shelf:\n(") + f.state.getCallingBookshelf() +
                             QStringLiteral(").\n Do you want to search other shelves?");
        if (!docNo.isEmpty() &&
            llui::ui().question(&f, llui::kBoxTitle, text, llui::Buttons::YesNo, llui::Answer::Yes) == llui::Answer::Yes) {
          vmkBookFinder finder(dirs, docNo + QLatin1Char('*'), QStringLiteral("*"), QStringLiteral("*"), &f);
          path = finder.getSelectedFile();
          several = path.isEmpty() && finder.getSelectionNo() > 1;
        } else {
          declined = !docNo.isEmpty();
        }
        if (path.isEmpty()) {
          if (!declined && !several)
            warning(QStringLiteral("Could not open book. Book must be in an active shelf."), &f);
          return;
        }
      }
    } catch (const QDOopsException& e) {
      // Held by another program past the lock bound: not damaged.
      const std::string retry = QDOopsRetryText(e);
      if (e.noLocalDTD)
        llui::ui().message(&f, llui::Icon::Error, QStringLiteral("QDX Read Error"),
                           QStringLiteral("No local DTD was found"));
      else if (!retry.empty())
        llui::ui().message(&f, llui::Icon::Error, QStringLiteral("QDX Error"), QString::fromStdString(retry));
      else
        llui::ui().message(&f, llui::Icon::Error, QStringLiteral("QDX Error"),
                           QStringLiteral("If the shelf is not corrupted, and upgrading your software to the latest "
                                          "QVL does not resolve the problem,then report the problem to the owner of "
                                          "the shelf"));
      return;
    } catch (const std::exception& e) {
      llui::ui().message(nullptr, llui::Icon::Error, QStringLiteral("QDX Error"), QString::fromStdString(e.what()));
      return;
    }
    QStringList args{path};
    if (!ref.isEmpty()) args << QStringLiteral("-r") << ref;
    args << QStringLiteral("-b") << f.state.getCallingBookshelf();
    try {
      new vmkBFrame(args);
    } catch (const std::exception& e) {
      line(QString::fromStdString(e.what()));
      llui::ui().message(&f, llui::Icon::Error, llui::kBoxTitle,
                         QStringLiteral("Publication ") + path + QStringLiteral(" could not be opened."));
    }
  }
};

void vmkBFrame::followLink(const QString& rawTarget) { hyperlinkUpdate(QStringLiteral("ACTIVATED"), rawTarget); }

void vmkBFrame::installLinkListener() {
  static const QString name = QStringLiteral("linkListener");
  if (topicbody->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  // The listener takes over the pane's own click report.
  disconnect(topicbody, &vmkpEditorPane::linkActivated, this, &vmkBFrame::followLink);
  topicbody->viewport()->setMouseTracking(true);
  auto* listener = new LinkListener(
      topicbody, [this](const QPoint& at) { mousePos = at; },
      [this](const QString& type, const QString& target) { hyperlinkUpdate(type, target); });
  listener->setObjectName(name);
  topicbody->viewport()->installEventFilter(listener);
}

void vmkBFrame::hyperlinkUpdate(const QString& type, const QString& t) {
  if (type == QStringLiteral("ENTERED")) {
    // Just below the pointer: a tip under it would take the click meant for
    // the link.
    const QPoint at = topicbody->viewport()->mapToGlobal(mousePos) + QPoint(2, 20);
    QString tip;
    if (t.toUpper().startsWith(QStringLiteral("HTTP")) || t.startsWith(QLatin1Char('/')))
      tip = t;
    else if (t.startsWith(QStringLiteral("PROG")))
      tip = QStringLiteral("Program: ") + t.mid(5);
    if (!tip.isNull()) {
      delete tw;
      auto* w = new vmktipWindow(tip, at.x(), at.y());
      // Owned by this window, so that it goes away with it; the pointer
      // passes through it, or the pane would see the mouse leave the link.
      w->setParent(this, w->windowFlags() | Qt::WindowTransparentForInput);
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
      w->show();
      tw = w;
    }
    topicbody->viewport()->setCursor(Qt::PointingHandCursor);
    return;
  }
  if (type == QStringLiteral("EXITED")) {
    if (tw) tw->hide();
    topicbody->viewport()->unsetCursor();
    return;
  }
  if (type != QStringLiteral("ACTIVATED") || !book()) return;
  Links links{*this};
  if (t.startsWith(QStringLiteral("NOTE"))) links.note(t.mid(4));
  if (t.startsWith(QStringLiteral("TOCI:"))) links.topic(t.mid(5));
  if (t.startsWith(QLatin1Char('/'))) links.relative(t);
  if (t.toUpper().startsWith(QStringLiteral("HTTP"))) links.web(t);
  if (t.startsWith(QStringLiteral("PROG"))) links.program(t.mid(5));
  if (t.startsWith(QStringLiteral("MITEM:"))) links.topic(t.mid(6));
  if (t.startsWith(QStringLiteral("REF:"))) {
    const QString ref = t.mid(4);
    if (ref.startsWith(QStringLiteral("PIC")))
      links.picture(ref.mid(3));
    else
      links.reference(ref);
  }
  if (t.startsWith(QStringLiteral("BOOK")) || t.startsWith(QStringLiteral("BREF"))) links.otherBook(t);
  if (t.startsWith(QStringLiteral("ERR"))) links.warning(t.mid(4), this);
}
