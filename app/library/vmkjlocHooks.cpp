// The dialog lives in the application library, above the reader window and
// the settings object, which therefore only call it through their hooks.
#include "vmkBFrame.h"
#include "vmkconfig.h"
#include "vmkjloc.h"

void vmkjloc::installHooks() {
  auto open = [](const QString& runDir, const QString& userDataDirectory, QWidget* owner) {
    vmkjloc(runDir, userDataDirectory, owner);
  };
  vmkconfig::setDirectoryDialog(open);
  vmkBFrame::directoriesDialog = open;
}
