// Catalogs whose size comes from the file in ways no real catalog has: made
// at run time by the tests, the shelf scanner's tests and the fuzz seeds.
#pragma once
#include <string>

namespace qdxhostile {

inline const char kHead[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE QDX PUBLIC \"-//KWD//Pagewright QDX 0.1//EN\" "
    "\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\">\n";
inline const char kUpdate[] = "<UPDATE DATETIME=\"2026-01-02T03:04:05\"/>";

// By doubling: the tests build tens of megabytes unoptimised.
inline std::string repeated(const std::string& piece, size_t times) {
  const size_t total = piece.size() * times;
  std::string out;
  out.reserve(total);
  if (times) out = piece;
  while (out.size() * 2 <= total) out.append(out);
  out.append(out, 0, total - out.size());
  return out;
}

// The shelf title holds `levels` TITLE elements, each inside the one before
// (one validation error per level, and a tree as deep).
inline std::string deepTitles(size_t levels) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"DEEP\"><TITLE>" + repeated("<TITLE>", levels) + "x" +
         repeated("</TITLE>", levels) + "</TITLE>" + kUpdate + "</SHELFHEADER></QDX>\n";
}

// Elements nested `levels` deep in all (QDX, SHELFHEADER, then TITLEs).
inline std::string nested(size_t levels) { return deepTitles(levels - 3); }

// `count` undeclared empty elements side by side: one validation error each.
inline std::string undeclaredElements(size_t count) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"ERRS\"><TITLE>T</TITLE>" + kUpdate + "</SHELFHEADER>" +
         repeated("<X/>", count) + "</QDX>\n";
}

// A shelf header whose NAME is the given value.
inline std::string shelfNamed(const std::string& name) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"" + name + "\"><TITLE>T</TITLE>" + kUpdate +
         "</SHELFHEADER></QDX>\n";
}

// A shelf title of the given text.
inline std::string shelfTitled(const std::string& title) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"LONG\"><TITLE>" + title + "</TITLE>" + kUpdate +
         "</SHELFHEADER></QDX>\n";
}

// A shelf title of `count` undeclared empty elements.
inline std::string undeclaredInTitle(size_t count) { return shelfTitled(repeated("<X/>", count)); }

// A shelf title of `count` line breaks.
inline std::string lineBreaksInTitle(size_t count) { return shelfTitled(repeated("<BR/>", count)); }

// `count` undeclared attributes " a0=\"\"", " a1=\"\"", ... (named by
// `prefix`, which may be "xmlns:p"), for a start tag.
inline std::string undeclaredAttributes(size_t count, const std::string& prefix = "a") {
  std::string out;
  out.reserve(count * (prefix.size() + 12));
  for (size_t i = 0; i < count; ++i) out += " " + prefix + std::to_string(i) + "=\"\"";
  return out;
}

// A catalog whose one document has one instance; `docAttributes` and
// `instanceAttributes` go into their start tags, `subject` is the
// instance's SUBJECT content.
inline std::string oneDocument(const std::string& docAttributes, const std::string& instanceAttributes,
                               const std::string& subject = "s") {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"ONE\"><TITLE>T</TITLE>" + kUpdate +
         "</SHELFHEADER><DOCUMENT DOCID=\"D1\"" + docAttributes +
         "><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"" + instanceAttributes + "><TITLE>T</TITLE><SUBJECT>" +
         subject + "</SUBJECT>" + kUpdate + "</INSTANCE></DOCUMENT></QDX>\n";
}

// A shelf header whose AUTHOR holds `count` line breaks, after one
// undeclared element in its title.
inline std::string lineBreaksInAuthor(size_t count) {
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"BRS\"><TITLE><X/>T</TITLE><AUTHOR>" +
         repeated("<BR/>", count) + "</AUTHOR>" + kUpdate + "</SHELFHEADER></QDX>\n";
}

// `count` documents of one instance each, every document with `attributes`
// undeclared attributes.
inline std::string documentsWithAttributes(size_t count, size_t attributes) {
  const std::string extra = undeclaredAttributes(attributes);
  std::string out = std::string(kHead) + "<QDX><SHELFHEADER NAME=\"MANY\"><TITLE>T</TITLE>" + kUpdate +
                    "</SHELFHEADER>";
  out.reserve(out.size() + count * (extra.size() + 160));
  for (size_t i = 0; i < count; ++i)
    out += "<DOCUMENT DOCID=\"D" + std::to_string(i) + "\"" + extra +
           "><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>T</TITLE>" + kUpdate +
           "</INSTANCE></DOCUMENT>";
  return out + "</QDX>\n";
}

// An instance of the type with the name, titled "T".
inline std::string instanceOf(const std::string& type, const std::string& name) {
  return "<INSTANCE DOCOBJTYPE=\"" + type + "\" NAME=\"" + name + "\"><TITLE>T</TITLE>" + kUpdate + "</INSTANCE>";
}

// `count` documents after a finding in the shelf title, each with findings
// of the read's own checks: every third repeats the DOCID of an earlier
// one, every seventh has a DOCID that is none, every fifth instance's name
// is no file name, every eleventh document holds a second instance of its
// type, and the processing entry of one of the two types stands after the
// documents (the read knows it only once it has read them all).
inline std::string documentsWithFindings(size_t count) {
  std::string out = std::string(kHead) + "<QDX><SHELFHEADER NAME=\"DOCS\"><TITLE><X/>T</TITLE>" + kUpdate +
                    "</SHELFHEADER>";
  out.reserve(out.size() + count * 200);
  for (size_t i = 0; i < count; ++i) {
    std::string id = "D" + std::to_string(i % 3 == 2 ? i / 2 : i);
    if (i % 7 == 6) id = "1bad";
    const std::string type = i % 2 ? "a/b" : "c/d";
    std::string instances = instanceOf(type, i % 5 == 4 ? "bad name!" : "P1");
    if (i % 11 == 10) instances += instanceOf(type, "P2");
    out += "<DOCUMENT DOCID=\"" + id + "\">" + instances + "</DOCUMENT>";
  }
  return out + "<DOCOBJPROCESSING DOCOBJTYPE=\"a/b\" COMMONNAME=\"A\"/></QDX>\n";
}


// Where a flood's finding stands: an undeclared element first in the shelf
// title, before everything; after everything, as the root's last child; or
// none.
enum class FindingAt { before, after, none };

// A catalog of a shelf header and one document of one instance, `flood`
// standing in `where`: "SHELFHEADER TITLE", "SHELFHEADER AUTHOR",
// "SHELFHEADER UPDATE", "INSTANCE TITLE", "INSTANCE SUBJECT",
// "INSTANCE KEYWORDS", "INSTANCE AUTHOR", "INSTANCE UPDATE", or "QDX" (the
// root, between the header and the document: comments and processing
// instructions only).
inline std::string floodIn(const std::string& where, const std::string& flood, FindingAt finding) {
  auto in = [&](const char* name, const std::string& content) { return where == name ? content + flood : content; };
  auto optional = [&](const char* name, const char* element) {
    return where == name ? std::string("<") + element + ">x" + flood + "</" + element + ">" : std::string();
  };
  const char* update = "<UPDATE DATETIME=\"2026-01-02T03:04:05\">";
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"FLOOD\"><TITLE>" +
         (finding == FindingAt::before ? "<X/>" : "") + in("SHELFHEADER TITLE", "T") + "</TITLE>" +
         optional("SHELFHEADER AUTHOR", "AUTHOR") + update + in("SHELFHEADER UPDATE", "") + "</UPDATE></SHELFHEADER>" +
         in("QDX", "") + "<DOCUMENT DOCID=\"D1\"><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>" +
         in("INSTANCE TITLE", "T") + "</TITLE>" + optional("INSTANCE SUBJECT", "SUBJECT") +
         optional("INSTANCE KEYWORDS", "KEYWORDS") + optional("INSTANCE AUTHOR", "AUTHOR") + update +
         in("INSTANCE UPDATE", "") + "</UPDATE></INSTANCE></DOCUMENT>" + (finding == FindingAt::after ? "<X/>" : "") +
         "</QDX>\n";
}

// The floods of every node kind a catalog's texts and root may hold, each
// piece repeated: line breaks in every text element, characters split by
// comments, CDATA sections, comments, processing instructions, entity and
// character references.
struct Flood {
  const char* what;
  const char* where;
  const char* piece;
};
inline const Flood kFloods[] = {
    {"line breaks in the shelf title", "SHELFHEADER TITLE", "<BR/>"},
    {"line breaks in the shelf author", "SHELFHEADER AUTHOR", "<BR/>"},
    {"line breaks in the shelf update comment", "SHELFHEADER UPDATE", "<BR/>"},
    {"line breaks in a title", "INSTANCE TITLE", "<BR/>"},
    {"line breaks in a subject", "INSTANCE SUBJECT", "<BR/>"},
    {"line breaks in keywords", "INSTANCE KEYWORDS", "<BR/>"},
    {"line breaks in an author", "INSTANCE AUTHOR", "<BR/>"},
    {"line breaks in an update comment", "INSTANCE UPDATE", "<BR/>"},
    {"characters between comments in an author", "SHELFHEADER AUTHOR", "k<!--c-->"},
    {"CDATA sections in a title", "INSTANCE TITLE", "<![CDATA[c]]>"},
    {"CDATA sections in a subject", "INSTANCE SUBJECT", "<![CDATA[c]]>"},
    {"comments in a title", "SHELFHEADER TITLE", "<!--c-->"},
    {"comments in keywords", "INSTANCE KEYWORDS", "<!--c-->"},
    {"comments in the root", "QDX", "<!--c-->"},
    {"processing instructions in an author", "INSTANCE AUTHOR", "<?p d?>"},
    {"processing instructions in the root", "QDX", "<?p d?>"},
    {"entity references in a subject", "INSTANCE SUBJECT", "&amp;"},
    {"character references in a title", "INSTANCE TITLE", "&#65;"},
};

// Floods of children past their parent's content model: one element where
// the model takes one, repeated after it, in the shelf header or in the one
// instance of the one document.
struct PastModelFlood {
  const char* what;
  const char* where;  // "SHELFHEADER" or "INSTANCE"
  const char* piece;
};
inline const PastModelFlood kPastModelFloods[] = {
    {"titles in an instance", "INSTANCE", "<TITLE>x</TITLE>"},
    {"update stamps in the header", "SHELFHEADER", kUpdate},
    {"update stamps in an instance", "INSTANCE", kUpdate},
    {"expirations after an update", "SHELFHEADER", "<EXPIRATION DATETIME=\"2027-01-02T03:04:05\"/>"},
};
inline std::string pastModel(const PastModelFlood& f, size_t pieces) {
  const std::string flood = repeated(f.piece, pieces);
  auto in = [&](const char* where) { return std::string(f.where) == where ? flood : std::string(); };
  return std::string(kHead) + "<QDX><SHELFHEADER NAME=\"FLOOD\"><TITLE>T</TITLE>" + kUpdate + in("SHELFHEADER") +
         "</SHELFHEADER><DOCUMENT DOCID=\"D1\"><INSTANCE DOCOBJTYPE=\"application/pdf\" NAME=\"P1\"><TITLE>T</TITLE>" +
         kUpdate + in("INSTANCE") + "</INSTANCE></DOCUMENT></QDX>\n";
}

}  // namespace qdxhostile
