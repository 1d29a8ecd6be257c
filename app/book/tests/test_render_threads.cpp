// Books opened, rendered and searched on worker threads: two books read at
// once on two threads give the pages, lists and hits they give one at a
// time. CI runs this under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkjbook.h"

namespace {

QString sysDir() { return qEnvironmentVariable("LL_SYS_DIR") + QLatin1Char('/'); }

// Everything one reading of a book shows a user.
struct Reading {
  int openCode = -1;
  QString title, copyright, version;
  QStringList contents, pages, hits;
  int hitCount = 0;
  QStringList markedPages;
  int marks = 0;

  bool operator==(const Reading&) const = default;
};

// The work of a reader window and its search dialog, without widgets:
// open, list, render every topic of the contents, search, walk the hits
// and show the first hit topic with its marks.
Reading readBook(const QString& book, const QString& user, const QString& request) {
  Reading r;
  vmkjbook reader(book, QSize(800, 600), sysDir(), user);
  reader.resetFontSize(QStringLiteral("14"));
  r.openCode = reader.jbOpen();
  if (r.openCode != 0) return r;
  reader.jbExport();
  r.title = reader.jbGetjTitle();
  r.copyright = reader.jbGetjCopyright();
  r.version = reader.jbGetjVersion();
  for (const vmkjitem& item : reader.getToc()) {
    r.contents << item.getTitleText();
    r.pages << reader.getTopicBody(reader.getTopicMatchID(item.getTitle()), true, true);
  }

  vmkjbook search(book, sysDir(), user);
  if (search.jbOpen() != 0) return r;
  search.setSearchOptions(false, true, false, true, true, true, false, true);
  const int handle = search.Search(request);
  r.hitCount = search.getNumSearchHits();
  for (int i = 0; i < r.hitCount; ++i) r.hits << search.getNextHit(i == 0 ? 1 : 0).getTitleText();
  search.jbClose();

  // Every hit topic with its marks, as the reader shows a chosen hit.
  for (const QString& hit : r.hits) {
    reader.setSearchHighlight(true, handle);
    const QString id = hit.section(QLatin1Char(' '), 0, 0);
    r.markedPages << reader.getTopicBody(reader.getTopicMatchID(id), true, true);
    r.marks += reader.getLastHitIndex() + 1;
  }
  return r;
}

struct Job {
  QString book, request;
};

}  // namespace

TEST(RenderThreads, TwoBooksOnTwoThreadsGiveThePagesOfOneAtATime) {
  ensureApp();
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  const QString user = dir.path() + QStringLiteral("/user/");
  QDir().mkpath(user);
  QFile::copy(sysDir() + QStringLiteral("pgwr.ini"), user + QStringLiteral("pgwr.ini"));

  const std::vector<Job> jobs = {
      {sysDir() + QStringLiteral("samples/GARDEN.BOO"), QStringLiteral("compost")},
      {sysDir() + QStringLiteral("VMKRUG21.boo"), QStringLiteral("book")},
  };
  // One at a time first; the second reading is the reference. (Each reading
  // is a book object of its own, which makes its pictures again: a picture
  // is taken from the cache only by the object that made it.)
  for (const Job& j : jobs) readBook(j.book, user, j.request);
  std::vector<Reading> alone;
  for (const Job& j : jobs) alone.push_back(readBook(j.book, user, j.request));
  for (const Reading& r : alone) {
    ASSERT_EQ(r.openCode, 0);
    ASSERT_GT(r.pages.size(), 2);
    ASSERT_GT(r.hitCount, 0);
    ASSERT_GT(r.marks, 0) << r.title.toStdString() << " " << r.hits.join(QLatin1Char('|')).toStdString();
  }
  // The two books differ, so a page of one shown for the other is seen.
  ASSERT_NE(alone[0].title, alone[1].title);

  constexpr int kRounds = 3;
  std::vector<std::vector<Reading>> together(jobs.size());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < jobs.size(); ++t) {
    threads.emplace_back([&, t] {
      // Start together, so that the two readers' engine turns interleave.
      ++ready;
      while (ready.load() < int(jobs.size())) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) together[t].push_back(readBook(jobs[t].book, user, jobs[t].request));
    });
  }
  for (auto& th : threads) th.join();

  for (size_t t = 0; t < jobs.size(); ++t) {
    ASSERT_EQ(together[t].size(), size_t(kRounds));
    for (const Reading& r : together[t]) {
      EXPECT_EQ(r.title, alone[t].title);
      EXPECT_EQ(r.copyright, alone[t].copyright);
      EXPECT_EQ(r.contents, alone[t].contents);
      EXPECT_EQ(r.hits, alone[t].hits);
      EXPECT_EQ(r.markedPages, alone[t].markedPages);
      EXPECT_EQ(r.marks, alone[t].marks);
      EXPECT_EQ(r.pages, alone[t].pages);
      EXPECT_TRUE(r == alone[t]);
    }
  }
  // Nothing went to the user from the workers.
  EXPECT_TRUE(ui.calls.empty());
}
