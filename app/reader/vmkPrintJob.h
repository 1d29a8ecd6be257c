// Printing topics of the open book: the choice of topics, the print page
// that joins them, and the print job that lays the page out into pages of
// the printer's printable area with a footer line on each.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCloseEvent;
class QLabel;
class QPrinter;
class QWidget;
class vmkjbook;

// The small "Printing" window with the number of the page being printed.
// It stays until the job ends: neither Escape nor a close request takes it
// away, so that the windows it holds take no input meanwhile.
class vmkPrintStatus : public QDialog {
  Q_OBJECT
public:
  explicit vmkPrintStatus(QWidget* frame);
  void updateStatus(int n);
  QString text() const;
  // The job has ended: the window goes.
  void finish();

protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

private:
  QLabel* statusMessage;
  bool finished = false;
};

class vmkPrintJob {
public:
  enum class Choice { Cancel, Current, Selected, Range };

  struct Settings {
    QString bookName;           // the book's file name; its last component is the left footer
    QString userDataDirectory;  // ends with '/'; print pages go to its "cache" folder
    QString fontSize = QStringLiteral("14");
    QString fontFamily = QStringLiteral("Dialog");
    bool picturesInText = true;
    bool scalePictures = true;
    int paneWidth = 600;  // the topic pane's width: the page is scaled so it fills the printable width
  };

  // Why a job printed nothing: the file (the PDF, the print page, or the
  // printer's name) and the system's reason.
  struct Failure {
    QString file;
    QString reason;
    // The PDF file went in place all the same: only a step after its
    // rename failed (the folder's sync), which reason names. The job
    // printed.
    bool inPlace = false;
    bool failed() const { return !reason.isEmpty() && !inPlace; }
  };

  // Asks "Print which topics?" with "Current", "Selected" and, for two or
  // more selected rows, "Range".
  static Choice askWhich(int selectedRows);

  // Topic numbers of the selected contents rows (text up to the first
  // blank is the topic id), unknown ids left out, ascending. betweenRows,
  // when given, runs after each row's id is looked up.
  static QList<int> topicsOf(vmkjbook& book, const QStringList& selectedRows,
                             const std::function<void()>& betweenRows = {});
  static QList<int> sortTopics(QList<int> topics);

  // The print page of these topics; with ranges, every topic between two
  // neighbours is included too. betweenTopics, when given, runs after each
  // topic's body is added.
  static QString buildPrintPage(vmkjbook& book, const QList<int>& topics, bool ranges, const Settings& s,
                                const std::function<void()>& betweenTopics = {});
  // Writes the page into the cache under a name no other page has; empty
  // when it could not be written, with the reason in failure.
  static QString writePrintPage(const QString& html, const Settings& s, Failure* failure = nullptr);

  // Lays the page out and prints every page that has content, with
  // "Page n" in the middle of the footer, the left footer at its left and
  // the right footer at its right. Answers the number of pages printed; 0
  // with failure set when the output could not be made whole (the painter's
  // end, a page the printer refused, a PDF file that could not be written).
  // A PDF file that went in place though a step after its rename failed is
  // printed: its pages are answered, with failure set inPlace.
  // Safe on a worker thread; progress, when given, is called there before
  // each page is drawn.
  static int printHtml(const QString& html, const QString& baseDirectory, QPrinter& printer, const Settings& s,
                       const QString& footerLeft, const QString& footerRight, Failure* failure = nullptr,
                       const std::function<void(int)>& progress = {});

  // The whole command: asks which topics, asks the print dialog, builds the
  // page and prints. `currentPage` is the HTML the topic pane shows. The
  // page is laid out and printed on a worker while the status box counts
  // the pages; the window keeps painting. Returns once the worker has
  // ended, so the printer and the frame need only outlive the call. Answers
  // the number of pages printed (0 when nothing was printed). Building the
  // page moves the book's current topic; the caller shows the topic that
  // was current before again.
  static int doPrint(QWidget* frame, vmkjbook& book, const QString& currentPage, const QStringList& selectedRows,
                     QPrinter& printer, const Settings& s);

  // Called on the drawing thread after each page is drawn; for tests.
  static std::function<void(int)> pageDrawnForTesting;
  // Called on the worker as it starts, before it writes or draws anything;
  // a test holds the worker there.
  static std::function<void()> workerStartsForTesting;
};
