/*
 * Lays out a fixed list of text lines as labels in a modal dialog, one grid row per line. The
 * constructor styles lines by their position in that list, so the list and the row numbers tested
 * there have to change together. The dialog lives only as long as the constructor runs.
 */
#include "vmkaboutBox.h"

#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "ui/llui.h"
#include "vmkBFrame.h"
#include "vmkBrowserControl.h"

namespace {

// The home-page row: a click opens the page.
class LinkLabel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  // The label's window is passed on so that a failure message appears over the about box itself.
  void mousePressEvent(QMouseEvent* e) override {
    vmkaboutBox::openHomePage(window());
    QLabel::mousePressEvent(e);
  }
};

}  // namespace

// Positions matter to the constructor: 0 to 2 are bold, 4 is the clickable address and 11 is left
// unstyled. A line inserted above any of these shifts them all.
QStringList vmkaboutBox::rows() {
  return {
      QStringLiteral("KWD Lumeleaf Reader 4.0"),
      QStringLiteral("Service Level S021412"),
      QStringLiteral("Driver Level QVLV3_021412"),
      QStringLiteral("Click the URL to go to our home page for latest release:"),
      kHomePage,
      QStringLiteral("(c) Lumeleaf. All rights reserved."),
      QStringLiteral("Qt runtime version ") + QString::fromLatin1(qVersion()),
      QStringLiteral("Picture and metafile conversion by the Lumeleaf converters"),
      QStringLiteral("vmkimage, vmkmet and vmktable, part of this distribution,"),
      QStringLiteral("under the same terms as the reader."),
      QStringLiteral(" "),
      QString(),
      QStringLiteral("This product includes software developed by"),
      QStringLiteral("The Apache Software Foundation (http://www.apache.org/)."),
      QStringLiteral("Xerces-C++ XML parser"),
      QStringLiteral("Licensed under the Apache License, Version 2.0."),
      QStringLiteral("You may obtain a copy of the License at"),
      QStringLiteral("http://www.apache.org/licenses/LICENSE-2.0"),
      QStringLiteral("Distributed on an \"AS IS\" BASIS,"),
      QStringLiteral("WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND."),
      QStringLiteral("See the License for the specific language governing permissions."),
  };
}

// Tells the user when displayURL returns false; the address is handed over in double quotes.
void vmkaboutBox::openHomePage(QWidget* over) {
  if (!vmkBrowserControl::displayURL(QLatin1Char('"') + kHomePage + QLatin1Char('"'), vmkBFrame::getBrowserName()))
    llui::ui().message(over, llui::Icon::Information, llui::kBoxTitle, QStringLiteral("URL is not accessable!"));
}

vmkaboutBox::vmkaboutBox(QWidget* frame) {
  auto* d = new QDialog(frame);
  theDialog = d;
  d->setWindowTitle(QStringLiteral("About Lumeleaf Reader"));
  d->setModal(true);
  auto* grid = new QGridLayout(d);
  QFont bold(QStringLiteral("Dialog"), 10, QFont::Bold);
  QFont italic(QStringLiteral("Dialog"), 10);
  italic.setItalic(true);
  const QStringList texts = rows();
  for (int row = 0; row < texts.size(); ++row) {
    QLabel* label = row == 4 ? new LinkLabel(texts[row], d) : new QLabel(texts[row], d);
    if (row != 11) {
      label->setFont(row < 3 ? bold : italic);
      label->setStyleSheet(row == 4 ? QStringLiteral("color: blue") : QStringLiteral("color: black"));
    }
    grid->addWidget(label, row, 0);
  }
  // The texts fill rows 0 to 20, so this is an empty strip of 10 pixels below them.
  grid->setRowMinimumHeight(21, 10);
  // The size must be settled before the move, which centres by it.
  d->adjustSize();
  if (frame) d->move(frame->frameGeometry().center() - d->rect().center());
  llui::ui().exec(*d);
  // theDialog is a QPointer and turns null here, so it is set only while the window is open.
  delete d;
}
