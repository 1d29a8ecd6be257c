// Fonts of the shelf dialogs. Sizes are pixels: the fixed layouts were
// measured in them, and a Helvetica-wide face keeps their labels whole.
#pragma once

#include <QFont>

#include "shelfchecks.h"

class QLabel;
class QWidget;

namespace shelfui {

inline QFont dialogFont(int pixels, bool bold = false) {
  QFont f;
  f.setFamilies({QStringLiteral("Dialog"), QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                 QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")});
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// Sets the wait pointer and puts the default one back when it goes out of
// scope, also when a fill throws.
class WaitCursor {
public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Sets a label's text colour by name ("red", "black").
void setColour(QLabel* label, const char* colour);

// Shows a failed check over owner: its console line on standard output and
// the reading failure on the error output, then its error box.
void showFailure(QWidget* owner, const shelfchecks::Failure& failure);

}  // namespace shelfui
