// One DOCUMENT of a catalog: a publication with one instance per MIME type.
// Documents belong to their shelf, which alone makes and deletes them.
#pragma once
#include <cstdint>
#include <xercesc/dom/DOMElement.hpp>

#include "qdx_instance.h"
#include "qdx_xmlbase.h"

namespace com_kwd_tessel_quillan_qdx {

class QDX_Shelf;

class QDX_Document : public QDX_XMLBase {
 public:
  struct ielem {
    ielem* next;
    ielem* prev;
    xercesc::DOMElement* instDOMElement;
    QDX_Instance* instObj;
    const char* instType;  // the instance's own text
  };

  ielem* ielemWork = nullptr;
  ielem* instCursor = nullptr;
  ielem* connFirst = nullptr;
  ielem* connLast = nullptr;
  ielem* unconnFirst = nullptr;
  ielem* unconnLast = nullptr;
  QDX_Shelf* docShelf = nullptr;
  char docID[65] = {};
  xercesc::DOMElement* docDOMElement = nullptr;
  uint64_t serial = 0;  // handle of the binding

  char* getDocumentDocID();
  QDX_Instance* getDocumentFirstInstance();
  QDX_Instance* getDocumentNextInstance();
  QDX_Instance* getDocumentInstance(const char* type);
  QDX_Instance* createDocumentInstance(const char* type, const char* name, const char* title, const char* stamp);
  void appendDocumentInstance(QDX_Instance* instance);
  // Deleting the last connected instance deletes this document too.
  void deleteDocumentInstance(QDX_Instance* instance);

  ~QDX_Document() noexcept(false);
  QDX_Document(const QDX_Document&) = delete;
  QDX_Document& operator=(const QDX_Document&) = delete;

 protected:
  friend class QDX_Shelf;
  QDX_Document(const char* docid, QDX_Shelf* shelf);
  QDX_Document(xercesc::DOMElement* element, QDX_Shelf* shelf, const char* context);
  QDX_Oops* buildInstanceList(const char* context);
  bool addINSTANCE(QDX_Instance* instance, const char* context);
  QDX_Oops* validateDOTs(const char* context);
  bool validateOne(ielem* element, const char* context);
  int findDupType(const char* type);
  void removeFromInstanceChain(ielem*& first, ielem*& last, ielem*& element);

 private:
  bool buildingFromFile = false;
  void startChecks(const char* doneTo);
  void freeConnectedINSTANCEchain();
  void freeUnconnectedINSTANCEchain();
  static ielem* findIn(ielem* first, const QDX_Instance* instance);
};

}  // namespace com_kwd_tessel_quillan_qdx
