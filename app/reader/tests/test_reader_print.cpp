// Printing topics to PDF files, checked with poppler's pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include "fs/safereplace.h"

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkPrintJob.h"
#include "vmkjbook.h"

namespace {

// Returns what the program wrote to standard output. A program that cannot be started, or that is
// still running after 30 seconds, gives an empty string. The exit code is not looked at, so
// callers judge by the text alone.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A line such as "Pages:   3" gives 3, since mid(6) drops the six characters of the label. The -1
// for a missing line cannot equal a real page count, so a PDF that pdfinfo cannot read fails the
// comparison.
int pdfPages(const QString& pdf) {
  for (const QString& line : run("pdfinfo", {pdf}).split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
}

// The text of each page, split on form feeds.
QStringList pdfPageTexts(const QString& pdf) {
  QStringList pages = run("pdftotext", {"-layout", pdf, "-"}).split('\f');
  // pdftotext ends each page with a form feed, so "a\fb\f" splits into "a", "b" and an empty piece
  // that is no page. Empty output also splits into one empty piece, and dropping it leaves a list
  // of size 0.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// Members are destroyed in reverse order, so the book goes before the temporary folder and the
// fake engine it was set up with. Keep it declared after them.
struct Printing : ::testing::Test {
  llui::ScriptedUi ui;
  FakeEngine engine;
  QTemporaryDir dir;
  QString sys, user;
  std::unique_ptr<vmkjbook> book;
  vmkPrintJob::Settings settings;
  void SetUp() override {
    ensureApp();
    sys = dir.path() + "/sys/";
    user = dir.path() + "/user/";
    QDir().mkpath(sys);
    QDir().mkpath(user);
    FakeBook& b = engine.books["/books/print.boo"];
    // Index 0 takes a filler entry so that topic "1.t" stands at index t: "1.3" is topics[3], with
    // "Heading3" and "bodytext3". The tests pass these indexes to getTopicBody and buildPrintPage.
    b.topics = {lines({})};
    for (int t = 1; t <= 10; ++t) {
      const std::string id = "1." + std::to_string(t);
      b.topics.push_back({{QString::fromStdString("SH" + id)}, {QString("STHeading%1").arg(t)},
                          {QString(" bodytext%1").arg(t)}});
    }
    // Made last, when the engine already holds the topics and both folders exist.
    book = std::make_unique<vmkjbook>("/books/print.boo", sys, user);
    settings.bookName = "/books/print.boo";
    settings.userDataDirectory = user;
  }
  // Queues an answer for a dialog that opens later, so it has to be called before the code that
  // shows the dialog. The script keeps the bare pointer, which is fine for string literals. A text
  // that matches no button clicks nothing, and the choice dialog then ends as if closed.
  void choose(const char* option) {
    ui.dialogScripts.push_back([option](QDialog& d) {
      for (auto* b : d.findChildren<QPushButton*>())
        if (b->text() == option) b->click();
    });
  }
  // Points the printer at a PDF file in the temporary folder and returns its path. Nothing is
  // written yet, so a test can later check that the file does not exist.
  QString pdf(QPrinter& printer, const char* name) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = dir.path() + "/" + name;
    printer.setOutputFileName(path);
    return path;
  }
};

TEST_F(Printing, ChoiceOffersRangeOnlyForTwoOrMoreRows) {
  for (int rows : {0, 1, 2, 3}) {
    QStringList offered;
    ui.dialogScripts.push_back([&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), "Print");
      for (auto* b : d.findChildren<QPushButton*>()) offered << b->text();
    });
    // The script reads the buttons without clicking one, so the dialog closes unanswered, and that
    // has to count as Cancel.
    EXPECT_EQ(vmkPrintJob::askWhich(rows), vmkPrintJob::Choice::Cancel);  // closed
    EXPECT_EQ(offered, rows < 2 ? QStringList({"Current", "Selected", "Cancel"})
                                : QStringList({"Current", "Selected", "Range", "Cancel"}))
        << rows;
  }
  choose("Range");
  EXPECT_EQ(vmkPrintJob::askWhich(2), vmkPrintJob::Choice::Range);
}

TEST_F(Printing, PagesOfSelectedAndRangeTopics) {
  // Lists the topics whose body is on the page, in ascending number and not in page order. The
  // space after the number keeps "bodytext1 " from matching inside "bodytext10".
  auto bodies = [&](const QString& page) {
    QStringList found;
    for (int t = 1; t <= 10; ++t)
      if (page.contains(QString("bodytext%1 ").arg(t))) found << QString::number(t);
    return found;
  };
  const QList<int> picked = vmkPrintJob::topicsOf(*book, {"1.9 Heading9", "1.3 Heading3", "9.9 Unknown"});
  // The rows go in as 9, 3 and an unknown one, and the known topics come out ascending. The
  // unknown row still leaves one element at the front, which mid(1) skips; the whole list goes on
  // to buildPrintPage, where that element must add no body.
  EXPECT_EQ(picked.mid(1), QList<int>({3, 9}));
  const QString selected = vmkPrintJob::buildPrintPage(*book, picked, false, settings);
  EXPECT_EQ(bodies(selected), QStringList({"3", "9"}));
  EXPECT_TRUE(selected.startsWith("<HTML><BODY style=\"font-size:14pt;font-family:Dialog\">"));
  EXPECT_TRUE(selected.endsWith("</BODY></HTML>")) << selected.right(60).toStdString();
  const QString range = vmkPrintJob::buildPrintPage(*book, {3, 7, 9}, true, settings);
  EXPECT_EQ(bodies(range), QStringList({"3", "4", "5", "6", "7", "8", "9"}));
  // Topics 3 to 9 are seven bodies, with a rule between neighbours and none at either end: six
  // rules.
  EXPECT_EQ(range.count("\n<HR>\n"), 6);
  // The bodies helper searches by number and cannot see the order on the page, so the order is
  // checked here.
  EXPECT_LT(range.indexOf("bodytext4 "), range.indexOf("bodytext5 "));
  // One topic: header and body without the closing tags.
  const QString one = vmkPrintJob::buildPrintPage(*book, {2}, false, settings);
  EXPECT_EQ(bodies(one), QStringList({"2"}));
  EXPECT_FALSE(one.contains("</BODY>"));
  EXPECT_EQ(one.count("<HR>"), 0);

  // Two pages written in the same second keep their own files.
  const QString p1 = vmkPrintJob::writePrintPage("first", settings);
  const QString p2 = vmkPrintJob::writePrintPage("second", settings);
  EXPECT_TRUE(p1.endsWith("/cache/temp20240102030405.html")) << p1.toStdString();
  EXPECT_NE(p1, p2);
  QFile f1(p1), f2(p2);
  ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
  EXPECT_EQ(f1.readAll(), "first");
  EXPECT_EQ(f2.readAll(), "second");
}

// The font size and family come from the user's settings file and reach the
// page header as text, on the screen and in print alike: whatever they hold,
// the toolkit's own HTML parser finds no element in them.
TEST_F(Printing, FontSettingsInThePageHeaderAreText) {
  struct Case {
    QString size, family;
  };
  const Case cases[] = {
      {"14", "Quote\"><h1>INJECTED</h1>"},
      {"14\"><h1>INJECTED</h1>", "Dialog"},
      {"14", "</BODY><H1>INJECTED</H1>"},
      {"14", "a&quot;><h1>INJECTED</h1>"},
      {"14", "'><h1>INJECTED</h1>"},
  };
  // Reports what got out of the style attribute: "text" when the marker word shows up as page
  // text, "heading" when an h1 was parsed as an element. An empty list means the value stayed
  // inside the attribute.
  auto elementsIn = [](const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    QStringList found;
    if (doc.toPlainText().contains("INJECTED")) found << "text";
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      if (b.blockFormat().headingLevel() > 0) found << "heading";
    return found;
  };
  for (const Case& c : cases) {
    const std::string name = (c.size + " | " + c.family).toStdString();
    settings.fontSize = c.size;
    settings.fontFamily = c.family;
    const QString printed = vmkPrintJob::buildPrintPage(*book, {2, 3}, false, settings);
    // An empty or broken page would hold no injected element either, so the body has to be present
    // before the next check means anything.
    ASSERT_TRUE(printed.contains("bodytext2")) << name;
    EXPECT_EQ(elementsIn(printed), QStringList()) << name << ": " << printed.left(120).toStdString();
    // The printed page takes its font from the settings and the screen page from the book, so each
    // case sets both.
    book->resetFontSize(c.size);
    book->resetFontFamily(c.family);
    const QString shown = book->getTopicBody(2, false, false);
    ASSERT_TRUE(shown.contains("bodytext2")) << name;
    EXPECT_EQ(elementsIn(shown), QStringList()) << name << ": " << shown.left(120).toStdString();
    // Both pages start alike.
    EXPECT_EQ(printed.left(printed.indexOf('>', printed.indexOf("<BODY")) + 1),
              shown.left(shown.indexOf('>', shown.indexOf("<BODY")) + 1))
        << name;
  }
}

// Inside the style attribute the two settings values are CSS: neither may
// end its declaration and start another. The toolkit's own HTML reader
// reads the page; the body's text then carries the size (or the default
// 14 for a size that is no number or outside 6 to 72 points) and the family
// exactly as chosen, and no
// property that a page with plain values lacks.
TEST_F(Printing, FontSettingsStayInsideTheirDeclarations) {
  struct Case {
    QString size, family;
    // The size expected after parsing: 14 where the setting is refused, otherwise the number
    // itself, as for 12.5 and the upper limit of 72.
    double pointSize;
    // The family as the HTML reader gives it back. It differs from the setting where CSS changes
    // the characters: the escape \27 is read as an apostrophe, and a tab inside the name is gone.
    QString readFamily;
  };
  const Case cases[] = {
      {"14", "SemiFam;color:#ff0000;font-size:40pt", 14, "SemiFam;color:#ff0000;font-size:40pt"},
      {"12pt;color:#0000ff;x:", "Dialog", 14, "Dialog"},
      {"12;color:#0000ff", "Dialog", 14, "Dialog"},
      {"", "Dialog", 14, "Dialog"},
      {"12.5", "Dialog", 12.5, "Dialog"},
      {"-3", "Dialog", 14, "Dialog"},
      {"5", "Dialog", 14, "Dialog"},
      {"2147483647", "Dialog", 14, "Dialog"},
      {"72", "Dialog", 72, "Dialog"},
      {"18", "It's;font-weight:bold", 18, "It's;font-weight:bold"},
      {"18", "x'} * {color:red", 18, "x'} * {color:red"},
      {"18", "Quote\";font-style:italic", 18, "Quote\";font-style:italic"},
      {"18", "back\\';color:red", 18, "back\\';color:red"},
      {"18", "hex\\27;color:red", 18, "hex';color:red"},
      {"18", "hex\\\\27;text-decoration:underline", 18, "hex\\';text-decoration:underline"},
      {"18", "/*;color:red", 18, "/*;color:red"},
      {"18", "tab\tbreak;color:red", 18, "tabbreak;color:red"},
      {"18", "a&b<c>", 18, "a&b<c>"},
      {"18", "Font Awesome 5 Free", 18, "Font Awesome 5 Free"},
  };
  // Parses the page and hands back its plain text together with the formats at the topic's body.
  // The formats are copied out because the document ends with the call. If the body is not found
  // the result is an empty string, which the callers assert against.
  auto read = [](const QString& html, QTextCharFormat& text, QTextBlockFormat& block) {
    QTextDocument doc;
    doc.setHtml(html);
    QTextCursor c = doc.find("bodytext2");
    // After a find the cursor stands at the end of the match, and charFormat describes the
    // character before it, so this is the format of the last character of "bodytext2".
    text = c.charFormat();
    block = c.blockFormat();
    return c.isNull() ? QString() : doc.toPlainText();
  };
  QTextCharFormat plainText;
  QTextBlockFormat plainBlock;
  // The baseline must be read before the loop changes the settings.
  ASSERT_FALSE(read(vmkPrintJob::buildPrintPage(*book, {2}, false, settings), plainText, plainBlock).isEmpty());
  for (const Case& c : cases) {
    const std::string name = (c.size + " | " + c.family).toStdString();
    settings.fontSize = c.size;
    settings.fontFamily = c.family;
    book->resetFontSize(c.size);
    book->resetFontFamily(c.family);
    const struct {
      const char* what;
      QString html;
    } pages[] = {{"printed", vmkPrintJob::buildPrintPage(*book, {2}, false, settings)},
                 {"shown", book->getTopicBody(2, false, false)}};
    for (const auto& page : pages) {
      QTextCharFormat text;
      QTextBlockFormat block;
      const QString plain = read(page.html, text, block);
      ASSERT_TRUE(plain.contains("bodytext2")) << name << " " << page.what;
      // The topic's own text has no "color" in it, so finding the word means that part of a
      // setting spilled into the page.
      EXPECT_FALSE(plain.contains("color")) << name << " " << page.what;
      EXPECT_EQ(text.fontPointSize(), c.pointSize) << name << " " << page.what;
      EXPECT_EQ(text.fontFamilies().toStringList(), QStringList{c.readFamily}) << name << " " << page.what;
      // Compares which properties are set, not their values, because size and family differ by
      // case. A color declaration that took effect would add a foreground property that the
      // baseline lacks.
      EXPECT_EQ(text.properties().keys(), plainText.properties().keys()) << name << " " << page.what;
      EXPECT_EQ(block.properties().keys(), plainBlock.properties().keys()) << name << " " << page.what;
    }
  }
  // A plain name is written as it always was.
  settings.fontFamily = "DejaVu Sans";
  settings.fontSize = "16";
  EXPECT_TRUE(vmkPrintJob::buildPrintPage(*book, {2}, false, settings)
                  .startsWith("<HTML><BODY style=\"font-size:16pt;font-family:DejaVu Sans\">"));
}

TEST_F(Printing, OnePageDocumentPrintsOnePageWithFooters) {
  book->getTopicBody(2, false, false);
  const QString current = book->getTopicBody(2, false, false);
  QPrinter printer;
  const QString out = pdf(printer, "one.pdf");
  choose("Current");
  // Two dialogs follow each other: the first asks which topics to print, and this accepts the
  // print dialog after it.
  ui.printAnswers.push_back(true);
  EXPECT_EQ(vmkPrintJob::doPrint(nullptr, *book, current, {}, printer, settings), 1);
  EXPECT_EQ(pdfPages(out), 1);
  const QStringList pages = pdfPageTexts(out);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains("bodytext2"));
  // The footer is the last line: the file name at the left, the number in the middle.
  const QString footer = pages[0].trimmed().split('\n').last();
  // The book was given as "/books/print.boo", but the footer shows the name without its folder.
  EXPECT_TRUE(footer.trimmed().startsWith("print.boo")) << footer.toStdString();
  EXPECT_TRUE(footer.contains("Page 1"));
  // The -layout option of pdftotext keeps the horizontal spacing as blanks. "print.boo" has 9
  // characters, so an offset above 10 means at least two characters lie between the name and the
  // page number.
  EXPECT_GT(footer.indexOf("Page 1"), footer.indexOf("print.boo") + 10);
}

TEST_F(Printing, LongDocumentRunsOnToFurtherPagesWithNothingDropped) {
  QString html = "<HTML><BODY>";
  for (int i = 0; i < 300; ++i) html += QString("<P>line%1</P>").arg(i);
  // A block taller than one page by itself.
  html += "<PRE>";
  for (int i = 0; i < 120; ++i) html += QString("tall%1\n").arg(i);
  html += "</PRE></BODY></HTML>";
  QPrinter printer;
  const QString out = pdf(printer, "long.pdf");
  const int printed = vmkPrintJob::printHtml(html, dir.path(), printer, settings, "print.boo", " ");
  EXPECT_GT(printed, 3);
  // The returned count has to agree with the file itself, so that neither a lost page nor a
  // miscounted one goes unnoticed.
  EXPECT_EQ(pdfPages(out), printed);
  const QStringList pages = pdfPageTexts(out);
  ASSERT_EQ(pages.size(), printed);
  QString all;
  for (int p = 0; p < pages.size(); ++p) {
    EXPECT_TRUE(pages[p].contains(QString("Page %1").arg(p + 1))) << p;
    all += pages[p];
  }
  // The character after the number matters: without it, "line1" would be found in "line10" even if
  // its own line were lost.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(all.contains(QString("line%1\n").arg(i)) || all.contains(QString("line%1 ").arg(i))) << i;
  for (int i = 0; i < 120; ++i) EXPECT_TRUE(all.contains(QString("tall%1").arg(i))) << i;
}

TEST_F(Printing, RangeOfSelectedRowsPrintsEveryTopicBetween) {
  book->getTopicBody(5, false, false);
  QPrinter printer;
  const QString out = pdf(printer, "range.pdf");
  choose("Range");
  ui.printAnswers.push_back(true);
  // The rows are given in reverse, 9 before 2; the range still has to run from the lower topic to
  // the higher.
  const int printed = vmkPrintJob::doPrint(nullptr, *book, "unused", {"1.9 Heading9", "1.2 Heading2"}, printer,
                                           settings);
  ASSERT_GE(printed, 1);
  EXPECT_EQ(pdfPages(out), printed);
  const QString text = pdfPageTexts(out).join('\f');
  int last = -1;
  for (int t = 2; t <= 9; ++t) {
    const int at = text.indexOf(QString("bodytext%1").arg(t));
    // A topic that is absent gives -1, which is not above even the starting value of last, so this
    // one check covers both presence and order.
    EXPECT_GT(at, last) << t;
    last = at;
  }
  EXPECT_FALSE(text.contains("bodytext1 ") || text.contains("bodytext10"));
  // The current page's HTML is passed in as well, but a range must not print it.
  EXPECT_FALSE(text.contains("unused"));
  // The eight topics go into a single print page, and that file stays in the cache after the job.
  EXPECT_EQ(QDir(user + "cache").entryList({"temp*.html"}).size(), 1);
}

TEST_F(Printing, CancelOrNoSelectionPrintsNothing) {
  QPrinter printer;
  const QString out = pdf(printer, "none.pdf");
  // Cancel wins even though a row is selected.
  choose("Cancel");
  EXPECT_EQ(vmkPrintJob::doPrint(nullptr, *book, "x", {"1.1 a"}, printer, settings), 0);
  choose("Selected");
  EXPECT_EQ(vmkPrintJob::doPrint(nullptr, *book, "x", {}, printer, settings), 0);
  // The print dialog cancelled.
  choose("Selected");
  ui.printAnswers.push_back(false);
  EXPECT_EQ(vmkPrintJob::doPrint(nullptr, *book, "x", {"1.1 a"}, printer, settings), 0);
  // All the attempts share one printer and one path, so this single check covers each of them.
  EXPECT_FALSE(QFile::exists(out));
}

// A long job: the window's thread builds the page one topic per turn of its
// event loop and draws no page; the status box counts the pages as a worker
// draws them.
TEST_F(Printing, TheWindowsThreadBuildsOneTopicPerTurnAndDrawsNoPage) {
  FakeBook& b = engine.books["/books/print.boo"];
  // Forty more lines per topic make the job run over several pages, giving the event loop turns to
  // sample while it works.
  for (int t = 1; t <= 10; ++t)
    for (int l = 0; l < 40; ++l) b.topics[size_t(t)].push_back({QString(" more%1x%2").arg(t).arg(l)});
  const int opensBefore = engine.bopens;
  book->getTopicBody(4, true, true, false);
  // The engine's count of opens serves as the measure of work: this is what reading one topic body
  // costs. It must be above zero, or the limits below would prove nothing.
  const int opensPerBody = engine.bopens - opensBefore;
  ASSERT_GT(opensPerBody, 0);

  QList<int> opensAtTurns;
  QStringList statusTexts;
  // A timer with interval 0 fires on each turn of the event loop. Each tick notes how many opens
  // have happened so far and what a visible status box says.
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    opensAtTurns << engine.bopens;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* st = qobject_cast<vmkPrintStatus*>(w); st && st->isVisible()) statusTexts << st->text();
  });
  turns.start(0);
  QList<bool> drawnOnWindowThread;
  // Called for each drawn page, on whichever thread draws it. The list is read after doPrint has
  // returned.
  vmkPrintJob::pageDrawnForTesting = [&](int) { drawnOnWindowThread << (QThread::currentThread() == qApp->thread()); };
  QPrinter printer;
  const QString out = pdf(printer, "long.pdf");
  settings.paneWidth = 200;
  choose("Range");
  ui.printAnswers.push_back(true);
  const int jobStart = engine.bopens;
  const int printed = vmkPrintJob::doPrint(nullptr, *book, "unused", {"1.1 Heading1", "1.10 Heading10"}, printer,
                                           settings);
  turns.stop();
  // The hook outlives this test and refers to a local list, so it is cleared before the first
  // assertion that could leave the function early.
  vmkPrintJob::pageDrawnForTesting = nullptr;
  ASSERT_GT(printed, 3);
  EXPECT_EQ(pdfPages(out), printed);
  // The range covers ten topics, so the job must cost at least ten times one body. This shows that
  // the work being limited below really took place.
  EXPECT_GE(engine.bopens - jobStart, 10 * opensPerBody);
  // Between two turns of the window's event loop, at most one topic is read.
  int last = jobStart;
  for (int opens : opensAtTurns) {
    // If one body cost 2 opens, samples of 0, 2, 4 would pass, while a jump from 0 to 4 would mean
    // two topics were read without returning to the event loop.
    EXPECT_LE(opens - last, opensPerBody);
    last = opens;
  }
  // The stretch after the last tick has no later sample, so it is checked against the final count.
  EXPECT_LE(engine.bopens - last, opensPerBody);
  ASSERT_EQ(drawnOnWindowThread.size(), printed);
  EXPECT_FALSE(drawnOnWindowThread.contains(true));
  // The status box was seen counting, in order, up to the last page.
  QList<int> counted;
  for (const QString& t : statusTexts)
    if (t.startsWith("Printing page ")) counted << t.mid(14).toInt();
  ASSERT_FALSE(counted.isEmpty());
  // Repeats are allowed, since several turns can see the same number, and so are gaps, since pages
  // can finish between two turns. "Printing page " is 14 characters long, hence the mid(14) above.
  EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
  EXPECT_EQ(counted.last(), printed);
}

// A job whose output cannot be written whole says so in a box that names
// the file and the reason, and reports no page printed. (Failures injected
// into each step of the PDF's and the print page's saves are in the table
// of every save, test_reader_saves.cpp; these are the system's own.)
TEST_F(Printing, FailedOutputShowsABoxNamingTheFileAndTheReason) {
  struct Row {
    const char* what;
    const char* choice;
    bool manyPages;  // the current page runs on to further pages
    QString output;  // the PDF file
    llfs::Step step;  // a failure injected into the print page's save
    // An errno value; 0 means that no failure is injected, and step is then not used.
    int err;
    QString first, file, reason;
  };
  const QString missing = dir.path() + "/no/such/folder/out.pdf";
  // On Linux, opening /dev/full succeeds and writing to it fails with the error of a full disk.
  // The missing folder fails earlier, when the file is to be created. The reasons are the system's
  // own texts for these errors.
  const QList<Row> rows = {
      {"PDF on a full disk", "Current", false, "/dev/full", llfs::Step::Create, 0, "Printer Exception",
       "/dev/full", "No space left on device"},
      {"PDF of many pages on a full disk", "Current", true, "/dev/full", llfs::Step::Create, 0,
       "Printer Exception", "/dev/full", "No space left on device"},
      {"PDF in a missing folder", "Current", false, missing, llfs::Step::Create, 0, "Printer Exception", missing,
       "No such file or directory"},
  };
  book->getTopicBody(2, false, false);
  const QString onePage = book->getTopicBody(2, false, false);
  QString manyPages = "<HTML><BODY>";
  for (int i = 0; i < 600; ++i) manyPages += QString("<P>line%1</P>").arg(i);
  manyPages += "</BODY></HTML>";
  for (const Row& r : rows) {
    const QString& current = r.manyPages ? manyPages : onePage;
    // Forgets the calls of the previous row, so that the count of message boxes below belongs to
    // this row.
    ui.calls.clear();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(r.output);
    choose(r.choice);
    ui.printAnswers.push_back(true);
    if (r.err) llfs::failNextForTesting(r.step, r.err);
    EXPECT_EQ(vmkPrintJob::doPrint(nullptr, *book, current, {"1.3 Heading3"}, printer, settings), 0) << r.what;
    llfs::clearFailureForTesting();
    const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
    ASSERT_EQ(boxes.size(), 1) << r.what;
    const QStringList lines = boxes[0].text.split('\n');
    // The box has exactly two lines: the title text, then the file followed by a colon and the
    // reason.
    ASSERT_EQ(lines.size(), 2) << r.what << ": " << boxes[0].text.toStdString();
    EXPECT_EQ(lines[0], r.first) << r.what;
    EXPECT_TRUE(lines[1].contains(r.file)) << r.what << ": " << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(": " + r.reason)) << r.what << ": " << lines[1].toStdString();
    if (r.err) EXPECT_FALSE(QFile::exists(r.output)) << r.what;
    // A failed job leaves no print page in the cache. Hidden files are listed too, so a partly
    // written file with a leading dot would also be noticed.
    EXPECT_TRUE(QDir(user + "cache").entryList({"*temp*"}, QDir::Files | QDir::Hidden).isEmpty()) << r.what;
  }
}

}  // namespace
