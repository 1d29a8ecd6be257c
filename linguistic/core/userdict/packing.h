// Packing of record data with a 30-character table: 4-bit codes for the
// table's characters, an escape for every other byte.
#pragma once

#include <string>
#include <string_view>

#include "compact_store.h"

namespace yvd {

// Packs data; kAddStructure when the packed bytes would exceed 65535.
AddStatus packData(std::string_view table, std::string_view data, std::string& out);
// Unpacks exactly length bytes; kAddStructure when the packed bytes end early.
AddStatus unpackData(std::string_view table, std::string_view packed, size_t length, std::string& out);

}  // namespace yvd
