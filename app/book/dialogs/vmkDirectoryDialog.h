// The user-defined-directories dialog that follows the writing of a new
// settings file. It belongs to the library program, which installs it;
// until then nothing opens.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vmkDirectoryDialog {

// Opens the dialog (system directory, user data directory, owner).
using Opener = std::function<void(const QString&, const QString&, QWidget*)>;

void install(Opener opener);
// Opens the installed dialog, if any.
void open(const QString& runDir, const QString& userDataDirectory, QWidget* owner);

}  // namespace vmkDirectoryDialog
