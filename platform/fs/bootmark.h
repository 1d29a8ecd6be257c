// What tells this boot of this machine, and this process-number space in
// it, from every other: where a process id names the same process, so that
// a file named after its writer's id can be judged by it here.
#pragma once

#include <string>

namespace llfs {

// The kernel's boot id: random for every boot of every machine, so that no
// other machine shares it, clones included. "" when it cannot be read.
std::string bootId();

// This process's process-number space ("pid:[N]", /proc/self/ns/pid); ""
// when it cannot be read.
std::string pidNamespace();

// The mark a temporary file's name carries: 16 lower-case hex digits of a
// digest of the boot id and the process-number space. Process ids mean the
// same for every process of one mark. "" when either cannot be read: no
// name is then known to be of this boot. Taken again in a child after a
// fork, which may have moved to a space of its own.
std::string temporaryMark();

// Written in a name where the mark is unknown: no known mark is all
// zeros, so no one takes such a file for one of theirs.
inline constexpr char kUnknownMark[] = "0000000000000000";
inline constexpr size_t kMarkLength = 16;

}  // namespace llfs
