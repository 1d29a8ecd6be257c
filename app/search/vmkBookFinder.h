// Finds the file of a book that a link names: scans the shelves of the book
// directories for books matching three patterns; one candidate is the
// answer at once, several are offered in a modal table, none answers "".
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>

class QTableView;

class vmkBookFinder : public QDialog {
  Q_OBJECT
 public:
  static inline const QString docNoC = QStringLiteral("Document No");
  static inline const QString shelfTitleC = QStringLiteral("Shelf Name");
  static inline const QString bookTitleC = QStringLiteral("Title");
  static inline const QString bookAddC = QStringLiteral("Book Address");
  // The widest the "Document No" and "Book Address" columns may be made.
  static constexpr int kDocNoMaxWidth = 120;
  static constexpr int kBookAddressMaxWidth = 700;

  // The whole search, and the choice when there are several candidates.
  vmkBookFinder(const QStringList& dirs, const QString& docNo, const QString& title, const QString& name,
                QWidget* owner);
  // The empty, hidden dialog.
  explicit vmkBookFinder(QWidget* owner);

  QString getSelectedFile() const { return selectedFile; }
  int getSelectionNo() const { return static_cast<int>(bookAddresses.size()); }
  QTableView* table() const { return selectionBooks; }

  // The candidates' table.
  class SelectionBooksModel : public QAbstractTableModel {
   public:
    SelectionBooksModel(const QStringList& columnNames, QList<QStringList> rows, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

   private:
    QStringList columnNames;
    QList<QStringList> rows;
  };

 private:
  void buildTable();
  void tableClicked();

  QString docNo;
  QStringList bookAddresses;
  QStringList bookTitles;
  QStringList shelfTitle;
  QStringList selectedDirs;
  QTableView* selectionBooks = nullptr;
  QString selectedFile;
  QStringList columnNames{docNoC, shelfTitleC, bookTitleC, bookAddC};
};
