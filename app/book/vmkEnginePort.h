#pragma once
// The engine calls that the book object and the topic reader make, behind
// one small interface: the real one goes to libvmkwam's binding, tests
// script a fake. Results come back as the binding hands them: return values
// plus the process-wide fields structs of the calling class.
#include <cstdint>
#include <optional>
#include <string>

namespace vmkengine {

// Result fields of the book class (one process-wide instance).
struct BookFields {
  int stoken = 0, booktoken = 0, searchtoken = 0;
  std::optional<std::string> jLanguage, jVersion, jTitle, jStitle, jCopyright,
      jSecurity, jDate, jAuthor, jDocnum, jBuildDate;
};

// Result fields of the topic class (one process-wide instance). Strings are
// UTF-8 encodings of 8-bit text, one character per byte of the line.
struct TopicFields {
  std::string BookLine, TableLine, jMask;
  // False: TableLine need not be filled for the lines read meanwhile.
  bool tableLineWanted = true;
};

class EnginePort {
public:
  virtual ~EnginePort() = default;
  virtual short Sopen(BookFields&, short cacheKB, short codePage, const std::string& tableSpec, short value) = 0;
  virtual short Bopen(BookFields&, int session, const std::string& file) = 0;
  virtual int64_t Binfo(BookFields&, int book) = 0;
  virtual short Close(BookFields&, int book) = 0;
  virtual int Sclose(BookFields&, int session) = 0;
  virtual short Qrytopic(BookFields&, int book) = 0;
  virtual short Reflink(BookFields&, int session, int book, const std::string& reference) = 0;
  virtual short Loctopic(TopicFields&, int book, short topic) = 0;
  virtual short Getln(TopicFields&, int book, int search, short wordLimit) = 0;
  virtual int Settpcid(TopicFields&, int book, const std::string& id) = 0;
  virtual short Htmsk(TopicFields&, int book, int search) = 0;
  virtual int Search(BookFields&, int session, int book, const std::string& request, char16_t queryOption,
                     char16_t focus, short resultType, int search) = 0;
  virtual int Nxtht(BookFields&, int book, int search, short first) = 0;
  virtual void Srchclose(int search) = 0;
  // The folder of the book's search dictionaries (the system directory).
  virtual short LoadWorkDir(int /*book*/, const std::string& /*folder*/) { return 0; }
};

// The port every book object and topic reader uses: the engine library;
// tests install their own, and nullptr goes back to the library.
EnginePort* enginePort();
void setEnginePort(EnginePort* port);

}  // namespace vmkengine
