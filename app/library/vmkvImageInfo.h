// The information box of the library window's commands, shared by the
// window's source files.
#pragma once

#include <QString>

#include "ui/llui.h"

class QWidget;

namespace vmkvimage {
inline void info(QWidget* parent, const QString& text) {
  llui::ui().message(parent, llui::Icon::Information, llui::kBoxTitle, text);
}
}  // namespace vmkvimage
