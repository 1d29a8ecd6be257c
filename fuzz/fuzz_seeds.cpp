// Writes the seeds of the fuzz targets: books, shelf indexes, dictionaries
// and user dictionaries made by the project's writers, and copies of the
// small files the build lays into the system folder.
//   fuzz_seeds <corpus folder> <system folder> <source folder>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bkiwriter.h"
#include "bookwriter.h"
#include "dictwriter.h"
#include "heb_writer.h"
#include "nlp.h"
#include "qdx_hostile_shapes.h"

namespace fs = std::filesystem;
namespace bw = lumeleaf::bookwriter;
namespace bki = lumeleaf::bkiwriter;

namespace {

fs::path corpus;

void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream(corpus / target / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies a file of the system folder when it is small enough to mutate
// quickly. A missing one is an error: the build lays out every file named
// here (or links it to another folder's, which must be built first), and a
// seed left out silently would only show as weaker fuzzing.
void copyIfSmall(const std::string& target, const fs::path& file, uintmax_t limit) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw std::runtime_error("missing " + file.string());
  if (fs::file_size(file, ec) > limit) return;
  fs::create_directories(corpus / target);
  fs::copy_file(file, corpus / target / file.filename(), fs::copy_options::overwrite_existing, ec);
}

bw::BookLine line(const std::string& s) { return bw::BookLine::fromText(s); }

// Small books that the targets' requests hit: topics with identifiers,
// headings, lines and related references.
bw::BookDescription book(int format, int codePage, int topics) {
  bw::BookDescription d;
  d.format = format;
  d.codePage = codePage;
  d.header.push_back(line("CTITLE=Fuzz seed"));
  d.header.push_back(line("CAUTHOR=Someone"));
  for (int t = 1; t <= topics; ++t) {
    bw::BookTopic tp;
    tp.lines.push_back(line("SHT" + std::to_string(t)));
    tp.lines.push_back(line("SRRr" + std::to_string(t * 10)));
    for (int l = 0; l < 4; ++l)
      tp.lines.push_back(line(" Line " + std::to_string(l) + " of topic " + std::to_string(t) + ": word" +
                              std::to_string((t * 13 + l) % 31) + " (and more) garden."));
    d.topics.push_back(tp);
  }
  if (format == 3) d.related.push_back({"line", "topic"});
  return d;
}

void books() {
  bw::WriterLimits small;
  small.maxRunWords = 8;
  small.maxHeaderListEntries = 10;
  // Format 3 with three-byte codes for the words past the first 40 codes.
  bw::WriterLimits wide = small;
  wide.maxTwoByteCodes = 40;
  const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
      {"f2.boo", bw::writeBook(book(2, 1, 8), small)},
      {"f3.boo", bw::writeBook(book(3, 1, 8), small)},
      {"f3wide.boo", bw::writeBook(book(3, 1, 8), wide)},
      {"f1.boo", bw::writeBook(book(1, 1, 4))},
      {"cp500.boo", bw::writeBook(book(2, 500, 4))},
      {"cp351.boo", bw::writeBook(book(2, 351, 4))},
  };
  for (const auto& [name, bytes] : seeds)
    for (const char* target : {"book", "book_small"}) put(target, name, bytes);
}

void indexes() {
  bki::IndexDescription d;
  d.lexis = "ZUVENGL";
  for (int i = 1; i <= 3; ++i) {
    bki::IndexedBook b;
    b.docId = "DOC-000" + std::to_string(i);
    b.name = "BOOK000" + std::to_string(i);
    b.date = "0" + std::to_string(i + 1) + "/0" + std::to_string(i + 1) + "/07 12:00:00";
    b.title = "Generated book " + std::to_string(i);
    b.book = book(2, 1, 3);
    b.book.topics[0].lines.push_back(line(" shelfgroup" + std::to_string(i)));
    d.books.push_back(b);
  }
  put("shelf_index", "three.bki", bki::writeIndex(d));
  d.codePage = 500;
  d.books.resize(1);
  put("shelf_index", "cp500.bki", bki::writeIndex(d));
}

void dictionaries(const fs::path& source) {
  const fs::path english = source / "tools/dictwriter/english";
  std::string desc = readText(english / "engl.desc") + "\n[families]\n" + readText(english / "irregular.families");
  std::istringstream in(desc);
  dictwriter::DictDescription morph = dictwriter::parseDescription(in);
  put("dictionary", "morph.dic", dictwriter::writeDictionary(morph));

  dictwriter::DictDescription plain;
  plain.indexMaxLength = 6;
  std::vector<std::string> words = {"a", "an", "cat", "dog", "dogs", "hour", "hotel", "house", "national",
                                    "the", "umbrella", "walk", "walked", "Paris", "NASA"};
  std::sort(words.begin(), words.end());
  for (const auto& w : words) plain.words.push_back({dictwriter::toInternal(w), {}});
  plain.stopWords.push_back({dictwriter::toInternal("the"), {}});
  put("dictionary", "plain.dic", dictwriter::writeDictionary(plain));

  // Word classes in the dictionary and in its sub-dictionary (code 26).
  std::istringstream classes(
      "language 1\nsubkind 2\n[words]\ndogs\nwalked\n[wordclasses]\ndogs 2\nwalked 0 3 4\n"
      "[subwords]\nParis\ndogs\n[subwordclasses]\nParis 5\ndogs 0 6 7\n");
  put("dictionary", "classes.dic", dictwriter::writeDictionary(dictwriter::parseDescription(classes)));

  // Greek forms whose stress moves: endings with the accent operator.
  dictwriter::DictDescription greek;
  greek.language = 15;
  greek.subKind = 32;
  greek.categories = {{"N", 2}};
  // άνθρωπος ανθρώπου (internal codes)
  greek.families.push_back({0, {{{0x6A, 0x5D, 0x58, 0x61, 0x69, 0x60, 0x5F, 0x63}},
                                {{0x51, 0x5D, 0x58, 0x61, 0x7C, 0x60, 0x5F, 0x65}}}});
  put("dictionary", "greek.dic", dictwriter::writeDictionary(greek));

  // A Hebrew dictionary (language 17) with its module data: a few lexicon
  // records, one analyser stem and a frequency.
  dictwriter::HebDescription heb;
  heb.lexicon.push_back({"\x91\x94\x98", 1, 0, "", {0x01, 0x00}, {}});
  heb.lexicon.push_back({"\x87\x8C\x85\x90", 1, 0, "", {0x01, 0x01, 3, 0x87, 0x8C, 0x90}, {}});
  heb.lexicon.push_back({"\x80\x81\x8C", 155, 0, "", {}, {}});
  heb.residentKeys = {dictwriter::hebKeyOf("\x91\x94\x98")};
  heb.prefixes = {{"\x84", 1}, {"\x85", 2}};
  heb.shortEndings = {{"\x89\x8E", 1}, {"\x89", 0x0103}};
  heb.longEndings = heb.shortEndings;
  heb.endingCodes = {"999", "101"};
  heb.affixCodes = {"1NABC"};
  heb.categories[1] = 0x100;
  heb.stems = {{"\x9A\x8C\x8E\x83", {0, 0, 0, 2, 0}, 0, 0x0B, 0}};
  for (int p : {0, 1, 2})
    for (int e : {0, 1, 3}) {
      dictwriter::HebCombination c;
      c.code = "1****";
      c.gnst = e == 1 ? "1299" : "1199";
      c.prefixClass = p, c.endingClass = e, c.position = 4;
      heb.combinations.push_back(c);
    }
  heb.frequencies = {{2u << 21, 5}};
  dictwriter::DictDescription hebrew;
  hebrew.language = 17;
  hebrew.subKind = 0x20;
  hebrew.words.push_back({dictwriter::toInternal("zebra"), {}});
  hebrew.moduleData = dictwriter::writeHebSection(heb);
  put("dictionary", "hebrew.dic", dictwriter::writeDictionary(hebrew));
}

// Compact user dictionaries: text ones opened and saved compact through the
// library's own requests.
void userDictionaries(const fs::path& source) {
  const fs::path texts = source / "fuzz/corpus/userdict_text";
  const fs::path work = fs::temp_directory_path() / ("llfuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work);
  NlpRequest rq{};
  rq.functionCode = NLP_OPEN_SESSION;
  NlpEntry(&rq);
  NlpSetSearchPath(rq.handle, work.c_str());
  uint8_t buffer[256] = {};
  rq.dataBuffer = buffer;
  rq.dataLength = sizeof buffer;
  auto call = [&](uint16_t code) {
    rq.functionCode = code;
    rq.ccsid = 850;
    NlpEntry(&rq);
    return rq.returnCode;
  };
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(texts, ec)) {
    fs::copy_file(e.path(), work / "in.add", fs::copy_options::overwrite_existing);
    rq.dictName = "in.add";
    if (call(NLP_OPEN_DICT) != NLP_RC_OK) continue;
    const uint8_t slot = buffer[0];
    const std::string out = (work / ("out" + std::to_string(n) + ".adb")).string();
    rq.slotCount = 1;
    rq.slotList[0] = slot;
    rq.dictName = out.c_str();
    rq.saveOption1 = 1, rq.saveOption2 = 0, rq.saveLanguage = -1;
    const bool saved = call(NLP_SAVE_DICT) == NLP_RC_OK;
    rq.dictName = nullptr;
    rq.slotCount = 1;
    rq.slotList[0] = slot;
    call(NLP_CLOSE_DICT);
    if (saved) {
      std::string bytes = readText(out);
      put("userdict_compact", e.path().stem().string() + ".adb", std::vector<uint8_t>(bytes.begin(), bytes.end()));
      ++n;
    }
  }
  rq.functionCode = NLP_CLOSE_SESSION;
  NlpEntry(&rq);
  fs::remove_all(work, ec);
  if (n == 0) std::cerr << "fuzz_seeds: no compact user dictionary written\n";
}

// Catalogs of the shapes whose size once overflowed the stack or filled the
// memory, at sizes a fuzzer mutates quickly: nesting past the parser's
// limit, thousands of validation errors, shelf names too long to keep,
// children past their parent's content model.
void hostileCatalogs() {
  using namespace qdxhostile;
  std::vector<std::pair<std::string, std::string>> seeds = {
      {"deep_titles.qdx", deepTitles(300)},
      {"many_errors.qdx", undeclaredElements(5000)},
      {"long_name.qdx", shelfNamed(std::string(60000, 'A'))},
      {"name_of_nine.qdx", shelfNamed("ABCDEFGHI")},
  };
  for (size_t i = 0; i < std::size(kPastModelFloods); ++i)
    seeds.emplace_back("past_model_" + std::to_string(i) + ".qdx", pastModel(kPastModelFloods[i], 300));
  for (const char* target : {"catalog", "catalog_tree", "shelf_catalog"})
    for (const auto& [name, text] : seeds) put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// The files of the system folder, and the fixtures of the sources that the
// targets read too.
void systemFiles(const fs::path& sys, const fs::path& source) {
  // Regular files of a folder of fixtures.
  auto filesOf = [](const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    return files;
  };
  for (const char* b : {"VMKRUG21.boo", "samples/GARDEN.BOO", "samples/LEDGER42.BOO"})
    for (const char* target : {"book", "book_small"}) copyIfSmall(target, sys / b, 64 * 1024);
  copyIfSmall("shelf_index", sys / "samples/INDEXED.BKI", 64 * 1024);
  for (const char* c : {"samples/SAMPLES.QDX", "damaged/DAMAGED.QDX"})
    for (const char* target : {"catalog", "catalog_tree", "shelf_catalog"}) copyIfSmall(target, sys / c, 64 * 1024);
  for (const auto& f : filesOf(source / "catalog/tests/fixtures"))
    for (const char* target : {"catalog", "catalog_tree", "shelf_catalog"}) copyIfSmall(target, f, 64 * 1024);
  // The inputs that once made the catalog reader fail reach the parser too.
  for (const auto& f : filesOf(source / "fuzz/corpus/catalog")) copyIfSmall("catalog_tree", f, 64 * 1024);
  copyIfSmall("msgcat", sys / "QDX.msgcat", 256 * 1024);
  copyIfSmall("codepage", sys / "QOVW850.TAB", 256 * 1024);
  for (const auto& f : filesOf(source / "render/image/tests/fixtures"))
    if (f.extension() == ".mmr") copyIfSmall("picture", f, 64 * 1024);
  copyIfSmall("userdict_text", sys / "us.abr", 64 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: fuzz_seeds <corpus folder> <system folder> <source folder>\n";
    return 2;
  }
  corpus = argv[1];
  const fs::path sys = argv[2];
  const fs::path source = argv[3];
  try {
    books();
    indexes();
    dictionaries(source);
    userDictionaries(source);
    hostileCatalogs();
    systemFiles(sys, source);
  } catch (const std::exception& e) {
    std::cerr << "fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
