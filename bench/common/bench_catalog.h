// The catalog the catalog benchmarks read and commit: `documents` documents,
// each with a book and a PDF instance of two title lines.
#pragma once

#include <fstream>
#include <string>

namespace llbench {

// Builds one INSTANCE element as text. The type and name go into the attributes unescaped, so they
// must not hold quotes, ampersands or angle brackets; n shows only in the title.
inline std::string benchInstance(const char* type, const std::string& name, int n) {
  return std::string("<INSTANCE DOCOBJTYPE=\"") + type + "\" NAME=\"" + name + "\" VERSION=\"1.0\"><TITLE>Title of book " +
         std::to_string(n) + "<BR/>second line</TITLE><AUTHOR>Writer</AUTHOR><UPDATE DATETIME=\"2007-04-10T18:57:39\">"
         "note</UPDATE></INSTANCE>\n";
}

// The text depends on the document count alone, as every date is fixed, so equal counts give equal
// bytes. With a count of zero the header, index and processing entries still stand.
inline void writeBenchCatalog(const std::string& path, int documents) {
  std::ofstream out(path, std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
         "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n<QDX>\n"
         "<SHELFHEADER NAME=\"BENCH\"><TITLE>Benchmark shelf</TITLE><UPDATE DATETIME=\"2007-04-10T18:57:39\"/>"
         "</SHELFHEADER>\n<INDEX NAME=\"IDX\" LEXIS=\"ZUVENGL\"><UPDATE DATETIME=\"2007-04-10T18:57:39\"/></INDEX>\n"
         "<DOCOBJPROCESSING DOCOBJTYPE=\"text/html\" COMMONNAME=\"HTML\" GENERICPROGRAMS=\"BROWSER\"/>\n";
  // For i = 7 this gives DOCID doc_7 with two instances, both named B7, told apart by their
  // DOCOBJTYPE.
  for (int i = 0; i < documents; ++i) {
    const std::string name = "B" + std::to_string(i);
    out << "<DOCUMENT DOCID=\"doc_" << i << "\">\n"
        << benchInstance("application/x-boo", name, i) << benchInstance("application/pdf", name, i) << "</DOCUMENT>\n";
  }
  // Closes the root element; the stream's destructor then flushes the file before the caller goes
  // on.
  out << "</QDX>\n";
}

}  // namespace llbench
