// The attributes of a bookshelf (title, name, path, date, number of
// publications) in a small modal window, with the captions of the library
// window's shelf description in a fixed layout of its own. The constructor
// builds it and shows it through llui::ui().exec; a click or Escape closes it.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include "descriptionlayout.h"

class QWidget;

class vmkbksDescription {
public:
  // The last three texts are taken and not shown.
  vmkbksDescription(QWidget* owner, const QRect& bounds, const QString& shelfFilePath, const QString& shelfName,
                    const QString& shelfTitle, const QString& shelfDate, int numberOfPublications,
                    const QString& unused1 = {}, const QString& unused2 = {}, const QString& unused3 = {});

  static QList<rxdesc::FixedRow> rowsFor(const QString& shelfFilePath, const QString& shelfName,
                                         const QString& shelfTitle, const QString& shelfDate,
                                         int numberOfPublications);

  QString bookshelfFileName;
};
