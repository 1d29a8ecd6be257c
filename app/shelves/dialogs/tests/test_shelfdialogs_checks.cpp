// The checks of the shelf dialogs over typed values, in their order and
// with their texts, and the timestamp reading they share.
#include "dialog_test_support.h"
#include "shelfchecks.h"

using namespace shelfchecks;

namespace {

// Runs the shelf checks over typed values and pins down which fault is reported first, with its
// title, text and field. Most cases start from this valid row and change one or two fields, so a
// fault can only come from those. The checks return the first fault they meet, or nothing when the
// values pass; the import check also records keys in the caller's set, and the header check
// rewrites the name and index it is given. Each test calls startCatalogs before any text is
// compared.
const Row kGood{"MYBOOK", "A title", "_A.b-1", "", "12/31/02 23:59:59", "APPLICATION/X-BOO"};

// The box title alone does not always tell the fault: an empty publication title and one of 256
// characters both give the program's name plus MYBOOK, so their texts are compared separately
// further down.
struct Case {
  const char* what;
  Row row;
  const char* title;  // "" = passes
  Field field;
};

// Takes the row by value, so kGood stays as it is, and names the field by a pointer to member.
// Calls nest to change two fields, as in an empty title together with the ID 1ABC.
Row with(Row r, QString Row::*f, const QString& v) {
  r.*f = v;
  return r;
}

}  // namespace

TEST(ShelfChecks, Timestamps) {
  dlgtest::startCatalogs();
  const struct {
    const char* text;
    bool readable;
    // A readable value is rebuilt from what was parsed, which drops trailing words; an unreadable
    // one comes back unchanged, so "12/31/02" without a time stays "12/31/02".
    const char* normalized;
  } cases[] = {
      {"12/31/02 23:59:59", true, "12/31/02 23:59:59"},
      {"13/01/02 00:00:00", true, "01/01/03 00:00:00"},  // month 13 carries into the next year
      {"12/31/02 23:59:59 and more words", true, "12/31/02 23:59:59"},
      {"12/31/02", false, "12/31/02"},
      {"", false, ""},
      {"yesterday", false, "yesterday"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readableTimestamp(QString::fromLatin1(c.text)), c.readable) << c.text;
    EXPECT_EQ(normalizedTimestamp(QString::fromLatin1(c.text)), QString::fromLatin1(c.normalized)) << c.text;
  }
}

TEST(ShelfChecks, PropertiesInOrder) {
  dlgtest::startCatalogs();
  // The title's limit is inclusive: 255 characters pass, 256 fail.
  const QString t255(255, QLatin1Char('t')), t256(256, QLatin1Char('t'));
  // Rows with two faults fix the order: an empty title wins over the ID 1ABC, and the expiration
  // "soon" over a missing update timestamp. An expiration may be empty, an update timestamp may
  // not. Timestamps are read leniently, so month 13 passes.
  const Case cases[] = {
      {"valid", kGood, "", Field::None},
      {"255 characters", with(kGood, &Row::title, t255), "", Field::None},
      {"256 characters", with(kGood, &Row::title, t256), "KWD Lumeleaf Reader MYBOOK", Field::Title},
      {"empty title before bad ID", with(with(kGood, &Row::title, ""), &Row::documentID, "1ABC"),
       "KWD Lumeleaf Reader MYBOOK", Field::Title},
      {"ID starting with a digit", with(kGood, &Row::documentID, "1ABC"), "Invalid Document ID Format", Field::DocumentID},
      {"nine-character name", with(kGood, &Row::name, "ABCDEFGHI"), "Invalid Publication Name Format", Field::Name},
      {"eight-character name", with(kGood, &Row::name, "ABCDEFGH"), "", Field::None},
      {"lower-case name", with(kGood, &Row::name, "mybook"), "Invalid Publication Name Format", Field::Name},
      {"bad expiration", with(kGood, &Row::expiration, "soon"), "Invalid Expiration Timestamp Format", Field::Expiration},
      {"expiration before missing update",
       with(with(kGood, &Row::expiration, "soon"), &Row::updateTimestamp, ""), "Invalid Expiration Timestamp Format",
       Field::Expiration},
      {"good expiration, no update", with(with(kGood, &Row::expiration, "01/01/30 00:00:00"), &Row::updateTimestamp, ""),
       "Missing Update Timestamp", Field::UpdateTimestamp},
      {"date without time", with(kGood, &Row::updateTimestamp, "12/31/02"), "Invalid Update Timestamp Format",
       Field::UpdateTimestamp},
      {"lenient month", with(kGood, &Row::updateTimestamp, "13/01/02 00:00:00"), "", Field::None},
  };
  for (const Case& c : cases) {
    const auto f = checkProperties(c.row);
    // A pass becomes an empty string here, so the one comparison catches both a fault where none
    // was expected and a missing one.
    EXPECT_EQ(f ? f->title : QString(), QString::fromLatin1(c.title)) << c.what;
    if (f) EXPECT_EQ(f->field, c.field) << c.what;
  }
  // The texts, typos included.
  const auto id = checkProperties(with(kGood, &Row::documentID, "1ABC"));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text, QStringLiteral("The document ID 1ABC is invalid. \nDocoument ID's must start with a letter or an \n"
                                     "underscore and all other characters must be either \na letter, a number, a period "
                                     "or a dash. \nPlease correct the document ID before \nsaving the shelf."));
  // One character is long enough; "x" fails because the first letter must be upper case.
  const auto name = checkProperties(with(kGood, &Row::name, "x"));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->text, QStringLiteral("The publication name x is invalid. \nPublication names must be 1 to 8 characters "
                                       "and start \nwith an uppercase letter and all other characters must be\neither an "
                                       "uppercase letter, a number, or a dash.  \nPlease correct the publication name "
                                       "before\nsaving the shelf."));
  const auto missing = checkProperties(with(kGood, &Row::updateTimestamp, ""));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text, QStringLiteral("The publication update timestamp is required.\nTimestamps must be follow this "
                                          "format: \nMM/dd/yy HH:mm:ss. \nPlease supply  the update timestamp before "
                                          "\nsaving the shelf."));
  // Nothing was typed, so nothing failed to parse and there is no console line; "later" below does
  // leave one.
  EXPECT_TRUE(missing->console.isEmpty());
  const auto bad = checkProperties(with(kGood, &Row::updateTimestamp, "later"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->console, QStringLiteral("Parse exception when parsing update timestamp: later"));
  EXPECT_EQ(checkProperties(with(kGood, &Row::title, ""))->text,
            QStringLiteral("You need to supply a title for this publication."));
  EXPECT_EQ(checkProperties(with(kGood, &Row::title, t256))->text,
            QStringLiteral("The publication title must be 255 characters or less."));
}

TEST(ShelfChecks, ShelfRowsUseTheirOwnTexts) {
  dlgtest::startCatalogs();
  // Exactly 8 characters long, so the length is fine; the lower-case letters and the blank are at
  // fault.
  const auto name = checkShelfRow(with(kGood, &Row::name, "bad name"));
  ASSERT_TRUE(name);
  // The three trailing blanks belong to this check's title and set it apart from the one
  // checkProperties gives.
  EXPECT_EQ(name->title, QStringLiteral("Invalid Publication Name Format   "));
  EXPECT_TRUE(name->text.startsWith(QStringLiteral("The publication filename bad name is invalid. \n")));
  EXPECT_TRUE(name->text.endsWith(QStringLiteral("Please correct the \npublication name before saving the shelf. ")));
  const auto exp = checkShelfRow(with(kGood, &Row::expiration, "never"));
  ASSERT_TRUE(exp);
  EXPECT_EQ(exp->text, QStringLiteral("The publication expiration timestamp never\nis invalid.  The expiration timestamp "
                                      "is optional, but \nif specified, must follow this format: \nMM/dd/yy HH:mm:ss. "
                                      "\nPlease correct the expiration timestamp before \nsaving the shelf."));
  EXPECT_EQ(exp->console, QStringLiteral("Parse exception when parsing expiration timestamp: never"));
  EXPECT_FALSE(checkShelfRow(kGood));
}

TEST(ShelfChecks, ImportKeysIgnoreTheTypesCase) {
  dlgtest::startCatalogs();
  // A key is the document ID followed directly by the type in upper case: DOC1 and application/pdf
  // give DOC1APPLICATION/PDF.
  QSet<QString> keys{QStringLiteral("DOC1APPLICATION/PDF")};
  // A hand-typed type in lower case is the same key.
  const auto dup = checkImportRow({"PAPER", "Paper", "DOC1", "", "01/01/24 00:00:00", "application/pdf"}, keys);
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->title, QStringLiteral("Duplicate Publication"));
  // The message shows the type as it was typed, not the upper-case form used for the key.
  EXPECT_EQ(dup->text, QStringLiteral("Publications in extended shelves must be unique.  \nThe publication Paper with "
                                      "document ID \nDOC1 of type application/pdf has already been selected.  Please "
                                      "\nselect only one publication with this document ID."));
  // The same ID with another type passes, and its key is remembered.
  EXPECT_FALSE(checkImportRow({"PAPER", "Paper", "DOC1", "", "01/01/24 00:00:00", "APPLICATION/X-BOO"}, keys));
  // The caller's set has grown by this row's key, and that is how the next call, with the type in
  // mixed case, finds a duplicate.
  EXPECT_TRUE(keys.contains(QStringLiteral("DOC1APPLICATION/X-BOO")));
  EXPECT_TRUE(checkImportRow({"PAPER", "Paper", "DOC1", "", "01/01/24 00:00:00", "Application/X-Boo"}, keys));
  // IDs themselves compare exactly.
  EXPECT_FALSE(checkImportRow({"PAPER", "Paper", "doc1", "", "01/01/24 00:00:00", "APPLICATION/PDF"}, keys));
  // The title comes first, the duplicate before the ID check.
  EXPECT_EQ(checkImportRow({"PAPER", "", "DOC1", "", "", "APPLICATION/PDF"}, keys)->field, Field::Title);
  // The key of 1BAD is new, so the row gets as far as the ID check and fails there.
  EXPECT_EQ(checkImportRow({"PAPER", "T", "1BAD", "", "", "APPLICATION/PDF"}, keys)->title,
            QStringLiteral("Invalid Document ID Format"));
  // The same row again now counts as a duplicate: its key was recorded before the ID check turned
  // it down. A caller that reuses the set after a correction must reckon with the keys of refused
  // rows.
  EXPECT_EQ(checkImportRow({"PAPER", "T", "1BAD", "", "", "APPLICATION/PDF"}, keys)->title,
            QStringLiteral("Duplicate Publication"));
  // NEW has a fresh key and a valid ID, so the name check is reached; it comes before the update
  // timestamp, which is empty here.
  const auto name = checkImportRow({"x", "T", "NEW", "", "", "APPLICATION/PDF"}, keys);
  ASSERT_TRUE(name);
  // The trailing blank sets the import text apart from that of checkProperties, which ends at the
  // full stop.
  EXPECT_TRUE(name->text.endsWith(QStringLiteral("before\nsaving the shelf. ")));
}

TEST(ShelfChecks, ExtendedShelfHeader) {
  dlgtest::startCatalogs();
  const struct {
    const char* what;
    // stamp is the index's update timestamp and may be empty only while there is no index name;
    // the single character "x" as index already makes it required.
    const char *name, *title, *index, *dictionary, *stamp;
    const char* text;  // "" = passes
    Field field;
  } cases[] = {
      {"valid without index", "lib", "Library", "", "ZUVENGL", "", "", Field::None},
      {"empty name", "", "Library", "", "ZUVENGL", "", "You need to supply a name for this shelf.", Field::Name},
      {"name of blanks", "   ", "Library", "", "ZUVENGL", "", "You need to supply a name for this shelf.", Field::Name},
      {"nine characters", "ABCDEFGHI", "Library", "", "ZUVENGL", "",
       "The Extended Shelf Name must be 8 characters or less", Field::Name},
      {"empty title", "LIB", "", "", "ZUVENGL", "", "You need to supply a title for this shelf.", Field::Title},
      {"one-character index, no stamp", "LIB", "Library", "x", "ZUVENGL", "",
       "The shelf index update timestamp is required.\nTimestamps must be follow this format: \nMM/dd/yy HH:mm:ss. "
       "\nPlease supply  the update timestamp before \nsaving the shelf.",
       Field::IndexTimestamp},
      {"long index name", "LIB", "Library", "INDEXNAME", "ZUVENGL", "01/01/24 00:00:00",
       "The shelf index name must be 1 to 8 characters or less", Field::IndexName},
      {"unknown dictionary", "LIB", "Library", "IDX", "ZUVKLIN", "01/01/24 00:00:00", "The dictionary name is invalid.",
       Field::Dictionary},
      {"lower-case dictionary", "LIB", "Library", "IDX", "zuvgerm", "01/01/24 00:00:00", "", Field::None},
      {"bad stamp", "LIB", "Library", "IDX", "ZUVENGL", "noon",
       "The shelf index update timestamp noon\nis invalid.  Timestamps must follow this format: \nMM/dd/yy HH:mm:ss. "
       "\nPlease correct the shelf index update timestamp before \nsaving the shelf.",
       Field::IndexTimestamp},
  };
  for (const auto& c : cases) {
    // Variables, not temporaries, because the check changes both in place.
    QString name = QString::fromLatin1(c.name), index = QString::fromLatin1(c.index);
    const auto f = checkShelfHeader(name, QString::fromLatin1(c.title), index, QString::fromLatin1(c.dictionary),
                                    QString::fromLatin1(c.stamp));
    EXPECT_EQ(f ? f->text : QString(), QString::fromLatin1(c.text)) << c.what;
    if (f) EXPECT_EQ(f->field, c.field) << c.what;
    // Only "lib" really changes in this table; the other names are empty, blank or upper case
    // already.
    EXPECT_EQ(name, QString::fromLatin1(c.name).toUpper()) << c.what;
  }
  QString name = QStringLiteral("shelf"), index = QStringLiteral("x");
  // The returned fault is not looked at; what counts in this call is how name and index are
  // rewritten.
  checkShelfHeader(name, QStringLiteral("T"), index, QStringLiteral("ZUVENGL"), QStringLiteral("01/01/24 00:00:00"));
  EXPECT_EQ(name, QStringLiteral("SHELF"));
  EXPECT_EQ(index, QStringLiteral("X"));
  // The size and the two ends are checked, not the names between; adding or removing a dictionary
  // changes the 28.
  EXPECT_EQ(validDictionaryNames().size(), 28);
  EXPECT_EQ(validDictionaryNames().first(), QStringLiteral("ZUVDUTC"));
  EXPECT_EQ(validDictionaryNames().last(), QStringLiteral("ZUVUKEN"));
}

DIALOG_TEST_MAIN
