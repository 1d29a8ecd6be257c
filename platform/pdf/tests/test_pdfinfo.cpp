// The information reader on PDFs made by Qt's writer, on hand-made files
// with the entries Qt does not write, and on damaged and locked files.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "pdf/pdfinfo.h"
#include "pdf_fixtures.h"

using llpdf::InfoStatus;
using pdffixture::Entry;

namespace {

// Gives each test a temporary folder of its own, removed with its contents when the test ends.
class PdfInfo : public ::testing::Test {
protected:
  QTemporaryDir dir;
  // The returned path is ready to read: f is closed, and so flushed, when it goes out of scope.
  std::string write(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName().toStdString();
  }
};

// One entry for each form of value: UTF-16 in hex, a literal with escaped parentheses, plain
// literals, a date and a number. Author is left out on purpose, so that a test can ask for a
// missing key.
const QList<Entry> kEntries = {
    {"Title", "<FEFF00C4006200E9D83DDCDA>"},  // UTF-16 with a pair: "Äbé📚"
    {"Subject", "(Soil \\(and\\) seeds)"},
    {"Keywords", "(garden, soil)"},
    {"ModDate", "(D:20040315093000+01'00')"},
    {"Pages", "12"},  // not text: present, but no string
};

}  // namespace

TEST_F(PdfInfo, QtWriterTitleAndCreator) {
  const QString file = dir.filePath(QStringLiteral("qt.pdf"));
  {
    // The inner scope finishes the file before it is read: the painter is destroyed first, which
    // ends the painting, then the writer.
    QPdfWriter writer(file);
    writer.setTitle(QStringLiteral("Growing Lettuce"));
    writer.setCreator(QStringLiteral("Lumeleaf tests"));
    QPainter p(&writer);
    p.drawText(100, 100, QStringLiteral("leaf"));
  }
  auto title = llpdf::readInfoEntry(file.toStdString(), "Title");
  EXPECT_EQ(title.status, InfoStatus::Found);
  EXPECT_EQ(title.value, "Growing Lettuce");
  EXPECT_EQ(llpdf::readInfoEntry(file.toStdString(), "Creator").value, "Lumeleaf tests");
  EXPECT_EQ(llpdf::readInfoEntry(file.toStdString(), "Subject").status, InfoStatus::Missing);
  // Keys are exact: the standard spells it "Title".
  EXPECT_EQ(llpdf::readInfoEntry(file.toStdString(), "title").status, InfoStatus::Missing);
  // An empty key is answered as missing before the file is even opened.
  EXPECT_EQ(llpdf::readInfoEntry(file.toStdString(), "").status, InfoStatus::Missing);
}

TEST_F(PdfInfo, HandMadeEntries) {
  const std::string file = write(QStringLiteral("made.pdf"), pdffixture::plainPdf(kEntries));
  const struct {
    const char* key;
    InfoStatus status;
    // Expected text in UTF-8. In the title the literal is split before the b, which would
    // otherwise be read as another digit of the hex escape. Pages is found with an empty value, as
    // the status comes from the key's presence and the text from its conversion.
    std::string value;
  } cases[] = {
      {"Title", InfoStatus::Found, "\xC3\x84" "b\xC3\xA9\xF0\x9F\x93\x9A"},
      {"Subject", InfoStatus::Found, "Soil (and) seeds"},
      {"Keywords", InfoStatus::Found, "garden, soil"},
      {"ModDate", InfoStatus::Found, "D:20040315093000+01'00'"},
      {"Pages", InfoStatus::Found, ""},
      {"Author", InfoStatus::Missing, ""},
  };
  for (const auto& c : cases) {
    const auto e = llpdf::readInfoEntry(file, c.key);
    EXPECT_EQ(e.status, c.status) << c.key;
    EXPECT_EQ(e.value, c.value) << c.key;
  }
}

TEST_F(PdfInfo, DamagedFilesAreUnreadable) {
  // Cutting this at 40 bytes leaves the 15 bytes of header, the line "1 0 obj" and the first 17
  // bytes of the catalog, so no object is complete and there is no trailer.
  const QByteArray good = pdffixture::plainPdf(kEntries);
  const struct {
    const char* name;
    QByteArray bytes;
  } damaged[] = {
      {"empty.pdf", QByteArray()},
      {"text.pdf", "This is not a PDF document at all.\n"},
      {"header.pdf", "%PDF-1.4\n"},
      {"head.pdf", good.left(40)},
      {"zeros.pdf", QByteArray(4096, '\0')},
  };
  for (const auto& d : damaged)
    EXPECT_EQ(llpdf::readInfoEntry(write(d.name, d.bytes), "Title").status, InfoStatus::Unreadable) << d.name;
  // A path that names nothing and a path that names a folder give the same status as damaged
  // content.
  EXPECT_EQ(llpdf::readInfoEntry(dir.filePath(QStringLiteral("none.pdf")).toStdString(), "Title").status,
            InfoStatus::Unreadable);
  EXPECT_EQ(llpdf::readInfoEntry(dir.path().toStdString(), "Title").status, InfoStatus::Unreadable);
  // Wrong cross-reference offsets are repaired; the entries still come back.
  QByteArray shifted = good;
  // The 23 bytes go in ahead of the first object, so every object offset in the table, and
  // startxref too, points 23 bytes too early. The objects themselves stay whole, which is what
  // makes a repair possible.
  shifted.insert(good.indexOf("1 0 obj"), "% shifted by a comment\n");
  const auto repaired = llpdf::readInfoEntry(write(QStringLiteral("shifted.pdf"), shifted), "Keywords");
  EXPECT_EQ(repaired.status, InfoStatus::Found);
  EXPECT_EQ(repaired.value, "garden, soil");
}

TEST_F(PdfInfo, EncryptedFiles) {
  // Both values are literal strings, the form that the fixture encrypts.
  const QList<Entry> entries = {{"Title", "(Locked Away)"}, {"ModDate", "(D:19991231235959Z)"}};
  // An empty user password opens the file; its strings are decrypted.
  const std::string open = write(QStringLiteral("open.pdf"), pdffixture::encryptedPdf(entries, "", "owner"));
  const auto title = llpdf::readInfoEntry(open, "Title");
  EXPECT_EQ(title.status, InfoStatus::Found);
  EXPECT_EQ(title.value, "Locked Away");
  // A second entry shows that each string is decrypted from the start of the key stream, not only
  // the first in the dictionary.
  EXPECT_EQ(llpdf::readInfoEntry(open, "ModDate").value, "D:19991231235959Z");
  // A user password is needed: locked, and nothing is read.
  const std::string locked = write(QStringLiteral("locked.pdf"), pdffixture::encryptedPdf(entries, "secret", "owner"));
  // The reader offers no password, so it stops at the locked check before it asks for any keys,
  // and the value keeps its initial empty state.
  const auto none = llpdf::readInfoEntry(locked, "Title");
  EXPECT_EQ(none.status, InfoStatus::Locked);
  EXPECT_EQ(none.value, "");
}

int main(int argc, char** argv) {
  // Drawing text with QPainter needs fonts, which Qt offers only while a QGuiApplication exists,
  // so it is made before any test runs and outlives them all.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
