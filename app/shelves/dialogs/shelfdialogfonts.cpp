/*
 * Holds the wait pointer for a scope, recolours labels and shows failed checks, with the console
 * output before the box.
 */
#include "shelfdialogfonts.h"

#include <QApplication>
#include <QLabel>
#include <cstdio>

#include "ui/llui.h"

namespace shelfui {

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

void setColour(QLabel* label, const char* colour) {
  // Setting a style sheet polishes the label again even when it is the same.
  const QString sheet = QStringLiteral("color: %1").arg(QLatin1String(colour));
  if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

void showFailure(QWidget* owner, const shelfchecks::Failure& failure) {
  if (!failure.console.isEmpty()) {
    // The text goes in as an argument, so a percent sign typed by the user is not read as a
    // format.
    std::printf("%s\n", failure.console.toUtf8().constData());
    std::fflush(stdout);
    // Keeps what follows the first colon and blank, which is the timestamp as typed.
    std::fprintf(stderr, "timestamp reading failed: \"%s\" is not MM/dd/yy HH:mm:ss\n",
                 failure.console.section(QStringLiteral(": "), 1).toUtf8().constData());
  }
  llui::ui().message(owner, llui::Icon::Error, failure.title, failure.text);
}

}  // namespace shelfui
