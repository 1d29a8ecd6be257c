// Error objects of the catalog library and their chain. Operations throw a
// pointer to the anchor of a chain; the catcher owns and deletes every element.
#pragma once
#include <cstdint>
#include <xercesc/dom/DOMError.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMRangeException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "qdx_xlate.h"

namespace com_kwd_tessel_quillan_qdx {

// Classes of error objects.
inline constexpr char QDX_XLAT[] = "ICU";
inline constexpr char QDX_QDX[] = "QDXAPI";
inline constexpr char QDX_XML[] = "TALVO";
inline constexpr char QDX_DOM[] = "DOM";
inline constexpr char QDX_RNG[] = "DOMRNG";
inline constexpr char QDX_VAL[] = "DOMVAL";
inline constexpr char QDX_SXP[] = "SAXPARS";
inline constexpr char QDX_SUM[] = "summary";
inline constexpr char QDX_BAD[] = "missing";

// Severities; 0 and above is serious.
constexpr int16_t QDX_SEV_UNSET_MIN = -32767;
constexpr int16_t QDX_SEV_INFO = -1;
constexpr int16_t QDX_SEV_WARNING = 0;
constexpr int16_t QDX_SEV_ERROR = 1;
constexpr int16_t QDX_SEV_FATAL = 2;
constexpr int16_t QDX_SEV_TALVO_EXCEPT = 32764;
constexpr int16_t QDX_SEV_DISASTER = 32765;
constexpr int16_t QDX_SEV_UNSET_MAX = 32766;

constexpr int32_t QDX_NOCODE = INT32_MIN;  // 0x80000000: no code

// Codes of class QDXAPI.
enum : int32_t {
  QDX_E_nostorage = 1, QDX_E_invalidfileid, QDX_E_invalidMIMEtype, QDX_E_invalidCMN,
  QDX_E_blankSPC, QDX_E_duptype, QDX_E_uninitialized, QDX_E_unsupportedenvironment,
  QDX_E_notQDX, QDX_E_texttoolong, QDX_E_nomatchingLEXIS, QDX_E_invaliddocnum,
  QDX_E_dupdoc, QDX_E_unknownMIMEtype, QDX_E_nodocfound, QDX_E_missingtitle,
  QDX_E_nametoolong, QDX_E_invalidname, QDX_E_invalidDT, QDX_E_codepagemismatch,
  QDX_E_badshelf, QDX_E_connected, QDX_E_missingshelf, QDX_E_parserinuse,
  QDX_E_missingobject, QDX_E_lclDTDnotavail, QDX_E_shelfaccesserr, QDX_E_ERnotinit,
  QDX_E_ERlogicerror, QDX_E_baddoc, QDX_E_notmine, QDX_E_alreadyconnected,
  QDX_E_invalidversion, QDX_E_brokenbroken, QDX_E_invalidGEN, QDX_E_notopenforupdate,
  QDX_E_PDSmember, QDX_E_fileaccess, QDX_E_fileIO, QDX_E_statusunknown,
  QDX_E_writersetup, QDX_E_subelementmissing, QDX_E_noINDEX, QDX_E_dupINDEX,
  QDX_E_DOPinuse, QDX_E_changedsinceread,  // 46
  QDX_E_findingsdropped,  // 47: the findings a chain counted but did not keep
  QDX_E_catalogbusy,      // 48: another program held the catalog's lock past the wait
  QDX_E_unexpected        // 49: an exception of no code of its own reached a binding entry point
};

// One row of the class-to-set table of the message catalog.
struct QDX_OopsMessageClass {
  const char* defaultText;
  const char* platformTag;  // null: any build
  char className[8];
};

class QDX_Oops {
 public:
  char oopsClass[8];
  int32_t code;
  char* codePDmsg;
  int16_t severity;
  char* doneTo;
  char* badData;
  int32_t lineNumber;
  int32_t colNumber;
  int32_t offset;
  char* URI;
  char* msg;
  bool errorInDTD;
  bool noLocalDTD;
  const xercesc::DOMNode* DOMNode;
  QDX_Oops* next;

  // Summary anchors and other class-only objects.
  explicit QDX_Oops(const char* oopsClass);
  // The 3-7 operand form; a null converter means the library converter.
  QDX_Oops(const char* oopsClass, int32_t code, int16_t severity, const char* doneTo = nullptr,
           const char* badData = nullptr, const xercesc::DOMNode* node = nullptr,
           Xlat_info_structure* cd = nullptr);
  QDX_Oops(const char* oopsClass, int32_t code, int16_t severity, const char* doneTo,
           const char* badData, int32_t lineNumber, int32_t colNumber, int32_t offset,
           const char* URI, const char* msg, bool errorInDTD, bool noLocalDTD,
           const xercesc::DOMNode* node, QDX_Oops* next);
  QDX_Oops(Xlat_info_structure* cd, const xercesc::DOMError& e, const char* doneTo,
           const char* badData);
  QDX_Oops(Xlat_info_structure* cd, const xercesc::SAXParseException& e, int16_t severity,
           const char* doneTo, const char* badData);
  QDX_Oops(Xlat_info_structure* cd, const xercesc::DOMRangeException& e, const char* doneTo,
           const char* badData);
  QDX_Oops(Xlat_info_structure* cd, const xercesc::DOMException& e, const char* doneTo,
           const char* badData);
  QDX_Oops(Xlat_info_structure* cd, const xercesc::XMLException& e, const char* doneTo,
           const char* badData);
  ~QDX_Oops();
  QDX_Oops(const QDX_Oops&) = delete;
  QDX_Oops& operator=(const QDX_Oops&) = delete;

  // Problem-determination text from the message catalog; owned by this object.
  char* getPDMsgForCode();
  int fdump(const char* context, const char* prefix, const char* suffix);
  int xdump(const char* context);

  static void* msgCatHandle;
  static const QDX_OopsMessageClass oopsMessageClass[];
  static const int oopsMessageClassLimit;
  static const char AMsg[];
  static const char BMsg[];
  static const char NMsg[];
  // The platform tag of this build, used to pick a row of the class table.
  static const char platformTag[];

  bool isSummary() const;

 protected:
  friend class QDX_Shelf;
  static void closeMsgCat();

 private:
  void setClass(const char* cls);
  void traceNew(const char* line);
  void fillDoneToBadData(const char* doneTo, const char* badData, const xercesc::DOMNode* node,
                         Xlat_info_structure* cd);
};

// Chain operations shared by every object that collects errors.
// The anchor takes the other's severity when higher, and with orFlags its
// DTD flags.
void QDX_raiseAnchor(QDX_Oops* anchor, const QDX_Oops* other, bool orFlags);
// Appends e; a summary anchor takes the worst severity and, unless told
// otherwise, the DTD flags.
void QDX_chainOops(QDX_Oops*& anchor, QDX_Oops*& last, QDX_Oops* e, bool orFlags = true);
// Merges a caught chain; orFlags also carries its DTD flags to the anchor.
void QDX_mergeOopsChain(QDX_Oops*& anchor, QDX_Oops*& last, QDX_Oops* chain, bool orFlags);
// Deletes every element of a chain.
void QDX_deleteOopsChain(QDX_Oops* chain);

}  // namespace com_kwd_tessel_quillan_qdx
