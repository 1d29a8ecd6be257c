// Whole topics read through a scripted engine: headings, anchors, hit
// marks, tables, control records and the contents list.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "render_test_support.h"
#include "vmkjitem.h"
#include "vmkjtopic.h"

namespace {

// Runs whole scripted topics through the page reader and checks the page lines, heading fields,
// lists and hit counts that come out. A topic is a list of records: text lines start with a blank,
// and the others carry headings, anchors, links or layout. The TopicFixture tests fill
// book.topics, call open(), then read a topic by its position in that list; position 0 holds the
// control records where a test needs them. The reader keeps state between topics, so reset() comes
// before the next read on the same reader, and the last test compares what is carried over.
constexpr int kBook = 9;

// The engine and the table recorder are declared before the reader, so they are built before it
// and destroyed after it.
struct TopicFixture : ::testing::Test {
  FakeEngine engine;
  RecordingTable table;
  vmkjtopic reader;
  // Must stay below engine, since member initializers run in declaration order and this one binds
  // to an entry of engine.books.
  FakeBook& book = engine.books["book.boo"];
  // A failed ASSERT returns from this helper only, so the calling test still runs on to its next
  // statement.
  void open() {
    vmkengine::BookFields f;
    ASSERT_EQ(engine.Bopen(f, 7, "book.boo"), 0);
  }
  // Joins the page lines so that a test can search the whole page without knowing which entry of
  // Body holds a piece.
  QString body() const { return reader.Body.join(QLatin1Char('\n')); }
};

}  // namespace

// Title, text, number, parent and level come from the SH, ST, CTOPICN, CPARENT and CHDLEVEL
// records and do not appear in Body. The two SR names come out in upper case and share one Body
// entry.
TEST_F(TopicFixture, HeadingAndAnchors) {
  book.topics = {lines({}), lines({"SH1.2", "STGetting <started>", "CTOPICN  12", "CPARENT  3", "CHDLEVEL H2",
                                  "SRintro", "SRFTNnote1", " First line.", "CZ FLOW P 1 0", " See it."})};
  open();
  ASSERT_EQ(reader.getTopic(kBook, 1, false, false), 0);
  EXPECT_EQ(reader.getTitle(), QStringLiteral("1.2"));
  EXPECT_EQ(reader.getText(), QStringLiteral("Getting <started>"));
  // Only the opening bracket is escaped, and the HTML form has a blank on both sides; the plain
  // text read back from it must equal getText() once trimmed.
  EXPECT_EQ(reader.getTextHTML(), QStringLiteral(" Getting &lt;started> "));
  EXPECT_EQ(pageText(reader.getTextHTML()).trimmed(), QStringLiteral("Getting <started>"));
  EXPECT_EQ(reader.getNumber(), QStringLiteral("12"));
  EXPECT_EQ(reader.getParent(), QStringLiteral("3"));
  EXPECT_EQ(reader.getLevel(), QStringLiteral("H2"));
  // Anchors stand just before the line that follows them.
  EXPECT_EQ(reader.Body, (QStringList{QStringLiteral("<A NAME=\"INTRO\">&#8203;</A><A NAME=\"FTNNOTE1\">&#8203;</A>"),
                                      QStringLiteral("First line. "), QStringLiteral("<BR><!-- VQ 3 -->"),
                                      QStringLiteral("See it. ")}));
  EXPECT_EQ(readLinks(body()).names, (QStringList{QStringLiteral("INTRO"), QStringLiteral("FTNNOTE1")}));
  // The index one past the last line is allowed and gives an empty string.
  EXPECT_EQ(reader.getBodyLine(reader.getBodySize()), QString());

  // An anchor that no line follows still marks the end of the page.
  book.topics.push_back(lines({" text", "SRlast"}));
  // Without the anchors of topic 1 being dropped here, the check below would find INTRO and
  // FTNNOTE1 as well as LAST. Topic 2 was added after open() and is still found.
  reader.reset();
  ASSERT_EQ(reader.getTopic(kBook, 2, false, false), 0);
  EXPECT_EQ(readLinks(body()).names, QStringList{QStringLiteral("LAST")});
}

// The book has topic 0 only, so topic 4 is missing: getTopic returns 1, yet Body already holds the
// preamble that the old-build setting puts at the top of the page.
TEST_F(TopicFixture, MissingTopicAndOldBuildPreamble) {
  book.topics = {lines({})};
  open();
  reader.resetOldBuildBook(true);
  EXPECT_EQ(reader.getTopic(kBook, 4, false, false), 1);
  EXPECT_EQ(reader.Body, QStringList{QStringLiteral("<PRE><!-- VQ old book -->")});
  EXPECT_FALSE(reader.topicExists(kBook, 4));
}

// The third field of a line is its hit mask, which runs one position ahead of the text. In 0011100
// the ones stand at indexes 2 to 4 and mark indexes 1 to 3 of the line, the letters abc. The mask
// of 99 ones is far longer than its line, and an empty mask marks nothing.
TEST_F(TopicFixture, HitMarks) {
  book.topics = {lines({}), {{" abcdefg", {}, "0011100"}, {" whole", {}, QString(99, QLatin1Char('1'))}, {" none", {}, ""}}};
  open();
  ASSERT_EQ(reader.getTopic(kBook, 1, 55, false, false), 0);
  // Hits are counted by marked run, not by character: one run in each of the first two lines.
  // Their anchors are numbered from 0, as JRSH0 and JRSH1.
  EXPECT_EQ(reader.getNumHits(), 2);
  EXPECT_EQ(reader.Body.at(0), QStringLiteral("<A NAME=\"JRSH0\"><FONT COLOR=\"#FF0000\"><EM><B><I><U>abc"
                                              "</U></I></B></EM></FONT></A>defg "));
  // A mark to the end of the mask is closed at the end of the line.
  EXPECT_TRUE(reader.Body.at(1).endsWith(QStringLiteral("whole</U></I></B></EM></FONT></A> ")));
  const PageLinks links = readLinks(body());
  EXPECT_EQ(links.names, (QStringList{QStringLiteral("JRSH0"), QStringLiteral("JRSH1")}));
  EXPECT_TRUE(pageText(body()).trimmed().endsWith(QStringLiteral("whole none")));
}

TEST_F(TopicFixture, TablesGoToTheConverterWithRuleMarkers) {
  // A table line comes as plain text plus a second string of the same length, in which 0x90 stands
  // where the text has a bar and 0x91 where it has a dash.
  const QString v = QString(QChar(0x90)), h = QString(QChar(0x91));
  book.topics = {lines({}), {{"CZ OFF TABLE"}, {QStringLiteral(" |a|b|"), QStringLiteral(" ") + v + "a" + v + "b" + v},
                             {"SRcell"}, {QStringLiteral(" -----"), QStringLiteral(" ") + h + h + h + h + h},
                             {"SRETBL"}, {" after"}}};
  open();
  ASSERT_EQ(reader.getTopic(kBook, 1, false, false), 0);
  // The anchor in the middle of the rows does not split the table. It is handed to the converter
  // instead of getting a Body entry of its own, and SRETBL ends the table before the last line.
  EXPECT_EQ(table.tables, 1);
  EXPECT_EQ(table.anchors, QStringList{QStringLiteral("<A NAME=\"CELL\">")});
  // The kind TABLE is not a block of its own: its lines start preformatted text.
  ASSERT_EQ(reader.Body.size(), 3);
  EXPECT_EQ(reader.Body.at(0), QStringLiteral("<PRE><!-- removed font  -->"));
  // The three bars of |a|b| separate four cells, so the outer two are empty. The dashes stay as
  // text in a single cell.
  EXPECT_EQ(reader.Body.at(1), QStringLiteral("<TABLE BORDER=1><TR><TD></TD><TD>a</TD><TD>b</TD><TD></TD></TR>"
                                              "<TR><TD>-----</TD></TR></TABLE>"));
  EXPECT_EQ(reader.Body.at(2), QStringLiteral("after"));
}

// Topic 1 ends without SRETBL. Its row must still reach its own page, and must not be held back
// and come out with the table of topic 2.
TEST_F(TopicFixture, UnendedTableStaysInItsTopic) {
  book.topics = {lines({}), lines({"CZ OFF TABLE", " row one"}), lines({"CZ OFF TABLE", " row two", "SRETBL"})};
  open();
  ASSERT_EQ(reader.getTopic(kBook, 1, false, false), 0);
  EXPECT_TRUE(body().contains(QStringLiteral("row one")));
  reader.reset();
  ASSERT_EQ(reader.getTopic(kBook, 2, false, false), 0);
  EXPECT_TRUE(body().contains(QStringLiteral("row two")));
  EXPECT_FALSE(body().contains(QStringLiteral("row one")));
}

TEST_F(TopicFixture, FigureListCollectsItsEntries) {
  book.topics = {lines({}), lines({"CHDLEVEL :FIGLIST", "CSELECT  1 6 fig1", " Figure 1. Parts"}),
                 lines({"CHDLEVEL :FIGLIST ", "CSELECT  1 6 fig2", " Figure 2"})};
  open();
  reader.getTopic(kBook, 1, false, false);
  EXPECT_EQ(reader.getFigures(), QStringList{QStringLiteral("REF:fig1")});
  // The figure's name is the whole text line with its leading blank, although the link 1 6 covers
  // only the word Figure (start 1, length 6).
  EXPECT_EQ(reader.getFigureNames(), QStringList{QStringLiteral(" Figure 1. Parts")});
  reader.reset();
  reader.getTopic(kBook, 2, false, false);
  EXPECT_EQ(reader.getFigures().size(), 1);  // the value is compared untrimmed
}

TEST_F(TopicFixture, ControlRecordsAndContents) {
  book.topics = {lines({"CTABLES  TLIST", "CCONTENTS  TOC", "CREVISIONS", "CRC a r1 r2", "CRC a r3", "CINDEX  IDX",
                        "CCOPYRIGHT  (C) Maker"}),
                 lines({"SHTOC", "CTOCE 1 1 1.1 Getting started now", "CTOCE 1 2 1.1.1", " text",
                        "CTOCE 1 x 9 bad level"})};
  open();
  const auto ids = reader.getControlIDs(kBook);
  EXPECT_EQ(ids.value(QStringLiteral("TABLES")).toString(), QStringLiteral("TLIST"));
  EXPECT_EQ(ids.value(QStringLiteral("FIGURES")).toString(), QStringLiteral("FIGURES"));
  EXPECT_EQ(ids.value(QStringLiteral("CONTENTS")).toString(), QStringLiteral("TOC"));
  EXPECT_EQ(ids.value(QStringLiteral("REVISIONS")).toStringList(),
            (QStringList{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));
  // The line after the revisions is not examined.
  EXPECT_EQ(ids.value(QStringLiteral("INDEX")).toString(), QStringLiteral("INDEX"));
  EXPECT_EQ(ids.value(QStringLiteral("CCOPYRIGHT")).toString(), QStringLiteral("(C) Maker"));

  // The second number of a CTOCE record is the level, the next word the title and the rest the
  // text, which may be absent. The text line and the entry with level x give no item, so two
  // remain.
  const QList<vmkjitem> toc = reader.getTOCVector(kBook);
  ASSERT_EQ(toc.size(), 2);
  EXPECT_EQ(toc.at(0).getTitle(), QStringLiteral("1.1"));
  EXPECT_EQ(toc.at(0).getText(), QStringLiteral("Getting started now"));
  EXPECT_EQ(toc.at(0).getLevel(), 1);
  EXPECT_EQ(toc.at(1).getText(), QString());
  EXPECT_EQ(toc.at(1).getLevel(), 2);
}

TEST_F(TopicFixture, RevisionBreaksAndTopicIds) {
  book.topics = {lines({"CREVISIONS", "CRC | r1", "CRC | r2", "CINDEX  X"}), lines({"SHA1", "STTitle", " |changed", " plain"})};
  open();
  // The revision records must be read before the topic; they name the bar that begins the changed
  // line.
  reader.getControlIDs(kBook);
  // Looking for an identifier also loads the topic it finds: the heading text and the page lines
  // checked next come from this call, with no getTopic in between.
  EXPECT_TRUE(reader.hasTopicID(kBook, QStringLiteral("A1")));
  EXPECT_EQ(reader.getText(), QStringLiteral("Title"));
  EXPECT_EQ(reader.Body.at(0), QStringLiteral("<BR><!-- VQ BREV -->|changed "));
  EXPECT_EQ(reader.Body.at(1), QStringLiteral("plain "));
  EXPECT_FALSE(reader.hasTopicID(kBook, QStringLiteral("B2")));
}

// The first CITERM comes before any CIDELM has set a delimiter, and the CTOCE lacks fields. Both
// lines vanish from the page, and the read still returns 0. The later CITERM is split at the comma
// into word, 1 and A1, of which the first and last are shown.
TEST_F(TopicFixture, MalformedItemsLoseOnlyTheirLine) {
  book.topics = {lines({}), lines({"CITERM  no delimiter yet", "CTOCE 1 x", "CIDELM  ,", "CITERM  word,1,A1", " end"})};
  open();
  ASSERT_EQ(reader.getTopic(kBook, 1, false, false), 0);
  EXPECT_EQ(reader.Body, (QStringList{QStringLiteral("<PRE>"),
                                      QStringLiteral("   word  <A HREF=\"TOCI:A1\">A1</A>"), QStringLiteral("end")}));
}

TEST(RenderTopic, StringTerminators) {
  vmkjtopic t;
  // Position by position: 0x90 gives 0x9C, a and b give the text's c and d, 0x91 keeps the text's
  // dash, 0x9A gives 0x9C, and x and y lie past the five characters of text and give blanks. The
  // result is as long as the rule text.
  const QString rules = QString(QChar(0x90)) + QStringLiteral("ab") + QChar(0x91) + QChar(0x9A) + QStringLiteral("xy");
  // Text shorter than its rule text: the rest is blank.
  EXPECT_EQ(t.setStringTerminators(rules, QStringLiteral("|cd-+")),
            QString(QChar(0x9C)) + QStringLiteral("cd-") + QChar(0x9C) + QStringLiteral("  "));
}

TEST_F(TopicFixture, DebugModeEchoesLinesAndDumpsThem) {
  QTemporaryDir dir;
  const QString user = dir.path() + QLatin1Char('/');
  book.topics = {lines({"CINDEX  IX"}), lines({"SHA", " one -->", " two"})};
  open();
  // Held by pointer so that the reader can be destroyed before the dump files are read. The
  // temporary folder is declared earlier and so outlives it even when an assertion ends the test
  // early.
  auto debugReader = std::make_unique<vmkjtopic>(QStringLiteral("book.boo"), QSize(), user);
  vmkjtopic& r = *debugReader;
  // Must be set before getControlIDs, because uno.txt is checked for the line which that call
  // reads.
  r.setDebug(true);
  r.getControlIDs(kBook);
  ASSERT_EQ(r.getTopic(kBook, 1, false, false), 0);
  // Every line after the first is echoed, the end of the topic too; book
  // text cannot close the comment early.
  EXPECT_TRUE(r.Body.contains(QStringLiteral("<!--") + QChar(8) + QStringLiteral(" one --&gt;-->")));
  EXPECT_TRUE(r.Body.contains(QStringLiteral("<!---->")));
  EXPECT_EQ(pageText(r.Body.join(QLatin1Char('\n'))).trimmed(), QStringLiteral("one --> two"));
  // This destroys the reader and is not its own reset(), so r must not be used below.
  debugReader.reset();  // waits for the dump threads
  QFile unf(user + QStringLiteral("unf.txt")), uno(user + QStringLiteral("uno.txt"));
  ASSERT_TRUE(unf.open(QIODevice::ReadOnly));
  // Each dumped line follows one character whose code is the line's length: 8 for the first line,
  // 4 for the second, 10 for the control record. The dump keeps the raw text, where the page
  // comment has the bracket escaped, and leaves out the first line SHA.
  EXPECT_EQ(QString::fromUtf8(unf.readAll()), QString(QChar(8)) + QStringLiteral(" one -->") + QChar(4) + QStringLiteral(" two"));
  ASSERT_TRUE(uno.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(uno.readAll()), QString(QChar(10)) + QStringLiteral("CINDEX  IX"));
}

// Reading a topic without its page leaves the reader as reading it with
// its page does: the heading fields, hits, figure and table lists, what
// went to the table converter, and the page of the topic read next, which
// inherits the reader's list and term state.
TEST_F(TopicFixture, ReadingWithoutThePageLeavesWhatTheNextTopicInherits) {
  // These become topics 1 to 12. Several stop halfway on purpose: topic 3 ends on a term without
  // text, topic 6 inside a table, topic 12 just after opening a list. Topic 7 has no heading, and
  // topic 1 has two.
  const std::vector<std::vector<FakeLine>> firsts = {
      lines({"SHA1", "STAlpha", " one line", "", " after a blank", " and more", "SHA1b", "ST Later"}),
      lines({"SHB", "STBeta", "CZ FLOW DL", "CZ FLOW DT 1 6", " term  its text", " plain after"}),
      lines({"SHB2", "STBeta two", "CZ FLOW DL", " before the term", "CZ FLOW DT 1 6"}),
      lines({"SHC", "STGamma", "CZ FLOW OL", "CZ FLOW LI 1 3", " 1. first", " continued", "CZ FLOW LI 1 3", " 2. second"}),
      lines({"SHD", "STDelta", "CFONT  1 4 B", " bold start", "CSELECT  1 4 REF:xyz", " link here", " plain"}),
      lines({"SHE", "CZ OFF TABLE", " |a|b|", "SRcell", " -----", "SRETBL", " after the table", "CZ OFF TABLE", " open"}),
      lines({"SRfirst", " text", "SRsecond", "", " text two", "CZ OFF", " PRE text", "SRend"}),
      lines({"SHF", "CZ OFF SCREEN", " screen line", "CZ OFF ESCREEN", " |changed", " Copyright line (c) Copyright 1999"}),
      lines({"SHG", "CHDLEVEL :FIGLIST", "CSELECT  1 6 fig1", " Figure 1. Parts", " no figure"}),
      lines({"SHH", "CZ FLOW PARML", "CZ FLOW PT", " term", "CZ BREAK", " description", "CZ FLOW P 4", " indented"}),
      lines({"SHI", "CSELECT  1 4 REF:abc", " link", "STKappa", "CFONT  1 4 B", " bold text", "STIota heading"}),
      lines({"SHJ", "CHDLEVEL :TLIST", "CSELECT  1 6 tab1", " Table 1. Sizes", "CZ FLOW OL"}),
  };
  // Made to show inherited state: it has a paragraph, a revision bar, a list of its own, and list
  // ends for which it opened no list.
  const std::vector<FakeLine> next =
      lines({"SHN", " first line of the next", "CZ FLOW P 2", " |changed here", "CZ FLOW UL", "CZ FLOW LI 1 3",
             " - bullet", "CZ OFF EUL", " 3. numbered", "CZ OFF EDL", " end"});
  book.topics = {lines({"CREVISIONS", "CRC | r1"})};
  for (const auto& t : firsts) book.topics.push_back(t);
  book.topics.push_back(next);
  // Position of the topic read second: 14 topics in all, so 13.
  const short last = short(book.topics.size() - 1);
  open();
  struct Seen {
    QStringList fields, figures, tables, converted;
    int hits = 0;
    QStringList nextPage;
    bool operator==(const Seen&) const = default;
  };
  // One run reads a topic with or without its page and then always reads the closing topic with
  // its page. The reader is new each time, but the table recorder belongs to the fixture and has
  // to be emptied first.
  auto run = [&](short topic, bool withPage, bool copyright, int search) {
    table.lines.clear();
    table.anchors.clear();
    vmkjtopic r;
    r.setCopyRight(copyright);
    open();  // the control records are read from the book's start
    r.getControlIDs(kBook);
    r.reset();
    // Zero selects the overloads without a search, so 0 and 55 cover both forms.
    if (search != 0)
      withPage ? r.getTopic(kBook, topic, search, false, false) : r.readTopic(kBook, topic, search, false, false);
    else
      withPage ? r.getTopic(kBook, topic, false, false) : r.readTopic(kBook, topic, false, false);
    Seen s;
    // Everything about the first topic is copied before the reset and the second read, which would
    // replace it.
    s.fields = {r.getTitle(), r.getText(), r.getTextHTML(), r.getLevel(), r.getNumber(), r.getParent(),
                r.getForwardLevel(), r.getBackLevel(), QString::number(r.isPreformat())};
    s.figures = r.getFigures() + r.getFigureNames();
    s.tables = r.getTables() + r.getTableNames();
    s.converted = table.lines + table.anchors;
    s.hits = r.getNumHits();
    r.reset();
    r.getTopic(kBook, last, false, false);
    s.nextPage = r.Body;
    return s;
  };
  for (short topic = 1; topic < last; ++topic) {
    for (const bool copyright : {false, true}) {
      for (const int search : {0, 55}) {
        const Seen withPage = run(topic, true, copyright, search);
        const Seen without = run(topic, false, copyright, search);
        EXPECT_EQ(without.fields, withPage.fields) << topic;
        EXPECT_EQ(without.figures, withPage.figures) << topic;
        EXPECT_EQ(without.tables, withPage.tables) << topic;
        EXPECT_EQ(without.converted, withPage.converted) << topic;
        EXPECT_EQ(without.hits, withPage.hits) << topic;
        EXPECT_EQ(without.nextPage, withPage.nextPage) << topic << " copyright " << copyright << " search " << search;
      }
    }
  }
  // The cases above do reach the next page: a term left open turns its
  // first line into a definition.
  EXPECT_NE(run(3, true, false, 0).nextPage, run(1, true, false, 0).nextPage);
  // Topic 1 has the headings A1 and A1b; the later one wins, and reading without the page must go
  // far enough to meet it.
  EXPECT_EQ(run(1, false, false, 0).fields.at(0), QStringLiteral("A1b"));
}
