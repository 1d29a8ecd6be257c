// Debug flag word, debug file and the replaceable writers of the catalog
// library. Every diagnostic text of the library goes through pQDXdbgWrtr.
#pragma once
#include "qdx_writers.h"

namespace com_kwd_tessel_quillan_qdx {

extern uint32_t QDX_debug;     // flag word; 1 until the first start
extern FILE* QDX_debugFile;    // standard error until a start names a file
extern QDX_WriterFn pQDXdbgWrtr;
extern QDX_WriterVFn pQDXdbgWrtrV;

// Writes the listing of the flag bits (standard output for a null stream).
void printQDXdebugCodes(FILE* stream);

}  // namespace com_kwd_tessel_quillan_qdx
