/*
 * Separates choosing from starting: commandFor works out the command from the address and the
 * setting without starting anything, and displayURL carries it out through llui and reports
 * failure.
 */
#include "vmkBrowserControl.h"

#include <QUrl>
#include <cstdio>

#include "ui/llui.h"

vmkBrowserControl::Command vmkBrowserControl::commandFor(const QString& address, const QString& browser,
                                                          bool* refused) {
  QString a = address.trimmed();
  // The About window hands the address over in double quotes.
  if (a.size() >= 2 && a.startsWith(QLatin1Char('"')) && a.endsWith(QLatin1Char('"'))) a = a.mid(1, a.size() - 2);
  const QUrl url(a, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // A bare host name has no scheme and is refused like any other scheme; upper-case HTTP passes.
  const bool web = url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
  if (refused) *refused = !web;
  Command c;
  if (!web) return c;
  if (browser.trimmed().isEmpty()) {
    c.useDesktop = true;
    c.args = {a};
  } else {
    // The whole setting becomes the program name: options written after it are not split into
    // arguments.
    c.program = browser.trimmed();
    c.args = {a};
  }
  return c;
}

bool vmkBrowserControl::displayURL(const QString& address, const QString& browser) {
  bool refused = false;
  const Command c = commandFor(address, browser, &refused);
  bool ok = false;
  // A refused address leaves c.args empty, so first() may be reached only past this test.
  if (!refused) ok = c.useDesktop ? llui::ui().openUrl(QUrl(c.args.first())) : llui::ui().startProcess(c.program, c.args);
  if (!ok) {
    const QString cmd = c.program + (c.args.isEmpty() ? QString() : QLatin1Char(' ') + c.args.join(QLatin1Char(' ')));
    std::fprintf(stderr, "Browser is undefined or could not invoke browser, cmd='%s'\n", cmd.toUtf8().constData());
    std::fprintf(stderr, "Caught: %s\n", refused ? "not a web address" : "the program could not be started");
  }
  return ok;
}
