// Writing the binary word data of a dictionary as a text word list.
#include "codepage.h"
#include "dic_format.h"
#include "dictwriter.h"
#include "wordlist_writer.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <sstream>

using namespace yvd;
using Bytes = std::vector<uint8_t>;

namespace {

YvdCodePage page850() {
  YvdCodePage cp;
  const uint16_t* v = builtinValues(850);
  for (int b = 0; b < 256; ++b) {
    cp.values[size_t(b)] = v[b];
    cp.toInternal[size_t(b)] = v[b] < 256 ? uint8_t(v[b]) : 0;
  }
  for (int b = 0; b < 256; ++b)
    if (v[b] < 256) cp.toExternal[v[b]] = uint8_t(b);
  cp.ccsid = 850;
  return cp;
}

Bytes dictionary(const std::string& description) {
  std::istringstream in(description);
  return dictwriter::writeDictionary(dictwriter::parseDescription(in));
}

// UTF-8 into a code page, through glibc iconv (independent of the library's
// tables).
std::string iconvTo(const std::string& utf8, const char* page) {
  iconv_t cd = iconv_open(page, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  size_t il = utf8.size(), ol = out.size();
  size_t r = iconv(cd, &in, &il, &o, &ol);
  iconv_close(cd);
  if (r == size_t(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

void put16(Bytes& b, size_t at, unsigned v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

}  // namespace

TEST(WordListWriter, WordsOfTheDictionaryInOrder) {
  std::string out;
  EXPECT_EQ(YvdWordListWrite(out, dictionary("blocksize 128\n[words]\nzebra\nabc\nabd\nstopped\n"), page850()),
            kRcOk);
  EXPECT_EQ(out, "KWD v1.0 t4-EnglishUS\nabc\nabd\nstopped\nzebra\n");
}

// The first line names the language of the dictionary's language number as
// the user dictionaries name it, in the session's page: EBCDIC 500 spells
// the name with other bytes than ASCII (iconv judges them).
TEST(WordListWriter, TheFirstLineNamesTheLanguage) {
  struct Case {
    int number;
    const char* name;
  } cases[] = {{1, "EnglishUS"}, {3, "German"},  {15, "Greek"}, {22, "Dutch"},  // 22 shares Dutch's id
               {35, "German"},   {36, "Tamil"},  {0, ""},      {37, ""},       {200, ""}};
  YvdCodePage ebcdic;
  const uint16_t* v = builtinValues(500);
  for (int b = 0; b < 256; ++b)
    if (v[b] < 256) ebcdic.toExternal[v[b]] = uint8_t(b);
  for (const auto& c : cases) {
    dictwriter::DictDescription desc;
    desc.words.push_back({{1, 2}, {}, {}});  // ab
    Bytes d = dictwriter::writeDictionary(desc);
    d[3] = uint8_t(c.number);
    std::string out;
    ASSERT_EQ(YvdWordListWrite(out, d, page850()), kRcOk) << c.number;
    EXPECT_EQ(out, std::string("KWD v1.0 t4-") + c.name + "\nab\n") << c.number;
    if (*c.name) {
      out.clear();
      ASSERT_EQ(YvdWordListWrite(out, d, ebcdic), kRcOk) << c.number;
      EXPECT_EQ(out.substr(12, std::strlen(c.name)), iconvTo(c.name, "IBM500")) << c.number;
    }
  }
}

TEST(WordListWriter, EmbeddedStopWordListIsWrittenAsKind5) {
  std::string out;
  auto d = dictionary("blocksize 128\n[words]\nhouse\n[stopwords]\nthe\nand\n");
  EXPECT_EQ(YvdWordListWrite(out, d, page850()), kRcOk);
  EXPECT_EQ(out, "KWD v1.0 t5-EnglishUS\nand\nthe\n");
}

// Three words with break tables added by hand: section B (offset 50) gives
// each a break after the letter u (or the first l), section J (offset 100)
// the kind 2 ('+') to all three.
TEST(WordListWriter, BreakTablesPlaceTheirMarks) {
  Bytes d = dictionary("blocksize 128\nskippoints 0\n[words]\nhouse\nmouse\nwell-being\n");
  const unsigned first = unsigned(d.size() / 128);
  d.resize(d.size() + 4 * 128, 0);
  auto block = [&](unsigned n) { return size_t(n) * 128; };
  // Section B: index block {count 1, exception table 0, 4 bytes, first word
  // 1}; data: word 1 cleared, 1 code: 2 (a vowel after one letter that is
  // not one: after the third letter) | word 2 unchanged | word 3 unchanged:
  // codes 0 1 2 1 1 = 00011001 01......
  put16(d, 50, first);
  put16(d, 52, 1);
  d[block(first) + 1] = 1;
  d[block(first) + 10] = 1;
  d[block(first + 1)] = 0x19;
  d[block(first + 1) + 1] = 0x40;
  // Section J: data: byte 0, word 1 cleared, 1 kind: 2 | step 1 (a byte
  // across two), word 2 unchanged | step 1, word 3 unchanged | end.
  put16(d, 100, first + 2);
  put16(d, 102, 1);
  d[block(first + 2) + 1] = 1;
  d[block(first + 2) + 10] = 1;
  const uint8_t units[] = {0x00, 0x18, 0x05, 0x01, 0x40, 0x00};
  for (size_t i = 0; i < sizeof units; ++i) d[block(first + 3) + i] = units[i];
  std::string out;
  EXPECT_EQ(YvdWordListWrite(out, d, page850()), kRcOk);
  // house: h is counted (1), the code 2 adds 2: after 3 letters. well-being:
  // w is counted, so the break also follows "wel".
  EXPECT_EQ(out, "KWD v1.0 t4-EnglishUS\nhou+se\nmou+se\nwel+l-being\n");
}

TEST(WordListWriter, RefusalsAndSkippedWords) {
  std::string out;
  EXPECT_EQ(YvdWordListWrite(out, dictionary("language 25\n[words]\nslovo\n"), page850()), kRcNotWritten);
  EXPECT_EQ(out, "");
  EXPECT_EQ(YvdWordListWrite(out, Bytes(100, 0), page850()), kRcReadFailed);
  // A letter code page 850 lacks (þ has no byte there): the word is left out.
  out.clear();
  YvdCodePage cp = page850();
  cp.toExternal[0x3D] = 0;
  EXPECT_EQ(YvdWordListWrite(out, dictionary("[words]\nþorn\nthorn\n"), cp), kRcSomeWordsSkipped);
  EXPECT_EQ(out, "KWD v1.0 t4-EnglishUS\nthorn\n");
  // An entry with derived forms ends the writing after it.
  out.clear();
  EXPECT_EQ(YvdWordListWrite(out, dictionary("[words]\nstop/16:ed\nzoo\n"), page850()), kRcNotDictionary);
  EXPECT_EQ(out, "KWD v1.0 t4-EnglishUS\nstop\n");
  // Block size above 512.
  Bytes big = dictionary("[words]\na\n");
  put16(big, 14, 1024);
  EXPECT_EQ(YvdWordListWrite(out, big, page850()), kRcNotDictionary);
  // An empty list.
  Bytes empty = dictionary("[words]\na\n");
  put16(empty, 4, 0);
  EXPECT_EQ(YvdWordListWrite(out, empty, page850()), kRcEmptyList);
}


// A Greek list goes out in the fixed Greek page whatever the session's page
// (here 850, which has no Greek letters), and its breaks follow after the
// Greek vowels.
TEST(WordListWriter, GreekWordsGoOutThroughTheirOwnTable) {
  dictwriter::DictDescription desc;
  desc.language = 15;
  desc.blockSize = 128;
  // άνθρωπος broken after άν and άνθρω; λόγος; Σάββατο (a capital). The
  // writer files ά with α, first.
  desc.words.push_back({{0x6A, 0x5D, 0x58, 0x61, 0x69, 0x60, 0x5F, 0x63}, {}, {{2, 0}, {5, 2}}});
  desc.words.push_back({{0x5B, 0x6F, 0x53, 0x5F, 0x63}, {}, {{2, 0}}});
  desc.words.push_back({{0xE2, 0x6A, 0x52, 0x52, 0x51, 0x64, 0x5F}, {}, {}});
  std::string out;
  EXPECT_EQ(YvdWordListWrite(out, dictwriter::writeDictionary(desc), page850()), kRcOk);
  const std::string expected = "KWD v1.0 t4-Greek\n" + iconvTo("άν_θρω+πος\nλό_γος\nΣάββατο\n", "CP1253");
  ASSERT_NE(expected.size(), std::string("KWD v1.0 t4-Greek\n").size());
  EXPECT_EQ(out, expected);
  // The letter classes: Greek vowels, with and without accents, are class 4
  // in Greek dictionaries only.
  for (uint8_t c : {0x51, 0x6A, 0x69, 0x7C, 0xD1}) {
    EXPECT_EQ(letterClassOf(15, c), 4) << int(c);
    EXPECT_NE(letterClassOf(1, c), 4) << int(c);
  }
  EXPECT_EQ(letterClassOf(15, 0x52), 1);
  EXPECT_EQ(letterClassOf(15, 0x01), 4);
}
