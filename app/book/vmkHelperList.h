// The event-source components: a list, an HTML pane and a tree through which
// a dialog announces the reader's choice by named property-change events.
// Each dialog shows the component and uses it as its one event source.
#pragma once

#include <QListWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVariant>

class vmkHelperList : public QListWidget {
  Q_OBJECT
public:
  using QListWidget::QListWidget;
  // Delivered synchronously to every receiver, even when the two values are
  // equal.
  void firePropertyChangeEvent(const QString& name, const QVariant& oldValue, const QVariant& newValue) {
    emit propertyChange(name, oldValue, newValue);
  }
signals:
  void propertyChange(QString name, QVariant oldValue, QVariant newValue);
};

class vmkHelperPane : public QTextBrowser {
  Q_OBJECT
public:
  using QTextBrowser::QTextBrowser;
  void firePropertyChangeEvent(const QString& name, const QVariant& oldValue, const QVariant& newValue) {
    emit propertyChange(name, oldValue, newValue);
  }
signals:
  void propertyChange(QString name, QVariant oldValue, QVariant newValue);
};

class vmkHelperTree : public QTreeWidget {
  Q_OBJECT
public:
  using QTreeWidget::QTreeWidget;
  void firePropertyChangeEvent(const QString& name, const QVariant& oldValue, const QVariant& newValue) {
    emit propertyChange(name, oldValue, newValue);
  }
signals:
  void propertyChange(QString name, QVariant oldValue, QVariant newValue);
};
