// Process-wide state of the catalog library, built by the first
// QDX_Shelf::initializeQDX and freed by the last terminateQDX.
#pragma once
#include <cstdint>
#include <xercesc/util/XercesDefs.hpp>

#include "qdx_xlate.h"

namespace com_kwd_tessel_quillan_qdx {

extern int QDX_initialized;          // use count; initialised while above 0
// Counts the starts that built the state: a shelf made under one start
// outlives no other.
extern uint64_t QDX_startCount;
extern char* QDX_DTDpath;            // DTD directory, ends with '/'
extern Xlat_info_structure* QDX_conv;  // converter of the API code page
extern char QDX_cp[60];              // name of the API code page
extern const char* QDX_originalDefaultName;  // ICU's default at start
extern char QDX_DTD_BeginsWith[128];  // DTD root URL (host never resolves)
extern char QDX_LineBreakRqst[8];     // line-break text of the interface
extern char empty_string[1];          // shared empty text, never freed

extern const char nameLEXIS[28][9];
extern const int nameLEXISmax;

constexpr char QDX_DTD_SUFFIX[] = "0100.dtd";
constexpr char QDX_DTD_PUBLICID[] = "-//KWD//Pagewright QDX 0.1//EN";

// UTF-16 names for tree access, made from WINDOWS-1252 at start.
extern XMLCh* pxzBR;
extern XMLCh* pxzCOMMONNAME;
extern XMLCh* pxzDATETIME;
extern XMLCh* pxzDOCID;
extern XMLCh* pxzDOCOBJPROCESSING;
extern XMLCh* pxzDOCOBJTYPE;
extern XMLCh* pxzDOCUMENT;
extern XMLCh* pxzEXPIRATION;
extern XMLCh* pxzGENERICPROGRAMS;
extern XMLCh* pxzINDEX;
extern XMLCh* pxzINSTANCE;
extern XMLCh* pxzKEYWORDS;
extern XMLCh* pxzLEXIS;
extern XMLCh* pxzNAME;
extern XMLCh* pxzNO;
extern XMLCh* pxzSHELFHEADER;
extern XMLCh* pxzSPECIFICPROGRAMCOMMAND;
extern XMLCh* pxzSUBJECT;
extern XMLCh* pxzTITLE;
extern XMLCh* pxzAUTHOR;
extern XMLCh* pxzUPDATE;
extern XMLCh* pxzURI;
extern XMLCh* pxzVALIDATE;
extern XMLCh* pxzVERSION;
extern XMLCh* pxzQDX;
extern XMLCh* pxzYES;
extern XMLCh* pxzGENERICPROGRAMLIST;  // " EDITOR BROWSER ... PRINTER "

constexpr int QDX_NAME_CONSTANTS = 27;
// The name constants in the order they are made, with their source texts.
struct QDX_NameConstant {
  XMLCh** target;
  const char* text;
};
extern const QDX_NameConstant QDX_nameConstants[QDX_NAME_CONSTANTS];

// Limit on entity expansions per parse (billion-laughs guard).
constexpr unsigned QDX_ENTITY_EXPANSION_LIMIT = 10000;

}  // namespace com_kwd_tessel_quillan_qdx
