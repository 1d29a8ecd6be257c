// The reader window's link dispatch: what each kind of link in a topic page
// does when the user follows it.
#include "vmkBFrame.h"

#include "vmkBrowserControl.h"
#include "vmkjbook.h"

void vmkBFrame::followLink(const QString& raw) {
  // Topic links of the page; the full link dispatch comes with its own
  // commands.
  if (!vmkJBook) return;
  if (raw.startsWith(QStringLiteral("TOCI:")) || raw.startsWith(QStringLiteral("MITEM:"))) {
    displayMatchingTopic(raw.mid(raw.indexOf(QLatin1Char(':')) + 1));
  } else if (raw.startsWith(QStringLiteral("REF:")) && !raw.startsWith(QStringLiteral("REF:PIC"))) {
    const QString ref = raw.mid(4);
    const int n = vmkJBook->getTopicMatchRef(ref);
    if (n >= 1) displayTopicScroll(n, false, true, ref);
    else if (n == -1) bookError();
  } else if (raw.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
             raw.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
    vmkBrowserControl::displayURL(raw);
  }
}
