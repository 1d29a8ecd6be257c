// Paragraphs of a book's text. Text that no paragraph start ("CZ FLOW P")
// opens is shown as preformatted text once a block has ended, and an empty
// line ends one; so every paragraph of plain text starts with that line.
#pragma once

#include "bookwriter.h"

namespace lumeleaf::bookwriter {

// Puts "CZ FLOW P" before the first text line after each empty line and
// after the end of a table or block ("SRETBL", "CZ OFF E..."), and
// with fromTopicStart also before the topic's first text line (without it
// that text follows the heading on its line, as in a book that starts no
// paragraph there). Font, selection and reference lines between the two
// stay with their text line; after any other control line (a table, a
// screen, a list, a paragraph start of the description's own) the text is
// left as the description gives it.
void flowParagraphs(BookTopic& topic, bool fromTopicStart);

}  // namespace lumeleaf::bookwriter
