// One INSTANCE of a catalog document: one file of a publication in one MIME
// type. Owned by its document; every text is in the shelf's code page.
#pragma once
#include <cstdint>
#include <xercesc/dom/DOMElement.hpp>

#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_Document;

class QDX_Instance : public QDX_XMLBase {
 public:
  QDX_Document* instDocument = nullptr;
  Xlat_info_structure* instConverter = nullptr;
  char* instType = nullptr;
  char instName8[9] = {};
  char instVersion8[9] = {};
  char* instURI = nullptr;
  char* instValidate = nullptr;
  char* instTitle = nullptr;
  char* instSubject = nullptr;
  char* instKeywords = nullptr;
  char* instAuthor = nullptr;
  char* instUpdateTimeStamp = nullptr;
  char* instExpirationTimeStamp = nullptr;
  char* instUpdateComment = nullptr;
  xercesc::DOMElement* instDOMElement = nullptr;
  uint64_t serial = 0;  // handle of the binding

  // Throws a QDX_Oops chain when something is left over that cannot be freed.
  ~QDX_Instance() noexcept(false);
  QDX_Instance(const QDX_Instance&) = delete;
  QDX_Instance& operator=(const QDX_Instance&) = delete;

  // Getters never return null; the text belongs to the instance (or, for the
  // three processing-entry getters, to the shelf's table).
  char* getInstanceDocObjType();
  char* getInstanceCommonName();
  char* getInstanceGenericPrograms();
  char* getInstanceSpecificProgramCommand();
  char* getInstanceName();
  char* getInstanceVersion();
  char* getInstanceURI();
  char* getInstanceValidate();
  char* getInstanceTitle();
  char* getInstanceSubject();
  char* getInstanceKeywords();
  char* getInstanceAuthor();
  char* getInstanceUpdateTimeStamp();
  char* getInstanceExpirationTimeStamp();
  char* getInstanceUpdateComment();

  void setInstanceName(const char* value);
  void setInstanceVersion(const char* value);
  void setInstanceURI(const char* value);
  void setInstanceValidate(const char* value);
  void setInstanceTitle(const char* value);
  void setInstanceSubject(const char* value);
  void setInstanceKeywords(const char* value);
  void setInstanceAuthor(const char* value);
  void setInstanceUpdateTimeStamp(const char* value);
  void setInstanceExpirationTimeStamp(const char* value);
  void setInstanceUpdateComment(const char* value);

 protected:
  friend class QDX_Document;
  QDX_Instance(QDX_Document* document, const char* type, const char* name, const char* title, const char* stamp);
  QDX_Instance(xercesc::DOMElement* element, QDX_Document* document, const char* context);
  QDX_Oops* validateInstanceFields(const char* context);
  void freeInstanceVariables();

 private:
  void startChecks(const char* doneTo);
  char* getTextChild(char*& cache, const XMLCh* name, const char* context, bool lfRule);
  char* getStampChild(char*& cache, const XMLCh* name, const char* context, bool notFoundIsAbsent);
  char* getAttrCached(char*& cache, const XMLCh* name, const char* context);
  void setAttr(const XMLCh* name, const char* value, int place);
  void setOptionalAttr(char*& cache, const XMLCh* name, const char* value, const char* setter);
  void setTextChild(char*& cache, const XMLCh* name, const char* value, const char* context, const char* flagName,
                    const char* badData, const XMLCh* l1, const XMLCh* l2, const XMLCh* l3, const XMLCh* l4,
                    const XMLCh* l5);
};

}  // namespace com_kwd_tessel_quillan_qdx
