// The book lists: small non-modal dialogs that show a book's index, figures,
// tables or revised topics and announce the reader's choice by a named
// property-change event from their list or pane.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QDialog;
class QWidget;
class vmkHelperList;

// What the book lists need of the book object.
class vmkListsBook {
public:
  virtual ~vmkListsBook() = default;
  virtual QStringList getFigures() = 0;
  virtual QStringList getFigureNames() = 0;
  virtual QStringList getTables() = 0;
  virtual QStringList getTableNames() = 0;
  virtual QStringList getRevs() = 0;
  virtual QString getTopicTitleText(int topic) = 0;
  virtual QString getControlKey(const QString& key) = 0;
  virtual int getTopicMatchID(const QString& topicId) = 0;
  virtual QString getTopicBody(int topic, bool pictureIn, bool pictureScale) = 0;
};

using vmkPropertyListener = std::function<void(const QString&, const QVariant&, const QVariant&)>;

// The rules of the list dialogs, apart from their widgets.
struct vmkjlistrules {
  // Top-left corner: 10 pixels in from the owner's left and bottom edges.
  static QPoint placement(const QRect& owner, const QSize& dialog);
  // The event value for a double click on the selected row, or nothing
  // when no row is selected.
  static std::optional<QVariant> choice(const QList<QVariant>& entries, int selectedRow);
};

// The figures, tables and revisions dialogs: a list of shown texts, the
// entries behind them, one event name.
class vmkjlistdialog : public QObject {
  Q_OBJECT
public:
  QMetaObject::Connection addPropertyChangeListener(QObject* receiver, vmkPropertyListener listener);
  void removePropertyChangeListener(const QMetaObject::Connection& connection);

  // The dialog; null once the reader has closed it.
  QDialog* dialog() const;
  vmkHelperList* list() const;

protected:
  vmkjlistdialog(QWidget* owner, const QString& title, QSize size, const QStringList& shown,
                 const QList<QVariant>& entries, const QString& eventName);

private:
  void chosen();

  QPointer<QDialog> d;
  QPointer<vmkHelperList> itemList;
  QList<QVariant> entries;
  QString eventName;
};

class vmkjfigures : public vmkjlistdialog {
  Q_OBJECT
public:
  static inline const QString FIGURE_PROPERTY = QStringLiteral("FIGURE_PROPERTY");
  vmkjfigures(QWidget* owner, vmkListsBook& book);
};

class vmkjtables : public vmkjlistdialog {
  Q_OBJECT
public:
  static inline const QString TABLE_PROPERTY = QStringLiteral("TABLE_PROPERTY");
  vmkjtables(QWidget* owner, vmkListsBook& book);
};

class vmkjrevisions : public vmkjlistdialog {
  Q_OBJECT
public:
  static inline const QString REVISION_PROPERTY = QStringLiteral("REVISION_PROPERTY");
  vmkjrevisions(QWidget* owner, vmkListsBook& book);

private:
  struct Revisions {
    QStringList titles;
    QList<QVariant> numbers;
  };
  static Revisions read(vmkListsBook& book);
  explicit vmkjrevisions(QWidget* owner, const Revisions& revs);
};
