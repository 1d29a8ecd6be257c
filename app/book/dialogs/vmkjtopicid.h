// The modal "Go To Topic ID " dialog: the reader types a topic id and
// confirms it, or leaves with "Done".
#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;

class vmkjtopicid {
public:
  // Builds the dialog and runs it; returns when it is closed.
  explicit vmkjtopicid(QWidget* owner);
  ~vmkjtopicid();

  // The confirmed text, or "" when the dialog was left.
  QString getTopicID() const { return topicEntered; }

private:
  void confirm();
  void leave();

  QLineEdit* tid = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QString topicEntered;
  QPointer<QDialog> d;
};
