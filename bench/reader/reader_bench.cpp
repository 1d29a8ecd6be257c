// The reader on a generated 5,000-topic book, the first page of a generated
// 28,000-topic book without a contents topic, Expand all, Collapse All,
// Select All and Deselect All on that book's contents tree, and topics
// carrying 1,000, 10,000 and 100,000 notes.
//
// StartAtMiddleTopic starts vmkb offscreen with -t at topic T02500 and -debug
// and stops the clock when the program writes its page-loaded line for that
// topic. The in-process cases show the next topic in a reader window, once
// with its page already in the topic cache and once with the cache emptied;
// LoadPageOnly (the pane loading the same cached page and nothing else) is
// the baseline the two are compared with in the same run. The LongPages
// cases do the same on a book whose topics are longer than the pane, so
// that the pane shows its scroll bar.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "bench_book.h"
#include "source.h"
#include "vmkContentsCache.h"
#include "vmkBFrame.h"
#include "vmkBTree.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkpEditorPane.h"

namespace bw = lumeleaf::bookwriter;

namespace {

constexpr int kTopics = 5000;
const char* kMiddleId = "T02500";
constexpr int kMiddleTopic = 2501;  // topic 1 is the contents topic

constexpr int kLongTopics = 400;
const char* kLongMiddleId = "T00200";
constexpr int kLongMiddleTopic = 201;

// A book as large as the writer makes, without a contents topic: the
// reader builds its contents list from every topic's heading.
constexpr int kLargeTopics = 28000;

struct Setup {
  QTemporaryDir dir;
  QString book, longBook;
  Setup() {
    book = dir.path() + "/BENCH5K.BOO";
    bw::writeBookFile(bw::generateSampleBook(kTopics, 12, 5), book.toStdString());
    longBook = dir.path() + "/BENCHLNG.BOO";
    bw::writeBookFile(bw::generateSampleBook(kLongTopics, 80, 7), longBook.toStdString());
  }
  QString largeBook() {
    static const QString path = [] {
      // Format 3 holds this many of these topics; format 2 about 18,000.
      llbench::SyllableBook b("reader_bench_28k.boo", 9, kLargeTopics, 12, "Reader large book");
      b.format = 3;
      b.head = [](llbench::Words& w, int t) {
        return std::vector<std::string>{t % 7 == 1 ? "CHDLEVEL :H1" : "CHDLEVEL :H2",
                                        "ST Topic " + w.vocabulary()[size_t(t) % w.vocabulary().size()]};
      };
      const QString p = QString::fromStdString(llbench::writeSyllableBook(b));
      // A book just written is not yet settled enough for its list to be kept.
      QFile f(p);
      if (!f.open(QIODevice::ReadWrite) ||
          !f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        std::abort();
      f.close();
      // Setting the time is a change, which must be settled as well.
      QThread::msleep(llfs::kSettleNanoseconds / 1'000'000 + 50);
      return p;
    }();
    return path;
  }
};

// main() sets the in-process windows offscreen; this is the display it was
// started with.
bool& hasDisplay() {
  static bool display = false;
  return display;
}

Setup& setup() {
  static Setup s;
  return s;
}

// Seconds from starting vmkb (set up by `prepare`) until the channel it
// reads has carried `wanted`; negative when it never does.
double secondsUntil(const QStringList& args, const QByteArray& wanted,
                    const std::function<void(QProcess&, QProcessEnvironment&)>& prepare) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  prepare(p, env);
  p.setProcessEnvironment(env);
  QElapsedTimer clock;
  clock.start();
  p.start(READER_BENCH_VMKB, args);
  QByteArray out;
  bool shown = false;
  while (!shown && p.waitForReadyRead(60000)) {
    out += p.readAll();
    shown = out.contains(wanted);
  }
  const double seconds = clock.nsecsElapsed() / 1e9;
  p.kill();
  p.waitForFinished();
  return shown ? seconds : -1;
}

// Seconds until vmkb, offscreen, shows the topic (its -debug line).
double secondsToTopic(const QStringList& args, int topic) {
  return secondsUntil(args, "vmkBFrame : page loaded topic=" + QByteArray::number(topic) + "\n",
                      [](QProcess&, QProcessEnvironment& env) { env.insert("QT_QPA_PLATFORM", "offscreen"); });
}

void StartAtMiddleTopic(benchmark::State& state) {
  const QString user = setup().dir.path() + "/user-start/";
  for (auto _ : state) {
    const double seconds =
        secondsToTopic({setup().book, "-d", READER_BENCH_SYS, "-c", user, "-t", kMiddleId, "-debug"}, kMiddleTopic);
    if (seconds < 0) {
      state.SkipWithError("the reader did not show the topic");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(StartAtMiddleTopic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The first page of the 28,000-topic book without a contents topic, as a
// user waits for it: from starting vmkb (without -debug, whose dumps slow
// the reading of the headings) until its topic pane has drawn the page. Under
// a display (run.sh starts Xvfb with a window manager) the program shows its
// windows there; without one it runs offscreen. At the first open nothing is
// kept from an earlier one; a later open reads the list kept by a run left
// to fill its contents first.
// first_run_ms is the very first start of the series, before anything of the
// program was read from disk by an earlier start.
double secondsToFirstPage(const QStringList& args) {
  return secondsUntil(args, "vmkb: first page drawn\n", [](QProcess& p, QProcessEnvironment& env) {
    if (hasDisplay()) env.remove("QT_QPA_PLATFORM");
    env.insert("LL_REPORT_FIRST_PAGE", "1");
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardError);
  });
}

// Runs vmkb until it has kept the book's contents list, which it builds
// after the first page; false when it keeps none within a minute.
bool keepContents(const QStringList& args, const QString& user) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (hasDisplay()) env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(READER_BENCH_VMKB, args);
  QElapsedTimer clock;
  clock.start();
  bool kept = false;
  while (!kept && clock.elapsed() < 60000 && !p.waitForFinished(50))
    kept = !QDir(user + "cache/contents").entryList(QDir::Files).isEmpty();
  p.kill();
  p.waitForFinished();
  return kept;
}

void startLarge(benchmark::State& state, bool first) {
  static double firstRun = -1;
  const QString book = setup().largeBook();
  const QString user = setup().dir.path() + (first ? "/user-large-first/" : "/user-large-again/");
  const QStringList args{book, "-d", READER_BENCH_SYS, "-c", user};
  // A settings file of its own: a new one would open the folders dialog.
  QDir().mkpath(user);
  QFile settings(user + "pgwr.ini");
  if (!settings.exists() &&
      (!settings.open(QIODevice::WriteOnly) || settings.write("KWD Lumeleaf Reader\nBook Search Path=\nNotes Search Path=\n") < 0))
    std::abort();
  settings.close();
  if (firstRun < 0) firstRun = secondsToFirstPage(args);
  if (!first && !keepContents(args, user)) state.SkipWithError("the reader kept no contents list");
  for (auto _ : state) {
    if (first) QDir(user + "cache/contents").removeRecursively();
    const double seconds = secondsToFirstPage(args);
    if (seconds < 0) {
      state.SkipWithError("the reader did not show the first topic");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["first_run_ms"] = firstRun * 1000;
}
void StartLargeBookFirstOpen(benchmark::State& state) { startLarge(state, true); }
void StartLargeBookLaterOpen(benchmark::State& state) { startLarge(state, false); }
BENCHMARK(StartLargeBookFirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(StartLargeBookLaterOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)
    ->ReportAggregatesOnly(true);

struct Window {
  vmkBFrame* frame;
  Window(const QString& book, const QString& user, const char* id) {
    vmkBFrame::runDir = QStringLiteral(READER_BENCH_SYS) + "/";
    // Each window has a cache folder of its own: opening a book empties it.
    vmkBFrame::userDataDirectory = setup().dir.path() + user;
    frame = new vmkBFrame(QStringList{book, "-t", id, "-d", READER_BENCH_SYS});
  }
};

Window& window() {
  static Window w(setup().book, "/user-window/", kMiddleId);
  return w;
}

Window& longWindow() {
  static Window w(setup().longBook, "/user-long/", kLongMiddleId);
  return w;
}

void nextTopicWarm(benchmark::State& state, vmkBFrame* f, int topic) {
  f->displayTopic(topic + 1);  // the page is in the cache from here on
  for (auto _ : state) {
    f->displayTopic(topic, false, false);
    f->displayTopic(topic + 1, false, false);
  }
  state.SetLabel("two topics per iteration");
}

void NextTopicWarmCache(benchmark::State& state) { nextTopicWarm(state, window().frame, kMiddleTopic); }
BENCHMARK(NextTopicWarmCache)->Unit(benchmark::kMicrosecond);

void NextTopicEmptyCache(benchmark::State& state) {
  vmkBFrame* f = window().frame;
  for (auto _ : state) {
    f->cleanUpCache("*");
    f->displayTopic(kMiddleTopic, false, false);
    f->cleanUpCache("*");
    f->displayTopic(kMiddleTopic + 1, false, false);
  }
  state.SetLabel("two topics per iteration");
}
BENCHMARK(NextTopicEmptyCache)->Unit(benchmark::kMicrosecond);

void loadPageOnly(benchmark::State& state, vmkBFrame* f, int topic) {
  f->displayTopic(topic);
  f->displayTopic(topic + 1);
  vmkpEditorPane pane;
  pane.resize(f->topicPane()->size());
  const QUrl a = QUrl::fromLocalFile(f->pagePath(topic)), b = QUrl::fromLocalFile(f->pagePath(topic + 1));
  for (auto _ : state) {
    pane.loadPage(a);
    pane.loadPage(b);
  }
  state.SetLabel("baseline: two cached pages into a bare pane");
}

void LoadPageOnly(benchmark::State& state) { loadPageOnly(state, window().frame, kMiddleTopic); }
BENCHMARK(LoadPageOnly)->Unit(benchmark::kMicrosecond);

// The same bare pane shown at the reader's pane size: the page is laid out
// too, as it is in the reader. Reported beside the baseline, not instead.
void LoadPageShown(benchmark::State& state) {
  vmkBFrame* f = window().frame;
  f->displayTopic(kMiddleTopic);
  f->displayTopic(kMiddleTopic + 1);
  vmkpEditorPane pane;
  pane.resize(f->topicPane()->size());
  pane.show();
  const QUrl a = QUrl::fromLocalFile(f->pagePath(kMiddleTopic)), b = QUrl::fromLocalFile(f->pagePath(kMiddleTopic + 1));
  for (auto _ : state) {
    pane.loadPage(a);
    pane.loadPage(b);
  }
  state.SetLabel("two cached pages into a bare pane that is shown");
}
BENCHMARK(LoadPageShown)->Unit(benchmark::kMicrosecond);

void NextTopicWarmCacheLongPages(benchmark::State& state) {
  nextTopicWarm(state, longWindow().frame, kLongMiddleTopic);
}
BENCHMARK(NextTopicWarmCacheLongPages)->Unit(benchmark::kMicrosecond);

void LoadPageOnlyLongPages(benchmark::State& state) {
  loadPageOnly(state, longWindow().frame, kLongMiddleTopic);
}
BENCHMARK(LoadPageOnlyLongPages)->Unit(benchmark::kMicrosecond);

// Commands of the contents tree of the 28,000-topic book, in a reader
// window in this process: from the command until the view has laid out and
// sized its column (the events it posted are done).
vmkBFrame* largeWindow() {
  static vmkBFrame* frame = [] {
    const QString book = setup().largeBook();
    vmkBFrame::runDir = QStringLiteral(READER_BENCH_SYS) + "/";
    vmkBFrame::userDataDirectory = setup().dir.path() + "/user-tree/";
    auto* f = new vmkBFrame(QStringList{book, "-d", READER_BENCH_SYS});
    // The headings and the tree come in slices after the first page.
    for (int i = 0; i < 60000 && f->contentsPending(); ++i) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return f;
  }();
  return frame;
}

// Runs one command of the contents tree from the state `prepare` leaves,
// until the view has laid out and drawn what changed.
void treeCommand(benchmark::State& state, const std::function<void(vmkBTree&)>& prepare,
                 const std::function<void(vmkBTree&)>& command) {
  vmkBFrame* f = largeWindow();
  if (f->book()->headingsPending()) {
    state.SkipWithError("the contents were not read");
    return;
  }
  vmkBTree* tree = f->contentsTree();
  for (auto _ : state) {
    state.PauseTiming();
    prepare(*tree);
    QCoreApplication::processEvents();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    command(*tree);
    QCoreApplication::processEvents();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
  state.counters["rows"] = tree->getRows();
}
// Each run starts from the other state, as a user would find it.
void ExpandAllLargeBook(benchmark::State& state) {
  treeCommand(state, [](vmkBTree& t) { t.collapseAll(); }, [](vmkBTree& t) { t.expandAll(); });
}
void CollapseAllLargeBook(benchmark::State& state) {
  treeCommand(state, [](vmkBTree& t) { t.expandAll(); }, [](vmkBTree& t) { t.collapseAll(); });
}
BENCHMARK(ExpandAllLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(CollapseAllLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Select All and Deselect All on the same tree, expanded (every row shown)
// and collapsed (the root's children only). Select All starts from the one
// node a shown topic selects, Deselect All from everything selected.
void selectCommand(benchmark::State& state, bool expanded, bool select) {
  treeCommand(
      state,
      [=](vmkBTree& t) {
        expanded ? t.expandAll() : t.collapseAll();
        if (select) t.InitSelection(1);
        else t.selectAll();
      },
      [=](vmkBTree& t) { select ? t.selectAll() : t.deselectAll(); });
}
void SelectAllExpandedLargeBook(benchmark::State& state) { selectCommand(state, true, true); }
void SelectAllCollapsedLargeBook(benchmark::State& state) { selectCommand(state, false, true); }
void DeselectAllExpandedLargeBook(benchmark::State& state) { selectCommand(state, true, false); }
void DeselectAllCollapsedLargeBook(benchmark::State& state) { selectCommand(state, false, false); }
BENCHMARK(SelectAllExpandedLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(SelectAllCollapsedLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(DeselectAllExpandedLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(DeselectAllCollapsedLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Shift+End and Shift+Home on the expanded tree, as the view gets the keys,
// compared with Select All above: Shift+End from the middle row, with that
// row selected and with everything selected; Shift+Home from the middle row
// after Shift+End, so that a run of half the rows replaces the other half.
void shiftKey(vmkBTree& t, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
  QCoreApplication::sendEvent(&t, &press);
}
void rangeCommand(benchmark::State& state, bool selectAllFirst, bool endFirst, Qt::Key key) {
  treeCommand(
      state,
      [=](vmkBTree& t) {
        t.expandAll();
        t.InitSelection(t.getRows() / 2);
        if (selectAllFirst) t.selectAll();
        if (endFirst) shiftKey(t, Qt::Key_End);
      },
      [=](vmkBTree& t) { shiftKey(t, key); });
  state.counters["selected"] = largeWindow()->contentsTree()->selectionModel()->selectedIndexes().size();
}
void ShiftEndExpandedLargeBook(benchmark::State& state) { rangeCommand(state, false, false, Qt::Key_End); }
void ShiftEndAfterSelectAllLargeBook(benchmark::State& state) { rangeCommand(state, true, false, Qt::Key_End); }
void ShiftHomeAfterShiftEndLargeBook(benchmark::State& state) { rangeCommand(state, false, true, Qt::Key_Home); }
BENCHMARK(ShiftEndExpandedLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(ShiftEndAfterSelectAllLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(ShiftHomeAfterShiftEndLargeBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(3)->ReportAggregatesOnly(true);

// Showing a topic that carries many notes, whose page holds one note icon
// and link per note: from the command until the pane has drawn the page,
// with the page built afresh (the cache emptied before). Each count has a
// topic of its own. The rest of a long page is laid out afterwards by the
// pane in steps of growing size, between events.
vmkBFrame* notesWindow() {
  static vmkBFrame* frame = [] {
    const QString book = setup().dir.path() + "/BENCHNOTES.BOO";
    bw::writeBookFile(bw::generateSampleBook(10, 12, 9), book.toStdString());
    vmkBFrame::runDir = QStringLiteral(READER_BENCH_SYS) + "/";
    vmkBFrame::userDataDirectory = setup().dir.path() + "/user-notes/";
    return new vmkBFrame(QStringList{book, "-d", READER_BENCH_SYS});
  }();
  return frame;
}

void ShowTopicWithNotes(benchmark::State& state) {
  vmkBFrame* f = notesWindow();
  const int notes = int(state.range(0));
  static QList<int> counts;
  if (!counts.contains(notes)) counts << notes;
  const int topic = 2 + int(counts.indexOf(notes));
  f->displayTopic(topic);
  vmkjnote* kept = f->book()->getNotes();
  if (!kept || f->book()->getCurrTopic() != topic) {
    state.SkipWithError("the topic was not shown");
    return;
  }
  const QString id = f->book()->getTopicTitleText().section(QLatin1Char(' '), 0, 0);
  for (qsizetype i = kept->hasNotes(id).size(); i < notes; ++i)
    kept->addNote(id, QStringLiteral("Note %1\nabout this topic").arg(i));
  for (auto _ : state) {
    state.PauseTiming();
    f->displayTopic(1);
    f->cleanUpCache(QStringLiteral("*"));
    QCoreApplication::processEvents();
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    f->displayTopic(topic);
    QCoreApplication::processEvents();
    f->topicPane()->viewport()->grab();  // drawn
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
  state.counters["notes"] = notes;
}
BENCHMARK(ShowTopicWithNotes)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  hasDisplay() = qEnvironmentVariableIsSet("DISPLAY");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // --print_large_book writes the 28,000-topic book and prints its path, for
  // profiling the reader on it.
  if (argc == 2 && QByteArray(argv[1]) == "--print_large_book") {
    std::printf("%s\n", qPrintable(setup().largeBook()));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
