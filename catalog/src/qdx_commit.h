// Writing a catalog back (QDX_Shelf::commitChanges) and the names it uses.
#pragma once
#include <string>

namespace com_kwd_tessel_quillan_qdx {

// The backup (".ONE") and written (".TWO") names of a catalog, or false for a
// member name (a quoted name whose last character is ')').
bool QDX_commitTempNames(const std::string& catalog, std::string& backup, std::string& written);

// Test seam: called before each step of a commit with the step's name; a
// non-zero result is taken as the error number of that step's failure.
// Steps: "catalog-lock", "backup-open", "backup-copy", "backup-sync", "writer",
// "written-open", "written-write", "written-sync", "verify", "rename",
// "dir-sync", "backup-remove". A failed "backup-remove" leaves the backup
// where it is, as a removal that fails does (the commit is done all the
// same, with a note).
using QDX_CommitFaultFn = int (*)(const char* step);
extern QDX_CommitFaultFn QDX_commitFault;

// Whether the last replacement of this catalog left its state unknown (the
// rename may not have reached the disk); cleared by the next good commit.
bool QDX_commitStatusUnknown(const std::string& catalog);

}  // namespace com_kwd_tessel_quillan_qdx
