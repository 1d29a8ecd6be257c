// The book search dialog of the reader window: searches the one book the
// reader shows, lists the hit topics and tells the reader which hit to show
// through named property-change events fired on its result list.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

#include "vmkBookSearch.h"
#include "vmkHelperList.h"
#include "vmkSearchPanel.h"

class QComboBox;
class QLabel;

class vmksearchBook : public QDialog {
  Q_OBJECT
public:
  static inline const QString SEARCH_HIT_PROPERTY = QStringLiteral("SEARCH_HIT_PROPERTY");
  static inline const QString SEARCH_RUN_PROPERTY = QStringLiteral("SEARCH_RUN_PROPERTY");
  static inline const QString SEARCH_OPTIONS_PROPERTY = QStringLiteral("SEARCH_OPTIONS_PROPERTY");
  static inline const QString EXIT_PROPERTY = QStringLiteral("EXIT_SEARCH_PROPERTY");
  static inline const QString EXIT_SIZE_PROPERTY = QStringLiteral("EXIT_SIZE_PROPERTY_BOOK");
  static inline const QString RESET_SEARCH_PROPERTY = QStringLiteral("RESET_SEARCH_PROPERTY");

  // Builds, places and shows the dialog (width and height as decimal text).
  vmksearchBook(QWidget* frame, const QString& bookFile, const QString& runDir, const QString& userDataDirectory,
                const QString& options, const QString& width, const QString& height);

  using Listener = std::function<void(const QString&, const QVariant&, const QVariant&)>;
  // Every event of the dialog reaches the listener; context ends it.
  void addPropertyChangeListener(QObject* context, Listener listener);
  void removePropertyChangeListener(QObject* context);

  void runSearch();
  void execSearch(const QString& options, const QString& request, const QString& hit);
  QString getSearchOptions() const { return panel->spref; }
  int getSearchToken() const { return searchtoken; }
  void gotoNextMatch();
  void gotoPrevMatch();
  bool nextMatchExists() const { return results.nextMatchExists(); }
  bool prevMatchExists() const { return results.prevMatchExists(); }
  void showSearch();
  void showSearchResults();
  // Reports the closing, hides the dialog and disposes of it.
  void closeWindow();
  void setOptions(const QString& options);
  void setButtonsOn(bool on) { panel->setButtonsOn(on); }

  // Controls, for the reader's tests.
  vmkSearchPanel* panel = nullptr;
  QComboBox* prevSearchCBox = nullptr;
  vmkHelperList* searchResList = nullptr;
  QLabel* nHits = nullptr;
  QLabel* sReqLabel = nullptr;
  QLabel* sResLabel = nullptr;
  int numHits() const { return results.numHits(); }

protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void build();
  void searchFromField();
  void doReset();
  void openSelectedHit();
  void fireClosing();
  void showResults();
  void fire(const QString& name, const QVariant& value);

  QString bname, runDir, userDataDirectory, defaultSpref;
  int searchtoken = 0;
  vmksearch::BookSearchResults results;
};
