// vmkpdf over PDFs made by Qt and by hand: values, dates, damaged and locked
// files, and the class-wide value never leaking into a later answer.
#include <QPainter>
#include <QPdfWriter>

#include "dialog_test_support.h"
#include "pdf_fixtures.h"
#include "vmkpdf.h"

namespace {

// Reads document information from small PDFs written for each test and checks the text, the dates
// and the error codes that come back. write() puts given bytes in the fixture's temporary
// directory and returns the path for vmkpdf to read. A static member, pdfMetaValue, keeps the last
// value read across all objects, which is why the tests ask for a missing key or open an undated
// file right after a successful read.
class Pdf : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QString write(const QString& name, const QByteArray& bytes) {
    dlgtest::writeFile(dir.filePath(name), bytes);
    return dir.filePath(name);
  }
};

}  // namespace

TEST_F(Pdf, KeyValues) {
  const QString qt = dir.filePath(QStringLiteral("qt.pdf"));
  {
    // The inner block ends the painter and then the writer, so the file is complete before vmkpdf
    // opens it.
    QPdfWriter w(qt);
    w.setTitle(QStringLiteral("Growing Lettuce"));
    QPainter p(&w);
    p.drawText(100, 100, QStringLiteral("leaf"));
  }
  EXPECT_EQ(vmkpdf(qt).getKeyValue(QStringLiteral("Title")), QStringLiteral("Growing Lettuce"));
  // The Subject is a hex string: FEFF marks big-endian UTF-16, then 0053 006F 0069 006C 00E9 are
  // the letters S, o, i, l, é.
  const QString made = write(QStringLiteral("made.pdf"),
                             pdffixture::plainPdf({{"Subject", "<FEFF0053006F0069006C00E9>"}, {"ModDate", "(D:20040315093000+01'00')"}}));
  const vmkpdf pdf(made);
  EXPECT_EQ(pdf.getKeyValue(QStringLiteral("Subject")), QStringLiteral("Soilé"));
  EXPECT_EQ(vmkpdf::pdfMetaValue, QStringLiteral("Soilé"));
  // A key the document lacks gives "", whatever the last read left behind.
  EXPECT_EQ(pdf.getKeyValue(QStringLiteral("Title")), QString());
  // 0 means the document was read but lacks the key, which differs from the negative codes for
  // files that cannot be read.
  EXPECT_EQ(vmkpdf::printMetaData(made, QStringLiteral("Title")), 0);
  EXPECT_GT(vmkpdf::printMetaData(made, QStringLiteral("Subject")), 0);
  EXPECT_EQ(pdf.name(), made);
}

TEST_F(Pdf, Dates) {
  // A date needs all fourteen digits after the D: prefix, down to the seconds, otherwise the
  // answer is empty. 20040315093000 becomes 03/15/04 09:30:00, and the +01'00' offset is dropped,
  // not applied.
  const struct {
    const char* entry;
    const char* date;
  } cases[] = {
      {"(D:20040315093000+01'00')", "03/15/04 09:30:00"},
      {"(d:20040315093000Z)", "03/15/04 09:30:00"},
      {"(D:19991231235959Z)", "12/31/99 23:59:59"},
      {"(D:19991231235959)", "12/31/99 23:59:59"},
      {"(D:2004)", ""},             // trailing fields left out
      {"(D:200403150930)", ""},     // no seconds
      {"(D:2004-03-15 09:30)", ""},  // not digits where they are read
      {"(D:20040315093O00)", ""},
      {"(Tuesday)", ""},
      {"()", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString file = write(QStringLiteral("d%1.pdf").arg(n++), pdffixture::plainPdf({{"ModDate", c.entry}}));
    EXPECT_EQ(vmkpdf(file).getDate(QStringLiteral("ModDate")), QString::fromLatin1(c.date)) << c.entry;
  }
  // A document without a ModDate gives "", also right after another date.
  const QString dated = write(QStringLiteral("dated.pdf"), pdffixture::plainPdf({{"ModDate", "(D:19991231235959Z)"}}));
  const QString undated = write(QStringLiteral("undated.pdf"), pdffixture::plainPdf({{"Title", "(T)"}}));
  EXPECT_EQ(vmkpdf(dated).getDate(QStringLiteral("ModDate")), QStringLiteral("12/31/99 23:59:59"));
  EXPECT_EQ(vmkpdf(undated).getDate(QStringLiteral("ModDate")), QString());
  EXPECT_EQ(vmkpdf(undated).getDate(QStringLiteral("Title")), QString());
}

TEST_F(Pdf, DamagedAndLockedFilesGiveNothing) {
  const QString garbage = write(QStringLiteral("garbage.pdf"), "%PDF-1.4\nnot really\n");
  const QString missing = dir.filePath(QStringLiteral("none.pdf"));
  const QString locked = write(QStringLiteral("locked.pdf"),
                               pdffixture::encryptedPdf({{"Title", "(Secret)"}, {"ModDate", "(D:20200101000000)"}},
                                                        "pw", "owner"));
  // An empty user password opens without asking, so this encrypted file still gives its title; the
  // locked one needs pw and gives nothing.
  const QString open = write(QStringLiteral("open.pdf"),
                             pdffixture::encryptedPdf({{"Title", "(Open)"}, {"ModDate", "(D:20200101000000)"}}, "", "owner"));
  EXPECT_EQ(vmkpdf(open).getKeyValue(QStringLiteral("Title")), QStringLiteral("Open"));
  for (const QString& f : {garbage, missing, locked}) {
    EXPECT_EQ(vmkpdf(f).getKeyValue(QStringLiteral("Title")), QString()) << f.toStdString();
    EXPECT_EQ(vmkpdf(f).getDate(QStringLiteral("ModDate")), QString()) << f.toStdString();
  }
  // -1 stands for a file that cannot be parsed and -2 for one that needs a password; getKeyValue
  // gives the same empty text for both.
  EXPECT_EQ(vmkpdf::printMetaData(garbage, QStringLiteral("Title")), -1);
  EXPECT_EQ(vmkpdf::printMetaData(locked, QStringLiteral("Title")), -2);
}

DIALOG_TEST_MAIN
