#include "flow.h"

#include <string_view>

namespace lumeleaf::bookwriter {
namespace {

// The end of a table or of a block (screen, figure, list): the text after
// it would be preformatted.
bool endsBlock(const std::u16string& text) {
  return text.starts_with(u"SRETBL") || text.starts_with(u"CZ OFF E");
}

// Lines that belong to the text line after them, or name the topic.
bool keepsParagraphStart(const std::u16string& text) {
  for (std::u16string_view word : {u"CFONT", u"CSELECT", u"SR", u"SH", u"ST"})
    if (text.starts_with(word)) return !text.starts_with(u"SRETBL");
  return false;
}

}  // namespace

void flowParagraphs(BookTopic& topic, bool fromTopicStart) {
  // Whether each line starts a paragraph: counted first, so that the new
  // lines take no more room than they need (large books hold many).
  std::vector<bool> starts(topic.lines.size());
  size_t added = 0;
  bool atStart = fromTopicStart;
  for (size_t i = 0; i < topic.lines.size(); ++i) {
    const BookLine& line = topic.lines[i];
    const std::u16string& text = line.text;
    if (line.words) {
      atStart = false;
    } else if (text.find_first_not_of(u' ') == std::u16string::npos) {
      // A line of blanks is stored as an empty line.
      atStart = true;
    } else if (text[0] == u' ') {
      if (atStart) starts[i] = true, ++added;
      atStart = false;
    } else if (endsBlock(text)) {
      atStart = true;
    } else if (!keepsParagraphStart(text)) {
      atStart = false;
    }
  }
  std::vector<BookLine> out;
  out.reserve(topic.lines.size() + added);
  for (size_t i = 0; i < topic.lines.size(); ++i) {
    if (starts[i]) out.push_back(BookLine::fromText("CZ FLOW P"));
    out.push_back(std::move(topic.lines[i]));
  }
  topic.lines = std::move(out);
}

}  // namespace lumeleaf::bookwriter
