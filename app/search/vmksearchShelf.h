// The library window's book-by-book search over the books of selected
// shelves or selected books (vmksearchShelf), and its close variant over a
// plain list of books (vmksearchBookshelf). The books are searched on a
// worker thread; the table lists the books with hits, the hit list the hit
// topics of the chosen book, and a chosen hit goes to the library window as
// a reader argument list.
#pragma once

#include <QDialog>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>

#include "vmkHelperList.h"
#include "vmkSearchPanel.h"
#include "vmkShelfSearchRun.h"

class QLabel;
class vmkbookListTable;

class vmksearchShelf : public QDialog {
  Q_OBJECT
 public:
  static inline const QString EXIT_PROPERTY = QStringLiteral("EXIT_PROPERTY_NON_INDEXED");
  static inline const QString EXIT_SIZE_PROPERTY = QStringLiteral("EXIT_SIZE_PROPERTY_NON_INDEXED");
  static inline const QString OPENBOOK_PROPERTY = QStringLiteral("OPENBOOK_PROPERTY_NON_INDEXED");

  // The last request of any shelf search dialog of the process.
  static QString searchArgument;

  // Builds, places and shows the dialog. The four lists are parallel.
  vmksearchShelf(QWidget* frame, const QRect& bounds, const QStringList& bookFiles, const QStringList& bookNames,
                 const QStringList& bookDesc, const QStringList& bookShelfNames, const QString& runDir,
                 const QString& userDataDirectory, const QString& options, const QString& width,
                 const QString& height, bool selectedBooks,
                 std::shared_ptr<vmksearch::BookSearcher> searcher = nullptr);
  ~vmksearchShelf() override;

  using Listener = std::function<void(const QString&, const QVariant&, const QVariant&)>;
  void addPropertyChangeListener(QObject* context, Listener listener);
  void removePropertyChangeListener(QObject* context);

  // Starts the search of every book with the request field's text; the
  // results arrive when the worker is done (searchFinished).
  void runSearch();
  QString getSearchOptions() const { return panel->spref; }
  void setButtonsOn(bool on) { panel->setButtonsOn(on); }
  bool searching() const { return task->running(); }
  // Reports the closing, stops a running search after its current book,
  // hides the dialog and disposes of it.
  void closeWindow();

  // Controls, for tests.
  vmkSearchPanel* panel = nullptr;
  vmkbookListTable* booksWithHits = nullptr;
  vmkHelperList* bookHits = nullptr;
  QLabel* sResLabel = nullptr;
  QLabel* sBookResLabel = nullptr;
  // Double click or Enter on the selected hit.
  void openSelectedHit();

 signals:
  // A search's results are shown; for tests.
  void searchFinished();

 protected:
  struct Variant {
    QString title, selectedTitle;
    QString booksLabel, hitsLabel;
    QString helpPage;
    bool uniqueNames;   // a name is listed once
    bool withShelves;   // hits carry "-b" shelf
    bool enterOpensHit;
    bool listFirstAgain;  // after a search: the first book searched once more
    QString* searchArgument;
  };
  vmksearchShelf(const Variant& variant, QWidget* frame, const QRect& bounds, const vmksearch::BookList& books,
                 const QString& runDir, const QString& userDataDirectory, const QString& options,
                 const QString& width, const QString& height, bool selectedBooks,
                 std::shared_ptr<vmksearch::BookSearcher> searcher);

  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(const QRect& bounds, bool selectedBooks, const QString& width, const QString& height);
  void setSearchOptions();
  void searchFromControls();
  void showFound(const vmksearch::BookList& found, const vmksearch::FirstBookHits& first);
  void listHitsOfSelection();
  // The book's hits for the request and toggles as they are now.
  vmksearch::BookSearchRun hitsOf(const QString& file, const QString& request);
  void doReset();
  void fireClosing();
  void fire(const QString& name, const QVariant& value);
  QString& sharedArgument() { return *variant.searchArgument; }

  Variant variant;
  vmksearch::BookList books;
  QString runDir, userDataDirectory, defaultSpref;
  vmksearch::ShelfSearchTask* task = nullptr;
  // While a finished search is shown: its first book's hits.
  std::optional<vmksearch::FirstBookHits> foundFirst;
  bool closed = false;
};

// The bookshelf search dialog: nothing in the programs opens it.
class vmksearchBookshelf : public vmksearchShelf {
  Q_OBJECT
 public:
  static QString searchArgument;

  vmksearchBookshelf(QWidget* frame, const QRect& bounds, const QStringList& bookFiles, const QStringList& bookNames,
                     const QStringList& bookDesc, const QString& runDir, const QString& userDataDirectory,
                     const QString& options, const QString& width, const QString& height, bool selectedBooks,
                     std::shared_ptr<vmksearch::BookSearcher> searcher = nullptr);
};
