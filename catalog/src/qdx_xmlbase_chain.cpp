// The error chain of a shelf, document or instance, bounded in length.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qdx_findings_count.h"
#include "qdx_text.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

QDX_Oops* qdxFindingsCount(uint64_t count, int16_t severity, bool inDTD, bool noLocalDTD) {
  const std::string n = qdxFormat("%" PRIu64, count);
  return new QDX_Oops(QDX_QDX, QDX_E_findingsdropped, severity, "findings not kept", n.c_str(), -1, -1,
                      qdxNarrowLocation(count), "", "", inDTD, noLocalDTD, nullptr, nullptr);
}

void QDX_XMLBase::resetCounts() {
  oopsKept = 0;
  oopsDropped = 0;
  droppedSeverity = QDX_SEV_UNSET_MIN;
  droppedInDTD = droppedNoLocalDTD = false;
}

void QDX_XMLBase::startOopsChain() {
  if (!oopsAnchor) {
    resetCounts();
    oopsAnchor = new QDX_Oops(QDX_SUM);
    oopsLast = oopsAnchor;
  }
}

void QDX_XMLBase::countDropped(int16_t severity, bool errorInDTD, bool noLocalDTD) {
  ++oopsDropped;
  if (severity > droppedSeverity) droppedSeverity = severity;
  droppedInDTD = droppedInDTD || errorInDTD;
  droppedNoLocalDTD = droppedNoLocalDTD || noLocalDTD;
  if (oopsAnchor && oopsAnchor->isSummary()) {
    oopsAnchor->errorInDTD = oopsAnchor->errorInDTD || errorInDTD;
    oopsAnchor->noLocalDTD = oopsAnchor->noLocalDTD || noLocalDTD;
    if (severity > oopsAnchor->severity) oopsAnchor->severity = severity;
  }
}

// Each element of e, in order: kept while there is room, else counted.
// A count of another chain's dropped findings adds to this one's.
void QDX_XMLBase::keepOrCount(QDX_Oops* e, bool orFlags) {
  while (e) {
    QDX_Oops* rest = e->next;
    e->next = nullptr;
    if (qdxIsFindingsCount(e)) {
      uint64_t n = std::strtoull(e->badData, nullptr, 10);
      countDropped(e->severity, e->errorInDTD, e->noLocalDTD);
      oopsDropped += n ? n - 1 : 0;
      delete e;
    } else if (oopsAnchor && findingsFull()) {
      countDropped(e->severity, orFlags && e->errorInDTD, orFlags && e->noLocalDTD);
      delete e;
    } else {
      if (!oopsAnchor) resetCounts();
      QDX_chainOops(oopsAnchor, oopsLast, e, orFlags);
      ++oopsKept;
    }
    e = rest;
  }
}

void QDX_XMLBase::chainOops(QDX_Oops* e) { keepOrCount(e, true); }

void QDX_XMLBase::mergeOopsChain(QDX_Oops* chain, bool orFlags) {
  if (!chain) return;
  if (!oopsAnchor) {
    QDX_Oops* rest = chain->next;
    chain->next = nullptr;
    resetCounts();
    oopsAnchor = oopsLast = chain;
    oopsKept = chain->isSummary() ? 0 : 1;
    keepOrCount(rest, true);
    return;
  }
  QDX_raiseAnchor(oopsAnchor, chain, orFlags);
  QDX_Oops* first = chain;
  if (chain->isSummary()) {
    first = chain->next;
    delete chain;
  }
  keepOrCount(first, false);
}

QDX_Oops* QDX_XMLBase::handOutOopsChain() {
  if (oopsDropped && oopsAnchor)
    QDX_chainOops(oopsAnchor, oopsLast, qdxFindingsCount(oopsDropped, droppedSeverity, droppedInDTD, droppedNoLocalDTD),
                  false);
  resetCounts();
  oopsTemp = oopsAnchor;
  oopsAnchor = nullptr;
  oopsLast = nullptr;
  return oopsTemp;
}

QDX_Oops* QDX_XMLBase::handOutStorageFailure(const char* doneTo, const char* badData) {
  auto make = [&] { return new (std::nothrow) QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, doneTo, badData); };
  QDX_Oops* o = make();
  if (!o) {
    // The findings go to make room for the one object that says why.
    QDX_deleteOopsChain(oopsAnchor);
    oopsAnchor = oopsLast = nullptr;
    o = make();
  }
  if (!oopsAnchor) {
    resetCounts();
    oopsAnchor = oopsLast = new (std::nothrow) QDX_Oops(QDX_SUM);
  }
  // Kept even past the bound: it says why the operation stopped.
  if (o) QDX_chainOops(oopsAnchor, oopsLast, o, true);
  // Not one object could be had: nothing the library could say would reach
  // the caller.
  if (!oopsAnchor) throw std::bad_alloc();
  return handOutOopsChain();
}

}  // namespace com_kwd_tessel_quillan_qdx
