/*
 * Keeps the toggles and their option string in step, and holds two small edits of request text and
 * request history. Reading and writing a character both go through positionOf, so the difference
 * between the two dialog orders lives there alone. Nothing is remembered between calls: the
 * callers own the states, the string and the list.
 */
#include "vmkSearchOptions.h"

#include <algorithm>

namespace vmksearch {

constexpr int kLength = 9;

bool ToggleStates::get(Toggle t) const {
  switch (t) {
    case Toggle::Exact: return exact;
    case Toggle::ExactNoCase: return exactNoCase;
    case Toggle::Fuzzy: return fuzzy;
    case Toggle::Sequence: return sequence;
    case Toggle::Importance: return importance;
    case Toggle::Titles: return titles;
    case Toggle::Text: return text;
    case Toggle::Words: return words;
    case Toggle::Advanced: return advanced;
  }
  return false;
}

void ToggleStates::set(Toggle t, bool on) {
  switch (t) {
    case Toggle::Exact: exact = on; break;
    case Toggle::ExactNoCase: exactNoCase = on; break;
    case Toggle::Fuzzy: fuzzy = on; break;
    case Toggle::Sequence: sequence = on; break;
    case Toggle::Importance: importance = on; break;
    case Toggle::Titles: titles = on; break;
    case Toggle::Text: text = on; break;
    case Toggle::Words: words = on; break;
    case Toggle::Advanced: advanced = on; break;
  }
}

int positionOf(Toggle t, FocusOrder order) {
  switch (t) {
    case Toggle::Exact: return 0;
    case Toggle::ExactNoCase: return 1;
    case Toggle::Fuzzy: return 2;
    case Toggle::Sequence: return 3;
    case Toggle::Importance: return 4;
    case Toggle::Text: return order == FocusOrder::TextFirst ? 5 : 6;
    case Toggle::Titles: return order == FocusOrder::TextFirst ? 6 : 5;
    case Toggle::Words: return 7;
    case Toggle::Advanced: return 8;
  }
  return 0;
}

// Has to name every Toggle: statesFromString walks this list, so one left out would stay off
// whatever the string holds.
static const Toggle kAll[] = {Toggle::Exact,  Toggle::ExactNoCase, Toggle::Fuzzy, Toggle::Sequence, Toggle::Importance,
                              Toggle::Titles, Toggle::Text,        Toggle::Words, Toggle::Advanced};

ToggleStates statesFromString(const QString& options, FocusOrder order) {
  ToggleStates s;
  for (Toggle t : kAll) {
    const int p = positionOf(t, order);
    // The size test lets short strings through: "001" turns Fuzzy on, and positions 3 to 8 count
    // as off.
    s.set(t, p < options.size() && options.at(p) != QLatin1Char('0'));
  }
  return s;
}

QString padded(const QString& options) {
  return options.size() >= kLength ? options : options.leftJustified(kLength, QLatin1Char('0'));
}

static bool inGroup(Toggle t, std::initializer_list<Toggle> group) {
  for (Toggle g : group)
    if (g == t) return true;
  return false;
}

QString clickToggle(ToggleStates& states, Toggle t, bool nowOn, const QString& spref, FocusOrder order) {
  QString out = padded(spref);
  // Padding has made out at least nine characters long and positions end at 8, so the index stays
  // in range.
  auto put = [&](Toggle which, bool on) { out[positionOf(which, order)] = on ? QLatin1Char('1') : QLatin1Char('0'); };
  const std::initializer_list<Toggle> match = {Toggle::Exact, Toggle::ExactNoCase, Toggle::Fuzzy};
  const std::initializer_list<Toggle> result = {Toggle::Sequence, Toggle::Importance};
  const std::initializer_list<Toggle>* group = inGroup(t, match) ? &match : inGroup(t, result) ? &result : nullptr;
  if (group) {
    // One toggle of the group is always on: a click that switched the
    // selected one off switches it back on.
    for (Toggle g : *group) {
      // The whole group is rewritten, the other group untouched: Fuzzy clicked on "100100000"
      // gives "001100000".
      states.set(g, g == t);
      put(g, g == t);
    }
    return out;
  }
  states.set(t, nowOn);
  put(t, nowOn);
  return out;
}

ToggleStates resetStates() {
  ToggleStates s;
  s.fuzzy = s.importance = s.titles = s.text = true;
  return s;
}

Insertion insertOperator(const QString& text, int caret, const QString& op) {
  // left() answers the whole text for a negative count, so an unclamped caret of -1 would double
  // the text.
  caret = std::clamp(caret, 0, int(text.size()));
  // For "ab", caret 1 and "()", this gives "a()b" and caret 3, which the pair rule takes back to
  // 2.
  Insertion r{text.left(caret) + op + text.mid(caret), caret + int(op.size())};
  // Pairs leave the caret between their two characters.
  if (op == QStringLiteral("''") || op == QStringLiteral("()")) r.caret -= 1;
  return r;
}

int rememberRequest(QStringList& requests, const QString& request) {
  // The comparison is exact, so requests that differ only in case are kept as two entries.
  const int at = requests.indexOf(request);
  if (at >= 0) return at;
  requests.prepend(request);
  return 0;
}

}  // namespace vmksearch
