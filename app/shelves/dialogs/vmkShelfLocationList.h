// The location check list of the shelf dialogs: each line a directory with
// its count and a box that a click on it (within 20 pixels of the left edge)
// ticks or unticks.
#pragma once

#include <QListWidget>

#include "ShelfLocationData.h"

class vmkShelfLocationList : public QListWidget {
  Q_OBJECT
public:
  explicit vmkShelfLocationList(QWidget* parent = nullptr);

  void setLocations(QList<ShelfLocationData> locations);
  const QList<ShelfLocationData>& locations() const { return theLocations; }
  QStringList tickedDirectories() const;
  // The click on the box of the selected line: "Can not access" when its
  // directory is gone; changed() unless the line counts no files.
  void doCheck();

signals:
  void changed();

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  void showLine(int row);
  QList<ShelfLocationData> theLocations;
};
