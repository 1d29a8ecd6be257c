// The documents of a refused read, checked as its parse ends them, and the
// read's step for documents over what was kept of them.
#include "qdx_document_checks.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "qdx_document.h"
#include "qdx_findings_count.h"
#include "qdx_shelf.h"
#include "qdx_text.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

namespace {

// FNV-1a over the text's bytes.
uint64_t textHash(const char* text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (; *text; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 0x100000001b3ull;
  return h;
}

}  // namespace

uint32_t QDX_TextNumbers::find(const char* text) const {
  if (slots.empty()) return 0;
  const size_t mask = slots.size() - 1;
  for (size_t s = size_t(textHash(text)) & mask;; s = (s + 1) & mask) {
    const uint32_t i = slots[s];
    if (!i) return 0;
    const Entry& e = entries[i - 1];
    if (std::strcmp(texts.data() + e.at, text) == 0) return e.number;
  }
}

void QDX_TextNumbers::place(uint32_t index) {
  const size_t mask = slots.size() - 1;
  size_t s = size_t(textHash(text(index))) & mask;
  while (slots[s]) s = (s + 1) & mask;
  slots[s] = index + 1;
}

void QDX_TextNumbers::grow() {
  slots.assign(slots.empty() ? 16 : slots.size() * 2, 0);
  for (uint32_t i = 0; i < entries.size(); ++i) place(i);
}

void QDX_TextNumbers::add(const char* text, uint32_t number) {
  const size_t length = std::strlen(text);
  if (texts.size() + length + 1 > UINT32_MAX) throw std::bad_alloc();
  // At most half the slots are taken.
  if ((entries.size() + 1) * 2 > slots.size()) grow();
  entries.push_back(Entry{uint32_t(texts.size()), number});
  try {
    texts.append(text, length + 1);
  } catch (...) {
    entries.pop_back();
    throw;
  }
  place(uint32_t(entries.size() - 1));
}

QDX_DocumentChecks::~QDX_DocumentChecks() {
  for (Outcome& o : outcomes) QDX_deleteOopsChain(o.findings);
  QDX_deleteOopsChain(stopFinding);
}

void QDX_DocumentChecks::take(DOMElement* document) { shelf.checkTakenDocument(document); }

void QDX_DocumentChecks::count(uint64_t n, int16_t severity, bool inDTD, bool noLocalDTD) {
  counted += n;
  if (severity > countedSeverity) countedSeverity = severity;
  countedInDTD = countedInDTD || inDTD;
  countedNoLocalDTD = countedNoLocalDTD || noLocalDTD;
}

void QDX_DocumentChecks::keep(Step step, uint32_t document, QDX_Oops* findings) {
  // As the shelf's chain takes them: a chained finding lends the summary its
  // DTD flags, a merged chain's elements do not; a count of another chain's
  // findings adds to the count whatever room is left.
  const bool orFlags = step == Step::chain;
  QDX_Oops* head = nullptr;
  QDX_Oops** tail = &head;
  QDX_Oops* e = findings;
  if (e && e->isSummary()) {
    head = e;
    e = e->next;
    head->next = nullptr;
    tail = &head->next;
  }
  bool anyKept = false;
  while (e) {
    QDX_Oops* rest = e->next;
    e->next = nullptr;
    if (qdxIsFindingsCount(e)) {
      const uint64_t n = std::strtoull(e->badData, nullptr, 10);
      count(n ? n : 1, e->severity, e->errorInDTD, e->noLocalDTD);
      delete e;
    } else if (kept < QDX_XMLBase::kFindingsKept) {
      *tail = e;
      tail = &e->next;
      ++kept;
      anyKept = true;
    } else {
      // Past the first kFindingsKept of the documents' own findings, a
      // finding lies past the chain's bound wherever the others fall.
      count(1, e->severity, orFlags && e->errorInDTD, orFlags && e->noLocalDTD);
      delete e;
    }
    e = rest;
  }
  if (!anyKept) {
    QDX_deleteOopsChain(head);
    return;
  }
  try {
    outcomes.push_back(Outcome{step, document, head});
  } catch (...) {
    QDX_deleteOopsChain(head);
    throw;
  }
}

void QDX_DocumentChecks::keepNotMade() { made.push_back(kNotMade); }

void QDX_DocumentChecks::keepTypes(const std::vector<const char*>& instanceTypeTexts) {
  const size_t at = made.size();
  try {
    made.push_back(uint32_t(instanceTypeTexts.size()));
    for (const char* type : instanceTypeTexts) {
      uint32_t number = types.find(type);
      if (!number) types.add(type, number = types.size() + 1);
      made.push_back(number);
    }
  } catch (...) {
    made.resize(at);
    throw;
  }
}

QDX_Oops* QDX_DocumentChecks::takeCounted() {
  if (!counted) return nullptr;
  QDX_Oops* o = qdxFindingsCount(counted, countedSeverity, countedInDTD, countedNoLocalDTD);
  counted = 0;
  return o;
}

// As the step for documents reads one from the tree (readDocuments and
// addDOCUMENT), but what the step does later is noted: the types are
// checked once the processing table is read, and the document is not
// linked (the read fails).
void QDX_Shelf::checkTakenDocument(DOMElement* element) {
  QDX_DocumentChecks& taken = *takenDocuments;
  const uint32_t number = taken.documents++;
  if (!taken.stopped()) {
    // The checks ask whether the shelf has a tree: it has the one parsed.
    DOMDocument* const tree = std::exchange(thisDOM, element->getOwnerDocument());
    try {
      const std::string ctx = qdxNumbered("", "DOCUMENT", int(number));
      QDX_Document* doc = nullptr;
      try {
        doc = new QDX_Document(element, this, ctx.c_str());
      } catch (QDX_Oops* o) {
        taken.keepNotMade();
        taken.keep(QDX_DocumentChecks::Step::merge, number, o);
      }
      if (doc) {
        bool linked = true;
        try {
          std::vector<const char*> instanceTypes;
          // A type that could not be had is found in no entry, as "" is not.
          for (QDX_Document::ielem* e = doc->connFirst; e; e = e->next)
            instanceTypes.push_back(e->instType ? e->instType : "");
          taken.keepTypes(instanceTypes);
          if (!duplicateDOCIDsPermitted) {
            if (const uint32_t place = taken.linked.find(doc->docID)) {
              taken.keep(QDX_DocumentChecks::Step::chain, number,
                         new QDX_Oops(QDX_QDX, QDX_E_dupdoc, QDX_SEV_ERROR, (ctx + " DOCID=").c_str(),
                                      qdxFormat("%s = DOCUMENT [%i]", doc->docID, int(place)).c_str()));
              linked = false;
            } else {
              taken.linked.add(doc->docID, ++taken.linkedCount);
            }
          }
        } catch (...) {
          doc->deletePermitted = doc->keepDOMNode = true;
          try {
            delete doc;
          } catch (QDX_Oops* o) {
            QDX_deleteOopsChain(o);
          }
          throw;
        }
        // Its elements go below; a document the step would not link is
        // deleted there too, and what that finds is the step's.
        doc->deletePermitted = doc->keepDOMNode = true;
        try {
          delete doc;
        } catch (QDX_Oops* o) {
          if (linked)
            QDX_deleteOopsChain(o);
          else
            taken.keep(QDX_DocumentChecks::Step::merge, number, o);
        }
      }
    } catch (const DOMException& e) {
      taken.stopFinding = new QDX_Oops(shelfConv, e, "find", "DOCUMENT");
    } catch (const std::bad_alloc&) {
      taken.outOfStorage = true;
    } catch (const OutOfMemoryException&) {
      taken.outOfStorage = true;
    }
    thisDOM = tree;
  }
}

bool QDX_Shelf::readTakenDocuments() {
  QDX_DocumentChecks& taken = *takenDocuments;
  auto outcome = taken.outcomes.begin();
  for (size_t at = 0, document = 0; at < taken.made.size(); ++document) {
    const uint32_t instances = taken.made[at++];
    if (instances != QDX_DocumentChecks::kNotMade) {
      // As the document's own check of its types builds its chain.
      QDX_XMLBase found;
      QDX_Oops* chain = nullptr;
      try {
        found.startOopsChain();
        const std::string ctx = qdxNumbered("", "DOCUMENT", int(document));
        for (uint32_t k = 0; k < instances; ++k) {
          const char* type = taken.types.text(taken.made[at++] - 1);
          if (!findDop(type))
            found.chainOops(new QDX_Oops(QDX_QDX, QDX_E_unknownMIMEtype, QDX_SEV_ERROR,
                                         qdxNumbered(ctx.c_str(), " INSTANCE", int(k + 1)).c_str(), type));
        }
        chain = found.handOutOopsChain();
      } catch (...) {
        QDX_deleteOopsChain(found.handOutOopsChain());
        throw;
      }
      if (chain && chain->isSummary() && !chain->next)
        delete chain;
      else
        mergeOopsChain(chain, false);
    }
    for (; outcome != taken.outcomes.end() && outcome->document == document; ++outcome) {
      QDX_Oops* findings = std::exchange(outcome->findings, nullptr);
      if (outcome->step == QDX_DocumentChecks::Step::merge)
        mergeOopsChain(findings, false);
      else
        chainOops(findings);
    }
  }
  chainOops(taken.takeCounted());
  if (taken.outOfStorage) throw std::bad_alloc();
  if (taken.stopFinding) {
    chainOops(std::exchange(taken.stopFinding, nullptr));
    return false;
  }
  return true;
}

}  // namespace com_kwd_tessel_quillan_qdx
