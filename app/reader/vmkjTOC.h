// The "Table of Contents" dialog: the contents tree of the reader window in
// a window of its own. A double click names the chosen node to the reader;
// closing asks the reader to bring its left pane back.
#pragma once

#include <QDialog>
#include <QTreeView>
#include <QVariant>

class QAbstractItemModel;

// A tree view that is also the dialog's event source.
class vmkTOCTreeView : public QTreeView {
  Q_OBJECT
public:
  using QTreeView::QTreeView;
  void firePropertyChangeEvent(const QString& name, const QVariant& oldValue, const QVariant& newValue) {
    emit propertyChange(name, oldValue, newValue);
  }
signals:
  void propertyChange(QString name, QVariant oldValue, QVariant newValue);
  // Any double click in the view, after the view selected what it hit.
  void doubleClick();

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    QTreeView::mouseDoubleClickEvent(event);
    emit doubleClick();
  }
};

class vmkjTOC : public QDialog {
  Q_OBJECT
public:
  static inline const QString TOC_PROPERTY = QStringLiteral("TOC_PROPERTY");
  static inline const QString EXIT_PROPERTY = QStringLiteral("EXIT_TOC_PROPERTY");

  // Builds, places and shows the dialog; it returns at once.
  vmkjTOC(QWidget* frame, QAbstractItemModel* model);

  vmkTOCTreeView* TOCTree = nullptr;

  // The dialog's place for an owner frame's rectangle.
  static QPoint placeFor(const QRect& owner, const QSize& dialog);

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  void doubleClicked();
};
