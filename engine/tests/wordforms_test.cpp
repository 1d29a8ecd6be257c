// Word forms in the fuzzy search: a term the book lacks is expanded through
// the linguistic library and its forms that are book words are searched.
// Built from the engine's objects with a counting stand-in in front of the
// library's request entry, so that the requests themselves can be checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "book_fixture.h"
#include "bkiwriter.h"
#include "nlp.h"
#include "session/session.h"
#include "shelf/shelf_search.h"
#include "words/wordforms.h"

using namespace enginetest;
namespace bk = lumeleaf::bkiwriter;

namespace {

// Counts the requests by code and the words sent with code 17.
struct Counter {
  std::map<int, int> calls;
  std::vector<std::string> words;
  uint16_t force17 = 0;  // answer code 17 with this code instead (0: the library's)
  uint32_t forceUsed = 0;
};
Counter counter;

void countingEntry(NlpRequest* rq) {
  ++counter.calls[rq->functionCode];
  if (rq->functionCode == 17) {
    counter.words.emplace_back(rq->wordList->word, rq->wordList->length);
    if (counter.force17) {
      rq->returnCode = counter.force17;
      rq->bytesUsed = counter.forceUsed;
      return;
    }
  }
  NlpEntry(rq);
}

struct Installed : testing::Environment {
  void SetUp() override { vmkwam::linguisticEntry() = countingEntry; }
};
const auto* installed = testing::AddGlobalTestEnvironment(new Installed);

std::string writeBook(const std::string& name, const std::vector<std::string>& topics,
                      const std::string& language = "US") {
  bw::BookDescription d;
  d.format = 2;
  d.language = language;
  d.header.push_back(line("CTITLE=Forms"));
  int n = 0;
  for (const auto& text : topics) {
    bw::BookTopic t;
    t.lines.push_back(line("SHT" + std::to_string(++n)));
    t.lines.push_back(line(text));
    d.topics.push_back(std::move(t));
  }
  // Named for the process: other test programs and trees write books there too.
  std::string path = testing::TempDir() + "/wordforms_" + std::to_string(::getpid()) + "_" + name;
  bw::writeBookFile(d, path);
  return path;
}

struct Found {
  short rc = 0;
  std::vector<int> topics;
};

Found search(int book, int session, std::u16string request, uint8_t option) {
  Vrk_BooleanSym(session, "&", "|", "!");
  auto req = u16(request);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = option, q.focus = 0xFF, q.rank = 1, q.setAlgebra = 1;
  Found f;
  int32_t count = 0;
  int handle = 0;
  f.rc = Vrk_Search(book, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr, nullptr);
  if (!handle) return f;
  for (short first = 1; Vrk_Nxtht(book, handle, first, 0) == 0; first = 0) f.topics.push_back(Vrk_Qrytopic(book));
  Vrk_Srchclose(book, handle);
  std::sort(f.topics.begin(), f.topics.end());
  return f;
}

const std::vector<std::string> kTopics = {" We print the pages.", " Printing is slow.", " Nothing else here."};

TEST(WordForms, LanguageKeysAndDictionaryNames) {
  struct Case {
    const char* language;
    int key;
    const char* file;
  } cases[] = {
      {"QOVUS", 0, "zuvengl"},     {"ENGLISH", 0, "zuvengl"},  {"ZUVENGL", 0, "zuvengl"},
      {"QOVCENG", 19, "zuvengl"},  {"QOVBPORT", 1, "zuvbpor"}, {"NORB", 8, "zuvnorw"},
      {"YVDCHT", 14, "zuvchin"},   {"QOVJAPA", 15, "zuvjpn"},  {"KOR", 16, "zuvkore"},
      {"QOVSGER", 20, "zuvgerm"},  {"QOVBFRE", 18, "zuvfren"}, {"QOVSITA", 22, "zuvital"},
      {"QOVGERM", 6, "zuvgerm"},   {"QOVXX", 255, "zuvxx"},    {"QOV../x", 255, ""},
      {"QOVA/B", 255, ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(vmkwam::languageKey(c.language), c.key) << c.language;
    EXPECT_EQ(vmkwam::dictionaryName(c.language), c.file) << c.language;
  }
}

TEST(WordForms, AFuzzySearchFindsTheBookWordsAmongTheForms) {
  OpenedBook b(writeBook("forms.boo", kTopics));
  ASSERT_EQ(b.rc, 0);
  ASSERT_EQ(Vrk_LoadWorkDir(b.book, sysDir().c_str()), 0);
  counter = Counter{};
  Found f = search(b.book, b.session, u"printed", 3);
  EXPECT_EQ(f.rc, 0);
  EXPECT_EQ(f.topics, (std::vector<int>{1, 2}));
  EXPECT_EQ(counter.words, std::vector<std::string>{"printed"});
  EXPECT_TRUE(search(b.book, b.session, u"printed", 1).topics.empty());  // exact: none
  // A book word is never sent; the dictionary stays open for the session.
  counter = Counter{};
  EXPECT_EQ(search(b.book, b.session, u"print", 3).topics, (std::vector<int>{1}));
  EXPECT_TRUE(counter.words.empty());
  EXPECT_EQ(counter.calls[9], 0);
  // An unknown word gets W from the library: no forms, no error.
  Found none = search(b.book, b.session, u"xqzzyv", 3);
  EXPECT_EQ(none.rc, 0);
  EXPECT_TRUE(none.topics.empty());
}

TEST(WordForms, WithoutADictionaryTheSearchGoesOnWithoutForms) {
  OpenedBook b(writeBook("noforms.boo", kTopics));
  ASSERT_EQ(b.rc, 0);
  const std::string empty = testing::TempDir() + "/nodic";
  std::filesystem::create_directories(empty);
  ASSERT_EQ(Vrk_LoadWorkDir(b.book, empty.c_str()), 0);
  counter = Counter{};
  Found f = search(b.book, b.session, u"printed", 3);
  EXPECT_EQ(f.rc, 0);
  EXPECT_TRUE(f.topics.empty());
  EXPECT_EQ(search(b.book, b.session, u"printing", 3).topics, (std::vector<int>{2}));
  EXPECT_EQ(counter.calls[512], 0);  // the missing file is not handed to the library
}

TEST(WordForms, BooksOfOneLanguageShareTheDictionaryAndAnotherLanguageReopens) {
  vmkwam::FormExpander::dropKept();  // this session opens its own
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  counter = Counter{};
  const std::string paths[3] = {writeBook("a.boo", kTopics), writeBook("b.boo", kTopics),
                                writeBook("c.boo", kTopics, "ENGL")};
  const int opens[3] = {1, 1, 1};  // ENGL is English too: the same key
  for (int i = 0; i < 3; ++i) {
    int book = 0;
    ASSERT_EQ(Vrk_Bopen(s.handle, paths[i].c_str(), &book, nullptr), 0);
    EXPECT_EQ(search(book, s.handle, u"printed", 3).topics, (std::vector<int>{1, 2}));
    EXPECT_EQ(counter.calls[9], opens[i]) << i;
    Vrk_Close(book);
  }
  const std::string german = writeBook("d.boo", kTopics, "GERM");
  int book = 0;
  ASSERT_EQ(Vrk_Bopen(s.handle, german.c_str(), &book, nullptr), 0);
  EXPECT_TRUE(search(book, s.handle, u"printed", 3).topics.empty());  // zuvgerm.dic is missing
  EXPECT_EQ(counter.calls[10], 2);   // the English dictionary closed, on both blocks
  EXPECT_EQ(counter.calls[513], 2);
  Vrk_Close(book);
}

// The English search dictionary as the build writes it: code 17 links the
// forms of one word and no other word's.
std::set<std::string> englishForms(const std::string& word) {
  NlpRequest rq{};
  rq.ccsid = 850;
  rq.functionCode = NLP_OPEN_SESSION;
  NlpEntry(&rq);
  std::vector<uint8_t> buffer(4096);
  const std::string path = sysDir() + "/zuvengl.dic";
  rq.functionCode = NLP_OPEN_DICT;
  rq.dictName = path.c_str();
  rq.dataBuffer = buffer.data();
  rq.dataLength = uint32_t(buffer.size());
  NlpEntry(&rq);
  std::set<std::string> forms;
  EXPECT_EQ(rq.returnCode, 73) << path;
  NlpWordEntry entry{};
  entry.word = word.data();
  entry.length = uint16_t(word.size());
  rq.functionCode = 17;
  rq.wordList = &entry;
  rq.wordCount = 1;
  rq.slotCount = 1;
  rq.slotList[0] = buffer[0];
  rq.listMode = 1;
  NlpEntry(&rq);
  if (rq.returnCode == 73) {
    size_t at = 1 + buffer[0];
    for (int n = buffer[at++]; n > 0; --n) {
      at += 12;
      for (int f = buffer[at++]; f > 0; --f, at += 1 + buffer[at])
        forms.emplace(reinterpret_cast<char*>(&buffer[at + 1]), buffer[at]);
      at += 1 + 4 * size_t(buffer[at]);
    }
  }
  rq.functionCode = NLP_CLOSE_SESSION;
  NlpEntry(&rq);
  return forms;
}

// Each pair is also checked through a fuzzy search on a book that holds the
// forms, one a topic, and not the word: its topics are those of the linked
// forms.
TEST(WordForms, TheEnglishDictionaryLinksTheFormsOfAWordAndNoOthers) {
  struct Case {
    const char* word;
    std::vector<const char*> linked, unlinked;
  } cases[] = {
      {"thing", {"things"}, {"the"}},
      {"hated", {"hate", "hates", "hating"}, {"hat", "hats"}},
      {"ring", {"rings", "rang", "rung", "ringing"}, {"re", "red", "res"}},
      {"king", {"kings"}, {"k", "ks", "ked"}},
      {"being", {"be", "is", "was", "been", "beings"}, {"bee", "bees"}},
      {"controlled", {"control", "controls", "controlling"}, {}},
      {"submitted", {"submit", "submitting"}, {}},
      {"referred", {"refer", "refers", "referring"}, {}},
      {"programming", {"program", "programs", "programmed"}, {}},
      {"digging", {"dig", "digs", "dug"}, {}},
      {"months", {"month"}, {}},
      {"paths", {"path"}, {}},
      {"associations", {"association"}, {}},
      {"free", {"frees", "freed", "freeing"}, {}},
      {"becoming", {"become", "became", "becomes"}, {}},
      {"useful", {}, {"use", "used"}},
      {"for", {}, {"fore", "fors"}},
      {"not", {}, {"nots", "note"}},
      {"went", {"go", "goes", "gone", "going"}, {}},
      {"children", {"child"}, {}},
      {"singing", {"sing", "sang", "sung"}, {"singe", "singed"}},
      {"hopped", {"hop", "hopping"}, {"hope", "hoped", "hoping"}},
      {"offer", {"offers", "offered"}, {"off"}},
      {"inner", {}, {"in"}},
      {"bigger", {"big", "biggest"}, {}},
      // Closed-class words keep their own paradigm and are no other word's form.
      {"as", {}, {"a"}},
      {"a", {}, {"as"}},
      {"has", {"have", "had", "having"}, {"ha", "haves"}},
      {"does", {"do", "did", "done", "doing"}, {"doe", "dos"}},
      {"is", {"be", "am", "are", "was", "were"}, {"i"}},
      {"its", {}, {"it"}},
      {"us", {}, {"u"}},
      {"out", {}, {"outs", "outed"}},
      // Their open-class readings keep their forms where not rare.
      {"like", {"liked", "likes", "liking"}, {}},
      {"near", {"nearer", "nearest", "neared"}, {}},
      {"can", {"cans", "canned"}, {}},
      // A form that is a word of its own needs a reading that is not rare.
      {"even", {"evened"}, {"evening"}},
      {"evening", {"evenings"}, {"even", "evened"}},
      {"live", {"lives", "lived", "living"}, {"liver", "livest"}},
      {"accounting", {"account", "accounted"}, {}},
      // Regular forms WordNet lacks, and the British doubled forms.
      {"bookmark", {"bookmarked", "bookmarking", "bookmarks"}, {}},
      {"layer", {"layered", "layering"}, {}},
      {"route", {"routing", "routeing", "routed"}, {}},
      {"rout", {"routing"}, {}},
      {"tinge", {"tinging", "tingeing", "tinged"}, {}},
      {"axe", {"axes", "axed"}, {}},
      {"travel", {"traveled", "travelled", "traveling", "travelling"}, {}},
      {"worship", {"worshiped", "worshipped", "worshipping"}, {}},
      {"develop", {"developed"}, {"developped"}},
      {"gallop", {"galloped"}, {"gallopped"}},
      // A doubled form that another word reaches by plain appending is that
      // word's, unless an exception list gives it for the doubling one.
      {"bus", {"buses", "bused", "busing"}, {"bussed", "bussing"}},
      {"buss", {"bussed", "bussing"}, {"bus", "bused"}},
      {"put", {"puts", "putting"}, {"putted"}},
      {"putt", {"putted", "putting"}, {"put"}},
  };
  OpenedBook session(writeBook("pairs0.boo", {" none"}));
  ASSERT_EQ(session.rc, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::set<std::string> forms = englishForms(c.word);
    EXPECT_TRUE(forms.count(c.word)) << "every listed word is known";
    for (const char* f : c.linked) EXPECT_TRUE(forms.count(f)) << c.word << " -> " << f;
    for (const char* f : c.unlinked) EXPECT_FALSE(forms.count(f)) << c.word << " -/-> " << f;
    std::vector<std::string> topics;
    std::vector<int> expected;
    for (const auto* list : {&c.linked, &c.unlinked})
      for (const char* f : *list) {
        topics.push_back(std::string(" ") + f + ".");
        if (list == &c.linked) expected.push_back(int(topics.size()));
      }
    if (topics.empty()) continue;
    int book = 0;
    const std::string path = writeBook("pairs" + std::to_string(++n) + ".boo", topics);
    ASSERT_EQ(Vrk_Bopen(session.session, path.c_str(), &book, nullptr), 0);
    ASSERT_EQ(Vrk_LoadWorkDir(book, sysDir().c_str()), 0);
    const std::u16string query(c.word, c.word + std::strlen(c.word));
    const Found found = search(book, session.session, query, 3);
    EXPECT_EQ(found.rc, 0);
    EXPECT_EQ(found.topics, expected);
    Vrk_Close(book);
  }
}

// A reader opens a session for every search: the dictionary of a closed
// session is taken over by the next one that wants the same file in the
// same code page, and read again once the file has changed.
TEST(WordForms, ALaterSessionTakesOverTheDictionaryUntilTheFileChanges) {
  vmkwam::FormExpander::dropKept();
  const std::string dir = testing::TempDir() + "/keptdic_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string dic = dir + "/zuvengl.dic";
  std::filesystem::copy_file(sysDir() + "/zuvengl.dic", dic, std::filesystem::copy_options::overwrite_existing);
  const std::string path = writeBook("kept.boo", kTopics);
  counter = Counter{};
  auto searchOnce = [&](int codePage) {
    int session = 0, book = 0;
    EXPECT_EQ(Vrk_Sopen(256, codePage, tableSpec().c_str(), 0, &session), 0);
    EXPECT_EQ(Vrk_Bopen(session, path.c_str(), &book, nullptr), 0);
    EXPECT_EQ(Vrk_LoadWorkDir(book, dir.c_str()), 0);
    const Found f = search(book, session, u"printed", 3);
    Vrk_Close(book);
    Vrk_Sclose(session);
    return f.topics;
  };
  struct Step {
    const char* what;
    int codePage;
    std::function<void()> before;
    int opens, closes;  // counted from the start
  };
  const Step steps[] = {
      {"the first session opens it", 850, [] {}, 1, 0},
      {"the next one takes it over", 850, [] {}, 1, 0},
      {"and the next", 850, [] {}, 1, 0},
      {"another code page opens its own; the kept one is closed at its end", 437, [] {}, 2, 1},
      {"the file changed: read again", 437,
       [&] {
         std::filesystem::last_write_time(dic, std::filesystem::last_write_time(dic) - std::chrono::hours(1));
       },
       3, 2},
      {"the file rewritten in place, its size and time put back (cp -p)", 437,
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(dic.c_str(), &before), 0);
         std::filesystem::copy_file(sysDir() + "/zuvengl.dic", dic, std::filesystem::copy_options::overwrite_existing);
         ASSERT_TRUE(restoreTimes(dic, before));
         struct stat after {};
         ASSERT_EQ(::stat(dic.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
       },
       4, 3},
      {"the file replaced by another", 437,
       [&] {
         std::filesystem::remove(dic);
         std::filesystem::copy_file(sysDir() + "/zuvengl.dic", dic);
       },
       5, 4},
  };
  for (const Step& step : steps) {
    step.before();
    EXPECT_EQ(searchOnce(step.codePage), (std::vector<int>{1, 2})) << step.what;
    EXPECT_EQ(counter.calls[9], step.opens) << step.what;
    EXPECT_EQ(counter.calls[513], 2 * step.closes) << step.what;  // both blocks of each
  }
  // A missing file is never taken from the kept one, which stays kept
  // until it is dropped.
  std::filesystem::remove(dic);
  const int closed = counter.calls[513];
  EXPECT_TRUE(searchOnce(437).empty());
  EXPECT_EQ(counter.calls[9], 5);
  EXPECT_EQ(counter.calls[513], closed + 2);  // the failed session's own blocks
  vmkwam::FormExpander::dropKept();
  EXPECT_EQ(counter.calls[513], closed + 4);
}

// A program that exits with its session open, after a fuzzy search opened
// the word-form dictionary, ends without touching the linguistic library's
// freed tables (run under ASan in CI).
TEST(WordForms, ASessionStillOpenAtExitEndsTheProcessCleanly) {
  EXPECT_EXIT(
      {
        static OpenedBook* kept = new OpenedBook(writeBook("exit.boo", kTopics));
        Vrk_LoadWorkDir(kept->book, sysDir().c_str());
        search(kept->book, kept->session, u"printed", 3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(WordForms, AnUnexpectedAnswerOrAMalformedListRaises12304) {
  OpenedBook b(writeBook("bad.boo", kTopics));
  ASSERT_EQ(b.rc, 0);
  ASSERT_EQ(Vrk_LoadWorkDir(b.book, sysDir().c_str()), 0);
  struct Case {
    uint16_t rc;
    uint32_t used;
  } cases[] = {{86, 0}, {65, 0}, {73, 0}, {73, 5000}};
  for (auto& c : cases) {
    counter = Counter{};
    counter.force17 = c.rc;
    counter.forceUsed = c.used;
    EXPECT_EQ(search(b.book, b.session, u"printed", 3).rc, -vmkwam::kFormsFailed) << c.rc << " " << c.used;
  }
  counter = Counter{};
}

// The shelf index: a book is found through a form of the term; an index of
// a language without a dictionary still searches and records 12211.
TEST(WordForms, TheShelfIndexSearchExpandsTermsAndRecordsAMissingDictionary) {
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(Vrk_BooleanSym(s.handle, "&", "|", "!"), 0);
  auto indexed = [](const std::string& name, const std::string& text) {
    bw::BookDescription d;
    bw::BookTopic t;
    t.lines.push_back(bw::BookLine::fromText(" " + text));
    d.topics.push_back(t);
    return bk::IndexedBook{"DOC-" + name, name, "01/01/26 00:00:00", "", d};
  };
  struct Case {
    const char* lexis;
    const char* request;
    std::vector<uint16_t> records;
    int indexCode;
  } cases[] = {
      {"ZUVENGL", "printed", {10}, 0},
      {"ZUVENGL", "printing", {10}, 0},
      {"ZUVENGL", "dogs", {20}, 0},
      {"ZUVGERM", "printing", {10}, vmkwam::kNoSearchDictionary},
      {"ZUVGERM", "printed", {}, vmkwam::kNoTermInIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lexis) + " " + c.request);
    bk::IndexDescription d;
    d.lexis = c.lexis;
    d.books = {indexed("one", "we print and printing"), indexed("two", "a dog")};
    const std::string path = testing::TempDir() + "/forms_" + c.lexis + ".BKI";
    bk::writeIndexFile(d, path);
    std::vector<std::string> files;
    for (const bk::IndexedBook& b : d.books) {
      files.push_back(testing::TempDir() + "/forms_" + std::to_string(::getpid()) + "_" + b.name + ".boo");
      bw::writeBookFile(b.book, files.back());
    }
    vmkwam::ShelfSearchParameters p;
    p.session = s.handle;
    p.request = std::u16string(c.request, c.request + std::strlen(c.request));
    p.focus = 15;
    vmkwam::ShelfCandidates cand;
    cand.indexPath = path;
    cand.indexed = {{10, 1, files[0]}, {20, 2, files[1]}};
    std::vector<vmkwam::RankedBook> ranked;
    ASSERT_EQ(vmkwam::bookshelfSearch(p, cand, ranked), 0);
    std::vector<uint16_t> got;
    for (auto& r : ranked) got.push_back(r.record);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(cand.indexCode, c.indexCode);
  }
}

// An unindexed book of the shelf is marked 12211 when its dictionary is
// missing, and still searched.
TEST(WordForms, AnAddendumWithoutADictionaryIsMarkedAndSearched) {
  ScopedSession s;
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(Vrk_BooleanSym(s.handle, "&", "|", "!"), 0);
  vmkwam::ShelfSearchParameters p;
  p.session = s.handle;
  p.request = u"printing";
  vmkwam::ShelfCandidates cand;
  const std::string german = writeBook("add_de.boo", kTopics, "GERM"), english = writeBook("add_us.boo", kTopics);
  cand.addenda.push_back({german, {0, 0}, 5, 0});
  cand.addenda.push_back({english, {0, 0}, 6, 0});
  std::vector<vmkwam::RankedBook> ranked;
  ASSERT_EQ(vmkwam::bookshelfSearch(p, cand, ranked), 0);
  EXPECT_EQ(ranked.size(), 2u);
  EXPECT_EQ(cand.addenda[0].code, vmkwam::kNoSearchDictionary);
  EXPECT_EQ(cand.addenda[1].code, 0);
}

}  // namespace
