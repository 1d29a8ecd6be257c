/*
 * Defines the process-wide state that the first start fills in and the last end releases, together
 * with the library's constant tables. Pointers begin as null and the use count as 0, which is how
 * the rest of the library sees that nothing has been started. The name table ties each pxz pointer
 * to its source text, so start and end can both work by looping over it.
 */
#include "qdx_globals.h"

namespace com_kwd_tessel_quillan_qdx {

int QDX_initialized = 0;
uint64_t QDX_startCount = 0;
// Allocated with strdup at start, so it is released with free.
char* QDX_DTDpath = nullptr;
Xlat_info_structure* QDX_conv = nullptr;
// Holds 59 characters and the terminator; the start cuts a longer name to fit.
char QDX_cp[60] = "";
const char* QDX_originalDefaultName = nullptr;
// The host lies in the reserved .invalid domain, so the address never
// resolves; the DTD is always taken from the system directory.
char QDX_DTD_BeginsWith[128] = "http://dtd.lumeleaf.invalid/epubs/df/qdx";
// Room for 7 characters and the terminator; the default text uses 6.
char QDX_LineBreakRqst[8] = "<BR />";
char empty_string[1] = "";

// Each name has 7 characters, so with its terminator it fills 8 of the 9 bytes. The order is not
// alphabetical, which rules out a binary search.
const char nameLEXIS[28][9] = {
    "ZUVDUTC", "ZUVFREN", "ZUVBPOR", "ZUVPORT", "ZUVENGL", "ZUVTHAI", "ZUVARAB",
    "ZUVCROA", "ZUVHEBR", "ZUVSLOE", "ZUVFARS", "ZUVHUNG", "ZUVPOLI", "ZUVSLOV",
    "ZUVCZEC", "ZUVRUSS", "ZUVTURK", "ZUVGREE", "ZUVICEL", "ZUVFINN", "ZUVCFRE",
    "ZUVDANI", "ZUVGERM", "ZUVITAL", "ZUVNORW", "ZUVSPAN", "ZUVSWED", "ZUVUKEN"};
const int nameLEXISmax = 28;

XMLCh* pxzBR = nullptr;
XMLCh* pxzCOMMONNAME = nullptr;
XMLCh* pxzDATETIME = nullptr;
XMLCh* pxzDOCID = nullptr;
XMLCh* pxzDOCOBJPROCESSING = nullptr;
XMLCh* pxzDOCOBJTYPE = nullptr;
XMLCh* pxzDOCUMENT = nullptr;
XMLCh* pxzEXPIRATION = nullptr;
XMLCh* pxzGENERICPROGRAMS = nullptr;
XMLCh* pxzINDEX = nullptr;
XMLCh* pxzINSTANCE = nullptr;
XMLCh* pxzKEYWORDS = nullptr;
XMLCh* pxzLEXIS = nullptr;
XMLCh* pxzNAME = nullptr;
XMLCh* pxzNO = nullptr;
XMLCh* pxzSHELFHEADER = nullptr;
XMLCh* pxzSPECIFICPROGRAMCOMMAND = nullptr;
XMLCh* pxzSUBJECT = nullptr;
XMLCh* pxzTITLE = nullptr;
XMLCh* pxzAUTHOR = nullptr;
XMLCh* pxzUPDATE = nullptr;
XMLCh* pxzURI = nullptr;
XMLCh* pxzVALIDATE = nullptr;
XMLCh* pxzVERSION = nullptr;
XMLCh* pxzQDX = nullptr;
XMLCh* pxzYES = nullptr;
XMLCh* pxzGENERICPROGRAMLIST = nullptr;

// A new name needs its pointer, its extern declaration, an entry here and a higher
// QDX_NAME_CONSTANTS. With the constant raised but no entry added, the last target would be null,
// and the loops in start and end dereference each target.
const QDX_NameConstant QDX_nameConstants[QDX_NAME_CONSTANTS] = {
    {&pxzBR, "BR"},
    {&pxzCOMMONNAME, "COMMONNAME"},
    {&pxzDATETIME, "DATETIME"},
    {&pxzDOCID, "DOCID"},
    {&pxzDOCOBJPROCESSING, "DOCOBJPROCESSING"},
    {&pxzDOCOBJTYPE, "DOCOBJTYPE"},
    {&pxzDOCUMENT, "DOCUMENT"},
    {&pxzEXPIRATION, "EXPIRATION"},
    {&pxzGENERICPROGRAMS, "GENERICPROGRAMS"},
    {&pxzINDEX, "INDEX"},
    {&pxzINSTANCE, "INSTANCE"},
    {&pxzKEYWORDS, "KEYWORDS"},
    {&pxzLEXIS, "LEXIS"},
    {&pxzNAME, "NAME"},
    {&pxzNO, "NO"},
    {&pxzSHELFHEADER, "SHELFHEADER"},
    {&pxzSPECIFICPROGRAMCOMMAND, "SPECIFICPROGRAMCOMMAND"},
    {&pxzSUBJECT, "SUBJECT"},
    {&pxzTITLE, "TITLE"},
    {&pxzAUTHOR, "AUTHOR"},
    {&pxzUPDATE, "UPDATE"},
    {&pxzURI, "URI"},
    {&pxzVALIDATE, "VALIDATE"},
    {&pxzVERSION, "VERSION"},
    {&pxzQDX, "QDX"},
    {&pxzYES, "YES"},
    {&pxzGENERICPROGRAMLIST,
     " EDITOR BROWSER IMAGEVIEWER PSVIEWER SPREADSHEET DATABASE WORDPROCESSOR PRESENTATION PGWRT PRINTER "},
};

}  // namespace com_kwd_tessel_quillan_qdx
