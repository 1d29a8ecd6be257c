// The table of publications that can go onto an extended shelf: one row per
// book (.BOO) or PDF found in the directories a dialog hands over, read
// through the book model, in fourteen columns. Most cells can be edited in
// place or through the "Properties..." pop-up item; the dialogs read the
// selected rows column by column.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QTableView>

class vmkQDInstanceListTable : public QTableView {
  Q_OBJECT
public:
  static constexpr int DOCUMENT_ICON_COLUMN = 0, DOCUMENT_ID_COLUMN = 1, DOCUMENT_FILE_NAME_COLUMN = 2,
                       DOCUMENT_FILE_TYPE_COLUMN = 3, DOCUMENT_NAME_COLUMN = 4, DOCUMENT_TITLE_COLUMN = 5,
                       DOCUMENT_UPDATE_TIMESTAMP_COLUMN = 6, DOCUMENT_UPDATE_COMMENT_COLUMN = 7,
                       DOCUMENT_SUBJECT_COLUMN = 8, DOCUMENT_AUTHOR_COLUMN = 9, DOCUMENT_KEYWORDS_COLUMN = 10,
                       DOCUMENT_EXPIRATION_TIMESTAMP_COLUMN = 11, DOCUMENT_URI_COLUMN = 12,
                       DOCUMENT_INSTANCE_MIME_TYPES_COLUMN = 13, COLUMN_COUNT = 14;
  static inline const QString kBookType = QStringLiteral("Lumeleaf Reader Book");
  static inline const QString kPdfType = QStringLiteral("PDF File");

  // runDirectory and userDataDirectory end with '/'.
  vmkQDInstanceListTable(const QString& runDirectory, const QString& userDataDirectory, QWidget* parent = nullptr);

  void updateInstanceDetails(const QStringList& directories);
  void populateView(const QStringList& directories) { updateInstanceDetails(directories); }
  int getSelectedRowCount() const;
  void setSelectionIndex(int row);
  QString getSelection(int column) const;
  QList<int> selectedRowNumbers() const;

  QStringList getDocumentIDs() const { return selectedValues(DOCUMENT_ID_COLUMN); }
  QStringList getDocumentInstanceFileNames() const { return selectedValues(DOCUMENT_FILE_NAME_COLUMN); }
  QStringList getDocumentInstanceFileTypes() const { return selectedValues(DOCUMENT_FILE_TYPE_COLUMN); }
  QStringList getDocumentInstanceNames() const { return selectedValues(DOCUMENT_NAME_COLUMN); }
  QStringList getDocumentInstanceTitles() const { return selectedValues(DOCUMENT_TITLE_COLUMN); }
  QStringList getDocumentInstanceUpdateTimestamps() const { return selectedValues(DOCUMENT_UPDATE_TIMESTAMP_COLUMN); }
  QStringList getDocumentInstanceUpdateComments() const { return selectedValues(DOCUMENT_UPDATE_COMMENT_COLUMN); }
  QStringList getDocumentInstanceSubjects() const { return selectedValues(DOCUMENT_SUBJECT_COLUMN); }
  QStringList getDocumentInstanceAuthors() const { return selectedValues(DOCUMENT_AUTHOR_COLUMN); }
  QStringList getDocumentInstanceKeywords() const { return selectedValues(DOCUMENT_KEYWORDS_COLUMN); }
  QStringList getDocumentInstanceExpirationTimestamps() const {
    return selectedValues(DOCUMENT_EXPIRATION_TIMESTAMP_COLUMN);
  }
  QStringList getDocumentInstanceURIs() const { return selectedValues(DOCUMENT_URI_COLUMN); }
  QStringList getDocumentInstanceMimeTypes() const { return selectedValues(DOCUMENT_INSTANCE_MIME_TYPES_COLUMN); }

  // The publications as read from the files (edits not included).
  const QList<QStringList>& foundRows() const { return found; }
  // Opens the properties dialog for the row at a point of the viewport.
  void launchPropertiesDialog(const QPoint& point);
  // Builds the "Properties..." pop-up for a point; the caller shows it.
  class QMenu* popupMenu(const QPoint& point);

  class Model : public QAbstractTableModel {
  public:
    explicit Model(vmkQDInstanceListTable& table) : table(table) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : table.shelves.size(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : COLUMN_COUNT; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reset(QList<QStringList> rows);
    void rowChanged(int row);

  private:
    vmkQDInstanceListTable& table;
  };

protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

private:
  void getInstanceDetails(const QStringList& directories);
  void addBook(const QString& path);
  void addPdf(const QString& path);
  QStringList selectedValues(int column) const;

  QString theRunDirectory, theUserDataDirectory;
  QStringList theHeaders;
  QList<QStringList> shelves;  // what the table shows, edits included
  QList<QStringList> found;    // what the files gave
  QPixmap pdfIcon, bookIcon;   // read once
  Model* tableModel;
};
