#include "ui/llui.h"

#include "ui/qtui.h"

namespace llui {

Ui::~Ui() = default;

namespace {
Ui* installed = nullptr;
}

Ui& ui() {
  if (installed) return *installed;
  static QtUi real;
  return real;
}

void setUi(Ui* replacement) { installed = replacement; }

}  // namespace llui
