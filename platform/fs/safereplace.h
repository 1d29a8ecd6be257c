// Replacing a file so that the old content survives every failure: the new
// content goes to a temporary file created exclusively in the target's own
// directory (never through a link), is flushed and synced, and only then is
// renamed over the target. The temporary name carries the writer's process
// id and the writer holds the file locked while it lives; every replacement
// first removes the temporary files of its target that a killed writer
// left (no one holds their lock): a killed save leaves nothing that stays,
// and a live writer's file is never touched, wherever the writer runs.
#pragma once

#include <string>
#include <string_view>

namespace llfs {

enum class Step;

// Replace puts the new file in place whether or not the target exists;
// CreateNew only where no file of the target's name exists by the time of
// the rename, so that of two programs creating one file only one succeeds.
enum class ReplaceMode { Replace, CreateNew };

// Replaces (or creates) target with data. An existing target keeps its
// permission bits. On failure the target is untouched, the temporary file is
// gone, error (when given) holds the reason and failedStep (when given) the
// step that failed, and errno the system's code for the cause (EEXIST when
// CreateNew found the target existing).
bool replaceFile(const std::string& target, std::string_view data, std::string* error = nullptr,
                 Step* failedStep = nullptr, ReplaceMode mode = ReplaceMode::Replace);

// The temporary name of a save of target, as a template for
// OwnedTemp::create: ".NAME.tmp-PID-XXXXXX" in target's folder, NAME its
// file name, PID this process's id. The leading dot and ".tmp-" mark it as
// this system's; no user names a file so.
std::string temporaryTemplate(const std::string& target);

// Removes the temporary files of saves of target that killed writers left
// (removeStaleFiles); the number removed.
int removeStaleTemporaries(const std::string& target);

// Copies source over target with replaceFile.
bool copyFile(const std::string& source, const std::string& target, std::string* error = nullptr);

// Reads a whole regular file; false when it cannot be read.
bool readFile(const std::string& path, std::string& data, std::string* error = nullptr);

// The steps of replaceFile where a test may inject a failure (tests run as
// root, where permissions refuse nothing).
enum class Step { Create, Write, Sync, Rename };
// The next time replaceFile reaches the step (after passing it `skip` times),
// it fails with errno code err. One shot; err 0 clears it.
void failNextForTesting(Step step, int err, int skip = 0);
void clearFailureForTesting();

}  // namespace llfs
