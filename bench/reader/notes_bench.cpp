// A topic carrying many notes, as a user meets it, with 10,000, 100,000
// and 300,000 notes in the book's notes file:
//
// OpenWithNotes: a reader window opened at that topic, from the command
// until the window has shown and drawn its page and handled the events it
// queued on the way (the window answers from then on). rss_mb is the
// process's resident memory added by the open window.
// OpenWithNotesElsewhere: the same notes on a topic the book does not
// have, the window opened at the same topic (its page carries no note).
// OpenWithoutNotes: the same book without a notes file, the baseline both
// are given as ratios of in the summary.
// SaveNote: a note edited in the editor and saved, until the page has been
// drawn again. DeleteNote: one deleted from the notes list, likewise. Both
// write the notes file and its backup, synced to the disk, so their
// medians are taken of more runs than the others'.
// OpenNotesList: the notes list opened. ReadNotes: the notes file read
// alone, with its time per note (flat when reading is linear).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <map>

#include "source.h"
#include "vmkBFrame.h"
#include "vmkjbook.h"
#include "vmkjnote.h"
#include "vmkjnotes.h"
#include "vmkpEditorPane.h"

namespace bw = lumeleaf::bookwriter;

namespace {

const QString kSys = QStringLiteral(READER_BENCH_SYS) + "/";
const char* kTopicId = "T00001";  // topic 2: topic 1 is the contents topic

struct Book {
  QTemporaryDir dir;
  QString path;
  Book() {
    path = dir.path() + "/NOTES.BOO";
    bw::writeBookFile(bw::generateSampleBook(20, 12, 9), path.toStdString());
  }
};

Book& book() {
  static Book b;
  return b;
}

// A user data folder whose notes folder holds the book's notes file with
// `count` notes on `topic` (none at all for 0); made once per kind.
QString userWith(int count, const QString& topic) {
  static std::map<QString, QString> made;
  const QString key = topic + QString::number(count);
  if (made.count(key)) return made[key];
  const QString user = book().dir.path() + "/user-" + key + "/";
  QDir().mkpath(user + "notes");
  QFile ini(user + "pgwr.ini");
  if (!ini.open(QIODevice::WriteOnly) ||
      ini.write(("KWD Lumeleaf Reader\nBook Search Path=\nNotes Search Path=" + user + "notes\n").toUtf8()) < 0)
    std::abort();
  ini.close();
  if (count > 0) {
    QByteArray text =
        "Internal Version 4.2;\nNOTES: Document Sample; Docnum LL-SAMPLE-9\n"
        "       User TMLUSER; Date: 20240305; Time: 09:05:07; Node: PAVOTEL\n"
        "Security  Private notes of the reader of this book.\n";
    const QByteArray header = topic.toUtf8() + " 000000.000000.000000.000002. 2\n";
    for (int i = 0; i < count; ++i) text += header + "Note " + QByteArray::number(i) + "\r\nabout this topic\n";
    QFile notes(user + "notes/NOTES.ntf");
    if (!notes.open(QIODevice::WriteOnly) || notes.write(text) != text.size()) std::abort();
  }
  made[key] = user;
  return user;
}

double residentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : 0;
}

vmkBFrame* openWindow(const QString& user) {
  vmkBFrame::runDir = kSys;
  vmkBFrame::userDataDirectory = user;
  auto* f = new vmkBFrame(QStringList{book().path, "-t", kTopicId, "-d", READER_BENCH_SYS});
  f->show();
  QCoreApplication::processEvents();
  f->topicPane()->viewport()->grab();  // drawn
  return f;
}

void closeWindow(vmkBFrame* f) {
  f->endUnsaved();  // goes at the next turn of the event loop
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void open(benchmark::State& state, const QString& topic) {
  const int notes = int(state.range(0));
  const QString user = userWith(notes, topic);
  double rss = 0;
  for (auto _ : state) {
    const double before = residentMegabytes();
    QElapsedTimer clock;
    clock.start();
    vmkBFrame* f = openWindow(user);
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    rss = residentMegabytes() - before;
    if (!f->book() || f->book()->getNotes()->numNotes() != notes) state.SkipWithError("the notes were not read");
    closeWindow(f);
  }
  state.counters["notes"] = notes;
  state.counters["rss_mb"] = rss;
}

void OpenWithNotes(benchmark::State& state) { open(state, kTopicId); }
void OpenWithNotesElsewhere(benchmark::State& state) { open(state, QStringLiteral("NOSUCH")); }
void OpenWithoutNotes(benchmark::State& state) { open(state, kTopicId); }
BENCHMARK(OpenWithoutNotes)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(OpenWithNotes)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(OpenWithNotesElsewhere)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// A window per count, kept open for the edits; each edit leaves the notes
// file as the next one finds it.
vmkBFrame* editWindow(int notes) {
  static std::map<int, vmkBFrame*> windows;
  if (!windows.count(notes)) {
    // A folder of its own: its notes file is rewritten by every edit.
    const QString user = userWith(notes, kTopicId);
    const QString copy = book().dir.path() + "/edit-" + QString::number(notes) + "/";
    QDir().mkpath(copy + "notes");
    QFile ini(copy + "pgwr.ini");
    if (!ini.open(QIODevice::WriteOnly) ||
        ini.write(("KWD Lumeleaf Reader\nBook Search Path=\nNotes Search Path=" + copy + "notes\n").toUtf8()) < 0)
      std::abort();
    ini.close();
    QFile::copy(user + "notes/NOTES.ntf", copy + "notes/NOTES.ntf");
    windows[notes] = openWindow(copy);
  }
  return windows[notes];
}

vmkjnotes* newestNotesDialog(vmkBFrame* f) {
  const QList<vmkjnotes*> all = f->findChildren<vmkjnotes*>();
  return all.isEmpty() ? nullptr : all.last();
}

void SaveNote(benchmark::State& state) {
  vmkBFrame* f = editWindow(int(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    const int note = f->book()->getNotes()->numNotes() / 2;
    f->openNoteEditor(note, true);
    vmkjnotes* editor = newestNotesDialog(f);
    if (!editor) {
      state.SkipWithError("no editor");
      break;
    }
    editor->window()->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("edited %1").arg(++round));
    QElapsedTimer clock;
    clock.start();
    editor->save();
    QCoreApplication::processEvents();
    f->topicPane()->viewport()->grab();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["notes"] = double(state.range(0));
}
BENCHMARK(SaveNote)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void OpenNotesList(benchmark::State& state) {
  vmkBFrame* f = editWindow(int(state.range(0)));
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    f->action(QStringLiteral("displayNotesItem"))->trigger();
    QCoreApplication::processEvents();
    vmkjnotes* list = newestNotesDialog(f);
    if (!list) {
      state.SkipWithError("no notes list");
      break;
    }
    list->window()->grab();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    delete list;
  }
  state.counters["notes"] = double(state.range(0));
}
BENCHMARK(OpenNotesList)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void DeleteNote(benchmark::State& state) {
  vmkBFrame* f = editWindow(int(state.range(0)));
  f->action(QStringLiteral("displayNotesItem"))->trigger();
  QCoreApplication::processEvents();
  vmkjnotes* list = newestNotesDialog(f);
  if (!list) {
    state.SkipWithError("no notes list");
    return;
  }
  for (auto _ : state) {
    list->selectNote(f->book()->getNotes()->numNotes() / 2);
    QElapsedTimer clock;
    clock.start();
    list->deleteNote();
    QCoreApplication::processEvents();
    f->topicPane()->viewport()->grab();
    list->window()->grab();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
  delete list;
  state.counters["notes"] = double(state.range(0));
}
BENCHMARK(DeleteNote)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void ReadNotes(benchmark::State& state) {
  const int notes = int(state.range(0));
  const QString user = userWith(notes, kTopicId);
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    vmkjnote read(kSys, book().path, user);
    const double s = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(s);
    seconds += s;
    if (read.numNotes() != notes) state.SkipWithError("the notes were not read");
  }
  state.counters["notes"] = notes;
  state.counters["ns_per_note"] = seconds * 1e9 / (double(state.iterations()) * notes);
}
BENCHMARK(ReadNotes)->Arg(10000)->Arg(100000)->Arg(300000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
