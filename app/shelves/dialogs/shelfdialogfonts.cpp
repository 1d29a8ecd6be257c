#include "shelfdialogfonts.h"

#include <QApplication>
#include <cstdio>

#include "ui/llui.h"

namespace shelfui {

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

void showFailure(QWidget* owner, const shelfchecks::Failure& failure) {
  if (!failure.console.isEmpty()) {
    std::printf("%s\n", failure.console.toUtf8().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "timestamp reading failed: \"%s\" is not MM/dd/yy HH:mm:ss\n",
                 failure.console.section(QStringLiteral(": "), 1).toUtf8().constData());
  }
  llui::ui().message(owner, llui::Icon::Error, failure.title, failure.text);
}

}  // namespace shelfui
