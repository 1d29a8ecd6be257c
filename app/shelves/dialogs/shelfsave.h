// What the shelf dialogs share around a save: the permission check, the
// write with its error boxes, and the offer to show the shelf's directory.
#pragma once

#include <QString>
#include <exception>
#include <functional>

#include "vmkcShelf.h"

class QDialog;
class QWidget;
class vmkjshelf;

namespace shelfsave {

// The file can be replaced, or created in its directory. Nothing is created.
bool destinationWritable(const QString& file, const std::function<bool(const QString&)>& hook);

// Writes the shelf; a catalog error or a failed write is shown over owner
// and answers false. The old file stays whole on failure.
bool writeShelf(vmkjshelf& shelf, const QString& file, QWidget* owner);
// The boxes of writeShelf for a save's failure of file (nothing for none);
// false when there was one.
bool reportSaveFailure(std::exception_ptr failure, const QString& file, QWidget* owner);
// After a save that is done: the notes its catalog went in place with (a
// backup left, the local DTD missing, the folder's sync), in a warning box
// over owner; for a bookshelf, the step that failed after its file went in
// place.
void tellSaveNotes(const vmkjshelf& shelf, QWidget* owner);

// Runs a dialog's save on a thread of the application's pool, since it may
// wait up to the lock bound for another program that holds the file.
// Meanwhile the dialog shows the wait cursor, takes no input, cannot be
// closed and answers saving() true; done then runs on the dialog's thread
// with the save's failure (none when it saved). A dialog that goes first
// drops done.
void saveOnWorker(QDialog& dialog, std::function<void()> save, std::function<void(std::exception_ptr)> done);
bool saving(const QDialog& dialog);
// Returns once the dialog's save has ended and its done has run, handling
// events meanwhile: for a dialog whose run ended while a save still ran.
void waitForSave(QDialog& dialog);

// The question after a save into dir, and the code that Yes gives; an
// empty text asks nothing. A directory that the User Defined Directories
// cannot hold (";", a line break) is not offered: the text then tells why
// and is shown as a box (refused).
struct Question {
  QString text;
  short yesCode = vmkcShelf::SAVE_COMPLETE;
  bool refused = false;
};
Question extendedShelfOffer(vmkcShelf::Offer offer, const QString& fileName, const QString& dir);
Question bookshelfOffer(vmkcShelf::Offer offer, const QString& fileName, const QString& dir);

// Asks q over owner (or shows its refusal); the code after the answer,
// rc when there is nothing to ask or the answer is No.
short offer(const Question& q, QWidget* owner, short rc);

}  // namespace shelfsave
