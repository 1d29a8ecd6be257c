// The documents of a refused read, checked as its parse ends them. Once a
// parse has a finding the read fails, and its step for documents only
// finds; the parser then hands each DOCUMENT over as it ends
// (QDX_DOMParser::DocumentTaker), the shelf checks it at once and lets its
// elements go. What the step still needs is kept here in compact form, so
// that a refused catalog of many documents holds no more than its findings
// need: each document's outcome, its instances' types by number (checked
// against the processing table once the read has it whole), the DOCIDs of
// the documents linked (for the duplicate check), and the first
// kFindingsKept findings; the rest are only counted, as the shelf's chain
// would count them. The step then gives the findings, in their order, that
// it gives for the whole tree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qdx_oops.h"
#include "qdx_parser.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_Shelf;

// Texts, each with a number that is not 0, in one block of text and a table
// of slots: a set that takes a few bytes more than its texts (which hold no
// NUL).
class QDX_TextNumbers {
 public:
  // The number of the text, or 0 when it is not kept.
  uint32_t find(const char* text) const;
  // Keeps a text not yet kept, with its number.
  void add(const char* text, uint32_t number);
  // The text added as the index-th (from 0).
  const char* text(uint32_t index) const { return texts.data() + entries[index].at; }
  uint32_t size() const { return uint32_t(entries.size()); }

 private:
  struct Entry {
    uint32_t at;  // in texts, ended by a NUL
    uint32_t number;
  };
  void grow();
  void place(uint32_t index);
  std::string texts;
  std::vector<Entry> entries;
  std::vector<uint32_t> slots;  // an entry's index + 1, or 0; a power of two long
};

struct QDX_DocumentChecks final : QDX_DOMParser::DocumentTaker {
  explicit QDX_DocumentChecks(QDX_Shelf& shelf) : shelf(shelf) {}
  ~QDX_DocumentChecks();
  QDX_DocumentChecks(const QDX_DocumentChecks&) = delete;
  QDX_DocumentChecks& operator=(const QDX_DocumentChecks&) = delete;

  void take(xercesc::DOMElement* document) override;

  // What the step for documents does with a document besides checking the
  // types of a document made: a chain of findings it merges (the document
  // could not be made, or the deletion of one not linked failed), or one it
  // chains (a DOCID linked before).
  enum class Step : uint8_t { merge, chain };
  struct Outcome {
    Step step;
    uint32_t document;   // among the root's documents, from 0
    QDX_Oops* findings;  // owned
  };
  // Keeps the findings while fewer than kFindingsKept are kept, and counts
  // the rest.
  void keep(Step step, uint32_t document, QDX_Oops* findings);
  // Notes a document that could not be made, or the instance types of one
  // that was.
  void keepNotMade();
  void keepTypes(const std::vector<const char*>& instanceTypeTexts);
  // The findings counted, as the one element that tells their count (null:
  // none), to be chained where the step ends.
  QDX_Oops* takeCounted();

  QDX_Shelf& shelf;
  std::vector<Outcome> outcomes;  // in the order of their documents
  // For each document checked, in order: kNotMade, or how many instance
  // types it has and their numbers in `types`.
  std::vector<uint32_t> made;
  static constexpr uint32_t kNotMade = UINT32_MAX;
  QDX_TextNumbers types;                // each type once; number: index + 1
  QDX_TextNumbers linked;               // DOCID: place among the documents linked (from 1)
  uint32_t documents = 0;               // handed over
  uint32_t linkedCount = 0;
  // The step ended at a document: the heap ran out there, or a DOM
  // exception gave this finding (owned). No later document is checked.
  bool outOfStorage = false;
  QDX_Oops* stopFinding = nullptr;
  bool stopped() const { return outOfStorage || stopFinding; }

 private:
  void count(uint64_t n, int16_t severity, bool inDTD, bool noLocalDTD);
  size_t kept = 0;
  uint64_t counted = 0;
  int16_t countedSeverity = QDX_SEV_UNSET_MIN;
  bool countedInDTD = false, countedNoLocalDTD = false;
};

}  // namespace com_kwd_tessel_quillan_qdx
