// When a book's directory may be kept and found again by its file's
// identity (path, device, inode, size, modification and change times).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <tuple>

#include "fs/fileidentity.h"

namespace vmkwam {

using llfs::FileIdentity;
using llfs::fileSettled;

// Decoded occurrence lists kept by all books and kept directories together
// (bytes); tests lower it to reach it with small books.
size_t& keptListBudget();
// What all of them keep now (bytes).
size_t keptListBytes();

}  // namespace vmkwam
