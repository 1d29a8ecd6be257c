// The lower half that the extended shelf and import dialogs share: the
// publication table, the count of selected rows below it, and the OK,
// Cancel and Help buttons.
#pragma once

#include <functional>

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;
class vmkQDInstanceListTable;

namespace shelfui {

struct InstancePanel {
  vmkQDInstanceListTable* table = nullptr;
  QLabel* count = nullptr;
};

// Adds the table and its count label to layout; firstCount is the label's
// text before anything is selected.
InstancePanel addInstancePanel(QDialog& dialog, QBoxLayout* layout, const QString& runDirectory,
                               const QString& userDataDirectory, const QString& firstCount);

// Adds the OK, Cancel (rejects the dialog) and Help buttons in a row of
// their own; centred puts a stretch after them too.
void addOkCancelHelp(QDialog& dialog, QBoxLayout* layout, const QString& runDirectory,
                     std::function<void()> pressOk, bool centred);

}  // namespace shelfui
