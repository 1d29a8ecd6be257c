// Hands a web address to the outside browser: the configured browser
// program with the address as its one argument, or the desktop's default
// handler when none is configured. Only http and https addresses go out.
#pragma once

#include <QString>
#include <QStringList>

class vmkBrowserControl {
public:
  struct Command {
    bool useDesktop = false;  // hand the address to the desktop's handler
    QString program;
    QStringList args;
  };
  // What displayURL starts for an address with the configured browser
  // program (empty: none); nothing for an address that is not http or
  // https (answered by refused).
  static Command commandFor(const QString& address, const QString& browser, bool* refused = nullptr);

  // Starts the browser and returns at once. False when nothing could be
  // started (reported on standard error).
  static bool displayURL(const QString& address, const QString& browser);
};
