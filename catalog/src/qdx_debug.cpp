/*
 * Holds the debug flag word, the debug stream and the replaceable writer pointers, and supplies
 * the default writers behind those pointers. printQDXdebugCodes lists the flag bits from three
 * tables and fills the unassigned range between them with a loop. The default writers send
 * formatted text to QDX_debugFile and answer an errno value, 0 when nothing failed.
 */
#include "qdx_debug.h"

#include <cerrno>

namespace com_kwd_tessel_quillan_qdx {

uint32_t QDX_debug = QDX_D_BASIC;
FILE* QDX_debugFile = stderr;
QDX_WriterFn pQDXdbgWrtr = QDXdebugWriter;
QDX_WriterVFn pQDXdbgWrtrV = QDXdebugWriterV;

namespace {

struct FlagLine {
  const char* name;
  uint32_t value;
  const char* description;
};

const FlagLine kSectionFlags[] = {
    {"QDX_D_BASIC", 0x0001, "basic debugging (general debug msgs)"},
    {"QDX_D_Document", 0x0002, "debug QDX_Document class"},
    {"QDX_D_NBI", 0x0004, "gen'l QDX NBI layer debugging"},
    {"QDX_D_EntityResolver", 0x0008, "debug QDX_EntityResolver class"},
    {"QDX_D_Index", 0x0010, "debug QDX_Index class"},
    {"QDX_D_Instance", 0x0020, "debug QDX_Instance class"},
    {"QDX_D_Oops", 0x0040, "debug QDX_Oops class"},
    {"QDX_D_xxxErrorHandler", 0x0080, "debug QDX_???ErrorHandler classes"},
    {"QDX_D_Shelf", 0x0100, "debug QDX_Shelf class"},
    {"QDX_D_Validator", 0x0200, "debug QDX_Validator program"},
    {"QDX_D_QDX", 0x0400, "debug QDX functions"},
    {"QDX_D_Xlate", 0x0800, "debug QDX_Xlate class"},
    {"QDX_D_parser", 0x1000, "debug running the XML parser"},
};
const FlagLine kOtherFlags[] = {
    {"QDX_D_dumpDOMtree", 0x2000, "dump the DOM tree"},
    {"QDX_D_XMLBase", 0x4000, "debug QDX_XMLBase class"},
    {"QDX_D_msgcat", 0x8000, "debug msg.cat. handling"},
};
const FlagLine kModifiers[] = {
    {"QDX_D_verbosely", 0x40000000, "debug verbosely"},
    {"QDX_D_interactive", 0x80000000, "debug interactively"},
};

// The value is shown as two 16-bit halves, so 0x40000000 prints as "4000 0000".
void printFlag(FILE* out, const char* name, uint32_t value, const char* gap, const char* description) {
  std::fprintf(out, "  %-23s%04X %04X%s%s\n", name, unsigned(value >> 16), unsigned(value & 0xFFFF), gap,
               description);
}

}  // namespace

void printQDXdebugCodes(FILE* stream) {
  FILE* out = stream ? stream : stdout;
  std::fprintf(out, "  flag name              hex value        description\n");
  for (const FlagLine& f : kSectionFlags) printFlag(out, f.name, f.value, "   ", f.description);
  std::fprintf(out, "   ******* define other bits here, as required ********\n");
  for (const FlagLine& f : kOtherFlags) printFlag(out, f.name, f.value, "   ", f.description);
  // Covers the 14 bits between the last entry of kOtherFlags (0x8000) and the first modifier
  // (0x40000000). A bit that gets a name in the tables must leave this range, or it is listed
  // twice.
  for (uint32_t bit = 0x10000; bit <= 0x20000000; bit <<= 1) {
    char name[32];
    std::snprintf(name, sizeof name, "QDX_D_unasgn%08X", unsigned(bit));
    printFlag(out, name, bit, "       ", "* available *");
  }
  std::fprintf(out, "   ******* modifiers to use with section flags ********\n");
  for (const FlagLine& f : kModifiers) printFlag(out, f.name, f.value, "   ", f.description);
  std::fprintf(out, "   (the platform port layer has no debuggable code of its own)\n");
  std::fflush(out);
}

}  // namespace com_kwd_tessel_quillan_qdx

using namespace com_kwd_tessel_quillan_qdx;

// errno is cleared before each step so that an older error is not reported as this call's. The
// flush runs even after a failed write, but the write's error is the one returned. A null
// QDX_debugFile is set to standard error for later calls too.
extern "C" int QDXdebugWriterV(const char* format, va_list args) {
  if (!QDX_debugFile) QDX_debugFile = stderr;
  errno = 0;
  std::vfprintf(QDX_debugFile, format, args);
  int writeErr = errno;
  errno = 0;
  std::fflush(QDX_debugFile);
  return writeErr != 0 ? writeErr : errno;
}

// Calls QDXdebugWriterV directly, not through pQDXdbgWrtrV, so replacing that pointer alone does
// not change where this function writes.
extern "C" int QDXdebugWriter(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int rc = QDXdebugWriterV(format, args);
  va_end(args);
  return rc;
}
