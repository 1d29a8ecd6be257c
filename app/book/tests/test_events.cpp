/*
 * Checks that three helper components report each property change at once, that the topic history
 * moves, truncates and caps its list, and that a path comes back unshortened. Each history test
 * starts from a fresh object, which already holds topic 1, and follows its entries and pointer
 * through add, addUnique, goBack and goForward. The QApplication in main exists before the first
 * test builds a component.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "vmkDriveNotReady.h"
#include "vmkHelperList.h"
#include "vmkjhistory.h"

namespace {

template <class Component>
void expectFiresEvenForEqualValues() {
  Component c;
  QList<QStringList> seen;
  QObject::connect(&c, &Component::propertyChange, [&](QString name, QVariant o, QVariant n) {
    seen.append({name, o.toString(), n.toString()});
  });
  c.firePropertyChangeEvent("FIGURE_PROPERTY", QString(), QStringLiteral("fig1"));
  c.firePropertyChangeEvent("SAME", 7, 7);
  // No event loop has run, so both events must have arrived inside the fire calls. Stopping on a
  // wrong count keeps the indexing below in range.
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0], QStringList({"FIGURE_PROPERTY", "", "fig1"}));
  EXPECT_EQ(seen[1], QStringList({"SAME", "7", "7"}));
}

TEST(EventSources, DeliverEveryEventSynchronously) {
  expectFiresEvenForEqualValues<vmkHelperList>();
  expectFiresEvenForEqualValues<vmkHelperPane>();
  expectFiresEvenForEqualValues<vmkHelperTree>();
}

QList<qint32> entries(const vmkjhistory& h) { return h.entries(); }

TEST(History, NewHistoryStaysOnTheFirstTopic) {
  vmkjhistory h;
  EXPECT_EQ(h.goBack(), 1);
  EXPECT_EQ(h.goForward(), 1);
  EXPECT_EQ(h.pointer(), 0);
  EXPECT_EQ(entries(h), QList<qint32>{1});
}

TEST(History, AddDropsTheEntriesAheadAndEndsDoNotMove) {
  vmkjhistory h;
  h.add(5);
  h.add(9);
  EXPECT_EQ(h.goForward(), 9);  // at the last entry
  EXPECT_EQ(h.goBack(), 5);
  // The pointer stands on 5 in {1, 5, 9}, so 7 takes the place of 9.
  h.add(7);
  EXPECT_EQ(entries(h), QList<qint32>({1, 5, 7}));
  EXPECT_EQ(h.pointer(), 2);
  EXPECT_EQ(h.goBack(), 5);
  EXPECT_EQ(h.goBack(), 1);
  EXPECT_EQ(h.goBack(), 1);
  EXPECT_EQ(h.pointer(), 0);
}

TEST(History, AddUniqueComparesOnlyTheCurrentEntry) {
  vmkjhistory h;
  h.add(5);
  h.add(9);
  h.goBack();
  h.addUnique(5);  // current: nothing changes, entries ahead stay
  EXPECT_EQ(entries(h), QList<qint32>({1, 5, 9}));
  EXPECT_EQ(h.pointer(), 1);
  h.addUnique(1);  // in the list but not current: appended again
  EXPECT_EQ(entries(h), QList<qint32>({1, 5, 1}));
  EXPECT_EQ(h.pointer(), 2);
}

TEST(History, KeepsAtMost35Entries) {
  vmkjhistory h;
  // With the initial 1 this makes 36 entries; the oldest goes, leaving 2 to 36 and the pointer on
  // index 34.
  for (int t = 2; t <= 36; ++t) h.add(t);  // the 36th entry
  EXPECT_EQ(h.size(), 35);
  EXPECT_EQ(h.at(0), 2);
  EXPECT_EQ(h.pointer(), 34);
  EXPECT_EQ(h.goForward(), 36);
  h.add(37);
  EXPECT_EQ(h.size(), 35);
  EXPECT_EQ(h.at(0), 3);
  EXPECT_EQ(h.at(h.pointer()), 37);
}

TEST(Drive, BindingKeepsPathsWhole) {
  vmkDriveNotReady d;
  d.turnOffDriveNotReadyMessage();
  EXPECT_EQ(vmkDriveNotReady::longToShortPath("/media/cd/My Book.pdf"), "/media/cd/My Book.pdf");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
