// vmkb, the book reader: opens one book from its command line.
#include <QApplication>

#include "vmkBFrame.h"
#include "vmkjloc.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // "User Defined Directories..." and a newly created pgwr.ini open the dialog.
  vmkjloc::installHooks();
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (const std::optional<int> status = vmkBFrame::main(args)) return *status;
  return app.exec();
}
