// The translation with its filter folder given: the system directory.
#pragma once

#include <cstdint>
#include <string>

namespace vmkmet {

inline constexpr char kSupportLibrary[] = "ISGDI32.DLL";

// The filter file of a type, or an empty name for a type that has none.
std::string importFilterName(int type);
std::string exportFilterName(int type);

int translate(const std::string& systemDir, const std::string& in, const std::string& out, int importType,
              int exportType);

// The progress callback handed to the filters.
int32_t progressCallback(void* status, int32_t type, int32_t kind, intptr_t v1, intptr_t v2, intptr_t v3,
                         intptr_t v4);

}  // namespace vmkmet
