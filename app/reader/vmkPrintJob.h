// Printing topics of the open book: the choice of topics, the print page
// that joins them, and the print job that lays the page out into pages of
// the printer's printable area with a footer line on each.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QPrinter;
class QWidget;
class vmkjbook;

// The small "Printing" window with the number of the page being printed.
class vmkPrintStatus : public QDialog {
  Q_OBJECT
public:
  explicit vmkPrintStatus(QWidget* frame);
  void updateStatus(int n);
  QString text() const;

private:
  QLabel* statusMessage;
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

  // Asks "Print which topics?" with "Current", "Selected" and, for two or
  // more selected rows, "Range".
  static Choice askWhich(int selectedRows);

  // Topic numbers of the selected contents rows (text up to the first
  // blank is the topic id), unknown ids left out, ascending.
  static QList<int> topicsOf(vmkjbook& book, const QStringList& selectedRows);
  static QList<int> sortTopics(QList<int> topics);

  // The print page of these topics; with ranges, every topic between two
  // neighbours is included too.
  static QString buildPrintPage(vmkjbook& book, const QList<int>& topics, bool ranges, const Settings& s);
  // Writes the page into the cache under a name no other page has; empty
  // when it could not be written.
  static QString writePrintPage(const QString& html, const Settings& s);

  // Lays the page out and prints every page that has content, with
  // "Page n" in the middle of the footer, the left footer at its left and
  // the right footer at its right. Answers the number of pages printed.
  static int printHtml(const QString& html, const QString& baseDirectory, QPrinter& printer, const Settings& s,
                       const QString& footerLeft, const QString& footerRight, vmkPrintStatus* status = nullptr);

  // The whole command: asks which topics, builds the page, asks the print
  // dialog and prints. `currentPage` is the HTML the topic pane shows.
  // Answers the number of pages printed (0 when nothing was printed).
  // Building the page moves the book's current topic; the caller shows the
  // topic that was current before again.
  static int doPrint(QWidget* frame, vmkjbook& book, const QString& currentPage, const QStringList& selectedRows,
                     QPrinter& printer, const Settings& s);
};
