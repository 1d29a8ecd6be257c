/*
 * Builds the widgets that two dialogs have in common and wires them to the dialog passed in, which
 * owns them all. The caller keeps only the plain pointers in InstancePanel and supplies the action
 * for OK.
 */
#include "vmkInstancePanel.h"

#include <QBoxLayout>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>

#include "vmkQDInstanceListTable.h"
#include "vmkgetStart.h"

namespace shelfui {

InstancePanel addInstancePanel(QDialog& d, QBoxLayout* layout, const QString& runDirectory,
                               const QString& userDataDirectory, const QString& firstCount) {
  InstancePanel p;
  p.table = new vmkQDInstanceListTable(runDirectory, userDataDirectory, &d);
  p.table->setObjectName(QStringLiteral("theQDInstances"));
  p.table->setMinimumSize(640, 180);
  layout->addWidget(p.table, 1);

  p.count = new QLabel(firstCount, &d);
  p.count->setObjectName(QStringLiteral("theSelectQDInstancesLabel"));
  layout->addWidget(p.count);
  // The pointers are captured by value because p is a local that ends with this call. The link is
  // to the table's present selection model, so a later setModel on the table would leave the label
  // without updates.
  QObject::connect(p.table->selectionModel(), &QItemSelectionModel::selectionChanged, &d, [p] {
    p.count->setText(QStringLiteral("You have ") + QString::number(p.table->getSelectedRowCount()) +
                     QStringLiteral(" selected documents."));
  });
  return p;
}

void addOkCancelHelp(QDialog& d, QBoxLayout* layout, const QString& runDirectory, std::function<void()> pressOk,
                     bool centred) {
  auto* buttons = new QHBoxLayout();
  auto button = [&](const QString& text, const char* name, std::function<void()> pressed) {
    auto* b = new QPushButton(text, &d);
    b->setObjectName(QString::fromLatin1(name));
    // Keeps Enter pressed elsewhere in the dialog from triggering one of these buttons.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, &d, std::move(pressed));
    buttons->addWidget(b);
  };
  // A stretch on the left alone pushes the buttons to the right edge; a second one after them
  // centres the row.
  buttons->addStretch();
  button(QStringLiteral("OK"), "theOKButton", std::move(pressOk));
  button(QStringLiteral("Cancel"), "theCancelButton", [&d] { d.reject(); });
  // The directory is captured by copy, as the handler runs long after the caller's reference may
  // be gone.
  button(QStringLiteral("Help"), "theHelpButton",
         [&d, runDirectory] { new vmkgetStart(QStringLiteral("CreateQDShelfHelp.html"), runDirectory, &d); });
  if (centred) buttons->addStretch();
  layout->addLayout(buttons);
}

}  // namespace shelfui
