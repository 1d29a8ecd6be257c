#include "vmkPrintJob.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "ui/llui.h"
#include "vmkHTMLEncoder.h"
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
  show();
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

QList<int> vmkPrintJob::topicsOf(vmkjbook& book, const QStringList& selectedRows) {
  QList<int> topics;
  for (const QString& row : selectedRows) topics << book.getTopicMatchID(row.section(QLatin1Char(' '), 0, 0));
  return sortTopics(topics);
}

QString vmkPrintJob::buildPrintPage(vmkjbook& book, const QList<int>& wanted, bool ranges, const Settings& s) {
  // Ids the book does not know add nothing; dropping them first keeps the
  // header on the first topic printed and the closing tags on the last.
  QList<int> topics;
  for (int t : wanted)
    if (t > 0) topics << t;
  auto body = [&](int t) { return book.getTopicBody(t, s.picturesInText, s.scalePictures, false); };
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

QString vmkPrintJob::writePrintPage(const QString& html, const Settings& s) {
  const QString cache = s.userDataDirectory + QStringLiteral("cache/");
  QDir().mkpath(cache);
  const QString stem = cache + QStringLiteral("temp") + llui::ui().now().toString(QStringLiteral("yyyyMMddhhmmss"));
  // Two jobs in one second get distinct pages rather than one replacing the
  // other while it is printed.
  for (int n = 0; n < 1000; ++n) {
    const QString path = stem + (n ? QStringLiteral("_") + QString::number(n) : QString()) + QStringLiteral(".html");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (f.exists()) continue;
      return QString();
    }
    const QByteArray bytes = html.toUtf8();
    if (f.write(bytes) != bytes.size() || !f.flush()) {
      f.close();
      f.remove();
      return QString();
    }
    return path;
  }
  return QString();
}

int vmkPrintJob::printHtml(const QString& html, const QString& baseDirectory, QPrinter& printer, const Settings& s,
                           const QString& footerLeft, const QString& footerRight, vmkPrintStatus* status) {
  const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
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
  if (!p.begin(&printer)) return 0;
  QFont footerFont(QStringLiteral("SansSerif"), 10);
  for (int i = 0; i < pages; ++i) {
    if (status) status->updateStatus(i + 1);
    if (i > 0) printer.newPage();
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
    const QFontMetricsF fm(footerFont, &printer);
    const double baseline = pageHeight - fm.descent() - 1;
    const QString number = QStringLiteral("Page ") + QString::number(i + 1);
    p.drawText(QPointF(int(pageWidth / 2.0 - fm.horizontalAdvance(number) / 2.0), baseline), number);
    p.drawText(QPointF(0, baseline), footerLeft);
    p.drawText(QPointF(pageWidth - fm.horizontalAdvance(footerRight) - 1, baseline), footerRight);
    p.restore();
  }
  p.end();
  if (status) status->close();
  return pages;
}

int vmkPrintJob::doPrint(QWidget* frame, vmkjbook& book, const QString& currentPage, const QStringList& selectedRows,
                         QPrinter& printer, const Settings& s) {
  const Choice choice = askWhich(selectedRows.size());
  if (choice == Choice::Cancel) return 0;
  const int t0 = book.getCurrTopic();
  const QString footerLeft = s.bookName.section(QLatin1Char('/'), -1);
  QString page;
  if (choice == Choice::Current) {
    if (t0 <= 0) return 0;
    page = currentPage;
  } else {
    if (selectedRows.isEmpty()) return 0;
    page = buildPrintPage(book, topicsOf(book, selectedRows), choice == Choice::Range, s);
    const QString path = writePrintPage(page, s);
    if (path.isEmpty()) {
      std::fprintf(stderr, "Print page could not be written in %s\n", qPrintable(s.userDataDirectory));
      return 0;
    }
  }
  if (!llui::ui().print(frame, printer)) return 0;
  vmkPrintStatus status(frame);
  const int pages = printHtml(page, s.userDataDirectory + QStringLiteral("cache"), printer, s, footerLeft,
                              QStringLiteral(" "), &status);
  if (pages == 0) llui::ui().message(frame, llui::Icon::Error, llui::kBoxTitle, QStringLiteral("Printer Exception"));
  return pages;
}
