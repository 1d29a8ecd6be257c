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
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <memory>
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

// How looking up another book's file failed, as the boxes tell it.
// Held: another program held the calling shelf past the lock bound (a
// catalog's code 48 or 46, a bookshelf's busy refusal): told in the shelf's
// own words over the window, not taken for damage.
enum class LookupFailure { None, NoLocalDtd, Held, Catalog, Other };

// What the calling shelf told of a link's book.
struct ShelfLookup {
  LookupFailure failure = LookupFailure::None;
  QString text;  // the catalog's words for a held catalog, or the failure's own
  QString docNo, ref;
  QString path;  // the book's file, "" when the shelf does not hold it
};

// What the scan of the book directories found.
struct FinderScan {
  vmkBookFinder::Candidates found;
  QString failure;
};

// Reads the calling shelf and looks the link's book up in it; runs on a
// worker, so it touches no window.
ShelfLookup lookUpOnShelf(const QString& shelfFile, const QString& target, const QStringList& dirs,
                          const QString& runDir, const QString& userDataDirectory) {
  ShelfLookup r;
  try {
    const vmkjshelf shelf(shelfFile, true, runDir, userDataDirectory);
    if (target.startsWith(QStringLiteral("BREF"))) {
      const qsizetype slash = target.indexOf(QLatin1Char('/'));
      if (slash < 5) throw std::runtime_error("Malformed book reference: " + visible(target).toStdString());
      r.docNo = target.mid(5, slash - 5);
      r.ref = target.mid(slash + 1);
    } else {
      r.docNo = target.mid(5);
    }
    if (!r.docNo.isEmpty()) r.path = shelf.findFileForBook(dirs, r.docNo, QStringLiteral("DOC NUMBER"));
  } catch (const QDOopsException& e) {
    const std::string retry = QDOopsRetryText(e);
    r.failure = e.noLocalDTD ? LookupFailure::NoLocalDtd
                : !retry.empty() ? LookupFailure::Held
                                 : LookupFailure::Catalog;
    r.text = QString::fromStdString(retry);
  } catch (const vmkjshelf::Busy& e) {
    r.failure = LookupFailure::Held;
    r.text = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    r.failure = LookupFailure::Other;
    r.text = QString::fromUtf8(e.what());
  }
  return r;
}

}  // namespace

// The steps of a link to another book that read shelves: each runs on a
// thread of the application's pool and hands its outcome back to this
// window's thread. A newer link overtakes the step running (its outcome is
// dropped, and a scan stops before its next shelf); the window's going
// drops it too, since this object goes with the window.
class vmkBFrame::BookLookup : public QObject {
 public:
  explicit BookLookup(vmkBFrame* frame) : QObject(frame), frame(frame) {}

  // step gets whether it is still wanted, to ask before each shelf.
  template <class Result>
  void run(std::function<Result(const std::function<bool()>& wanted)> step,
           std::function<void(const Result&)> then) {
    const quint64 mine = ++*newest;
    const std::function<bool()> wanted = [newest = newest, mine] { return newest->load() == mine; };
    if (running++ == 0) frame->setCursor(Qt::WaitCursor);
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, mine, then = std::move(then)] {
      const Result result = watcher->result();
      watcher->deleteLater();
      if (--running == 0) frame->unsetCursor();
      if (*newest == mine && !frame->closing) then(result);
    });
    watcher->setFuture(QtConcurrent::run([step = std::move(step), wanted] { return step(wanted); }));
  }
  bool busy() const { return running > 0; }

 private:
  vmkBFrame* frame;
  std::shared_ptr<std::atomic<quint64>> newest = std::make_shared<std::atomic<quint64>>(0);
  int running = 0;
};

bool vmkBFrame::lookingUpBook() const { return bookLookup && bookLookup->busy(); }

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

  // A link to another book: the calling shelf is read, and the book
  // directories scanned when the user asks for it, on a worker (either may
  // wait for another program's lock); the questions, the boxes and the new
  // window follow here.
  void otherBook(const QString& target) {
    // The open book's own directory first, then the book search path.
    QStringList dirs = vmkconfig(runDir, userDataDirectory, QString(), &f).getBookPath(true);
    if (!f.state.getBookPath().isEmpty()) dirs.prepend(QFileInfo(f.state.getBookPath()).absolutePath());
    const QString shelfFile = f.state.getCallingBookshelf();
    const QString rd = runDir, udd = userDataDirectory;
    if (!f.bookLookup) f.bookLookup = new BookLookup(&f);
    f.bookLookup->run<ShelfLookup>([=](const auto&) { return lookUpOnShelf(shelfFile, target, dirs, rd, udd); },
                                   [frame = &f, dirs](const ShelfLookup& found) {
                                     Links{*frame}.afterShelf(found, dirs);
                                   });
  }

  // The book was looked for on the calling shelf.
  void afterShelf(const ShelfLookup& found, const QStringList& dirs) {
    if (found.failure != LookupFailure::None) {
      tellLookupFailure(found.failure, found.text);
      return;
    }
    if (!found.path.isEmpty()) {
      openOtherBook(found.path, found.ref);
      return;
    }
    const QString& docNo = found.docNo;
    const QString text = QStringLiteral("Book with Document No = ") + docNo +
                         QStringLiteral(" not found in current shelf:\n(") + f.state.getCallingBookshelf() +
                         QStringLiteral(").\n Do you want to search other shelves?");
    // An empty number would match the first book of any shelf.
    if (docNo.isEmpty()) {
      warning(QStringLiteral("Could not open book. Book must be in an active shelf."), &f);
      return;
    }
    if (llui::ui().question(&f, llui::kBoxTitle, text, llui::Buttons::YesNo, llui::Answer::Yes) != llui::Answer::Yes)
      return;
    const QString pattern = docNo + QLatin1Char('*');
    f.bookLookup->run<FinderScan>(
        [=](const std::function<bool()>& wanted) {
          FinderScan scanned;
          try {
            scanned.found = vmkBookFinder::scan(dirs, pattern, QStringLiteral("*"), QStringLiteral("*"), wanted);
          } catch (const std::exception& e) {
            scanned.failure = QString::fromUtf8(e.what());
          }
          return scanned;
        },
        [frame = &f, pattern, ref = found.ref](const FinderScan& scanned) {
          Links{*frame}.afterScan(scanned, pattern, ref);
        });
  }

  // The book directories were scanned: one candidate is the book, several
  // are offered.
  void afterScan(const FinderScan& scanned, const QString& pattern, const QString& ref) {
    if (!scanned.failure.isEmpty()) {
      tellLookupFailure(LookupFailure::Other, scanned.failure);
      return;
    }
    vmkBookFinder finder(scanned.found, pattern, &f);
    const QString path = finder.getSelectedFile();
    if (!path.isEmpty()) {
      openOtherBook(path, ref);
      return;
    }
    // Closing the choice among several books says nothing more.
    if (finder.getSelectionNo() <= 1)
      warning(QStringLiteral("Could not open book. Book must be in an active shelf."), &f);
  }

  void tellLookupFailure(LookupFailure failure, const QString& text) {
    switch (failure) {
      case LookupFailure::NoLocalDtd:
        llui::ui().message(&f, llui::Icon::Error, QStringLiteral("QDX Read Error"),
                           QStringLiteral("No local DTD was found"));
        break;
      case LookupFailure::Held:
        llui::ui().message(&f, llui::Icon::Error, QStringLiteral("QDX Error"), text);
        break;
      case LookupFailure::Catalog:
        llui::ui().message(&f, llui::Icon::Error, QStringLiteral("QDX Error"),
                           QStringLiteral("If the shelf is not corrupted, and upgrading your software to the latest "
                                          "QVL does not resolve the problem,then report the problem to the owner of "
                                          "the shelf"));
        break;
      case LookupFailure::Other:
        llui::ui().message(nullptr, llui::Icon::Error, QStringLiteral("QDX Error"), text);
        break;
      case LookupFailure::None:
        break;
    }
  }

  void openOtherBook(const QString& path, const QString& ref) {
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
