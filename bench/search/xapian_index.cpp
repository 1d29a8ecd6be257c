// Xapian's indexer over the book writer's source text, for the writer's
// memory benchmark: one document per topic (".topic" line), the words of
// each line as the peer benchmark gives them, positions on and a gap after
// each line. Usage: search_xapian_index <source.txt> <database folder>
#include <xapian.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "line_words.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search_xapian_index <source.txt> <database folder>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "search_xapian_index: cannot read %s\n", argv[1]);
    return 1;
  }
  constexpr unsigned kGap = 100;  // as the peer benchmark
  Xapian::WritableDatabase db(argv[2], Xapian::DB_CREATE_OR_OVERWRITE);
  Xapian::Document doc;
  Xapian::docid id = 0;
  Xapian::termpos pos = 0;
  auto flush = [&] {
    if (id) db.replace_document(id, doc);
    doc = Xapian::Document();
    pos = 0;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".topic ", 0) == 0) {
      flush();
      ++id;
      continue;
    }
    if (!id || (!line.empty() && line[0] == '.')) continue;  // the header topic, directives
    for (const std::string& w : llbench::wordsOfLine(line)) doc.add_posting(w, ++pos);
    pos += kGap;
  }
  flush();
  db.commit();
  return 0;
}
