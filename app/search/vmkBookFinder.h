// Finds the file of a book that a link names: scans the shelves of the book
// directories for books matching three patterns; one candidate is the
// answer at once, several are offered in a modal table, none answers "".
// The scan reads every shelf, each of which may wait for another program's
// lock, so it is a step of its own that callers run on a worker; the
// choice follows on the GUI thread.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>

#include <functional>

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

  // What a scan found: per candidate its title, file and shelf, in the
  // scanner's order, and the scanner's messages for the GUI thread.
  struct Candidates {
    QStringList titles, addresses, shelves;
    QStringList messages;
  };
  // The scan alone, safe on any thread. wanted, when given, is asked before
  // each shelf; a scan no longer wanted stops there.
  static Candidates scan(const QStringList& dirs, const QString& docNo, const QString& title, const QString& name,
                         const std::function<bool()>& wanted = {});
  // The choice among what a scan for docNo found: the scanner's messages
  // over the owner, then one candidate is the answer at once and several
  // are offered in the modal table.
  vmkBookFinder(const Candidates& found, const QString& docNo, QWidget* owner);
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
  QTableView* selectionBooks = nullptr;
  QString selectedFile;
  QStringList columnNames{docNoC, shelfTitleC, bookTitleC, bookAddC};
};
