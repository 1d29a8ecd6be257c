// Working copies of user dictionaries: private files in the temporary
// folder that hold a dictionary's edits until it is saved or closed.
#pragma once

#include <cstdint>
#include <string>

#include "fs/ownedtemp.h"

namespace yvd {

constexpr uint16_t kWorkingCopyMade = 73;
constexpr uint16_t kWorkingCopyUnavailable = 50;

// A working copy is held open and locked for its whole life, so that no
// other program takes it for a killed process's; it is removed when it goes
// (unless kept).
using WorkingCopy = llfs::OwnedTemp;

// The folder of working copies: TMPDIR, TMP or TEMP, the first that is set
// and names an existing folder, trailing separators removed; else the
// system's temporary folder.
std::string workingCopyFolder();

// Name number i (0 to 62^3 - 1) in folder: "NLP", three letters, ".", this
// process's id, ".tmp". The id tells whose a copy left by a killed process is.
std::string workingCopyName(const std::string& folder, uint32_t i);

// Removes the working copies in folder that killed processes of this user
// left (their process is not seen and no one holds their lock); the number
// removed.
int removeStaleWorkingCopies(const std::string& folder);

// Removes stale working copies, then creates the first free name
// exclusively, without following links, mode 0600, and holds it.
// kWorkingCopyMade, or kWorkingCopyUnavailable.
uint16_t makeWorkingCopy(WorkingCopy& out);

}  // namespace yvd
