// The option string rules and the book search dialog over a scripted
// engine: counts, labels, events and their order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkSearchOptions.h"
#include "vmksearchBook.h"

using namespace vmksearch;

// The string is read by position, counting from 0: exact at 0, fuzzy at 2, sequence at 3,
// importance at 4, words at 7 and advanced at 8. Positions 5 and 6 hold text and titles, in the
// order the FocusOrder argument names.
TEST(SearchOptions, ToggleClicksKeepGroupsAndPositions) {
  ToggleStates s = statesFromString("001011100", FocusOrder::TextFirst);
  EXPECT_TRUE(s.fuzzy && s.importance && s.text && s.titles && !s.words && !s.advanced);
  // Clicking the selected fuzzy toggle leaves it on.
  EXPECT_EQ(clickToggle(s, Toggle::Fuzzy, false, "001011100", FocusOrder::TextFirst), "001011100");
  EXPECT_TRUE(s.fuzzy);
  // Exact and fuzzy exclude each other, so one click changes two positions: 0 goes to 1 and 2 goes
  // to 0, and s.fuzzy is cleared with them.
  EXPECT_EQ(clickToggle(s, Toggle::Exact, true, "001011100", FocusOrder::TextFirst), "100011100");
  EXPECT_FALSE(s.fuzzy);
  // The result is edited from the string passed in, not rebuilt from s: exact is still on in s
  // here, yet the answer begins with 001.
  EXPECT_EQ(clickToggle(s, Toggle::Titles, false, "001011100", FocusOrder::TextFirst), "001011000");
  ToggleStates shelf = statesFromString("001011100", FocusOrder::TitlesFirst);
  EXPECT_EQ(clickToggle(shelf, Toggle::Titles, false, "001011100", FocusOrder::TitlesFirst), "001010100");
  EXPECT_EQ(clickToggle(s, Toggle::Sequence, true, "001", FocusOrder::TextFirst), "001100000");  // padded
  EXPECT_TRUE(statesFromString("000000001", FocusOrder::TextFirst).advanced);
}

TEST(SearchOptions, InsertAndPreviousRequests) {
  EXPECT_EQ(insertOperator("abc", 2, "()").text, "ab()c");
  // Brackets leave the caret between them, 2 + 1 = 3, while a plain operator leaves it behind the
  // inserted text, 2 + 3 = 5.
  EXPECT_EQ(insertOperator("abc", 2, "()").caret, 3);
  EXPECT_EQ(insertOperator("abc", 2, " & ").text, "ab & c");
  EXPECT_EQ(insertOperator("abc", 2, " & ").caret, 5);
  QStringList prev;
  EXPECT_EQ(rememberRequest(prev, "a"), 0);
  EXPECT_EQ(rememberRequest(prev, "b"), 0);
  // The return value is the position of the request in the list. A repeated request keeps its
  // place and is not moved to the front, so "a" answers 1 behind "b".
  EXPECT_EQ(rememberRequest(prev, "a"), 1);
  EXPECT_EQ(prev, QStringList({"b", "a"}));
}

namespace {

// Builds one fake topic of three lines. The dialog lists such a topic as the SH text, a space and
// the ST text, so "1.1" and "One" come out as "1.1 One".
std::vector<FakeLine> topic(const char* id, const char* title) {
  return {{QStringLiteral("SH") + id}, {QStringLiteral("ST") + title}, {QStringLiteral(" text")}};
}

struct Event {
  QString name;
  QVariant value;
};

// The dialog is held by pointer because a widget needs the application that SetUp makes first. It
// is the last member, so it is destroyed while the engine, context and event list that it or its
// listener uses are still there.
struct SearchFixture : ::testing::Test {
  llui::ScriptedUi ui;
  FakeEngine engine;
  QTemporaryDir dir;
  QList<Event> events;
  QObject context;
  std::unique_ptr<vmksearchBook> dialog;
  void SetUp() override {
    ensureApp();
    FakeBook& b = engine.books["/b/book.boo"];
    // The empty entry takes index 0, which puts One, Two and Three at 1 to 3. A searchResult of 2
    // therefore lists One and Two.
    b.topics = {{}, topic("1.1", "One"), topic("1.2", "Two"), topic("1.3", "Three")};
    dialog = std::make_unique<vmksearchBook>(nullptr, "/b/book.boo", dir.path() + "/", dir.path() + "/", "001101110",
                                             "328", "338");
    dialog->addPropertyChangeListener(&context, [this](const QString& n, const QVariant&, const QVariant& v) {
      events << Event{n, v};
    });
  }
  QStringList names() const {
    QStringList out;
    for (const Event& e : events) out << e.name;
    return out;
  }
  // Runs the search as a call and not through the Return key, so no row gets selected and no hit
  // event follows. The results are in place when it returns.
  void search(const QString& request) {
    dialog->panel->searchReqTField->setText(request);
    dialog->runSearch();
  }
};

}  // namespace

TEST_F(SearchFixture, HitsCountsAndLabels) {
  EXPECT_EQ(dialog->windowTitle(), "Search Book: /b/book.boo");
  EXPECT_EQ(dialog->nHits->text(), "Awaiting Search...");
  EXPECT_TRUE(dialog->panel->toggle(Toggle::Words)->isChecked());
  EXPECT_FALSE(dialog->panel->operatorButtons().first()->isVisible());
  EXPECT_EQ(dialog->panel->operatorButtons().first()->text(), " && ");  // shown as " & "
  engine.searchResult = 3;
  search("paper");
  EXPECT_EQ(dialog->nHits->text(), "3 Results.");
  ASSERT_EQ(dialog->searchResList->count(), 3);
  EXPECT_EQ(dialog->searchResList->item(0)->text(), "1.1 One");
  EXPECT_EQ(dialog->searchResList->item(2)->text(), "1.3 Three");
  EXPECT_EQ(dialog->searchResList->currentRow(), -1);
  EXPECT_EQ(names(), QStringList({"SEARCH_RUN_PROPERTY"}));
  EXPECT_EQ(events.last().value.toInt(), 3);
  EXPECT_EQ(dialog->getSearchToken(), 100);
  // The fake engine counts open sessions and books; both must be back at 0, as a search closes
  // what it opened before it returns.
  EXPECT_EQ(engine.sessionsOpen, 0);
  EXPECT_EQ(engine.booksOpen, 0);

  engine.searchResult = 0;
  search("nothing");
  EXPECT_EQ(dialog->nHits->text(), "0 Results.");
  // The notice takes a row of the hit list, so the list is disabled to keep it from being chosen,
  // and nextMatchExists must not count it as a hit.
  EXPECT_EQ(dialog->searchResList->item(0)->text(), "No Search Hits Found.");
  EXPECT_FALSE(dialog->searchResList->isEnabled());
  EXPECT_FALSE(dialog->nextMatchExists());

  // The scripted result is still 0 here, so the -1 comes from the empty request. The list disabled
  // by the run before has to be enabled again.
  search("");
  EXPECT_EQ(dialog->nHits->text(), "-1 Results.");
  EXPECT_EQ(dialog->searchResList->count(), 0);
  EXPECT_TRUE(dialog->searchResList->isEnabled());
  EXPECT_EQ(events.last().value.toInt(), -1);
  // Previous requests: newest first, one entry per request.
  search("paper");
  EXPECT_EQ(dialog->prevSearchCBox->count(), 3);
  EXPECT_EQ(dialog->prevSearchCBox->currentText(), "paper");
  EXPECT_EQ(dialog->prevSearchCBox->itemText(0), "");
}

// A walk over the hits that the engine refuses as outdated (the book
// changed since the search, or the search is another book's) lists no hit,
// counts as a refused request and tells the user to search again.
TEST_F(SearchFixture, AnOutdatedSearchListsNoHitsAndSaysSo) {
  // The two refusals differ in sign, so a check for negative answers alone would let 12226 through
  // as a success.
  for (int answer : {-12302, 12226}) {
    SCOPED_TRACE(answer);
    ui.calls.clear();
    events.clear();
    engine.searchResult = 3;
    engine.outdatedAnswer = answer;
    search("paper");
    EXPECT_EQ(dialog->nHits->text(), "-1 Results.");
    EXPECT_EQ(dialog->searchResList->count(), 0);
    ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), 1);
    EXPECT_EQ(ui.calls.last().text, kSearchOutdated);
    EXPECT_EQ(names(), QStringList({"SEARCH_RUN_PROPERTY"}));
    EXPECT_EQ(events.last().value.toInt(), -1);
    EXPECT_EQ(engine.booksOpen, 0);
  }
  engine.outdatedAnswer = 0;
  search("paper");
  EXPECT_EQ(dialog->searchResList->count(), 3);
}

TEST_F(SearchFixture, EnterSelectsAndAnnouncesFirstThenMovesAnnounceHits) {
  engine.searchResult = 2;
  dialog->panel->searchReqTField->setText("paper");
  QTest::keyClick(dialog->panel->searchReqTField, Qt::Key_Return);
  EXPECT_EQ(dialog->searchResList->currentRow(), 0);
  // The first hit is shown as it is selected.
  EXPECT_EQ(names(), QStringList({"SEARCH_RUN_PROPERTY", "SEARCH_HIT_PROPERTY"}));
  EXPECT_EQ(events.last().value.toString(), "1.1 One");
  EXPECT_TRUE(dialog->nextMatchExists());
  EXPECT_FALSE(dialog->prevMatchExists());
  dialog->gotoNextMatch();
  EXPECT_EQ(events.last().name, "SEARCH_HIT_PROPERTY");
  EXPECT_EQ(events.last().value.toString(), "1.2 Two");
  dialog->gotoNextMatch();
  EXPECT_EQ(events.size(), 3);
  dialog->gotoPrevMatch();
  EXPECT_EQ(events.last().value.toString(), "1.1 One");
}

TEST_F(SearchFixture, ExecSearchAnnouncesGivenHit) {
  engine.searchResult = 3;
  dialog->execSearch("001011100", "paper", "1.2 Two");
  EXPECT_EQ(dialog->searchResList->currentRow(), 1);
  EXPECT_EQ(names(), QStringList({"SEARCH_RUN_PROPERTY", "SEARCH_HIT_PROPERTY"}));
  EXPECT_EQ(dialog->getSearchOptions(), "001011100");
  events.clear();
  // An entry that is not in the list selects no row but is still announced as given, so a listener
  // can receive a hit that the list does not hold.
  dialog->execSearch("001011100", "paper", "9.9 Missing");
  EXPECT_EQ(dialog->searchResList->currentRow(), -1);
  EXPECT_EQ(events.last().value.toString(), "9.9 Missing");
}

TEST_F(SearchFixture, CloseResetAndShowAgain) {
  engine.searchResult = 2;
  search("paper");
  events.clear();
  dialog->resize(400, 300);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_EQ(names(), QStringList({"SEARCH_OPTIONS_PROPERTY", "EXIT_SEARCH_PROPERTY", "EXIT_SIZE_PROPERTY_BOOK"}));
  EXPECT_EQ(events[0].value.toString(), "001101110");
  EXPECT_EQ(events[1].value.toInt(), 2);
  EXPECT_EQ(events[2].value.toSize(), dialog->size());
  EXPECT_FALSE(dialog->isVisible());
  dialog->showSearch();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->panel->searchReqTField->text().isEmpty());
  EXPECT_EQ(dialog->searchResList->count(), 0);
  EXPECT_EQ(dialog->nHits->text(), "Awaiting Search...");
  EXPECT_EQ(dialog->focusWidget(), dialog->panel->searchReqTField);
  // The last request taken from the list is selected: typing replaces it.
  dialog->prevSearchCBox->setFocus();
  // QComboBox sends activated only for a choice made by the user, so code that stands in for the
  // user has to emit it by hand.
  emit dialog->prevSearchCBox->activated(dialog->prevSearchCBox->findText("paper"));
  EXPECT_EQ(dialog->panel->searchReqTField->text(), "paper");
  EXPECT_EQ(dialog->panel->searchReqTField->selectedText(), "paper");
  EXPECT_EQ(dialog->focusWidget(), dialog->panel->searchReqTField);
  QTest::keyClicks(dialog->panel->searchReqTField, "glue");
  EXPECT_EQ(dialog->panel->searchReqTField->text(), "glue");

  events.clear();
  // The click sets position 8, turning 001101110 into 001101111, and sends no event of its own;
  // the Reset event is the single one recorded below.
  dialog->panel->toggle(Toggle::Advanced)->click();
  EXPECT_TRUE(dialog->panel->operatorButtons().first()->isVisible());
  dialog->panel->reset->click();
  EXPECT_EQ(names(), QStringList({"RESET_SEARCH_PROPERTY"}));
  EXPECT_FALSE(dialog->panel->operatorButtons().first()->isVisible());
  EXPECT_TRUE(dialog->panel->toggle(Toggle::Importance)->isChecked());
  EXPECT_FALSE(dialog->panel->toggle(Toggle::Words)->isChecked());
  EXPECT_EQ(dialog->getSearchOptions(), "001101111");  // Reset leaves the string; the click is in it
}

TEST_F(SearchFixture, BookThatCannotOpen) {
  // No book is registered under this path, so opening fails: one message appears, the label stays
  // as it was and no event tells listeners of a run.
  vmksearchBook other(nullptr, "/b/missing.boo", dir.path() + "/", dir.path() + "/", "001101110", "328", "338");
  QStringList fired;
  other.addPropertyChangeListener(&context, [&](const QString& n, const QVariant&, const QVariant&) { fired << n; });
  other.panel->searchReqTField->setText("x");
  other.runSearch();
  EXPECT_EQ(other.nHits->text(), "Awaiting Search...");
  EXPECT_TRUE(fired.isEmpty());
  ASSERT_EQ(ui.callsOf(llui::ScriptedUi::Kind::Message).size(), 1);
  EXPECT_EQ(ui.calls.last().text, "Unable to open book:\n/b/missing.boo");
  EXPECT_EQ(other.prevSearchCBox->count(), 1);
}
