// The binding of the book and topic classes: result fields, the 8-bit line
// text and the profile strings.
#include "book_fixture.h"
#include "vmkwam/binding.h"

using namespace enginetest;
using vmkwam::BookFields;
using vmkwam::TopicFields;

namespace {

// Encodes each UTF-16 unit by itself, so a surrogate pair would come out as two three-byte
// sequences; the tests keep to characters below U+10000. U+00E9, for instance, becomes the bytes
// C3 A9.
std::string utf8(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    if (u < 0x80) out.push_back(char(u));
    else if (u < 0x800) out += {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
    else out += {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
  }
  return out;
}

// Each test gets a freshly written book of two topics, open in its own session. The expected
// lengths, line numbers and hit counts below depend on the exact lines in SetUp, so a change there
// has to be carried through the tests.
class Binding : public testing::Test {
 protected:
  void SetUp() override {
    bw::BookDescription d;
    d.header.push_back(line("CTITLE=Caf\u00e9 Guide"));
    d.header.push_back(line("CLANGUAGE=English"));
    // One blank and 64 letters make 65 characters, whose length cell is the letter 'A'.
    line65_ = " " + std::string(64, 'w');
    // 1 blank + 16 words of 10 cells + 7 letters = 168 characters.
    line168_ = " ";
    for (int i = 0; i < 16; ++i) line168_ += "xxxxxxxxx ";
    line168_ += "xxxxxxx";
    d.topics.push_back(topic({"SHONE", line65_, " a \u2264 b and caf\u00e9", "", " \u2502 cell \u2502",
                              line168_, "SRTARGET", " end"}));
    d.topics.push_back(topic({"SHTWO", " second"}));
    path_ = testing::TempDir() + "/binding.boo";
    bw::writeBookFile(d, path_);
    // The table-form expectations hold for code page 850 only.
    ASSERT_EQ(vmkwam::Wrap_Vrk_Sopen(bf_, 256, 850, tableSpec(), 0, 0), 0);
    ASSERT_EQ(vmkwam::Wrap_Vrk_Bopen(bf_, bf_.stoken, path_, 0), 0);
  }
  void TearDown() override {
    // The book goes before its session: closing the session would close the book too, and its
    // token would then be refused.
    vmkwam::Wrap_Vrk_Close(bf_, bf_.booktoken);
    vmkwam::Wrap_Vrk_Sclose(bf_, bf_.stoken);
  }
  short getln(short limit = 0) { return vmkwam::Wrap_Vrk_Xout_Getln(tf_, bf_.booktoken, 0, limit); }

  BookFields bf_;
  TopicFields tf_;
  std::string path_, line65_, line168_;
};

TEST_F(Binding, LineTextCarriesItsLengthFirst) {
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 1), 0);
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, "\x05SHONE");
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, "A" + line65_);
  EXPECT_EQ(tf_.TableLine, "A" + line65_);
  ASSERT_EQ(getln(), 0);
  // The length cell is 15. U+2264 has no 8-bit code, so it reads as 1 in the book line and as 255
  // in the table form.
  EXPECT_EQ(tf_.BookLine, utf8(u"\u000f a \u0001 b and caf\u00e9"));
  EXPECT_EQ(tf_.TableLine, utf8(u"\u000f a \u00ff b and caf\u0082"));  // code page 850 bytes
  std::string before = tf_.TableLine;
  // An empty line still answers 0, unlike the end of the topic, and brings no length cell.
  ASSERT_EQ(getln(), 0);                                 // the empty line
  EXPECT_EQ(tf_.BookLine, "");
  EXPECT_EQ(tf_.TableLine, before);
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, utf8(u"\u0009 | cell |"));
  EXPECT_EQ(tf_.TableLine, utf8(u"\u0009 \u0090 cell \u0090"));  // rule codes for the table converter
}

// A reader that has no use for the table form reads the same lines
// without it, and gets it again when it asks.
TEST_F(Binding, TableFormOnlyWhenWanted) {
  std::vector<std::pair<std::string, std::string>> both;
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 1), 0);
  while (getln() == 0) both.emplace_back(tf_.BookLine, tf_.TableLine);
  ASSERT_EQ(both.size(), 8u);
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 1), 0);
  for (size_t i = 0; i < both.size(); ++i) {
    // Lines at odd indexes ask for the table form, those at even ones do not. Alternating shows
    // that a line read without it clears the previous line's form instead of leaving it behind.
    tf_.tableLineWanted = i % 2 == 1;
    ASSERT_EQ(getln(), 0);
    EXPECT_EQ(tf_.BookLine, both[i].first) << i;
    if (tf_.BookLine.empty()) continue;  // an empty line leaves the table form as it was
    EXPECT_EQ(tf_.TableLine, tf_.tableLineWanted ? both[i].second : "") << i;
  }
}

TEST_F(Binding, LengthCellIsNotMappedLikeACharacter) {
  // 168 is the code of U+00A8, which the line mapping turns into ']'.
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 1), 0);
  // The 168-character line is the sixth of topic 1.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, utf8(u"\u00a8") + line168_);
}

TEST_F(Binding, EndOfTopicLeavesAnEmptyLine) {
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 2), 0);
  ASSERT_EQ(getln(), 0);
  ASSERT_EQ(getln(), 0);
  // Topic 2 has two lines, so the third read answers 1 and must also clear the text of the second.
  EXPECT_EQ(getln(), 1);
  EXPECT_EQ(tf_.BookLine, "");
}

TEST_F(Binding, ProfileFieldsAreLatin1TextAndStableOnRepeat) {
  // The second round would show a value appended to, or converted twice, by a repeated call.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(vmkwam::Wrap_Vrk_Binfo(bf_, bf_.booktoken), 0);
    EXPECT_EQ(bf_.jTitle, utf8(u"Caf\u00e9 Guide"));
    EXPECT_EQ(bf_.jLanguage, "English");
    // The header has no author line: the field stays without a value, which differs from an empty
    // string.
    EXPECT_FALSE(bf_.jAuthor.has_value());
    EXPECT_EQ(bf_.jBuildDate, "01/01/26 00:00:00");
  }
  BookFields untouched;
  untouched.jTitle = "kept";
  testing::internal::CaptureStderr();
  // Token 0 names no book, yet the call answers 0; only the untouched title tells that nothing was
  // filled in.
  EXPECT_EQ(vmkwam::Wrap_Vrk_Binfo(untouched, 0), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(untouched.jTitle, "kept");
}

TEST_F(Binding, IdentifiersAndReferencesFromUtf8) {
  EXPECT_EQ(vmkwam::Wrap_Vrk_Settpcid(tf_, bf_.booktoken, "two"), 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Qrytopic(bf_, bf_.booktoken), 2);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Settpcid(tf_, bf_.booktoken, ""), 1);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Reflink(bf_, bf_.stoken, bf_.booktoken, "Target"), 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Qrytopic(bf_, bf_.booktoken), 1);
  // The reference leads to the SRTARGET line itself, the seventh of topic 1, so the next read
  // returns that line and not the text after it.
  EXPECT_EQ(vmkwam::Wrap_Vrk_Qryline(bf_, bf_.booktoken), 7);
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, "\x08SRTARGET");
}

TEST(BindingOpen, FailuresSetTheFieldsAsCallersExpect) {
  BookFields f;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vmkwam::Wrap_Vrk_Sopen(f, 256, 850, "/nonexistent/QOVW*.TAB", 0, 0), -12105);
  // A session is handed out even though its table was not found, so it has to be closed before the
  // next open overwrites the token.
  EXPECT_NE(f.stoken, 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Sclose(f, f.stoken), 0);
  ASSERT_EQ(vmkwam::Wrap_Vrk_Sopen(f, 256, 850, tableSpec(), 0, 0), 0);
  // A leftover value, to show that a failed open resets the token to 0.
  f.booktoken = 99;
  EXPECT_EQ(vmkwam::Wrap_Vrk_Bopen(f, f.stoken, "/nonexistent.boo", 0), -12003);
  EXPECT_EQ(f.booktoken, 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Sclose(f, f.stoken), 0);
  testing::internal::GetCapturedStderr();
}

}  // namespace

namespace {

TEST_F(Binding, SearchCountsTopicsAndReplacesTheHandle) {
  EXPECT_EQ(vmkwam::Wrap_Vrk_Search(bf_, bf_.stoken, bf_.booktoken, "second", 2, 0xFF, 0, 0), 1);
  const int first = bf_.searchtoken;
  ASSERT_NE(first, 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxtht(bf_, bf_.booktoken, first, 1), 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Qrytopic(bf_, bf_.booktoken), 2);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxtht(bf_, bf_.booktoken, first, 0), 1);
  // A new search releases the one it replaces.
  EXPECT_EQ(vmkwam::Wrap_Vrk_Search(bf_, bf_.stoken, bf_.booktoken, "end | second", 2, 0xFF, 2, first), 2);
  const int second = bf_.searchtoken;
  EXPECT_NE(second, first);
  // The replaced handle is refused from here on, and closing it again answers 1.
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxtht(bf_, bf_.booktoken, first, 1), 12226);
  EXPECT_EQ(Vrk_Srchclose(bf_.booktoken, first), 1);
  // No handle for nothing found; the one passed in stays.
  struct Case {
    // Requests without a word answer -1, malformed or overlong ones their own negative code, and a
    // word not in the book 0.
    std::string request;
    int result;
  } cases[] = {{"", -1}, {"* ( ) ,", -1}, {"zebra", 0}, {"(second", -12204}, {std::string(300, 'q'), -12207},
               {"'&x", -12208}};
  for (const auto& c : cases) {
    EXPECT_EQ(vmkwam::Wrap_Vrk_Search(bf_, bf_.stoken, bf_.booktoken, c.request, 2, 0xFF, 0, second), c.result)
        << c.request.substr(0, 10);
    EXPECT_EQ(bf_.searchtoken, second);
  }
  // Hit lines through the binding, as unsigned 16-bit results.
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxtht(bf_, bf_.booktoken, second, 1), 0);
  // Each topic found has a single matching line, so the second call answers 1 whichever topic came
  // first.
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxthl(bf_, bf_.booktoken, second, 1), 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxthl(bf_, bf_.booktoken, second, 1), 1);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Nxthl(bf_, 0, second, 1), uint16_t(-12103));
  Vrk_Srchclose(bf_.booktoken, second);
}

TEST_F(Binding, HitMaskIs99CharactersAlignedWithTheLine) {
  ASSERT_EQ(vmkwam::Wrap_Vrk_Search(bf_, bf_.stoken, bf_.booktoken, "xxxxxxxxx", 2, 0xFF, 0, 0), 1);
  const int search = bf_.searchtoken;
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 1), 0);
  std::vector<std::string> masks;
  while (vmkwam::Wrap_Vrk_Xout_Getln(tf_, bf_.booktoken, search, 0) == 0) {
    short r = vmkwam::Wrap_Vrk_Htmsk(tf_, bf_.booktoken, search);
    ASSERT_EQ(tf_.jMask.size(), 99u);
    // Position 0 stands for the length cell and position 1 for the leading blank of a text line,
    // so neither is ever marked.
    EXPECT_EQ(tf_.jMask.substr(0, 2), "00");
    if (r == 0) masks.push_back(tf_.jMask);
    else EXPECT_EQ(tf_.jMask, std::string(99, '0'));
  }
  ASSERT_EQ(masks.size(), 1u);
  // Word k of the 168-character line covers characters 2 + 10k .. 10 + 10k
  // of BookLine; the mask stops at 99 characters, inside word 9.
  std::string expected(99, '0');
  // Word 0 marks 2 to 10 and word 9 would mark 92 to 100, of which 92 to 98 fit. Positions count
  // characters, not bytes: the length cell U+00A8 takes two bytes in BookLine but one place in the
  // mask.
  for (int k = 0; k < 10; ++k)
    for (int i = 2 + 10 * k; i <= 10 + 10 * k && i < 99; ++i) expected[size_t(i)] = '1';
  EXPECT_EQ(masks[0], expected);
  Vrk_Srchclose(bf_.booktoken, search);
}

}  // namespace
