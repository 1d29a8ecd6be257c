// Working copies of user dictionaries: private files in the temporary
// folder that hold a dictionary's edits until it is saved or closed.
#pragma once

#include <cstdint>
#include <string>

namespace yvd {

constexpr uint16_t kWorkingCopyMade = 73;
constexpr uint16_t kWorkingCopyUnavailable = 50;

struct WorkingCopy {
  std::string path;
  int fd = -1;  // open for reading and writing; the caller closes it
};

// The folder of working copies: TMPDIR, TMP or TEMP, the first that is set
// and names an existing folder, trailing separators removed; else the
// system's temporary folder.
std::string workingCopyFolder();

// Name number i (0 to 62^3 - 1) in folder: "NLP", three letters, ".", this
// process's id, ".tmp". The id tells whose a copy left by a killed process is.
std::string workingCopyName(const std::string& folder, uint32_t i);

// Removes the working copies in folder of this user's processes that have
// gone; the number removed.
int removeStaleWorkingCopies(const std::string& folder);

// A dictionary is saved into a file beside it, named target + "." + the
// process's id + "." + six characters, which is then renamed over it. The
// template for mkstemp.
std::string saveFileTemplate(const std::string& target);

// Removes the save files beside target (of target's own name) of this
// user's processes that have gone; the number removed.
int removeStaleSaveFiles(const std::string& target);

// Removes stale working copies, then creates the first free name
// exclusively, without following links, mode 0600. kWorkingCopyMade, or
// kWorkingCopyUnavailable.
uint16_t makeWorkingCopy(WorkingCopy& out);

}  // namespace yvd
