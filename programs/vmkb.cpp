// vmkb, the book reader: opens one book from its command line.
#include <QApplication>

#include "vmkBFrame.h"
#include "vmkjloc.h"

int main(int argc, char** argv) {
  // The usage text and a wrong system directory are reported before the
  // toolkit starts, which ends the program when there is no display.
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  if (const std::optional<int> status = vmkBFrame::readCommandLine(raw)) return *status;
  QApplication app(argc, argv);
  // "User Defined Directories..." and a newly created pgwr.ini open the dialog.
  vmkjloc::installHooks();
  // The toolkit has taken its own options out of the list by now.
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (const std::optional<int> status = vmkBFrame::openWindow(args)) return *status;
  return app.exec();
}
