// Code 17 over dictionaries with a tree or table module: the module's
// analyses as a form list, read back by a parser written from the list's
// layout.
#include <gtest/gtest.h>

#include "mod_session.h"
#include "tab_writer.h"
#include "tre_fixture.h"

using modtest::ModSession;

namespace {

struct Entry {
  uint8_t general = 0;
  unsigned id = 0;
  std::vector<std::string> forms;
  std::vector<uint32_t> values;
};
struct List {
  bool ok = false;
  std::string word;
  std::vector<Entry> entries;
};

// u8 L, the word, u8 N; per entry 7 bytes, the general category, u16 0,
// u16 identifier, u8 F, F counted forms, u8 n, n 32-bit values (little-endian).
List parse(const uint8_t* b, size_t used) {
  List l;
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= used ? (at += n, true) : false; };
  if (!take(1) || !take(b[0])) return l;
  l.word.assign(reinterpret_cast<const char*>(b + 1), b[0]);
  if (!take(1)) return l;
  const int n = b[at - 1];
  for (int i = 0; i < n; ++i) {
    Entry e;
    if (!take(13)) return l;
    const uint8_t* h = b + at - 13;
    e.general = h[7];
    e.id = unsigned(h[10] | h[11] << 8);
    for (int f = 0; f < h[12]; ++f) {
      if (!take(1)) return l;
      size_t len = b[at - 1];
      if (!take(len)) return l;
      e.forms.emplace_back(reinterpret_cast<const char*>(b + at - len), len);
    }
    if (!take(1)) return l;
    for (int v = b[at - 1]; v > 0; --v) {
      if (!take(4)) return l;
      e.values.push_back(uint32_t(b[at - 4]) | uint32_t(b[at - 3]) << 8 | uint32_t(b[at - 2]) << 16 |
                         uint32_t(b[at - 1]) << 24);
    }
    l.entries.push_back(e);
  }
  l.ok = at == used;
  return l;
}

struct Forms : ModSession {
  List list() const { return parse(buffer, rq.bytesUsed); }
};

dictwriter::Bytes withMorphology(int language, dictwriter::Bytes module) {
  dictwriter::DictDescription desc;
  desc.language = language;
  desc.subKind = 0x20;  // the dictionary has morphology
  desc.words.push_back({dictwriter::toInternal("zebra"), {}});
  desc.moduleData = std::move(module);
  return dictwriter::writeDictionary(desc);
}

TEST(ModuleForms, AFinnishWordExpandsThroughTheTreeModule) {
  Forms m;
  m.put("fi.dic", withMorphology(10, dictwriter::writeTreSection(dictwriter::buildTreLexicon(modtest::finnish()))));
  ASSERT_EQ(m.open("fi.dic"), 73);
  struct Case {
    const char* word;
    uint16_t rc;
    const char* base;
    uint8_t general;  // through the Finnish table: tag 7 -> 5, tag 2 -> 1
    unsigned id;      // the class
    uint32_t value;   // the category mask
  } cases[] = {
      {"kalan", 73, "kala", 5, 2, 0},
      {"koiran", 73, "koira", 1, 4, 0x88000000u},
      {"hevosen", 73, "hevonen", 255, 7, 0},  // class 7 has tag 0: no general category
      {"KALAN", 73, "kala", 5, 2, 0},         // all capitals: retried
      {"kaLan", 87, nullptr, 0, 0, 0},        // a capital inside: not retried
      {"kalx", 87, nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.expand(c.word), c.rc) << c.word;
    if (c.rc != 73) continue;
    EXPECT_EQ(m.rq.answerSlot, 1) << c.word;
    List l = m.list();
    ASSERT_TRUE(l.ok) << c.word;
    EXPECT_EQ(l.word, c.word);
    ASSERT_EQ(l.entries.size(), 1u) << c.word;
    EXPECT_EQ(l.entries[0].forms, std::vector<std::string>{c.base}) << c.word;
    EXPECT_EQ(l.entries[0].general, c.general) << c.word;
    EXPECT_EQ(l.entries[0].id, c.id) << c.word;
    EXPECT_EQ(l.entries[0].values, std::vector<uint32_t>{c.value}) << c.word;
  }
  // A buffer too small for the list.
  m.words.put(m.rq, {"kalan"}, {1}, m.buffer, 8);
  EXPECT_NE(m.call(17, m.page), 73);
}

TEST(ModuleForms, AnEnglishWordExpandsThroughTheTableModule) {
  Forms m;
  std::vector<dictwriter::TabEntry> e = {{dictwriter::toInternal("went"), dictwriter::toInternal("go"), 9, {3, 7}},
                                         {dictwriter::toInternal("went"), dictwriter::toInternal("wend"), 1, {}}};
  m.put("us.dic", withMorphology(1, dictwriter::writeTabSection(dictwriter::buildTabLexicon(e, {}))));
  ASSERT_EQ(m.open("us.dic"), 73);
  ASSERT_EQ(m.expand("went"), 73);
  List l = m.list();
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.entries.size(), 2u);
  // Written from the last analysis to the first; US English has no general categories.
  EXPECT_EQ(l.entries[0].forms, std::vector<std::string>{"wend"});
  EXPECT_EQ(l.entries[1].forms, std::vector<std::string>{"go"});
  EXPECT_EQ(l.entries[1].values, (std::vector<uint32_t>{3, 7}));
  EXPECT_EQ(l.entries[1].general, 255);
  EXPECT_EQ(l.entries[1].id, 1u);
  EXPECT_EQ(m.expand("gone"), 87);
}

}  // namespace
