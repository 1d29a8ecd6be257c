// The two modal reports of publications a search leaves out: those the
// library window cannot find on the book paths (vmkjNotFound) and those of
// extended shelves outside their shelf's search index (vmkjNotSearched).
#pragma once

#include <QDialog>
#include <QFont>
#include <QStringList>

class QPushButton;
class QListWidget;

class vmkjPublicationReport {
 public:
  QDialog* dialog() const { return theDialog; }

 protected:
  // Builds the dialog and shows it modally; returns when it is closed.
  vmkjPublicationReport(QWidget* owner, const QString& title, const QString& explanation,
                        const QStringList& entries);
  ~vmkjPublicationReport();

  QDialog* theDialog = nullptr;
  QFont theCommonFont{QStringLiteral("Dialog"), 10, QFont::Bold};
  QPushButton* theOKButton = nullptr;
};

class vmkjNotFound : public vmkjPublicationReport {
 public:
  vmkjNotFound(QWidget* owner, const QStringList& entries, int total, bool inIndexSearched);
};

class vmkjNotSearched : public vmkjPublicationReport {
 public:
  vmkjNotSearched(QWidget* owner, const QStringList& entries, int total);
};
