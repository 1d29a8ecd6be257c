// Block and list structure: CZ control words, the open-tag stack and the
// definition-list term split.

#include "vmkjtopic.h"

// ---- open-tag stack --------------------------------------------------------

void vmkjtopic::TagStack::push(const QString& tag, bool now) {
  // A tag pushed with now false waits in bufferedTags, where search, endTag and closeTags2 do not
  // see it until pushBufferedTags runs.
  if (now)
    tags.append(tag);
  else
    bufferedTags.append(tag);
}

// Buffered tags keep their order, so the one buffered last ends up innermost on the stack.
void vmkjtopic::TagStack::pushBufferedTags() {
  tags += bufferedTags;
  bufferedTags.clear();
}

// The result is the distance from the top of the stack, starting at 1, or -1 when the tag is not
// open. With DL, DT, B open, B gives 1 and DL gives 3, so of two open tags the smaller number is
// the inner one.
int vmkjtopic::TagStack::search(const QString& tag) const {
  for (int i = int(tags.size()) - 1; i >= 0; --i)
    if (tags.at(i) == tag) return int(tags.size()) - i;
  return -1;
}

// The check matters because closeTags2 stops only at a match: for a tag that is not open it would
// close and empty the whole stack.
void vmkjtopic::TagStack::endTag(const QString& tag) {
  if (search(tag) > 0) closeTags2(tag);
}

// Pops from the top and writes a closing tag for each entry, up to and including the innermost
// match, so that the HTML stays nested. Closing DT with DL, DT, B open writes the ends of B and DT
// and leaves DL.
void vmkjtopic::TagStack::closeTags2(const QString& tag) {
  while (!tags.isEmpty()) {
    const QString top = tags.takeLast();
    topic.Body.append(QStringLiteral("</") + top + QStringLiteral("><!-- VQ Auto -->"));
    if (top == tag) break;
  }
}

// Makes room for a new tag: an open one of the same name is closed first, with whatever is open
// inside it.
void vmkjtopic::TagStack::prepare4Tag(const QString& tag) {
  if (search(tag) > 0) {
    closeTags2(tag);
    return;
  }
  if (tag == QLatin1String("DT")) {
    const int dd = search(QStringLiteral("DD"));
    const int dl = search(QStringLiteral("DL"));
    // A new term ends the definition before it, but only one that belongs to the innermost list.
    // With DL, DD open, DD is at 1 and DL at 2, so DD is closed; with DL, DD, DL open, DD lies
    // outside the inner list and stays.
    if (dd > 0 && (dl < 0 || dd < dl)) closeTags2(QStringLiteral("DD"));
  }
}

bool vmkjtopic::TagStack::isInDDTag() const {
  const int dd = search(QStringLiteral("DD")), dl = search(QStringLiteral("DL"));
  return dd > 0 && dl > 0 && dd < dl;
}

// True directly inside a list: no DT is open anywhere on the stack, and an open DD, if there is
// one, lies outside the innermost DL.
bool vmkjtopic::TagStack::isInDLTag() const {
  const int dd = search(QStringLiteral("DD")), dl = search(QStringLiteral("DL"));
  return dl > 0 && search(QStringLiteral("DT")) < 0 && (dd < 0 || dd > dl);
}

// The trace is added to the last body entry where there is one, so it does not create an extra
// line in the output.
void vmkjtopic::TagStack::showStack(const QString& label) {
  const QString text = QStringLiteral("<!-- ") + label + QLatin1Char(' ') + tags.join(QString()) + QStringLiteral(" -->");
  if (topic.Body.isEmpty())
    topic.Body.append(text);
  else
    topic.Body.last() += text;
}

// ---- CZ values -------------------------------------------------------------

// The first two numbers after the kind's first word; -1 when missing, both
// -1 when one is not a number.
void vmkjtopic::setFlowNumbers(const QString& rest, bool isLI) {
  // For a kind such as "LI 5 8" the first word is skipped, mod1 becomes 5 and mod2 becomes 8.
  const QStringList words = splitWords(rest);
  mod1 = mod2 = -1;
  bool ok1 = true, ok2 = true;
  if (words.size() > 1) mod1 = words.at(1).toInt(&ok1);
  if (words.size() > 2) mod2 = words.at(2).toInt(&ok2);
  // A failed toInt yields 0, so both are reset to -1 rather than leaving one good number beside a
  // false one.
  if (!ok1 || !ok2) mod1 = mod2 = -1;
  // The flag waits for stripBullets, which writes the item tag and clears it.
  if (isLI) listItem = true;
}

// Dispatches on the prefix of the control word: FLOW starts a block, OFF ends one and BREAK breaks
// the line. Other values change nothing. Much of the effect is delayed through flags such as
// offSignal, paragraphOff, listItem and fPT, which later calls pick up.
void vmkjtopic::CZtoHTML(const QString& value) {
  if (value.startsWith(QLatin1String("FLOW"))) {
    const QString kind = value.mid(4).trimmed();
    static const char* const listed[] = {"P", "UL", "SL", "OL", "DL", "LI", "DT", "DD", "PARML", "PT", "PD"};
    // The flow after an OFF needs a line break unless its kind is listed. The test is by prefix,
    // so "P" covers whatever begins with P.
    if (offSignal) {
      bool known = false;
      for (const char* k : listed) known = known || kind.startsWith(QLatin1String(k));
      if (!known) addBodyLine(tags.isInPRETag() ? QStringLiteral("<!-- P1 -->") : QStringLiteral("<BR><!-- VQ BR1 -->"));
    }
    offSignal = false;
    if (preFormat && !fScreen) {
      preFormat = false;
      // An empty last line is dropped so that the preformatted block does not end in a blank row.
      if (!Body.isEmpty() && Body.last().isEmpty()) Body.removeLast();
      tags.endTag(QStringLiteral("PRE"));
      paragraphOff = true;
    }
    auto starts = [&](const char* k) { return kind.startsWith(QLatin1String(k)); };
    // No list tag is written yet. stripBullets opens the list at its first item, because the type
    // of an ordered list depends on that item's marker.
    if (starts("UL") || starts("SL")) {
      listState.append(unorderedList);
      ULStart = true;
    } else if (starts("OL") || starts("NOTEL")) {
      listState.append(orderedList);
      OLStart = true;
    } else if (starts("DL")) {
      addBodyLine(QStringLiteral("<DL>"));
      ++DLTagLevel;
      tags.push(QStringLiteral("DL"));
      addBodyLine(QStringLiteral("<DT><!-- VQ1 -->"));
      tags.push(QStringLiteral("DT"));
    } else if (starts("DT")) {
      // A term outside a list opens one of its own and counts it, so that a later EDL finds a
      // level to close.
      if (DLTagLevel == 0) {
        DLTagLevel = 1;
        addBodyLine(QStringLiteral("<DL>"));
        tags.push(QStringLiteral("DL"));
      }
      DDStart = false;
      DTStart = true;
      setFlowNumbers(kind, false);
    } else if (starts("PARML")) {
      ++sPARML;
      addBodyLine(QStringLiteral("<DL><!--start PARML ") + QString::number(sPARML) + QStringLiteral("-->"));
      tags.push(QStringLiteral("DL"));
      ++DLTagLevel;
    } else if (starts("PT")) {
      // Closes the previous term or definition before the new term starts. fPT then makes the next
      // BREAK turn the term into its definition.
      tags.prepare4Tag(QStringLiteral("DT"));
      addBodyLine(QStringLiteral("<DT><!--PARML ") + QString::number(sPARML) + QStringLiteral("-->"));
      fPT = true;
      tags.push(QStringLiteral("DT"));
    } else if (starts("GD")) {
      addBodyLine(tags.isInPRETag() ? QStringLiteral("<!-- P2 -->") : QStringLiteral("<BR><!-- VQ BR2 -->"));
    } else if (starts("DD")) {
      DDStart = true;
      addBodyLine(QStringLiteral("<DD>"));
      tags.push(QStringLiteral("DD"));
    } else if (starts("LI")) {
      setFlowNumbers(kind, true);
    } else if (starts("P")) {
      // This test has to stay behind PARML and PT, which also begin with P.
      setFlowNumbers(kind, false);
      if (mod1 > 0) {
        // Indents are kept as characters whose code is the indent.
        const QChar indent(ushort(std::min(mod1, 0xD7FF)));
        // indents stays sorted and without duplicates, so modstat is the rank of the indent. With
        // 3 and 7 known, an indent of 5 is placed between them and modstat becomes 1.
        if (!indents.contains(indent)) {
          indents.append(indent);
          std::sort(indents.begin(), indents.end());
        }
        modstat = int(indents.indexOf(indent));
      }
      // The flag swallows one paragraph break, as the end of a list or preformatted block has
      // already separated the text.
      if (paragraphOff)
        paragraphOff = false;
      else
        addBodyLine(tags.isInPRETag() ? QStringLiteral("<!-- P3 -->") : QStringLiteral("<BR><!-- VQ 3 -->"));
    }
  } else if (value.startsWith(QLatin1String("OFF"))) {
    const QString kind = value.mid(3).trimmed();
    auto starts = [&](const char* k) { return kind.startsWith(QLatin1String(k)); };
    // An open PRE is closed before the list end is written, otherwise the two would overlap. The
    // list end is written directly because UL and OL are not pushed on the tag stack here.
    auto endList = [&](const char* preClose, const char* close) {
      if (preFormat) {
        tags.endTag(QStringLiteral("PRE"));
        addBodyLine(QLatin1String(preClose));
        preFormat = false;
      } else {
        addBodyLine(QLatin1String(close));
      }
      if (!listState.isEmpty()) listState.removeLast();
      paragraphOff = true;
    };
    if (starts("EUL") || starts("ESL")) {
      endList("</UL><!-- eul esl -->", "</UL>");
    } else if (starts("EOL") || starts("ENOTEL")) {
      endList("</OL><!-- eol enotel -->", "</OL>");
    } else if (starts("EDL")) {
      if (DLTagLevel > 0) {
        if (preFormat) {
          tags.endTag(QStringLiteral("PRE"));
          preFormat = false;
          addBodyLine(QStringLiteral("</DL><!-- T1 -->"));
        } else {
          // Closing DL through the stack also ends a DT or DD still open inside it.
          tags.endTag(QStringLiteral("DL"));
        }
        paragraphOff = true;
        --DLTagLevel;
        DDStart = false;
      } else {
        addBodyLine(QStringLiteral("<!-- T3 -->"));
        DDStart = true;
      }
      DTStart = false;
    } else if (starts("EPARML")) {
      if (sPARML > 0) {
        tags.endTag(QStringLiteral("DL"));
        paragraphOff = true;
        --sPARML;
        offSignal = false;
      }
    } else if (!preFormat) {
      // The end of a flow is only noted here, and ignored inside preformatted text. FIG and TOC
      // act on it at once; for other kinds it waits for the next call without a value or the next
      // FLOW.
      offSignal = true;
      if (starts("FIG") || starts("TOC")) CZtoHTML();
    }
  } else if (value.startsWith(QLatin1String("BREAK"))) {
    if (fPT) {
      tags.endTag(QStringLiteral("DT"));
      addBodyLine(QStringLiteral("<DD>"));
      tags.push(QStringLiteral("DD"));
      fPT = false;
    } else if (!preFormat) {
      addBodyLine(breakTag);
    }
  }
}

// Turns a pending OFF into the start of a preformatted block. A break placeholder at the end of
// the body is removed first, since PRE starts on a new line anyway. With fScreen set no block is
// opened and offSignal stays set.
void vmkjtopic::CZtoHTML() {
  if (offSignal) {
    if (!Body.isEmpty() && (Body.last().compare(QLatin1String("<BR><!-- VQ N -->"), Qt::CaseInsensitive) == 0 ||
                            Body.last().compare(QLatin1String("<!-- VQ N -->"), Qt::CaseInsensitive) == 0))
      Body.removeLast();
    if (modstat > 0) modstat = 0;
    if (!fScreen) {
      addBodyLine(QStringLiteral("<PRE><!-- removed font  -->"));
      tags.push(QStringLiteral("PRE"));
      preFormat = true;
      offSignal = false;
      paragraphOff = true;
    }
  }
  if (cCopyRight) {
    const qsizetype i = BookLine.indexOf(QLatin1String("Copyright"));
    // The sign needs the two characters before the blank; nearer the start
    // of the line there is nothing to replace.
    if (i >= 3 && BookLine.at(i - 2) != QLatin1Char(' ') && BookLine.at(i - 1) == QLatin1Char(' '))
      BookLine = BookLine.left(i - 3) + QChar(0xA9) + BookLine.mid(i - 1);
  }
}

// ---- term split ------------------------------------------------------------

vmkjtopic::ExtractDTDD::ExtractDTDD(const QString& bookLine, const QString& fontCodes, bool fontOn,
                                    const QString& selectCodes, bool selectOn, int m1, int m2, bool compact) {
  // The first two characters of the line are not part of the text, so the term columns count from
  // the third.
  const QString text = bookLine.size() > 2 ? bookLine.mid(2) : QString();
  if (compact) {
    DDStr = text;
  } else {
    // With m1 1 and m2 10 the range is 0 to 8, so indexes 0 to 7 move to the term and index 8
    // onward stays with the definition.
    const int from = m1 - 1, to = m2 - 2;
    // Checked before the loop indexes the strings. A missing column number of -1 is caught here
    // too, while from equal to to is allowed and gives a blank term.
    if (from < 0 || to > text.size() || from > to) throw vmkLineError("term columns outside the line");
    // Both strings keep the full length, with blanks where the other has the text, so the same
    // font and select columns fit either one.
    DTStr = QString(text.size(), QLatin1Char(' '));
    DDStr = text;
    for (int j = from; j < to; ++j) {
      DTStr[j] = text.at(j);
      DDStr[j] = QLatin1Char(' ');
    }
  }
  // A blank term gets no codes, so no tags are placed around empty text.
  const bool termBlank = DTStr.trimmed().isEmpty();
  fontFlag = fontOn;
  selectFlag = selectOn;
  if (fontOn) {
    DDFontStr = fontCodes;
    if (!compact && !termBlank) DTFontStr = fontCodes;
  }
  if (selectOn) {
    DDSelectStr = selectCodes;
    if (!compact && !termBlank) DTSelectStr = selectCodes;
  }
}
