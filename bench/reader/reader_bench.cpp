// The reader on a generated 5,000-topic book.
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

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "source.h"
#include "vmkBFrame.h"
#include "vmkjbook.h"
#include "vmkpEditorPane.h"

namespace bw = lumeleaf::bookwriter;

namespace {

constexpr int kTopics = 5000;
const char* kMiddleId = "T02500";
constexpr int kMiddleTopic = 2501;  // topic 1 is the contents topic

constexpr int kLongTopics = 400;
const char* kLongMiddleId = "T00200";
constexpr int kLongMiddleTopic = 201;

struct Setup {
  QTemporaryDir dir;
  QString book, longBook;
  Setup() {
    book = dir.path() + "/BENCH5K.BOO";
    bw::writeBookFile(bw::generateSampleBook(kTopics, 12, 5), book.toStdString());
    longBook = dir.path() + "/BENCHLNG.BOO";
    bw::writeBookFile(bw::generateSampleBook(kLongTopics, 80, 7), longBook.toStdString());
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void StartAtMiddleTopic(benchmark::State& state) {
  const QString user = setup().dir.path() + "/user-start/";
  const QByteArray wanted = "vmkBFrame : page loaded topic=" + QByteArray::number(kMiddleTopic);
  for (auto _ : state) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(READER_BENCH_VMKB,
            {setup().book, "-d", READER_BENCH_SYS, "-c", user, "-t", kMiddleId, "-debug"});
    QByteArray out;
    bool shown = false;
    while (!shown && p.waitForReadyRead(30000)) {
      out += p.readAllStandardOutput();
      shown = out.contains(wanted);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    p.kill();
    p.waitForFinished();
    if (!shown) {
      state.SkipWithError("the reader did not show the topic");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(StartAtMiddleTopic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
