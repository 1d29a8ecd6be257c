// The command line of vmks, read before the toolkit starts: the settings
// it gives, the lines it prints and, when the program must end at once,
// its status (0 for the help text, non-zero for a mistake).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct vmksArgs {
  bool runDirSet = false;
  QString runDir;  // as given (the caller adds the separator)
  QString userDataDirectory;
  QString shelfName;
  bool ignore = false;
  QString userInputShelfPath;
  bool use = true;
  bool autoRun = false;
  QString userInputBookPath;
  bool useBookPath = true;
  bool debug = false;
  QString zHome;  // the -z value, "" when not given

  QStringList out;                  // lines for standard output, in order
  std::optional<int> exitStatus;    // end the program with this status

  // userDataFor turns a -z home directory into the user data directory.
  static vmksArgs parse(const QStringList& args, bool isLinux, const QString& currentDir,
                        const std::function<QString(const QString&)>& userDataFor);
  // The long usage text, one entry per printed line.
  static QStringList usage();
};
