/*
 * Builds the request panel from two tables and turns clicks into option changes and text edits,
 * using the rules of vmkSearchOptions. The checked buttons, current and spref describe the same
 * options: a click brings all three into line before optionsChanged goes out. apply() sets only
 * the buttons and current, so a caller that applies states has to set spref itself. takeEnterKey
 * needs no panel and is meant to be fed from an event filter.
 */
#include "vmkSearchPanel.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using vmksearch::Toggle;

namespace {

struct ToggleLook {
  Toggle toggle;
  const char* icon;
  const char* tip;
};

// Each row names its toggle, so rows may be reordered; that only changes the order of creation,
// which Qt uses as the default tab order. A null tip makes the constructor use advancedTip.
const ToggleLook kToggles[] = {
    {Toggle::Exact, "searchexact.gif", "Find exact matches only"},
    {Toggle::ExactNoCase, "searchnocase.gif", "Find exact matches ignoring case"},
    {Toggle::Fuzzy, "searchfuzzy.gif", "Use fuzzy search"},
    {Toggle::Sequence, "vwicn040.gif", "List results in sequence"},
    {Toggle::Importance, "vwicn039.gif", "List results in order of importance"},
    {Toggle::Titles, "actn132.gif", "Search in topic titles"},
    {Toggle::Text, "actn134.gif", "Search in topic text"},
    {Toggle::Words, "actn133.gif", "Search indexed words"},
    {Toggle::Advanced, "actn091.gif", nullptr},
};

struct OperatorLook {
  const char* label;
  const char* tip;
  const char* inserts;
};

// The label and the inserted text are independent: the "[]" button inserts "()". insertOperator
// recognises "''" and "()" by their exact text, so padding them with blanks here would leave the
// caret behind the pair.
const OperatorLook kOperators[] = {
    {" & ", "logical AND", " & "},          {" |  ", "logical OR", " | "},
    {" !  ", "logical NOT", " ! "},         {" '' ", "quoted phrase", "''"},
    {" [] ", "parenthesized expression", "()"}, {" ,  ", "list separator", ","},
    {" = ", "equal sign", "="},             {" ? ", "wildcard character", "?"},
};

// A short text for a toggle whose picture is missing from the system folder.
QString fallbackText(Toggle t) {
  // Indexed by the enum's value, so the texts must stand in the order of Toggle, not in that of
  // the option string.
  static const char* texts[] = {"Ex", "Aa", "Fz", "Seq", "Imp", "Ti", "Tx", "Ix", "Adv"};
  return QString::fromLatin1(texts[int(t)]);
}

}  // namespace

vmkSearchPanel::vmkSearchPanel(QWidget* owner, const QString& runDir, vmksearch::FocusOrder focusOrder,
                               const QString& advancedTip)
    : QObject(owner), lt(QStringLiteral("Dialog"), 11), order(focusOrder) {
  for (const ToggleLook& look : kToggles) {
    auto* b = new QToolButton(owner);
    b->setCheckable(true);
    b->setAutoRaise(false);
    // Joined without a separator, so runDir has to end in one; otherwise no picture is found and
    // the toggles show their short texts.
    const QString icon = runDir + QString::fromLatin1(look.icon);
    if (QFile::exists(icon))
      b->setIcon(QIcon(icon));
    else
      b->setText(fallbackText(look.toggle));
    b->setToolTip(look.tip ? QString::fromLatin1(look.tip) : advancedTip);
    b->setContentsMargins(1, 1, 1, 1);
    b->setFont(lt);
    const Toggle t = look.toggle;
    // Qt emits clicked for a click but not for setChecked, so setting the toggles from code does
    // not come back through this handler.
    connect(b, &QToolButton::clicked, this, [this, t] { clicked(t); });
    toggles[int(t)] = b;
  }
  for (const OperatorLook& look : kOperators) {
    // "&" would mark a mnemonic; doubled it shows as itself.
    auto* b = new QPushButton(QString::fromLatin1(look.label).replace(QLatin1Char('&'), QStringLiteral("&&")), owner);
    b->setToolTip(QString::fromLatin1(look.tip));
    b->setFont(lt);
    // Push buttons in a QDialog are auto-default, and Enter in the request field could then press
    // one of them.
    b->setAutoDefault(false);
    b->setContentsMargins(1, 1, 1, 1);
    // Small buttons: just the label and a narrow margin.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 12);
    const QString op = QString::fromLatin1(look.inserts);
    connect(b, &QPushButton::clicked, this, [this, op] { insert(op); });
    operators << b;
  }
  searchReqTField = new QLineEdit(owner);
  run = new QPushButton(QStringLiteral("Search"), owner);
  reset = new QPushButton(QStringLiteral("Reset"), owner);
  cancel = new QPushButton(QStringLiteral("Close"), owner);
  help = new QPushButton(QStringLiteral("Help"), owner);
  for (QPushButton* b : {run, reset, cancel, help}) {
    b->setFont(lt);
    b->setAutoDefault(false);
  }
}

void vmkSearchPanel::showState(Toggle t, bool on) {
  // A checked tool button is drawn sunken, an unchecked one raised: the
  // lowered and raised borders of the toggles.
  toggles[int(t)]->setChecked(on);
  current.set(t, on);
}

void vmkSearchPanel::apply(const vmksearch::ToggleStates& states) {
  // Advanced is left to setButtonsOn, which must also show or hide the operator buttons.
  for (const ToggleLook& look : kToggles)
    if (look.toggle != Toggle::Advanced) showState(look.toggle, states.get(look.toggle));
  setButtonsOn(states.advanced);
}

void vmkSearchPanel::setButtonsOn(bool on) {
  showState(Toggle::Advanced, on);
  for (QPushButton* b : operators) {
    b->setEnabled(on);
    b->setVisible(on);
  }
}

// The button has already flipped when this runs, but clickToggle may overrule it. A click on the
// selected Exact arrives as off, current keeps it on, and the loop over the toggles checks the
// button again.
void vmkSearchPanel::clicked(Toggle t) {
  const bool nowOn = toggles[int(t)]->isChecked();
  spref = vmksearch::clickToggle(current, t, nowOn, spref, order);
  for (const ToggleLook& look : kToggles) toggles[int(look.toggle)]->setChecked(current.get(look.toggle));
  if (t == Toggle::Advanced) setButtonsOn(nowOn);
  emit optionsChanged(spref);
}

void vmkSearchPanel::focusRequest() {
  searchReqTField->selectAll();
  searchReqTField->setFocus();
}

void vmkSearchPanel::insert(const QString& op) {
  const auto r = vmksearch::insertOperator(searchReqTField->text(), searchReqTField->cursorPosition(), op);
  // setText moves the cursor to the end, so the caret is placed afterwards. Focus returns to the
  // field because the click may have taken it.
  searchReqTField->setText(r.text);
  searchReqTField->setCursorPosition(r.caret);
  searchReqTField->setFocus();
}

bool vmksearch::takeEnterKey(QObject* watched, QEvent* event, const QObject* hitList,
                             const std::function<void()>& openHit) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  // openHit is called unchecked, so it has to be callable whenever a hit list is given. With a
  // null hitList only push buttons react.
  if (hitList && watched == hitList) {
    openHit();
    return true;
  }
  // The option toggles are QToolButtons, so Enter on them is not taken here and goes on to Qt.
  if (auto* b = qobject_cast<QPushButton*>(watched)) {
    b->click();
    return true;
  }
  return false;
}
