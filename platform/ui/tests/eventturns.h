// Handling what a window's work has queued, however slowly the machine
// runs: each turn of the event loop that a test hands out ends when a call
// queued behind everything posted so far has run, never when a span of
// time is over (a short wait that a busy machine outruns leaves events
// unhandled, and one that expects nothing to happen sees nothing on a
// busy machine even where something would).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>

namespace lluitest {

// Handles the events posted so far and, `turns` deep, those that handling
// them posts in turn, then the objects let go of meanwhile (deleteLater).
// A timer with an interval is not waited for: a test waits for what it
// does instead.
inline void handleQueued(int turns = 8) {
  for (int turn = 0; turn < turns; ++turn) {
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    while (!reached) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace lluitest
