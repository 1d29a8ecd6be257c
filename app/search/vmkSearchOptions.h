// The search option string and the rules of the request panel's toggles,
// kept apart from the widgets so that every search dialog shares them.
//
// The string holds nine characters "0" or "1": 1 exact, 2 exact ignoring
// case, 3 fuzzy (one of 1-3 is on), 4 sequence, 5 importance (one of 4-5),
// 6 and 7 the two focus toggles (their order depends on the dialog), 8
// indexed words, 9 advanced mode.
#pragma once

#include <QString>
#include <QStringList>

namespace vmksearch {

// Which of the two focus toggles a dialog keeps in position 6.
enum class FocusOrder { TextFirst /* book search */, TitlesFirst /* shelf search */ };

enum class Toggle { Exact, ExactNoCase, Fuzzy, Sequence, Importance, Titles, Text, Words, Advanced };

struct ToggleStates {
  bool exact = false, exactNoCase = false, fuzzy = false;
  bool sequence = false, importance = false;
  bool titles = false, text = false, words = false;
  bool advanced = false;

  bool get(Toggle t) const;
  void set(Toggle t, bool on);
  bool operator==(const ToggleStates&) const = default;
};

// The option string position (0-based) of a toggle in a dialog's order.
int positionOf(Toggle t, FocusOrder order);

// The toggles a string stands for: a character other than "0" is on; a
// missing position counts as off.
ToggleStates statesFromString(const QString& options, FocusOrder order);

// Pads a short string with "0" to nine characters (a hand-edited SO= line).
QString padded(const QString& options);

// A click on a toggle after the toolkit flipped its selection to `nowOn`:
// updates the toggles (match mode and result order keep one on) and answers
// the new option string made from spref.
QString clickToggle(ToggleStates& states, Toggle t, bool nowOn, const QString& spref, FocusOrder order);

// The toggles after the book search dialog's Reset: fuzzy, importance,
// titles and text on, all others off, advanced off.
ToggleStates resetStates();

// Inserting an operator at the caret: the new text and caret position.
struct Insertion {
  QString text;
  int caret;
};
Insertion insertOperator(const QString& text, int caret, const QString& op);

// The previous-request list after running request: an equal entry is kept
// where it is, a new one goes first. Answers the index to select.
int rememberRequest(QStringList& requests, const QString& request);

}  // namespace vmksearch
