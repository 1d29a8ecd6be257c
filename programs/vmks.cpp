// vmks, the library manager: the List of Shelves and the publications of
// the selected shelf.
#include <QApplication>

#include "vmkjloc.h"
#include "vmkvImage.h"

int main(int argc, char** argv) {
  // The command line is read before the toolkit starts: a mistake ends the
  // program without a display.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (const std::optional<int> status = vmkvImage::readCommandLine(args)) return *status;
  QApplication app(argc, argv);
  vmkjloc::installHooks();
  if (const std::optional<int> status = vmkvImage::start()) return *status;
  return app.exec();
}
