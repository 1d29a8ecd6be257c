/*
 * Builds and runs a modal box listing publications that a search leaves out. The base constructor
 * does all the work: it puts together label, list and button, centres the dialog and stays inside
 * exec until the user closes it. The derived classes only choose title and explanation, so
 * constructing one, even as a temporary, is the whole use of it.
 */
#include "vmkjNotFound.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/llui.h"

vmkjPublicationReport::vmkjPublicationReport(QWidget* owner, const QString& title, const QString& explanation,
                                             const QStringList& entries) {
  // Created without a parent and handed to the dialog further down, from where the dialog owns it.
  theOKButton = new QPushButton(QStringLiteral("OK"));
  theDialog = new QDialog(owner);
  theDialog->setModal(true);
  theDialog->setWindowTitle(title);
  theDialog->resize(260, 204);
  auto* layout = new QVBoxLayout(theDialog);
  auto* label = new QLabel(explanation, theDialog);
  label->setFont(theCommonFont);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* list = new QListWidget(theDialog);
  list->setFont(theCommonFont);
  list->addItems(entries);
  layout->addWidget(list, 1);
  theOKButton->setParent(theDialog);
  theOKButton->setMinimumSize(130, 19);
  layout->addWidget(theOKButton, 0, Qt::AlignHCenter);
  QObject::connect(theOKButton, &QPushButton::clicked, theDialog, &QDialog::accept);
  // Must come after all widgets are in the layout and before the move, which centres by the final
  // width and height.
  theDialog->adjustSize();
  if (const QScreen* screen = theDialog->screen()) {
    const QSize s = screen->size();
    // On a 1920 by 1080 screen, a dialog of 300 by 200 goes to 960 - 150 = 810 and 540 - 100 =
    // 440.
    theDialog->move(s.width() / 2 - theDialog->width() / 2, s.height() / 2 - theDialog->height() / 2);
  }
  theOKButton->setFocus();
  llui::ui().exec(*theDialog);
}

// Label, list and button are children of the dialog and go with it.
vmkjPublicationReport::~vmkjPublicationReport() { delete theDialog; }

// Three entries out of a total of ten give the title "3 of 10 publications not found."
vmkjNotFound::vmkjNotFound(QWidget* owner, const QStringList& entries, int total, bool inIndexSearched)
    : vmkjPublicationReport(
          owner, QStringLiteral("%1 of %2 publications not found.").arg(entries.size()).arg(total),
          inIndexSearched ? QStringLiteral("The following publications could not be located on the default paths, "
                                           "but will be searched if in shelf index:")
                          : QStringLiteral("The following publications could not be located on the default paths, "
                                           "and will not be searched:"),
          entries) {}

vmkjNotSearched::vmkjNotSearched(QWidget* owner, const QStringList& entries, int total)
    : vmkjPublicationReport(owner,
                            QStringLiteral("%1 of %2 publications not searched.").arg(entries.size()).arg(total),
                            QStringLiteral("The following publications were not searched because they were not in "
                                           "the search index of their extended shelf:"),
                            entries) {}
