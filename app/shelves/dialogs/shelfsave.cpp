/*
 * Carries a shelf dialog through a save: the permission test, the write, the boxes for failures
 * and notes, and the question that follows. A save can run directly through writeShelf or on a
 * pool thread through saveOnWorker, which hands the failure as an exception pointer to a callback
 * on the dialog's thread; reportSaveFailure turns such a pointer into a box. A property on the
 * dialog marks a running save and is what saving and waitForSave read. The offer functions only
 * build a Question, and offer shows it and picks the return code.
 */
#include "shelfsave.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

#include "QDShelf.h"
#include "ui/llui.h"
#include "vmkSaveFile.h"
#include "vmkjshelf.h"
#include "vmksettingvalue.h"

namespace shelfsave {

// A hook, when given, replaces the file system test altogether.
bool destinationWritable(const QString& file, const std::function<bool(const QString&)>& hook) {
  if (hook) return hook(file);
  const QFileInfo f(file);
  // An existing file is asked itself; for a new one its directory is asked, so /a/b/X depends on
  // /a/b. A directory that does not exist is not writable and gives false.
  return f.exists() ? f.isWritable() : QFileInfo(f.absolutePath()).isWritable();
}

namespace {

// Shared by the failure box and the save notes, where it is also compared with the lines gathered
// so far to keep it from appearing twice.
const QString kNoLocalDtd = QStringLiteral(
    "Your local DTD appears to be out of date or missing.\n"
    "Please upgrade your software to obtain the latest \n"
    "available DTD.  \n");

}  // namespace

bool writeShelf(vmkjshelf& shelf, const QString& file, QWidget* owner) {
  try {
    // A failed save leaves by an exception. The notes are read from the shelf afterwards, so they
    // have to be told after this call.
    shelf.saveShelf(file);
    tellSaveNotes(shelf, owner);
    return true;
  } catch (...) {
    return reportSaveFailure(std::current_exception(), file, owner);
  }
}

// Rethrows the stored exception to sort it by type, which lets a failure caught on another thread
// be shown from the dialog's thread. A null pointer means that the save went through.
bool reportSaveFailure(std::exception_ptr failure, const QString& file, QWidget* owner) {
  if (!failure) return true;
  try {
    std::rethrow_exception(failure);
  } catch (const QDOopsException& e) {
    bool noDtd = false;
    // The missing DTD may be noted on any link of the chain, so the whole chain is walked and one
    // hit is enough.
    for (const QDOopsException* o = &e; o; o = o->nextQDOopsException.get()) noDtd = noDtd || o->noLocalDTD;
    // Another program holds or changed the catalog: the remedy is to try
    // again, not to read the chain.
    const std::string retry = QDOopsRetryText(e);
    // The first that applies wins: the DTD text, then the advice to try again, then the full
    // chain.
    const QString text = noDtd            ? kNoLocalDtd
                         : !retry.empty() ? QString::fromStdString(retry)
                                          : QString::fromStdString(QDOopsToString(e));
    // Where the chain holds the system's reason, the file and the reason
    // follow on a line of their own.
    const std::string reason = noDtd || !retry.empty() ? std::string() : QDOopsSystemReason(e);
    llui::ui().message(owner, llui::Icon::Error, llui::kBoxTitle,
                       reason.empty() ? text : text + file + QStringLiteral(": ") + QString::fromStdString(reason));
  } catch (const vmkjshelf::Refused& e) {
    llui::ui().message(owner, llui::Icon::Error, llui::kBoxTitle, QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    llui::ui().message(owner, llui::Icon::Error, QStringLiteral("QDX Error"), QString::fromUtf8(e.what()));
  }
  // The handlers above show their box and then come here, so a failure that was shown answers
  // false.
  return false;
}

// The failed step and the catalog's notes are independent of each other, so one save can bring up
// two boxes, the failed step first.
void tellSaveNotes(const vmkjshelf& shelf, QWidget* owner) {
  if (!shelf.saveStepFailed().isEmpty())
    vmkbook::tellSavedButStepFailed(owner, shelf.getShelfFileName(), shelf.saveStepFailed());
  const QDOopsException* notes = shelf.saveNotes();
  if (!notes) return;
  QStringList lines;
  bool other = false;
  for (const QDOopsException* o = notes; o; o = o->nextQDOopsException.get()) {
    if (o->oopsClass == QDOopsException::QDX_SUM) continue;
    // Both sentences for file errors end in the message, so a link without one is left to the
    // general text. The start of badData then separates a failed folder sync from a failed
    // removal.
    const bool fileIO = o->code == com_kwd_tessel_quillan_qdx::QDX_E_fileIO && !o->message.empty();
    if (o->noLocalDTD) {
      if (!lines.contains(kNoLocalDtd)) lines << kNoLocalDtd;
    } else if (fileIO && o->badData.rfind("fsync(", 0) == 0) {
      // The folder's sync after the catalog's rename: the catalog is the
      // file saved.
      const QString catalog = QString::fromStdString(o->URI);
      lines << vmkbook::savedButStepFailed(catalog, QStringLiteral("cannot sync the folder of ") + catalog +
                                                        QStringLiteral(": ") + QString::fromStdString(o->message));
    } else if (fileIO) {
      // A removal after the catalog went in place: the file it left.
      lines << QStringLiteral("The catalog was saved, but ") + QString::fromStdString(o->URI) +
                   QStringLiteral(" could not be removed after it: ") + QString::fromStdString(o->message) +
                   QStringLiteral(". The catalog's next save removes it.");
    } else {
      // Only remembered here; the chain's text is added once after the loop, however many such
      // links there are.
      other = true;
    }
  }
  // Prints the chain from its head, so links that already have a line above can show up in it
  // again.
  if (other) lines << QString::fromStdString(QDOopsToString(*notes));
  llui::ui().message(owner, llui::Icon::Warning, llui::kBoxTitle, lines.join(QLatin1Char('\n')));
}

namespace {

// Name of the dialog property that saveOnWorker sets and saving reads.
const char* const kSaving = "saving";

// Keeps a dialog whose save runs from being closed.
class KeepOpen : public QObject {
 public:
  // The dialog is the parent, so the filter goes with it if it is destroyed first. Deleting the
  // filter earlier also takes it off the dialog.
  explicit KeepOpen(QDialog& dialog) : QObject(&dialog) { dialog.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // Ignoring the event makes QWidget::close() return false, and returning true keeps the event
      // from the dialog's own handler.
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// Call it on the dialog's thread. The save function runs on another thread and so must not touch
// widgets; whatever has to be shown belongs in done.
void saveOnWorker(QDialog& dialog, std::function<void()> save, std::function<void(std::exception_ptr)> done) {
  dialog.setProperty(kSaving, true);
  dialog.setCursor(Qt::WaitCursor);
  dialog.setEnabled(false);
  auto* keepOpen = new KeepOpen(dialog);
  auto* watcher = new QFutureWatcher<std::exception_ptr>(&dialog);
  // Connected before the future is set, so that even a save that ends at once is noticed. With the
  // dialog as context the handler runs on its thread and is dropped when the dialog is destroyed.
  QObject::connect(watcher, &QFutureWatcherBase::finished, &dialog,
                   [&dialog, watcher, keepOpen, done = std::move(done)] {
                     const std::exception_ptr failure = watcher->result();
                     // Deleted later because this code runs inside the watcher's own signal.
                     watcher->deleteLater();
                     delete keepOpen;
                     dialog.setEnabled(true);
                     dialog.unsetCursor();
                     dialog.setProperty(kSaving, false);
                     // Comes last, after the dialog is released: done can then close it, show
                     // boxes over it or start another save.
                     done(failure);
                   });
  watcher->setFuture(QtConcurrent::run([save = std::move(save)]() -> std::exception_ptr {
    try {
      save();
    } catch (...) {
      // The exception travels as the future's plain result, so result() hands it over instead of
      // throwing it.
      return std::current_exception();
    }
    return nullptr;
  }));
}

// A dialog that never saved lacks the property; the invalid QVariant then converts to false.
bool saving(const QDialog& dialog) { return dialog.property(kSaving).toBool(); }

// The flag is polled every 10 ms. It drops just before done runs, in the same handler, yet exec()
// cannot return until that handler has: if done opens a box with its own event loop, quit() only
// marks this loop to end and done still finishes first.
void waitForSave(QDialog& dialog) {
  if (!saving(dialog)) return;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!saving(dialog)) loop.quit();
  });
  poll.start(10);
  loop.exec();
}

namespace {

// The box that replaces the offer to add dir to the User Defined
// Directories when their line in pgwr.ini cannot hold it.
Question refusedOffer(const QString& opening, const QString& shelf, const QString& dir) {
  // The code is a mere filler, since offer returns its rc for a refused question.
  return {opening + QStringLiteral(" cannot be added") + QStringLiteral("\nto the User Defined Directories.\n") +
              vmksetting::pathListRefusal({dir}) + QStringLiteral("\n\nNOTE: The ") + shelf +
              QStringLiteral(" will not be listed in the List of Shelves."),
          vmkcShelf::SAVE_COMPLETE, true};
}

}  // namespace

// With ADD_UDD as yesCode and SAVE_COMPLETE as rc, Yes gives ADD_UDD and No gives SAVE_COMPLETE.
// No is the preselected answer, so a hasty Enter changes no directories.
short offer(const Question& q, QWidget* owner, short rc) {
  if (q.text.isEmpty()) return rc;
  if (q.refused) {
    llui::ui().message(owner, llui::Icon::Warning, llui::kBoxTitle, q.text);
    return rc;
  }
  return llui::ui().question(owner, llui::kBoxTitle, q.text, llui::Buttons::YesNo, llui::Answer::No) ==
                 llui::Answer::Yes
             ? q.yesCode
             : rc;
}

Question extendedShelfOffer(vmkcShelf::Offer offer, const QString& fileName, const QString& dir) {
  // Shared by the two cases that offer to activate the path, which differ only in their note.
  const QString active = QStringLiteral("The path specified for shelf ") + fileName +
                         QStringLiteral(" is not currently selected") +
                         QStringLiteral("\nas an active directory.  Would you like to make the path ") + dir +
                         QStringLiteral(" active?");
  switch (offer) {
    case vmkcShelf::Offer::None: return {};
    case vmkcShelf::Offer::MakeActiveFromPath:
      return {active + QStringLiteral("\n\nNOTE: The shelf will not be viewable unless the path is made active."),
              vmkcShelf::ADD_ACTIVE_DIR};
    case vmkcShelf::Offer::MakeActiveFromUser:
      return {active + QStringLiteral("\n\nNOTE: The shelf will not be viewable unless the the shelf path is made active."),
              vmkcShelf::ADD_ACTIVE_DIR};
    case vmkcShelf::Offer::AddUserDefined:
      // Tested before asking, so that Yes is not offered for a path the list could not store.
      if (!vmksetting::storableInPathList(dir))
        return refusedOffer(QStringLiteral("The shelf path specified for shelf ") + fileName, QStringLiteral("shelf"),
                            dir);
      return {QStringLiteral("The shelf path specified for shelf ") + fileName + QStringLiteral(" is not part") +
                  QStringLiteral("\nof the User Defined Directory list.  Would you like to add") +
                  QStringLiteral("\nthe shelf path ") + dir + QStringLiteral(" to the User Defined Directories?") +
                  QStringLiteral("\n\nNOTE: The shelf will not be viewable unless the shelf path") +
                  QStringLiteral("\n         is added to the User Defined Directory list."),
              vmkcShelf::ADD_UDD};
  }
  // A value outside the enumeration ends here as an empty question, which offer treats as nothing
  // to ask.
  return {};
}

// The counterpart for bookshelves; here both reasons to activate the path share one text.
Question bookshelfOffer(vmkcShelf::Offer offer, const QString& fileName, const QString& dir) {
  switch (offer) {
    case vmkcShelf::Offer::None: return {};
    case vmkcShelf::Offer::MakeActiveFromPath:
    case vmkcShelf::Offer::MakeActiveFromUser:
      return {QStringLiteral("The path specified for Bookshelf ") + fileName +
                  QStringLiteral(" is not currently selected") +
                  QStringLiteral("\nas an active directory.  Would you like to make the path ") + dir +
                  QStringLiteral(" active?") +
                  QStringLiteral("\n\nNOTE: The Bookshelf will not be viewable unless the path is made active."),
              vmkcShelf::ADD_ACTIVE_DIR};
    case vmkcShelf::Offer::AddUserDefined:
      if (!vmksetting::storableInPathList(dir))
        return refusedOffer(QStringLiteral("The path specified for Bookshelf ") + fileName, QStringLiteral("Bookshelf"),
                            dir);
      return {QStringLiteral("The path specified for Bookshelf ") + fileName + QStringLiteral(" is not part") +
                  QStringLiteral("\nof the User Defined Directory list.  Would you like to add") +
                  QStringLiteral("\nthe path ") + dir + QStringLiteral(" to the User Defined Directories?") +
                  QStringLiteral("\n\nNOTE: The Bookshelf will not be viewable unless the path") +
                  QStringLiteral("\n         is added to the User Defined Directory list."),
              vmkcShelf::ADD_UDD};
  }
  return {};
}

}  // namespace shelfsave
