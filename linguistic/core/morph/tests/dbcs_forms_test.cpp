// Word-form expansion (code 17) of double-byte words: a Japanese dictionary
// written with its words as keys, looked up from a Shift JIS session; each
// reading becomes an entry with its tag, word class and tag number.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dictwriter.h"
#include "iconv_text.h"
#include "temp_dir.h"
#include "request_words.h"
#include "test_session.h"

namespace {

// NlpFormList read on its own: u8 L + word, u8 N, per entry 13 bytes (tag
// 0-6, category 7, u16 tag number 8-9, u16 identifier 10-11, F at 12), F
// counted forms, u8 n and n x 4 bytes.
struct Entry {
  std::string tag;  // bytes 0-6 up to the first zero
  int category = 0, tagNumber = 0, identifier = 0;
  std::vector<std::string> forms;
};
struct List {
  bool ok = false;
  std::string word;
  std::vector<Entry> entries;
};

List parse(const uint8_t* b, size_t used) {
  List l;
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= used ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return l;
  l.word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return l;
  for (int e = 0, n = b[at - 1]; e < n; ++e) {
    if (!take(13)) return l;
    const uint8_t* h = b + at - 13;
    Entry x;
    x.tag.assign(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 7));
    x.category = h[7];
    x.tagNumber = h[8] | h[9] << 8;
    x.identifier = h[10] | h[11] << 8;
    for (int f = 0, c = h[12]; f < c; ++f) {
      if (!take(1)) return l;
      const size_t len = b[at - 1];
      if (!take(len)) return l;
      x.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1) || !take(4 * size_t(b[at - 1]))) return l;
    l.entries.push_back(x);
  }
  l.ok = at == used;
  return l;
}

// EBCDIC of the tags below.
const std::string k12N("\xF1\xF2\xD5", 3), k03V("\xF0\xF3\xE5", 3), k7X("\xF7\xE7", 2);

const char* kJapanese =
    "language 30\nsubkind 32\ndbcs CP932\nblocksize 256\n"
    "[categories]\n12N 2\n03V 1\n7X 255\n"
    "[families]\n"
    "12N 犬\n"
    "03V 書く 書いた\n"
    "12N 書く\n"
    "7X 猫\n";

struct Expander : TestSession {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  RequestWords words;
  uint8_t slot = 0;
  explicit Expander(const std::string& path) {
    openDictionary(path, buffer.data(), uint32_t(buffer.size()), 932);
    slot = buffer[0];
  }
  uint16_t expand(const std::vector<std::string>& utf8, std::vector<uint8_t> joins = {}, uint32_t length = 4096) {
    std::vector<std::string> texts;
    for (const std::string& w : utf8) texts.push_back(encoded("CP932", w));
    words.put(rq, std::move(texts), {slot}, buffer.data(), length, joins);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    return call(17, 932);
  }
  List list() const { return parse(buffer.data(), rq.bytesUsed); }
};

std::string dictionary(const TempDir& d) {
  std::istringstream in(kJapanese);
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  return d.file("jpn.dic", std::string(bytes.begin(), bytes.end()));
}

TEST(DoubleByteForms, EachReadingIsAnEntryWithItsTag) {
  TempDir d;
  Expander x(dictionary(d));
  ASSERT_NE(x.slot, 0);
  ASSERT_EQ(x.expand({"犬"}), 73);
  List l = x.list();
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.word, encoded("CP932", "犬"));
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].tag, k12N);
  EXPECT_EQ(l.entries[0].category, 2);    // N
  EXPECT_EQ(l.entries[0].tagNumber, 12);  // the tag's leading digits
  EXPECT_NE(l.entries[0].identifier, 0);
  EXPECT_EQ(l.entries[0].forms, std::vector<std::string>{encoded("CP932", "犬")});
  EXPECT_EQ(x.rq.answerSlot, x.slot);
  // Two readings of two classes.
  ASSERT_EQ(x.expand({"書く"}), 73);
  l = x.list();
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.entries.size(), 2u);
  std::vector<std::string> tags{l.entries[0].tag, l.entries[1].tag};
  std::sort(tags.begin(), tags.end());
  std::vector<std::string> want{k03V, k12N};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tags, want);
  EXPECT_NE(l.entries[0].identifier, l.entries[1].identifier);
  for (const Entry& e : l.entries) EXPECT_EQ(e.category, e.tag == k03V ? 1 : 2);
  // A tag whose last letter names no class.
  ASSERT_EQ(x.expand({"猫"}), 73);
  l = x.list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].tag, k7X);
  EXPECT_EQ(l.entries[0].category, 255);
  EXPECT_EQ(l.entries[0].tagNumber, 7);
}

TEST(DoubleByteForms, PiecesJoinLongestFirst) {
  TempDir d;
  Expander x(dictionary(d));
  // 書 + く (joined without a mark) is the word 書く.
  ASSERT_EQ(x.expand({"書", "く"}, {0x88, 0}), 73);
  EXPECT_EQ(x.list().word, encoded("CP932", "書く"));
  // 犬く is no word: the first piece alone is.
  ASSERT_EQ(x.expand({"犬", "く"}, {0x88, 0}), 73);
  EXPECT_EQ(x.list().word, encoded("CP932", "犬"));
  EXPECT_EQ(x.words.entries[0].joining, 0x88);  // the caller's flags come back
}

TEST(DoubleByteForms, UnknownWordsAndSmallBuffers) {
  TempDir d;
  Expander x(dictionary(d));
  EXPECT_EQ(x.expand({"鳥"}), 87);
  EXPECT_EQ(x.rq.bytesUsed, 0u);
  EXPECT_EQ(x.expand({"dog"}), 87);  // a word of the alphabet is none of these
  EXPECT_EQ(x.expand({"犬"}, {}, 3), 93);
  EXPECT_EQ(x.rq.bytesUsed, 0u);
  EXPECT_EQ(x.expand({"犬"}, {}, 3 + 13), 93);
  // A dictionary of another language has no double-byte analyser.
  std::istringstream in("language 1\nsubkind 32\n[categories]\nN 2\n[families]\nN dog dogs\n");
  auto bytes = dictwriter::writeDictionary(dictwriter::parseDescription(in));
  Expander e(d.file("en.dic", std::string(bytes.begin(), bytes.end())));
  EXPECT_EQ(e.expand({"犬"}), 65);
}

}  // namespace
