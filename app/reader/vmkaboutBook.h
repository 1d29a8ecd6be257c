// The modal "Book Description" dialog: the header values of one book, or of
// several books with a chooser of their titles.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <memory>

class QComboBox;
class QDialog;
class QGridLayout;
class QLabel;
class QWidget;
class vmkjbook;

class vmkaboutBook {
public:
  // One book; shows the dialog and returns once it is closed.
  vmkaboutBook(QWidget* frame, const QString& fileName, const QString& runDir, const QString& userDataDirectory);
  // Several books; the chooser lists the titles of those that open.
  vmkaboutBook(QWidget* frame, const QStringList& fileNames, const QString& runDir,
               const QString& userDataDirectory);
  ~vmkaboutBook();

  // False when the (first) book could not be opened and nothing was shown.
  bool wasShown() const { return shown; }
  // The file names of the books that opened, in the chooser's order.
  QStringList fileNames() const { return bookFileNamesVector; }

private:
  struct Header {
    QString title, copyright, security, docnum, version, datePublished, dateBuilt, authors, fileName;
  };
  void makeDialog(QWidget* frame);
  bool openFirst(QWidget* frame, Header& header);
  void add(QWidget* component, int column, int row, int columnSpan, const QString& fill, const QString& anchor,
           int top, int bottom, int left, int right);
  void createInterface(const Header& header);
  void populateInfoVectors(const QStringList& fileNames);
  void showBook(int index);
  void showDialog(QWidget* frame, bool clickCloses);
  QLabel* caption(const QString& text);
  QLabel* value(const QString& name);
  static Header readHeader(vmkjbook& book, const QString& fileName);

  std::unique_ptr<QDialog> d;
  QLabel* bookTitle = nullptr;
  QComboBox* multiBookTitle = nullptr;
  QLabel* bookTitleField = nullptr;
  QLabel *securityField = nullptr, *copyrightField = nullptr, *docNumberField = nullptr, *authorsField = nullptr,
         *datePublishedField = nullptr, *dateBuiltField = nullptr, *buildVersionField = nullptr,
         *fileNameField = nullptr;
  QGridLayout* grid = nullptr;
  QFont tlt, lt;
  QString BookName, runDir, userDataDirectory;
  QStringList bookFileNamesVector;
  // One record per book that opened, so the values of one book stay together.
  QList<Header> books;
  bool shown = false;
};
