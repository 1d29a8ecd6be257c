// The reader window's state without the window: what each change fires and
// what a newly opened book resets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QVariant>

#include "vmkBFrameState.h"
#include "vmkjbook.h"

namespace {

struct Fired {
  QString name;
  QVariant oldValue, newValue;
};

struct Recorder {
  // The connection has no context object, so it lasts as long as the state, not the recorder:
  // declare the recorder after the state, and let nothing fire once it is gone. The lambda holds
  // this, so a recorder must not be copied or moved either.
  explicit Recorder(vmkBFrameState& s) {
    QObject::connect(&s, &vmkBFrameState::propertyChange, [this](const QString& n, const QVariant& o, const QVariant& v) {
      fired.append({n, o, v});
    });
  }
  QStringList names() const {
    QStringList l;
    for (const Fired& f : fired) l << f.name;
    return l;
  }
  QList<Fired> fired;
};

}  // namespace

TEST(ReaderState, ReplacingTheBookResetsWhatBelongsToTheOldOne) {
  vmkBFrameState s;
  s.replaceBook("a.boo", nullptr, std::nullopt);
  s.setBookmarkedTopic(7);
  s.markPage(3, true);
  s.history().add(4);
  s.history().add(5);
  // Attached only after the setup, so the list holds what the second replaceBook fires and nothing
  // from the calls above.
  Recorder r(s);
  s.replaceBook("b.boo", nullptr, 9);
  // One BOOK stands for the whole reset: the bookmark and the page marks go back without a signal
  // of their own. An assert, because fired[0] is read next.
  ASSERT_EQ(r.names(), QStringList{vmkBFrameState::BOOK});
  EXPECT_EQ(r.fired[0].oldValue.toString(), "a.boo");
  EXPECT_EQ(r.fired[0].newValue.toString(), "b.boo");
  EXPECT_EQ(s.getBookName(), "b.boo");
  EXPECT_EQ(s.getBookmarkedTopic(), -1);
  EXPECT_FALSE(s.isMarked(3));
  // Opened at its bookmark: that topic is the history's only entry.
  EXPECT_EQ(s.history().entries(), QList<qint32>{9});
  // With no bookmark to open at, the 9 must go too; comparing with a new vmkjhistory avoids
  // spelling out what an empty history holds.
  s.replaceBook("c.boo", nullptr, std::nullopt);
  EXPECT_EQ(s.history().entries(), vmkjhistory().entries());
}

TEST(ReaderState, ChangesTheWindowShowsFireEvenWhenEqual) {
  vmkBFrameState s;
  Recorder r(s);
  s.setBookmarkedTopic(4);
  // The same topic again must still fire, this time with 4 as the old value instead of the initial
  // -1.
  s.setBookmarkedTopic(4);
  s.setOldBuildBook(true);
  s.setScalingOffered(false);
  s.setScalingOffered(true);
  const QStringList expected{vmkBFrameState::BOOKMARK, vmkBFrameState::BOOKMARK, vmkBFrameState::OLD_BUILD,
                             vmkBFrameState::NO_SCALING, vmkBFrameState::NO_SCALING};
  ASSERT_EQ(r.names(), expected);
  EXPECT_EQ(r.fired[0].oldValue.toInt(), -1);
  EXPECT_EQ(r.fired[1].oldValue.toInt(), 4);
  EXPECT_TRUE(r.fired[2].newValue.toBool());
  // book14 is true while the open book offers no scaling.
  EXPECT_TRUE(r.fired[3].newValue.toBool());
  EXPECT_FALSE(r.fired[4].newValue.toBool());
  EXPECT_FALSE(s.getBook14());
  // Settings that only the window reads fire nothing.
  s.setBookName("x.boo");
  s.setInitTopic(false);
  s.setDebug(true);
  s.setScalePicturesOrg(false);
  // Still the five from above, so none of the four setters added one.
  EXPECT_EQ(r.fired.size(), 5);
}

TEST(ReaderState, PendingScrollAndMarkedPagesAreTakenOnce) {
  vmkBFrameState s;
  EXPECT_FALSE(s.takeTarget().has_value());
  s.setTarget("R12");
  EXPECT_EQ(s.takeTarget().value(), "R12");
  EXPECT_FALSE(s.takeTarget().has_value());
  s.markPage(2, true);
  s.markPage(5, true);
  // Unmarking takes out page 2 alone, so {2, 5} becomes {5}; taking the set then leaves it empty.
  s.markPage(2, false);
  EXPECT_TRUE(s.isMarked(5));
  EXPECT_EQ(s.takeMarkedPages(), QSet<int>{5});
  EXPECT_FALSE(s.isMarked(5));
  EXPECT_TRUE(s.takeMarkedPages().isEmpty());
}
