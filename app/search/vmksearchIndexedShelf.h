// Quick Search: the library window's search through the prebuilt indexes
// of the selected shelves. The engine's shelf search answers the documents
// with hits; choosing a book lists its hit topics, choosing a PDF starts the
// PDF program with a request file for its search add-on, and a chosen hit
// goes to the library window as a reader argument list.
#pragma once

#include <QDialog>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include "vmkHelperList.h"
#include "vmkSearchPanel.h"
#include "vmkShelfSearchRun.h"

class QLabel;
class vmkbookListTable;

namespace vmksearch {

// One answer of the engine's shelf search (or listing, search flag 0).
struct ShelfAnswer {
  int rc = 0;
  QStringList fullNames, names, titles, indexedFlags;
};

class ShelfSearcher {
 public:
  virtual ~ShelfSearcher() = default;
  virtual ShelfAnswer search(const QString& shelfFile, const QString& paths, int searchFlag,
                             const QString& request) = 0;
};

class EngineShelfSearcher : public ShelfSearcher {
 public:
  EngineShelfSearcher(const QString& runDir, const QString& userDataDirectory)
      : runDir(runDir), userDataDirectory(userDataDirectory) {}
  ShelfAnswer search(const QString& shelfFile, const QString& paths, int searchFlag, const QString& request) override;

 private:
  QString runDir, userDataDirectory;
};

// The documents with hits of every shelf, in the engine's order shelf after
// shelf, and the entries of extended shelves outside their index.
struct QuickSearchResult {
  QStringList fullNames, names, titles;
  QStringList notSearched;
  int listedTotal = 0;  // entries listed for the extended shelves
};
QuickSearchResult quickSearch(ShelfSearcher& searcher, const QStringList& shelves, const QString& paths,
                              const QString& request);

}  // namespace vmksearch

class vmksearchIndexedShelf : public QDialog {
  Q_OBJECT
 public:
  static inline const QString EXIT_PROPERTY = QStringLiteral("EXIT_PROPERTY_INDEX");
  static inline const QString EXIT_SIZE_PROPERTY = QStringLiteral("EXIT_SIZE_PROPERTY_INDEX");
  static inline const QString OPENBOOK_PROPERTY = QStringLiteral("OPENBOOK_PROPERTY_INDEX");

  static QString searchArgument;

  // paths: the book search directories joined by ";"; userPaths: the same
  // as a list.
  vmksearchIndexedShelf(QWidget* frame, const QRect& bounds, const QString& runDir, const QString& userDataDirectory,
                        const QString& options, const QStringList& selectedBks, const QString& paths,
                        const QStringList& userPaths, const QString& width, const QString& height,
                        const QString& pdfProgram, std::shared_ptr<vmksearch::BookSearcher> bookSearcher = nullptr,
                        std::shared_ptr<vmksearch::ShelfSearcher> shelfSearcher = nullptr);

  // A search still running hands its answer to no one.
  ~vmksearchIndexedShelf() override;
  using Listener = std::function<void(const QString&, const QVariant&, const QVariant&)>;
  void addPropertyChangeListener(QObject* context, Listener listener);
  void removePropertyChangeListener(QObject* context);

  // Runs the search of the selected shelves on a worker (a catalog may wait
  // for another program's lock); the dialog shows the wait cursor until the
  // answer is shown. A new search overtakes a running one.
  void runSearch();
  // A search runs or its answer is on its way.
  bool searching() const { return pendingSearches > 0; }
  // Returns once no Quick Search runs, or false at the deadline.
  static bool waitForSearches(std::chrono::steady_clock::time_point deadline);
  void setButtonsOn(bool on) { panel->setButtonsOn(on); }
  void setSearchCriteria(const QString& options, const QStringList& shelves, const QString& paths,
                         const QStringList& userPaths);
  QString getSearchOptions() const { return panel->spref; }
  // The shelves a search searches.
  QStringList shelves() const { return selectedBks; }
  void closeWindow();
  // A double click on the selected hit.
  void openSelectedHit();

  vmkSearchPanel* panel = nullptr;
  vmkbookListTable* booksWithHits = nullptr;
  vmkHelperList* bookHits = nullptr;
  QLabel* sResLabel = nullptr;
  QLabel* sBookResLabel = nullptr;

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(const QRect& bounds, const QString& width, const QString& height);
  void documentSelected();
  void launchPdf(const QString& path);
  void doReset();
  void fire(const QString& name, const QVariant& value);

  QStringList selectedBks;
  QString runDir, userDataDirectory, paths, pdfProgram;
  QStringList userPaths;
  std::shared_ptr<vmksearch::BookSearcher> bookSearcher;
  std::shared_ptr<vmksearch::ShelfSearcher> shelfSearcher;
  bool closed = false;
  // What a worker reaches this dialog through; cleared when it goes.
  struct Link;
  std::shared_ptr<Link> link;
  quint64 searchGeneration = 0;
  int pendingSearches = 0;
  void showSearchResult(quint64 generation, const vmksearch::QuickSearchResult& result);

 signals:
  // The answer of a search was shown.
  void searchFinished();
};
