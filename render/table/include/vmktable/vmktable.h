// The table converter: a table that a topic draws with box-drawing
// characters becomes an HTML table, or, when the drawing cannot be laid out
// as one, a preformatted block of its lines.
//
// One table is in progress per process. The topic reader hands over the
// table's lines one at a time, optionally preceded by the anchors that belong
// to the next line, and finally asks for the HTML, which resets the table.
// Every entry takes the library's lock.
//
// Lines are byte strings. In the table line the rule codes 0x90 to 0x9A stand
// for the box-drawing characters (single bytes or the UTF-8 form C2 90 to
// C2 9A); in the text line the byte 0x9C (or C2 9C) marks every place where
// the table line holds a vertical rule. The HTML comes back as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vmktable {

// Examines one line of the table; false only when memory ran out.
bool insertTableText(std::string_view tableLine, std::string_view textLine);

// Anchor openers (stored as they are) and the number of "</a>" that close
// them; they go around the next line's first text cell and around that line
// in the preformatted form. A later call replaces an earlier one.
void insertAnchor(std::string_view openers, int closerCount);

// Tables inside a figure or a label box are always given back preformatted.
void setIsInFigure(bool on);
void setIsInLblbox(bool on);

enum TableResult : int {
  kTable = 0,          // tableHTML holds an HTML table
  kPreformatted = -1,  // tableHTML holds the lines as a preformatted block
  kNoMemory = -2,      // tableHTML and the table in progress are untouched
};

// Builds the table in progress into tableHTML (the caller's field) and resets
// it. preformatted: the page is inside a preformatted block where the table
// stands. The size code does not change the markup.
int getTableHTML(std::string& tableHTML, bool preformatted, int sizeCode);

}  // namespace vmktable

// The same operations with C linkage, for callers that bind them by name.
// Strings are NUL-terminated. getTableHTML replaces *tableHTML (null, or a
// string stored there by an earlier call; the old one is freed) with a new
// string of malloc'd memory, except when it returns -2.
extern "C" {
int insertTableText(const char* tableLine, const char* textLine);
void insertAnchor(const char* openers, int closerCount);
void setIsInFigure(int on);
void setIsInLblbox(int on);
int getTableHTML(char** tableHTML, int preformatted, int sizeCode);
}
