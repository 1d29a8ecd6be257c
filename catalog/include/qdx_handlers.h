// Entity resolver and parser error handlers of the catalog library.
#pragma once
#include <string>

#include <xercesc/dom/DOMErrorHandler.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/InputSource.hpp>

namespace com_kwd_tessel_quillan_qdx {

class QDX_Shelf;

// Answers the DTD request of a catalog from the local DTD directory. Every
// other external entity is refused: default resolution is off in the parser.
class QDX_EntityResolver : public xercesc::EntityResolver {
 public:
  QDX_EntityResolver();
  ~QDX_EntityResolver() override;
  void setDebugOn() { debug = 1; }
  void setDebugOff() { debug = 0; }
  void setQDX_LocalDirectory(const char* dir);
  void setQDX_DTD_Root(const char* root);
  xercesc::InputSource* resolveEntity(const XMLCh* const publicId,
                                      const XMLCh* const systemId) override;

  int debug = 0;
  char* theQDX_LocalDirectory = nullptr;
  char* theQDX_DTD_Root = nullptr;
};

class QDX_SAXErrorHandler : public xercesc::ErrorHandler {
 public:
  explicit QDX_SAXErrorHandler(QDX_Shelf* shelf);
  ~QDX_SAXErrorHandler() override = default;
  void warning(const xercesc::SAXParseException& e) override;
  void error(const xercesc::SAXParseException& e) override;
  void fatalError(const xercesc::SAXParseException& e) override;
  void resetErrors() override {}

  QDX_Shelf* theShelf = nullptr;
  // Set by fatalError. The chain is handed out when the parser has returned:
  // an exception of ours thrown through the parser leaves its grammar cache
  // damaged, so the parser is left to stop by itself.
  bool fatalSeen = false;

 private:
  void report(const xercesc::SAXParseException& e, int16_t severity, const char* name);
  // Whether the finding lies in the DTD the shelf read, without making its
  // object.
  bool foundInDTD(const xercesc::SAXParseException& e);
  std::u16string lastSystemId;
  std::string lastDTD;
  bool lastInDTD = false;
};

class QDX_DOMErrorHandler : public xercesc::DOMErrorHandler {
 public:
  explicit QDX_DOMErrorHandler(QDX_Shelf* shelf);
  ~QDX_DOMErrorHandler() override = default;
  bool handleError(const xercesc::DOMError& e) override;

  QDX_Shelf* theShelf = nullptr;
};

}  // namespace com_kwd_tessel_quillan_qdx
