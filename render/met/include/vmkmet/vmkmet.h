// Metafile pictures through the outside graphics filters: an import filter
// reads the source file and feeds it to an export filter that writes the
// target. The filters and their support library are loaded only from the
// system directory, which is the folder that holds this library.
#pragma once

#include <string>

namespace vmkmet {

// Filter types.
enum FilterType : int {
  kMetImport = 1,  // "immet2.flt"
  kGdfImport = 2,  // "imgdf2.flt"
  kGifExport = 3,  // "ebgif2.flt"
  kWmfType = 4,    // import "imwmf2.flt", export "emwmf2.flt"
};

// Translates in to out. -1: the support library or a filter cannot be loaded
// or set up (an unknown type included); 1: the import filter has no
// ImportFile or the export filter no dd_entry; otherwise what ImportFile
// returned, 0 when the target was written. Takes the library's lock.
int gTranslate(const std::string& in, const std::string& out, int importType, int exportType);

}  // namespace vmkmet

// The same entry with C linkage; in and out are UTF-8 paths.
extern "C" int gTranslate(const char* in, const char* out, int importType, int exportType);
