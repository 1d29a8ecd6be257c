// The request panel shared by the search dialogs: the option toggles, the
// operator buttons, the request field and the Search, Reset, Close and Help
// buttons. The rules live in vmkSearchOptions; this class only shows them.
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "vmkSearchOptions.h"

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class vmkSearchPanel : public QObject {
  Q_OBJECT
public:
  // Builds the controls as children of owner; icons come from runDir.
  vmkSearchPanel(QWidget* owner, const QString& runDir, vmksearch::FocusOrder order, const QString& advancedTip);

  // Sets every toggle and its border from the states, then advanced mode.
  void apply(const vmksearch::ToggleStates& states);
  vmksearch::ToggleStates states() const { return current; }
  // Advanced mode: the operator buttons are shown and enabled, or hidden.
  void setButtonsOn(bool on);
  bool advancedOn() const { return current.advanced; }
  // Focus on the request field with its text selected, so that typing
  // replaces a request carried over from the last search.
  void focusRequest();

  QToolButton* toggle(vmksearch::Toggle t) const { return toggles[int(t)]; }
  const QList<QPushButton*>& operatorButtons() const { return operators; }

  QLineEdit* searchReqTField = nullptr;
  QPushButton* run = nullptr;
  QPushButton* reset = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* help = nullptr;
  QFont lt;

signals:
  // A toggle click changed the option string.
  void optionsChanged(QString spref);

public:
  // The dialog's option string, kept in step with the clicks.
  QString spref;

private:
  void clicked(vmksearch::Toggle t);
  void insert(const QString& op);
  void showState(vmksearch::Toggle t, bool on);

  vmksearch::FocusOrder order;
  vmksearch::ToggleStates current;
  std::array<QToolButton*, 9> toggles{};
  QList<QPushButton*> operators;
};

namespace vmksearch {
// Enter on the hit list opens the selected hit; Enter on a push button
// presses it. True when the key was taken.
bool takeEnterKey(QObject* watched, QEvent* event, const QObject* hitList, const std::function<void()>& openHit);
}  // namespace vmksearch
