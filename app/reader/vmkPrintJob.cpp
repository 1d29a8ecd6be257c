#include "vmkPrintJob.h"

#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPdfWriter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "fs/safereplace.h"

#include "ui/llui.h"
#include "vmkHTMLEncoder.h"
#include "vmkSaveFile.h"
#include "vmkjbook.h"

vmkPrintStatus::vmkPrintStatus(QWidget* frame) : QDialog(nullptr) {
  setWindowTitle(QStringLiteral("Printing"));
  setFixedSize(263, 75);
  statusMessage = new QLabel(QStringLiteral("Printing"), this);
  QFont f(QStringLiteral("Dialog"), 10);
  f.setItalic(true);
  statusMessage->setFont(f);
  statusMessage->setStyleSheet(QStringLiteral("color: black"));
  statusMessage->setGeometry(13, 24, 240, 13);
  if (frame) move(frame->geometry().center() - rect().center());
  // The windows keep painting while a job prints, but take no input until
  // it ends: nothing can close the window or change its book under it.
  setWindowModality(Qt::ApplicationModal);
  show();
}

void vmkPrintStatus::reject() {}

void vmkPrintStatus::closeEvent(QCloseEvent* event) {
  if (!finished) event->ignore();
}

void vmkPrintStatus::finish() {
  finished = true;
  close();
}

void vmkPrintStatus::updateStatus(int n) {
  statusMessage->setText(QStringLiteral("Printing page ") + QString::number(n));
  statusMessage->repaint();
}

QString vmkPrintStatus::text() const { return statusMessage->text(); }

vmkPrintJob::Choice vmkPrintJob::askWhich(int selectedRows) {
  QDialog box;
  box.setWindowTitle(QStringLiteral("Print"));
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel(QStringLiteral("Print which topics?")));
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  QList<Choice> choices{Choice::Current, Choice::Selected};
  if (selectedRows >= 2) choices << Choice::Range;
  choices << Choice::Cancel;
  const char* names[] = {"Cancel", "Current", "Selected", "Range"};
  for (Choice c : choices) {
    auto* b = new QPushButton(QString::fromLatin1(names[int(c)]));
    row->addWidget(b);
    if (c == Choice::Current) b->setDefault(true);
    QObject::connect(b, &QPushButton::clicked, &box, [&box, c] { box.done(int(c) + 10); });
  }
  const int rc = llui::ui().exec(box);
  return rc >= 10 ? Choice(rc - 10) : Choice::Cancel;
}

QList<int> vmkPrintJob::sortTopics(QList<int> topics) {
  std::sort(topics.begin(), topics.end());
  return topics;
}

QList<int> vmkPrintJob::topicsOf(vmkjbook& book, const QStringList& selectedRows,
                                 const std::function<void()>& betweenRows) {
  QList<int> topics;
  for (const QString& row : selectedRows) {
    topics << book.getTopicMatchID(row.section(QLatin1Char(' '), 0, 0));
    if (betweenRows) betweenRows();
  }
  return sortTopics(topics);
}

QString vmkPrintJob::buildPrintPage(vmkjbook& book, const QList<int>& wanted, bool ranges, const Settings& s,
                                    const std::function<void()>& betweenTopics) {
  // Ids the book does not know add nothing; dropping them first keeps the
  // header on the first topic printed and the closing tags on the last.
  QList<int> topics;
  for (int t : wanted)
    if (t > 0) topics << t;
  auto body = [&](int t) {
    QString b = book.getTopicBody(t, s.picturesInText, s.scalePictures, false);
    if (betweenTopics) betweenTopics();
    return b;
  };
  const QString rule = QStringLiteral("\n<HR>\n");
  QString page;
  const int m = topics.size();
  for (int k = 0; k < m; ++k) {
    const int a = topics[k];
    if (k == 0) {
      // The header the topic pane's pages have: the settings' values as text.
      page += vmkHTMLEncoder::pageStart(s.fontSize, s.fontFamily) + body(a);
    } else if (k == m - 1) {
      page += rule + body(a) + QStringLiteral("</BODY></HTML>");
      continue;
    } else {
      page += rule + body(a);
    }
    if (ranges && k + 1 < m)
      for (int t = a + 1; t < topics[k + 1]; ++t) page += rule + body(t);
  }
  return page;
}

std::function<void(int)> vmkPrintJob::pageDrawnForTesting;
std::function<void()> vmkPrintJob::workerStartsForTesting;

QString vmkPrintJob::writePrintPage(const QString& html, const Settings& s, Failure* failure) {
  const QString cache = s.userDataDirectory + QStringLiteral("cache/");
  QDir().mkpath(cache);
  const QString stem = cache + QStringLiteral("temp") + llui::ui().now().toString(QStringLiteral("yyyyMMddhhmmss"));
  const QByteArray bytes = html.toUtf8();
  // Two jobs in one second get distinct pages rather than one replacing the
  // other while it is printed.
  for (int n = 0; n < 1000; ++n) {
    const QString path = stem + (n ? QStringLiteral("_") + QString::number(n) : QString()) + QStringLiteral(".html");
    // A name already taken is passed over before the page is written, so
    // that a failure names the page this job writes, not another job's.
    // (The rename that refuses an existing file still settles a race.)
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
    std::string error;
    llfs::Step step{};
    if (llfs::replaceFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())),
                          &error, &step, llfs::ReplaceMode::CreateNew))
      return path;
    const int cause = errno;
    if (cause == EEXIST) continue;
    std::fprintf(stderr, "%s\n", error.c_str());
    // In place though the folder's sync failed: the page is there for this
    // job, which is all it is written for.
    if (vmkbook::wentInPlace(step)) return path;
    if (failure) *failure = Failure{path, QString::fromLocal8Bit(std::strerror(cause))};
    return QString();
  }
  if (failure) *failure = Failure{stem + QStringLiteral(".html"), QString::fromLocal8Bit(std::strerror(EEXIST))};
  return QString();
}

namespace {

// How often the status box looks at the worker's page.
constexpr int kFollowMs = 25;

// A PDF file's bytes on their way through the one safe replacement: the
// file the user chose is replaced only once the whole job is written, so a
// job that fails keeps the old file whole. Writes are gathered in chunks;
// the first one refused makes every later one fail.
class ReplacementDevice : public QIODevice {
 public:
  explicit ReplacementDevice(llfs::Replacement& save) : save(save) { open(QIODevice::WriteOnly); }
  // Hands the gathered bytes on; false once a write was refused.
  bool flushChunk() {
    if (ok && !chunk.isEmpty()) ok = save.write(std::string_view(chunk.constData(), size_t(chunk.size())));
    chunk.clear();
    return ok;
  }
  qint64 bytesWritten() const { return total; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (!ok) return -1;
    chunk.append(data, len);
    total += len;
    if (chunk.size() >= kChunkBytes && !flushChunk()) return -1;
    return len;
  }

 private:
  static constexpr qsizetype kChunkBytes = 256 * 1024;
  llfs::Replacement& save;
  QByteArray chunk;
  qint64 total = 0;
  bool ok = true;
};

// Where a job's pages go: the printer itself, or, for a PDF file, a writer
// onto the file's safe replacement (or onto a device or pipe the user
// prints to, opened by this job), so that every write to it is checked.
struct PrintTarget {
  QPrinter& printer;
  std::unique_ptr<QFile> file;             // a device or pipe, written as it is
  std::unique_ptr<llfs::Replacement> save;  // a file, replaced when the job is whole
  std::unique_ptr<ReplacementDevice> saving;
  std::unique_ptr<QPdfWriter> pdf;
  QPagedPaintDevice* device() { return pdf ? static_cast<QPagedPaintDevice*>(pdf.get()) : &printer; }
  QString name() const { return file || save ? printer.outputFileName() : printer.printerName(); }
  QRectF printable() const {
    return pdf ? QRectF(pdf->pageLayout().paintRectPixels(pdf->resolution())) : printer.pageRect(QPrinter::DevicePixel);
  }
  // Why writing the PDF failed, "" while it has not.
  QString writeError() const {
    if (file && file->error() != QFileDevice::NoError) return file->errorString();
    if (save && save->errorNumber() != 0) return QString::fromLocal8Bit(std::strerror(save->errorNumber()));
    return QString();
  }
};

bool openPdfTarget(PrintTarget& t, vmkPrintJob::Failure& failure) {
  const QString name = t.printer.outputFileName();
  const QFileInfo chosen(name);
  QIODevice* out = nullptr;
  if (chosen.exists() && !chosen.isFile()) {
    // Not a file to replace (a device, a pipe): the bytes go to it directly.
    t.file = std::make_unique<QFile>(name);
    if (!t.file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      failure = {name, t.file->errorString()};
      return false;
    }
    out = t.file.get();
  } else {
    t.save = std::make_unique<llfs::Replacement>();
    if (!t.save->begin(QFile::encodeName(name).toStdString())) {
      failure = {name, t.writeError()};
      return false;
    }
    t.saving = std::make_unique<ReplacementDevice>(*t.save);
    out = t.saving.get();
  }
  t.pdf = std::make_unique<QPdfWriter>(out);
  t.pdf->setResolution(t.printer.resolution());
  t.pdf->setPageLayout(t.printer.pageLayout());
  t.pdf->setTitle(t.printer.docName());
  t.pdf->setCreator(t.printer.creator());
  t.pdf->setPdfVersion(t.printer.pdfVersion());
  return true;
}

// After the painter's end: the PDF file whole on disk, or the printer
// without an error.
bool finishTarget(PrintTarget& t, vmkPrintJob::Failure& failure) {
  if (!t.file && !t.save) {
    if (t.printer.printerState() != QPrinter::Error) return true;
    failure = {t.name(), QStringLiteral("the printer did not take the job")};
    return false;
  }
  t.pdf.reset();
  if (t.save) {
    bool ok = t.saving->flushChunk();
    if (ok && t.saving->bytesWritten() == 0) {
      t.save->abandon();
      failure = {t.name(), QStringLiteral("nothing was written")};
      return false;
    }
    ok = ok && t.save->commit();
    if (!ok && vmkbook::wentInPlace(t.save->failedStep())) {
      // The whole PDF is in place: the job printed, and the step is told.
      failure = {t.name(), QString::fromStdString(t.save->error()), true};
      return true;
    }
    if (!ok) failure = {t.name(), t.writeError()};
    return ok;
  }
  bool ok = t.file->flush() && t.file->error() == QFileDevice::NoError;
  QString reason = t.file->errorString();
  t.file->close();
  if (ok && t.file->error() != QFileDevice::NoError) {
    ok = false;
    reason = t.file->errorString();
  }
  if (ok && t.file->size() == 0) {
    ok = false;
    reason = QStringLiteral("nothing was written");
  }
  if (!ok) failure = {t.name(), reason};
  return ok;
}

}  // namespace

int vmkPrintJob::printHtml(const QString& html, const QString& baseDirectory, QPrinter& printer, const Settings& s,
                           const QString& footerLeft, const QString& footerRight, Failure* failureOut,
                           const std::function<void(int)>& progress) {
  Failure failure;
  PrintTarget target{printer, {}, {}, {}, {}};
  auto failed = [&](const QString& reason) {
    // A PDF file that the system refused says why itself: a page the writer
    // cannot start after a failed write is no reason of its own.
    if (!failure.failed() && !target.writeError().isEmpty()) failure = {target.name(), target.writeError()};
    if (!failure.failed()) failure = {QString(), reason};
    if (failure.file.isEmpty()) failure.file = printer.outputFileName().isEmpty() ? printer.printerName()
                                                                                   : printer.outputFileName();
    if (failureOut) *failureOut = failure;
    return 0;
  };
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
      !openPdfTarget(target, failure))
    return failed(failure.reason);
  QPagedPaintDevice* device = target.device();

  const QRectF printable = target.printable();
  // The pane's width in screen pixels fills the printable width.
  const double scale = printable.width() / double(qMax(1, s.paneWidth));
  const int pageWidth = int(printable.width() / scale);
  const int pageHeight = int(printable.height() / scale);
  const int footerBand = int(pageHeight * 0.06);
  const int bodyHeight = pageHeight - footerBand;

  QTextDocument doc;
  doc.setBaseUrl(QUrl::fromLocalFile(baseDirectory + QLatin1Char('/')));
  doc.setHtml(html);
  // Laid out in pages of the body height: content taller than a page runs
  // on to the next page instead of being cut off.
  doc.setPageSize(QSizeF(pageWidth, bodyHeight));
  const int pages = doc.pageCount();

  QPainter p;
  if (!p.begin(device)) return failed(QStringLiteral("the print job could not be started"));
  QFont footerFont(QStringLiteral("SansSerif"), 10);
  for (int i = 0; i < pages; ++i) {
    if (progress) progress(i + 1);
    if (i > 0 && !device->newPage()) {
      p.end();
      return failed(QStringLiteral("page ") + QString::number(i + 1) + QStringLiteral(" could not be started"));
    }
    p.save();
    p.scale(scale, scale);
    p.setClipRect(QRectF(0, 0, pageWidth, bodyHeight));
    p.translate(0, -double(i) * bodyHeight);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, double(i) * bodyHeight, pageWidth, bodyHeight);
    doc.documentLayout()->draw(&p, ctx);
    p.restore();

    p.save();
    p.scale(scale, scale);
    p.setFont(footerFont);
    p.setPen(Qt::black);
    const QFontMetricsF fm(footerFont, device);
    const double baseline = pageHeight - fm.descent() - 1;
    const QString number = QStringLiteral("Page ") + QString::number(i + 1);
    p.drawText(QPointF(int(pageWidth / 2.0 - fm.horizontalAdvance(number) / 2.0), baseline), number);
    p.drawText(QPointF(0, baseline), footerLeft);
    p.drawText(QPointF(pageWidth - fm.horizontalAdvance(footerRight) - 1, baseline), footerRight);
    p.restore();
    if (pageDrawnForTesting) pageDrawnForTesting(i + 1);
  }
  if (!p.end()) return failed(QStringLiteral("the print job could not be finished"));
  if (!finishTarget(target, failure)) return failed(failure.reason);
  if (failure.inPlace && failureOut) *failureOut = failure;
  return pages;
}

int vmkPrintJob::doPrint(QWidget* frame, vmkjbook& book, const QString& currentPage, const QStringList& selectedRows,
                         QPrinter& printer, const Settings& s) {
  const Choice choice = askWhich(selectedRows.size());
  if (choice == Choice::Cancel) return 0;
  const int t0 = book.getCurrTopic();
  const QString footerLeft = s.bookName.section(QLatin1Char('/'), -1);
  if (choice == Choice::Current && t0 <= 0) return 0;
  if (choice != Choice::Current && selectedRows.isEmpty()) return 0;
  if (!llui::ui().print(frame, printer)) return 0;
  vmkPrintStatus status(frame);
  QString page = currentPage;
  if (choice != Choice::Current) {
    // The window's events are handled between two topics: the window and
    // the status box stay painted while a long page is built.
    const auto turn = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    page = buildPrintPage(book, topicsOf(book, selectedRows, turn), choice == Choice::Range, s, turn);
  }
  // Writing the print page, laying it out and drawing the pages run on a
  // worker; this thread only counts the pages in the status box. The two
  // share nothing but the outcome, handed over once the worker is done,
  // and the number of the page being drawn.
  struct Outcome {
    int pages = 0;
    Failure failure;
    bool pageFile = false;  // the print page could not be written
  };
  Outcome outcome;
  std::atomic<int> drawing{0};
  std::atomic<bool> done{false};
  // A thread of Qt's: the layout starts timers of its own.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    if (workerStartsForTesting) workerStartsForTesting();
    try {
      if (choice != Choice::Current && writePrintPage(page, s, &outcome.failure).isEmpty()) {
        outcome.pageFile = true;
      } else {
        outcome.pages = printHtml(page, s.userDataDirectory + QStringLiteral("cache"), printer, s, footerLeft,
                                  QStringLiteral(" "), &outcome.failure,
                                  [&drawing](int n) { drawing.store(n, std::memory_order_relaxed); });
      }
    } catch (const std::exception& e) {
      outcome.pages = 0;
      outcome.failure = {s.bookName, QString::fromLocal8Bit(e.what())};
    }
    done.store(true, std::memory_order_release);
  }));
  // The status box follows the worker by looking, not by calls queued from
  // it; once the worker is done it shows the last page a moment before the
  // loop ends.
  QEventLoop loop;
  QTimer follow;
  bool seenDone = false;
  int shown = 0;
  QObject::connect(&follow, &QTimer::timeout, &loop, [&] {
    if (seenDone) {
      loop.quit();
      return;
    }
    seenDone = done.load(std::memory_order_acquire);
    if (const int n = drawing.load(std::memory_order_relaxed); n > shown) status.updateStatus(shown = n);
  });
  follow.start(kFollowMs);
  worker->start();
  loop.exec();
  follow.stop();
  worker->wait();
  // Whatever ended the loop, the outcome is read after the worker's end.
  (void)done.load(std::memory_order_acquire);
  status.finish();
  if (outcome.pageFile) {
    llui::ui().message(frame, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("The print page could not be written, so nothing was printed.\n") +
                           outcome.failure.file + QStringLiteral(": ") + outcome.failure.reason);
    return 0;
  }
  if (outcome.failure.inPlace) vmkbook::tellSavedButStepFailed(frame, outcome.failure.file, outcome.failure.reason);
  if (outcome.pages == 0) {
    QString text = QStringLiteral("Printer Exception");
    if (outcome.failure.failed()) text += QLatin1Char('\n') + outcome.failure.file + QStringLiteral(": ") + outcome.failure.reason;
    llui::ui().message(frame, llui::Icon::Error, llui::kBoxTitle, text);
  }
  return outcome.pages;
}
