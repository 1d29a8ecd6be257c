// Common base of shelves, documents and instances: ownership flags, the error
// chain, the field checkers and the text helpers over the catalog tree.
#pragma once
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include <new>

#include "qdx_oops.h"
#include "qdx_xlate.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_XMLBase {
 public:
  bool deletePermitted = false;
  bool keepDOMNode = false;
  QDX_Oops* oopsAnchor = nullptr;
  QDX_Oops* oopsLast = nullptr;
  QDX_Oops* oopsTemp = nullptr;

  // Checkers: null when valid, else one new error object for the caller.
  static QDX_Oops* titleChecker(Xlat_info_structure* cd, const char* title, const char* context);
  static QDX_Oops* portableFilenameChecker(const char* name, const char* context);
  static QDX_Oops* languageChecker(const char* name, const char* context);
  static QDX_Oops* docnumChecker(const char* identifier, const char* context);
  static QDX_Oops* datetimeChecker(const char* text, const char* context);
  static char* removeLFs(char* text);

  // Chain discipline: start a summary anchor, chain, merge, hand out.
  void startOopsChain();
  void chainOops(QDX_Oops* e);
  void mergeOopsChain(QDX_Oops* chain, bool orFlags);
  QDX_Oops* handOutOopsChain();

  // A hostile catalog can make a million findings of a kilobyte each: a
  // chain keeps its first kFindingsKept and counts the rest, which still
  // raise the summary's severity and DTD flags. Handing out ends such a
  // chain with one QDX_E_findingsdropped element holding the count.
  static constexpr size_t kFindingsKept = 1000;
  bool findingsFull() const { return oopsKept >= kFindingsKept; }
  // A finding past the bound, counted without being made.
  void countDropped(int16_t severity, bool errorInDTD, bool noLocalDTD);

  // Runs f; running out of heap anywhere in it (std::bad_alloc, or the
  // parser's own out-of-memory exception) hands out the object's chain
  // ended by a storage failure instead, as the result.
  template <class F>
  QDX_Oops* storageFailureIn(F&& f, const char* doneTo, const char* badData) {
    try {
      f();
      return nullptr;
    } catch (const std::bad_alloc&) {
    } catch (const xercesc::OutOfMemoryException&) {
    }
    return handOutStorageFailure(doneTo, badData);
  }
  QDX_Oops* handOutStorageFailure(const char* doneTo, const char* badData);

 protected:
  size_t oopsKept = 0;      // findings on the chain
  uint64_t oopsDropped = 0;  // findings counted past the bound
  int16_t droppedSeverity = QDX_SEV_UNSET_MIN;
  bool droppedInDTD = false;
  bool droppedNoLocalDTD = false;
  void keepOrCount(QDX_Oops* e, bool orFlags);
  void resetCounts();

  static int noLFsStringLen(const XMLCh* text);
  static bool isAllWhitespace(const XMLCh* text);
  static bool isAllWhitespace(const char* text);
  // Finds, adds or deletes one child; the list after returned names the
  // elements that may follow it, ended by a null pointer. The list's first
  // name is a parameter of its own: the variable part cannot start after a
  // reference.
  static bool findSubElement(Xlat_info_structure* cd, xercesc::DOMElement*& parent,
                             const XMLCh* name, bool add, bool del, const char* newValue,
                             const char* context, xercesc::DOMElement*& returned, const XMLCh* later, ...);
  static char* constructBrokenTextContent(Xlat_info_structure* cd, const xercesc::DOMNode* node,
                                          const char* context, QDX_Oops*& oops, int depth,
                                          bool dumpPermitted);
  // The text of the first child element `name` (line breaks as the
  // interface's text) or the DATETIME of it, kept in cache: empty_string when
  // the child is missing. A DOM "not found" counts as missing for text, and
  // for a stamp when notFoundIsAbsent; other DOM and parser exceptions are
  // thrown as error objects with the context.
  static char* cachedChildText(Xlat_info_structure* cd, const xercesc::DOMElement* parent, const XMLCh* name,
                               const char* context, char*& cache);
  static char* cachedChildStamp(Xlat_info_structure* cd, const xercesc::DOMElement* parent, const XMLCh* name,
                                const char* context, bool notFoundIsAbsent, char*& cache);
  static void storeBrokenTextContent(const char* value, Xlat_info_structure* cd,
                                     const xercesc::DOMElement* element, const char* context,
                                     QDX_Oops*& oops);
};

}  // namespace com_kwd_tessel_quillan_qdx
