/*
 * Builds a book description, either from the text that llbookw reads or from a seeded generator.
 * The parser appends lines to a current target, at first the header topic and then the latest
 * topic, and fills the contents topics only when all topics are known. It then marks paragraphs in
 * the topics and puts the header in order. The generator writes its header in the needed order
 * itself and marks paragraphs topic by topic.
 */
#include "source.h"

#include "flow.h"
#include "inputfile.h"
#include "profile.h"

#include <random>
#include <set>
#include <sstream>

namespace lumeleaf::bookwriter {
namespace {

// What the contents pass needs to know of a topic once its directive has been read. It holds an
// index, as a pointer into book.topics would not survive the growth of that vector.
struct PendingTopic {
  std::string id;
  std::string level;  // "-" when not in the contents
  std::string title;
  bool contents = false;
  size_t index = 0;  // position in book.topics
};

// Takes what is left of the line without its leading blanks; blanks inside and at the end stay. A
// line with nothing more gives an empty string.
std::string rest(std::istringstream& in) {
  std::string r;
  std::getline(in, r);
  size_t s = r.find_first_not_of(' ');
  return s == std::string::npos ? std::string() : r.substr(s);
}

int toInt(const std::string& s, int line) {
  try {
    size_t used = 0;
    int v = std::stoi(s, &used);
    // std::stoi stops quietly at the first character that is no digit, so "12x" is caught by
    // comparing the used length. Empty and too large input throws instead, and both ways end in
    // the same BookError.
    if (used == s.size()) return v;
  } catch (...) {
  }
  throw BookError("line " + std::to_string(line) + ": not a number: " + s);
}

}  // namespace

BookDescription parseSource(std::istream& in, const std::string& baseDir) {
  BookDescription book;
  std::vector<PendingTopic> topics;
  std::vector<BookLine>* target = &book.header;
  std::string raw;
  int lineNo = 0;
  std::set<std::string> ids;
  while (std::getline(in, raw)) {
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A UTF-8 byte order mark has to go before the tests below, or a "#" or "." in column 1 of the
    // first line would not be seen.
    if (lineNo == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    if (!raw.empty() && raw[0] == '#') continue;
    if (raw.size() >= 2 && raw[0] == '.' && raw[1] == '.') {
      // Drops one of the two dots: "..text" is stored as ".text".
      target->push_back(BookLine::fromText(raw.substr(1)));
      continue;
    }
    if (raw.empty() || raw[0] != '.') {
      target->push_back(BookLine::fromText(raw));
      continue;
    }
    std::istringstream words(raw.substr(1));
    std::string directive, a, b;
    words >> directive;
    // Always throws, so the code after a call to it can count on the tested condition.
    auto fail = [&](const std::string& what) {
      throw BookError("line " + std::to_string(lineNo) + ": " + what + ": " + raw);
    };
    if (directive == "format") {
      words >> a;
      book.format = toInt(a, lineNo);
    } else if (directive == "codepage") {
      words >> a;
      book.codePage = toInt(a, lineNo);
    } else if (directive == "language") {
      words >> book.language;
    } else if (directive == "date") {
      words >> book.date;
    } else if (directive == "time") {
      words >> book.time;
    } else if (directive == "topic" || directive == "contents") {
      PendingTopic t;
      t.contents = directive == "contents";
      words >> t.id;
      if (!t.contents) words >> t.level;
      t.title = rest(words);
      if (t.id.empty() || (!t.contents && t.level.empty())) fail("topic needs an id and a level");
      // The engine compares at most 60 characters of an identifier.
      if (fromUtf8(t.id).size() > 60) fail("topic id longer than 60 characters");
      // Ordinary and contents topics share this set, so an id is unique in the whole book.
      if (!ids.insert(t.id).second) fail("topic id used twice");
      // Called only for its error; the level is kept as text.
      if (!t.contents && t.level != "-") toInt(t.level, lineNo);
      t.index = book.topics.size();
      book.topics.push_back({});
      // Must be set again after each push_back, which may move the topics and leave the earlier
      // pointer dangling.
      target = &book.topics.back().lines;
      target->push_back(BookLine::fromText("SH" + t.id));
      if (!t.title.empty()) target->push_back(BookLine::fromText("ST " + t.title));
      // Goes to book.header directly, because target already points at the new topic.
      if (t.contents) book.header.push_back(BookLine::fromText("CCONTENTS=" + t.id));
      topics.push_back(t);
    } else if (directive == "picture") {
      std::string file, width, height, extra;
      // The fifth word is read only to detect surplus input. Missing words stay empty, so width
      // and height are optional.
      words >> a >> file >> width >> height >> extra;
      if (a.empty() || file.empty() || !extra.empty()) fail("picture needs a name, a file and optionally width and height");
      if (!file.empty() && file[0] != '/') file = baseDir + "/" + file;
      try {
        book.pictures.push_back(readPictureFile(a, file, width, height));
      } catch (const BookError& e) {
        // Throws the message again with the line number and the text of the directive.
        fail(e.what());
      }
    } else if (directive == "ref") {
      words >> a >> b;
      if (a.empty() || !b.empty()) fail("reference needs one name");
      if (fromUtf8(a).size() > 60) fail("reference name longer than 60 characters");
      target->push_back(BookLine::fromText("SR" + a));
    } else {
      fail("unknown directive");
    }
  }
  // Contents entries list every topic that has a level, in book order.
  for (const PendingTopic& c : topics) {
    // Every contents topic gets the full list, including topics that come after it, which is why
    // this waits for the end of the input. The number is the position counted from 1: with a
    // contents topic first, a topic INTRO of level 1 titled Welcome gives "CTOCE 2 1 INTRO
    // Welcome".
    if (!c.contents) continue;
    auto& lines = book.topics[c.index].lines;
    for (const PendingTopic& t : topics)
      if (!t.contents && t.level != "-")
        lines.push_back(BookLine::fromText("CTOCE " + std::to_string(t.index + 1) + " " + t.level + " " + t.id + " " + t.title));
  }
  // With false, text directly after a topic's heading gets no paragraph start of its own.
  for (BookTopic& t : book.topics) flowParagraphs(t, false);
  // Comes after parsing because the directives add "CCONTENTS=" lines to the header, and these
  // must end up behind the document number line.
  endProfile(book);
  return book;
}

BookDescription parseSourceFile(const std::string& path) {
  std::istringstream in;
  try {
    in.str(lltools::readInputFile(path, lltools::kMaxTextSource));
  } catch (const lltools::InputError& e) {
    throw BookError(e.what());
  }
  const size_t slash = path.rfind('/');
  // Gives "books" for "books/a.txt" and "." for "a.txt". For "/a.txt" it is empty, and the slash
  // that parseSource puts before the file name still makes a path from the root.
  return parseSource(in, slash == std::string::npos ? std::string(".") : path.substr(0, slash));
}

BookDescription generateSampleBook(int topicCount, int linesPerTopic, uint32_t seed) {
  // Every random choice draws from this one generator, so adding, removing or reordering a draw
  // changes the whole book for a given seed.
  std::mt19937 rng(seed);
  static const char* syllables[] = {"ka", "lu", "me", "ri", "so", "ta", "ne", "vo", "pi", "dra", "sel", "mon",
                                    "tor", "ble", "qui", "zen", "har", "lo", "fe", "gri", "ux", "ond", "ist", "al"};
  static const char* common[] = {"the", "of", "and", "a", "to", "in", "is", "for", "that", "with", "book", "topic",
                                 "line", "page", "search", "reader", "index", "word", "shelf", "text"};
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 6000; ++i) {
    std::string w;
    int n = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) w += syllables[rng() % 24];
    vocabulary.push_back(w);
  }
  auto word = [&]() -> std::string {
    uint32_t r = rng() % 100;
    // 45 of 100 draws give a common word. Of the others, r from 45 to 49 later gets a capital
    // first letter.
    if (r < 45) return common[rng() % 20];
    // Roughly Zipf-like: low indexes are much more frequent.
    double x = std::uniform_real_distribution<double>(0, 1)(rng);
    // Cubing x favours low indexes: x = 0.5 gives 0.125 * 6000 = 750, so about half of these draws
    // come from the first 750 words. The std::min below keeps the index inside the list.
    size_t idx = static_cast<size_t>(x * x * x * vocabulary.size());
    std::string w = vocabulary[std::min(idx, vocabulary.size() - 1)];
    if (r < 50) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  };
  BookDescription book;
  book.header = {BookLine::fromText("CTITLE=Generated Sample Library Book"), BookLine::fromText("CSTITLE=Sample"),
                 BookLine::fromText("CVERSION=1.0"), BookLine::fromText(std::string("CBLDVERS=") + kWriterLevel),
                 BookLine::fromText("CAUTHOR=Lumeleaf build"),
                 BookLine::fromText("CDOCNUM=LL-SAMPLE-" + std::to_string(seed)),
                 BookLine::fromText("CCONTENTS=CONTENTS")};
  BookTopic contents;
  contents.lines = {BookLine::fromText("SHCONTENTS"), BookLine::fromText("ST Contents")};
  book.topics.push_back(contents);
  for (int t = 1; t <= topicCount; ++t) {
    char id[16];
    std::snprintf(id, sizeof id, "T%05d", t);
    // One statement a word: the operands of + may be evaluated in any order,
    // and the same seed must give the same book whichever compiler built it.
    std::string title = word();
    title += " " + word();
    title += " " + word();
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    // Topics 1, 8, 15 and so on get level 1, with six topics of level 2 after each.
    int level = t % 7 == 1 ? 1 : 2;
    // The contents topic is number 1 in the book, so topic t is listed as t + 1.
    book.topics[0].lines.push_back(BookLine::fromText("CTOCE " + std::to_string(t + 1) + " " + std::to_string(level) +
                                                      " " + id + " " + title));
    BookTopic topic;
    topic.lines = {BookLine::fromText(std::string("SH") + id), BookLine::fromText("ST " + title),
                   BookLine::fromText(std::string("SR") + id + "R")};
    for (int l = 0; l < linesPerTopic; ++l) {
      if (l % 9 == 8) {
        topic.lines.push_back(BookLine::fromText(""));
        continue;
      }
      // The leading blank makes this a text line. It is also why a separator is added below only
      // once the line is longer than one character.
      std::string line = " ";
      // The limit is drawn again before each word, so a line ends somewhere from 50 characters on,
      // and at the latest with the word that brings it to 69 or more.
      while (line.size() < 50 + rng() % 20) {
        std::string w = word();
        uint32_t p = rng() % 40;
        if (p == 0) w += ",";
        else if (p == 1) w += ".";
        else if (p == 2) w = "(" + w + ")";
        line += (line.size() > 1 ? " " : "") + w;
      }
      topic.lines.push_back(BookLine::fromText(line));
    }
    // With true the first paragraph is opened as well, although no empty line stands before it.
    flowParagraphs(topic, true);
    book.topics.push_back(std::move(topic));
  }
  return book;
}

}  // namespace lumeleaf::bookwriter
