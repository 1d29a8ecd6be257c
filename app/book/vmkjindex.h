// The book's index: the index topic's page in an HTML pane whose links
// announce the chosen target by the event "INDEX_PROPERTY".
#pragma once

#include <QObject>
#include <QPointer>

#include "vmkjlistdialog.h"

class vmkHelperPane;
class QTextDocument;
class QUrl;

class vmkjindex : public QObject {
  Q_OBJECT
public:
  static inline const QString INDEX_PROPERTY = QStringLiteral("INDEX_PROPERTY");
  vmkjindex(QWidget* owner, vmkListsBook& book, const QString& runDir);

  QMetaObject::Connection addPropertyChangeListener(QObject* receiver, vmkPropertyListener listener);
  void removePropertyChangeListener(const QMetaObject::Connection& connection);

  QDialog* dialog() const;
  vmkHelperPane* pane() const;

  // The link target as written in the page (QUrl would change its case).
  static QString hrefAsWritten(const QTextDocument& page, const QUrl& link);

private:
  QPointer<vmkHelperPane> indexPane;
  QPointer<QDialog> d;
  QString runDir;
};
