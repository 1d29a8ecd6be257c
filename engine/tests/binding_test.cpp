// The binding of the book and topic classes: result fields, the 8-bit line
// text and the profile strings.
#include "book_fixture.h"
#include "vmkwam/binding.h"

using namespace enginetest;
using vmkwam::BookFields;
using vmkwam::TopicFields;

namespace {

std::string utf8(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    if (u < 0x80) out.push_back(char(u));
    else if (u < 0x800) out += {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
    else out += {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
  }
  return out;
}

class Binding : public testing::Test {
 protected:
  void SetUp() override {
    bw::BookDescription d;
    d.header.push_back(line("CTITLE=Caf\u00e9 Guide"));
    d.header.push_back(line("CLANGUAGE=English"));
    line65_ = " " + std::string(64, 'w');
    line168_ = " ";
    for (int i = 0; i < 16; ++i) line168_ += "xxxxxxxxx ";
    line168_ += "xxxxxxx";
    d.topics.push_back(topic({"SHONE", line65_, " a \u2264 b and caf\u00e9", "", " \u2502 cell \u2502",
                              line168_, "SRTARGET", " end"}));
    d.topics.push_back(topic({"SHTWO", " second"}));
    path_ = testing::TempDir() + "/binding.boo";
    bw::writeBookFile(d, path_);
    ASSERT_EQ(vmkwam::Wrap_Vrk_Sopen(bf_, 256, 850, tableSpec(), 0, 0), 0);
    ASSERT_EQ(vmkwam::Wrap_Vrk_Bopen(bf_, bf_.stoken, path_, 0), 0);
  }
  void TearDown() override {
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
  EXPECT_EQ(tf_.BookLine, utf8(u"\u000f a \u0001 b and caf\u00e9"));
  EXPECT_EQ(tf_.TableLine, utf8(u"\u000f a \u00ff b and caf\u0082"));  // code page 850 bytes
  std::string before = tf_.TableLine;
  ASSERT_EQ(getln(), 0);                                 // the empty line
  EXPECT_EQ(tf_.BookLine, "");
  EXPECT_EQ(tf_.TableLine, before);
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, utf8(u"\u0009 | cell |"));
  EXPECT_EQ(tf_.TableLine, utf8(u"\u0009 \u0090 cell \u0090"));  // rule codes for the table converter
}

TEST_F(Binding, LengthCellIsNotMappedLikeACharacter) {
  // 168 is the code of U+00A8, which the line mapping turns into ']'.
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 1), 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, utf8(u"\u00a8") + line168_);
}

TEST_F(Binding, EndOfTopicLeavesAnEmptyLine) {
  ASSERT_EQ(vmkwam::Wrap_Vrk_Loctopic(tf_, bf_.booktoken, 2), 0);
  ASSERT_EQ(getln(), 0);
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(getln(), 1);
  EXPECT_EQ(tf_.BookLine, "");
}

TEST_F(Binding, ProfileFieldsAreLatin1TextAndStableOnRepeat) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(vmkwam::Wrap_Vrk_Binfo(bf_, bf_.booktoken), 0);
    EXPECT_EQ(bf_.jTitle, utf8(u"Caf\u00e9 Guide"));
    EXPECT_EQ(bf_.jLanguage, "English");
    EXPECT_FALSE(bf_.jAuthor.has_value());
    EXPECT_EQ(bf_.jBuildDate, "01/01/26 00:00:00");
  }
  BookFields untouched;
  untouched.jTitle = "kept";
  testing::internal::CaptureStderr();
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
  EXPECT_EQ(vmkwam::Wrap_Vrk_Qryline(bf_, bf_.booktoken), 7);
  ASSERT_EQ(getln(), 0);
  EXPECT_EQ(tf_.BookLine, "\x08SRTARGET");
}

TEST(BindingOpen, FailuresSetTheFieldsAsCallersExpect) {
  BookFields f;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vmkwam::Wrap_Vrk_Sopen(f, 256, 850, "/nonexistent/QOVW*.TAB", 0, 0), -12105);
  EXPECT_NE(f.stoken, 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Sclose(f, f.stoken), 0);
  ASSERT_EQ(vmkwam::Wrap_Vrk_Sopen(f, 256, 850, tableSpec(), 0, 0), 0);
  f.booktoken = 99;
  EXPECT_EQ(vmkwam::Wrap_Vrk_Bopen(f, f.stoken, "/nonexistent.boo", 0), -12003);
  EXPECT_EQ(f.booktoken, 0);
  EXPECT_EQ(vmkwam::Wrap_Vrk_Sclose(f, f.stoken), 0);
  testing::internal::GetCapturedStderr();
}

}  // namespace
