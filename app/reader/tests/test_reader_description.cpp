// The book description dialog over books of the scripted engine.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "vmkaboutBook.h"

namespace {

// The shared scripted engine hands back only some header values; this one
// hands back every value of the book's profile.
class HeaderEngine : public FakeEngine {
public:
  // Binfo receives only a book number, so the path of the last successful open is remembered here
  // as the key into books. A failed open drops it, so the previous book's values are not reused.
  short Bopen(vmkengine::BookFields& f, int session, const std::string& file) override {
    const short rc = FakeEngine::Bopen(f, session, file);
    current = rc == 0 ? file : std::string();
    return rc;
  }
  // The base runs first, then six fields are overwritten from the profile; its return code passes
  // through unchanged. The lookup ignores the book argument and uses the last opened file, so each
  // book must be queried before the next one is opened.
  int64_t Binfo(vmkengine::BookFields& f, int book) override {
    const int64_t rc = FakeEngine::Binfo(f, book);
    auto it = books.find(current);
    if (it == books.end()) return rc;
    // A key absent from the profile gives nullopt, while a key with an empty value gives an empty
    // string. Books made by addBook have no jBuildDate, so that field ends up unset, but Alpha's
    // empty jAuthor is still present.
    auto get = [&](const char* k) -> std::optional<std::string> {
      auto v = it->second.profile.find(k);
      return v == it->second.profile.end() ? std::nullopt : std::optional<std::string>(v->second);
    };
    f.jSecurity = get("jSecurity");
    f.jDocnum = get("jDocnum");
    f.jAuthor = get("jAuthor");
    f.jVersion = get("jVersion");
    f.jDate = get("jDate");
    f.jBuildDate = get("jBuildDate");
    return rc;
  }

private:
  std::string current;
};

// Google Test builds a new fixture for each test, so queued dialog scripts and engine books do not
// carry over.
struct Description : ::testing::Test {
  llui::ScriptedUi ui;
  HeaderEngine engine;
  QTemporaryDir dir;
  QString sys, user;
  void SetUp() override {
    ensureApp();
    sys = dir.path() + "/sys/";
    user = dir.path() + "/user/";
    QDir().mkpath(sys);
    QDir().mkpath(user);
    addBook("/books/a.boo", "Alpha", "Secret", "DOC-A", "");
    addBook("/books/b.boo", "Beta", "Public", "DOC-B", "Bea Author");
  }
  void addBook(const std::string& file, const std::string& title, const std::string& security,
               const std::string& docnum, const std::string& author) {
    FakeBook& b = engine.books[file];
    b.topics = {lines({}), lines({"SH1", "STOne", " text"})};
    b.profile = {{"jTitle", title}, {"jSecurity", security}, {"jDocnum", docnum}, {"jAuthor", author},
                 {"jCopyright", "(C) " + title}, {"jVersion", "V" + title}, {"jDate", "D" + title}};
  }
  // A label that cannot be found yields a marker text instead of a null dereference, so the list
  // comparison fails at that label's position.
  static QString field(QDialog& d, const char* name) {
    auto* label = d.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
  }
};

TEST_F(Description, OneBookShowsItsHeaderAndClosesOnClickOrEscapeOnly) {
  QStringList seen;
  bool openAfterOtherKey = false, closedByClick = false;
  // The script must be queued before vmkaboutBook is constructed, because the dialog runs inside
  // the constructor. Results go into locals that are checked afterwards.
  ui.dialogScripts.push_back([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Book Description");
    EXPECT_TRUE(d.isModal());
    for (const char* n : {"bookTitleField", "copyrightField", "securityField", "docNumberField",
                          "buildVersionField", "datePublishedField", "authorsField", "fileNameField"})
      seen << field(d, n);
    d.show();
    QTest::keyClick(&d, Qt::Key_A);
    openAfterOtherKey = d.isVisible();
    QTest::mouseClick(d.findChild<QLabel*>("securityField"), Qt::LeftButton);
    // Being hidden would also fit an accepted dialog; the result check rules that out.
    closedByClick = !d.isVisible() && d.result() == QDialog::Rejected;
  });
  vmkaboutBook about(nullptr, QStringLiteral("/books/a.boo"), sys, user);
  EXPECT_TRUE(about.wasShown());
  EXPECT_EQ(seen, QStringList({"Alpha", "(C) Alpha", "Secret", "DOC-A", "VAlpha", "DAlpha", "", "/books/a.boo"}));
  EXPECT_TRUE(openAfterOtherKey);
  EXPECT_TRUE(closedByClick);
  // The object is still alive here, so book and session must be closed by the end of construction,
  // not by the destructor.
  EXPECT_EQ(engine.booksOpen, 0);
  EXPECT_EQ(engine.sessionsOpen, 0);
}

TEST_F(Description, BookThatDoesNotOpenShowsNoDialog) {
  vmkaboutBook about(nullptr, QStringLiteral("/books/none.boo"), sys, user);
  EXPECT_FALSE(about.wasShown());
  EXPECT_TRUE(ui.callsOf(llui::ScriptedUi::Kind::Exec).isEmpty());
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  // ASSERT ends the test here if the list is empty, before boxes[0] is read.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].title, "KWD Lumeleaf Reader");
  EXPECT_EQ(boxes[0].text, " Could not open book /books/none.boo");
  EXPECT_EQ(boxes[0].icon, llui::Icon::Information);
}

TEST_F(Description, SeveralBooksChooserShowsEachBooksOwnValuesIncludingSecurity) {
  QStringList first, second;
  QStringList titles;
  bool clickKeptOpen = false, escapeClosed = false;
  auto values = [](QDialog& d) {
    QStringList v;
    for (const char* n : {"copyrightField", "securityField", "docNumberField", "buildVersionField",
                          "datePublishedField", "authorsField", "fileNameField"})
      v << field(d, n);
    return v;
  };
  ui.dialogScripts.push_back([&](QDialog& d) {
    auto* chooser = d.findChild<QComboBox*>("multiBookTitle");
    // Inside the lambda, ASSERT returns only from the script. The lists then stay empty and the
    // comparisons after construction fail.
    ASSERT_TRUE(chooser);
    for (int i = 0; i < chooser->count(); ++i) titles << chooser->itemText(i);
    first = values(d);
    // Index 1 is b.boo, although it was third in the input, because the unopened book takes no
    // chooser entry. Reading the labels before and after the switch shows that they follow the
    // selection.
    chooser->setCurrentIndex(1);
    second = values(d);
    d.show();
    // The click that closes the one-book dialog must leave this one open, so Escape is sent only
    // after visibility is recorded.
    QTest::mouseClick(d.findChild<QLabel*>("securityField"), Qt::LeftButton);
    clickKeptOpen = d.isVisible();
    QTest::keyClick(&d, Qt::Key_Escape);
    escapeClosed = !d.isVisible();
  });
  vmkaboutBook about(nullptr, QStringList{"/books/a.boo", "/books/missing.boo", "/books/b.boo"}, sys, user);
  // The book that did not open is left out of the chooser, after its message.
  EXPECT_EQ(titles, QStringList({"Alpha", "Beta"}));
  EXPECT_EQ(about.fileNames(), QStringList({"/books/a.boo", "/books/b.boo"}));
  const auto boxes = ui.callsOf(llui::ScriptedUi::Kind::Message);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].text, " Could not open book /books/missing.boo");
  EXPECT_EQ(first, QStringList({"(C) Alpha", "Secret", "DOC-A", "VAlpha", "DAlpha", "", "/books/a.boo"}));
  EXPECT_EQ(second, QStringList({"(C) Beta", "Public", "DOC-B", "VBeta", "DBeta", "Bea Author", "/books/b.boo"}));
  EXPECT_TRUE(clickKeptOpen);
  EXPECT_TRUE(escapeClosed);
}

}  // namespace
