// The reader window as the receiver of its dialogs' events.
#include "vmkBFrame.h"

#include <QFile>
#include <QSplitter>

#include "vmkjTOC.h"
#include "vmkjbook.h"
#include "vmkpEditorPane.h"
#include "vmksearchBook.h"
#include "vmktopicHistory.h"

// ---- events ----------------------------------------------------------------

void vmkBFrame::searchRun(int hits) {
  // Only the forward command follows the count here. The backward one is set once a hit is shown,
  // in the SEARCH_HIT_PROPERTY branch of propertyChange.
  enable(QStringLiteral("goToNextTopicMatchItem"), hits > 0);
  // Pages marked for an earlier search are built again when next shown; the
  // current one is built now, with this search's marks or with none.
  const int current = book()->getCurrTopic();
  // Asked before the loop takes the marked pages, because the answer is still needed after it.
  const bool currentMarked = state.isMarked(current);
  for (int topic : state.takeMarkedPages())
    if (topic != current) cache.removePage(cache.pagePath(topic, state.getBookName()));
  // With hits, the current page is rebuilt whether or not it was marked. With none, it is rebuilt
  // only if it carries old marks, and an unmarked page stays as it is.
  if (hits > 0) {
    if (searchWindow) book()->setSearchHighlight(true, searchWindow->getSearchToken());
    // The search token is set first, so that this rebuild can use it. The page was already on
    // screen, so it is not recorded in the history again.
    displayTopic(current, true, false);
    enable(QStringLiteral("goToNextMatchItem"), book()->getLastHitIndex() > 0);
  } else if (currentMarked) {
    displayTopic(current, true, false);
    enable(QStringLiteral("goToNextMatchItem"), false);
    enable(QStringLiteral("goToPrevMatchItem"), false);
  }
}

// The connection belongs to context as well as to the pane: Qt drops it when either is destroyed,
// so a listener may use context without removing itself first. The pane must exist by now, and
// adding the same listener twice calls it twice.
void vmkBFrame::addPropertyChangeListener(QObject* context, Listener listener) {
  connect(topicbody, &vmkpEditorPane::propertyChange, context,
          [listener](const QString& n, const QVariant& o, const QVariant& v) { listener(n, o, v); });
}

// Drops all of the context's connections to this signal at once. The context must not be null,
// since Qt reads a null receiver as any receiver.
void vmkBFrame::removePropertyChangeListener(QObject* context) {
  disconnect(topicbody, &vmkpEditorPane::propertyChange, context, nullptr);
}

void vmkBFrame::propertyChange(const QString& name, const QVariant&, const QVariant& value) {
  // Reports a failed lookup (-1) itself, so callers only test for n >= 1. A result of 0 shows no
  // topic and no error.
  auto lookup = [this](const QString& id) {
    const int n = book() ? book()->getTopicMatchID(id) : -1;
    if (n == -1) bookError();
    return n;
  };
  auto hitMarking = [this] {
    if (searchWindow) book()->setSearchHighlight(true, searchWindow->getSearchToken());
  };
  auto nextMatchItem = [this] { enable(QStringLiteral("goToNextMatchItem"), book()->getLastHitIndex() > 0); };
  // The branches and the helpers above use book() unchecked, so this test has to stay ahead of
  // them.
  if (!book()) return;
  if (name == QStringLiteral("NEW_PROPERTY")) {
    openNoteEditor(-1, true);
  } else if (name == QStringLiteral("SAVE_PROPERTY")) {
    displayTopic(book()->getCurrTopic(), true, false);
    enable(QStringLiteral("displayNotesItem"), book()->hasNotes());
  } else if (name == vmkjTOC::TOC_PROPERTY) {
    displayMatchingTopic(value.toString(), false, true);
  } else if (name == vmkjTOC::EXIT_PROPERTY) {
    restoreDivider();
  } else if (name == vmksearchBook::EXIT_PROPERTY) {
    const bool hits = value.toInt() > 0;
    enable(QStringLiteral("dispSearchResultsItem"), hits);
  } else if (name == vmksearchBook::EXIT_SIZE_PROPERTY) {
    const QSize s = value.toSize();
    prefs.searchWIDTH = QString::number(s.width());
    prefs.searchHEIGHT = QString::number(s.height());
  } else if (name == vmksearchBook::SEARCH_OPTIONS_PROPERTY) {
    prefs.sOptions = value.toString();
  } else if (name == vmksearchBook::SEARCH_RUN_PROPERTY) {
    searchRun(value.toInt());
  } else if (name == QStringLiteral("INDEX_PROPERTY")) {
    const QString v = value.toString();
    // For "TOCI:abc" the id looked up is "abc"; a value without the prefix is ignored.
    if (v.startsWith(QStringLiteral("TOCI:"))) {
      const int n = lookup(v.mid(5));
      if (n >= 1) displayTopic(n);
    }
  } else if (name == vmksearchBook::SEARCH_HIT_PROPERTY) {
    if (!value.isValid() || value.isNull()) return;
    // A hit of a search the book no longer holds names a topic of the book
    // as it was: none is shown.
    if (searchWindow && !book()->searchHolds(searchWindow->getSearchToken())) {
      errorBox(QStringLiteral("Error"), vmksearch::kSearchOutdated);
      return;
    }
    // The marking must precede the display, and the display must refresh, or a cached page without
    // this search's marks could appear.
    hitMarking();
    displayMatchingTopic(value.toString(), true, true);
    enable(QStringLiteral("goToPrevTopicMatchItem"), searchWindow && searchWindow->prevMatchExists());
    enable(QStringLiteral("goToNextTopicMatchItem"), searchWindow && searchWindow->nextMatchExists());
    nextMatchItem();
  } else if (name == vmksearchBook::RESET_SEARCH_PROPERTY) {
    for (const char* m : {"goToPrevTopicMatchItem", "goToNextTopicMatchItem", "goToNextMatchItem", "goToPrevMatchItem"})
      enable(QString::fromLatin1(m), false);
  } else if (name == vmktopicHistory::SELECTED_PROPERTY) {
    displayTopic(value.toInt(), false, false);
  } else if (name == QStringLiteral("REFRESH_PROPERTY")) {
    const int n = lookup(value.toString());
    if (n >= 1) displayTopic(n, true, false);
  } else if (name == QStringLiteral("NOTE_PROPERTY")) {
    const int n = lookup(value.toString());
    if (n >= 1) displayTopic(n);
  } else if (name == QStringLiteral("DELETE_PROPERTY")) {
    const int n = lookup(value.toString());
    if (n >= 1) displayTopic(n, true, false);
    enable(QStringLiteral("displayNotesItem"), false);
  } else if (name == QStringLiteral("REVISION_PROPERTY")) {
    // Text that is not a number converts to 0 and is dropped by the test below.
    const int n = value.toString().toInt();
    if (n > 0) displayTopic(n);
  } else if (name == QStringLiteral("FIGURE_PROPERTY") || name == QStringLiteral("TABLE_PROPERTY")) {
    // Cuts four characters without checking them: "REF:T1" gives "T1".
    const QString ref = value.toString().mid(4);
    const int n = book()->getTopicMatchRef(ref);
    if (n >= 1) displayTopicScroll(n, false, true, ref);
    else if (n == -1) bookError();
  }
}

