// llsamples <dir> <damaged-dir>: the sample library beside the sample books:
// a bookshelf with its shelf index, an extended shelf naming two books and a
// PDF (with that PDF) and a bookshelf naming a book that is not there; and,
// in a folder of its own that no new user's library lists, a damaged
// extended shelf for the tests.
#include <unicode/uclean.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bkiwriter.h"
#include "fs/safereplace.h"

namespace {

// Turns a failed replacement into an exception, so main's one handler ends the run at the first
// file that cannot be written. Files written before it stay.
void write(const std::string& path, const std::string& data) {
  std::string error;
  if (!llfs::replaceFile(path, data, &error)) throw std::runtime_error("cannot write " + path + ": " + error);
}

// A one-page PDF with the document-information title; the cross-reference
// offsets are counted as the objects are laid down.
std::string pdf(const std::string& title, const std::string& text) {
  // The position in this list is the object number: index 0 becomes object 1. The references such
  // as "4 0 R", and /Root 1 and /Info 6 in the trailer, rely on that order. Title and text go into
  // PDF literal strings as they are, so callers pass them without backslashes or unpaired
  // parentheses.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "",  // the content stream, below
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title (" + title + ") /Producer (llsamples) >>",
  };
  const std::string stream = "BT /F1 14 Tf 20 150 Td (" + text + ") Tj ET";
  // /Length counts the stream alone, not the newline before endstream. The handbook's 25
  // characters of text with 31 of operators around them give 56.
  objects[3] = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number. The first is 9,
    // the length of the header line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 is the head of the free list and no object, so six objects give a count of 7, here and
  // in /Size.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // The format wants entries of exactly 20 bytes, hence the zero padding and the blank before
    // the newline. Offset 9 becomes "0000000009 00000 n ".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

const char* kCatalogHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" \"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n";

std::string extendedShelf() {
  // The PDF entry's NAME is HANDBOOK, matching the HANDBOOK.pdf that main puts in the same folder.
  // Change the two together.
  return std::string(kCatalogHead) +
         "<QDX>\n"
         "  <SHELFHEADER NAME=\"SAMPLES\">\n"
         "    <TITLE>Sample books and a PDF handbook</TITLE>\n"
         "    <AUTHOR>Lumeleaf</AUTHOR>\n"
         "    <UPDATE DATETIME=\"2026-01-02T10:00:00\"/>\n"
         "  </SHELFHEADER>\n"
         "  <DOCUMENT DOCID=\"GARDEN-1\">\n"
         "    <INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"GARDEN\">\n"
         "      <TITLE>A small garden</TITLE>\n"
         "      <UPDATE DATETIME=\"2025-05-01T09:30:00\"/>\n"
         "    </INSTANCE>\n"
         "  </DOCUMENT>\n"
         "  <DOCUMENT DOCID=\"LEDGER-42\">\n"
         "    <INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"LEDGER42\">\n"
         "      <TITLE>Keeping a ledger</TITLE>\n"
         "      <UPDATE DATETIME=\"2024-11-20T14:00:00\"/>\n"
         "    </INSTANCE>\n"
         "  </DOCUMENT>\n"
         "  <DOCUMENT DOCID=\"HANDBOOK-1\">\n"
         "    <INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"HANDBOOK\">\n"
         "      <TITLE>Library handbook (PDF)</TITLE>\n"
         "      <UPDATE DATETIME=\"2026-01-02T10:00:00\"/>\n"
         "    </INSTANCE>\n"
         "  </DOCUMENT>\n"
         "</QDX>\n";
}

// Cut off inside an element: the catalog library refuses it.
std::string damagedShelf() {
  // The header is complete and the text ends within a NAME value, which leaves that quote and the
  // INSTANCE, DOCUMENT and QDX elements open.
  return std::string(kCatalogHead) +
         "<QDX>\n"
         "  <SHELFHEADER NAME=\"DAMAGED\">\n"
         "    <TITLE>A shelf cut short</TITLE>\n"
         "    <UPDATE DATETIME=\"2026-01-02T10:00:00\"/>\n"
         "  </SHELFHEADER>\n"
         "  <DOCUMENT DOCID=\"X\">\n"
         "    <INSTANCE DOCOBJTYPE=\"application/x-boo\" NAME=\"GAR";
}

std::string missingBookShelf() {
  // Dates here are month/day/year: GARDEN's 05/01/25 09:30:00 is the 2025-05-01T09:30:00 of the
  // extended shelf. NOSUCH is the book that is not there; GARDEN stands beside it as an ordinary
  // entry.
  return "BKSHELF=MISSING\n"
         "BKSTITLE=A shelf naming a book that is not there\n"
         "BKSDATETIME=03/04/25 08:00:00\n"
         "BKSINDEX=\n"
         "BKIDATETIME=\n"
         "BKSLEXIS=\n"
         "BKIBOOKS=0\n"
         "SHGARDEN-1\n"
         "ST  A small garden\n"
         "BKNAME=GARDEN\n"
         "BKDATETIME=05/01/25 09:30:00\n"
         "DOSNAME=GARDEN.BOO\n"
         "BKFLAG=I\n"
         "SHNOBOOK-1\n"
         "ST  A book nobody wrote\n"
         "BKNAME=NOSUCH\n"
         "BKDATETIME=01/01/20 00:00:00\n"
         "DOSNAME=NOSUCH.BOO\n"
         "BKFLAG=I\n";
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    if (argc != 3) {
      std::fprintf(stderr, "usage: llsamples <dir> <damaged-dir>\n");
      return 2;
    }
    const std::string dir = argv[1];
    lumeleaf::bkiwriter::writeGeneratedShelf(dir, "INDEXED", 4, 3, 6, 24);
    write(dir + "/SAMPLES.QDX", extendedShelf());
    write(dir + "/HANDBOOK.pdf", pdf("Library handbook", "Lumeleaf library handbook"));
    write(dir + "/MISSING.BKS", missingBookShelf());
    write(std::string(argv[2]) + "/DAMAGED.QDX", damagedShelf());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llsamples: %s\n", e.what());
    status = 1;
  }
  // Frees ICU's global data. It has to come after the last use of ICU, so it stands behind the try
  // block, where a failed run passes too.
  u_cleanup();
  return status;
}
