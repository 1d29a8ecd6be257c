// What Search Shelves and Quick Search gather before their dialog opens:
// the publications of the selected shelves, read and located on the book
// search path. Reading a shelf may wait for another program's lock, so the
// gathering runs on a worker (vmkSearchGatherer) and the window only shows
// its outcome.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include "vmkShelfSearchRules.h"

namespace vmksearchgather {

enum class Mode { Shelves, Quick };

// Held: another program held the shelf past the lock bound (or changed it
// under the read); the remedy is to try again, not to look for damage.
enum class Failure { None, Io, Held, Catalog, Other };

struct ShelfRead {
  Failure failure = Failure::None;
  QString text;  // the reason, for the trace and the "Unknown error" box
  QStringList files, names, titles;
};

// Reads one shelf's publication lists; safe on any thread.
ShelfRead readShelf(const QString& file, const QString& runDir, const QString& userDataDirectory);

struct ShelfFailure {
  Failure failure = Failure::None;
  QString file;
  QString text;
};

struct Gathered {
  vmksearch::BookList books;  // located, in the shelves' order
  QStringList notFound;       // names, from the last publication to the first
  QList<ShelfFailure> failures;
  int read = 0;  // publications read from the shelves, found or not
  // Quick Search: the selected shelf files that could be read, and whether
  // one of them qualifies.
  QStringList selectedShelves;
  bool qualifies = false;
  bool cancelled = false;
};

// A selected shelf row: entry 0 the shelf's file, entry 4 its index file.
// Search Shelves stops reading at the first shelf that fails; Quick Search
// leaves it out and reads the next one. Stops before the next shelf once
// cancelled.
Gathered gather(Mode mode, const QList<QStringList>& rows, const QString& runDir, const QString& userDataDirectory,
                const QStringList& bookDirectories, const std::atomic<bool>& cancelled);

// The words for a shelf another program holds, under "IO Error".
QString heldMessage(const QString& file);

}  // namespace vmksearchgather

Q_DECLARE_METATYPE(vmksearchgather::Gathered)

// Runs one gathering at a time on a thread of the application's pool and
// hands its outcome back here by queued call; a newer start overtakes the
// running one, which stops before its next shelf and whose outcome is
// dropped.
class vmkSearchGatherer : public QObject {
  Q_OBJECT
 public:
  explicit vmkSearchGatherer(QObject* parent = nullptr);
  ~vmkSearchGatherer() override;
  void start(vmksearchgather::Mode mode, const QList<QStringList>& rows, const QString& runDir,
             const QString& userDataDirectory, const QStringList& bookDirectories);
  // Stops the running gathering before its next shelf; nothing is handed
  // back any more.
  void cancel();
  bool busy() const { return pending > 0; }

 signals:
  void finished(vmksearchgather::Mode mode, const vmksearchgather::Gathered& gathered);
  void busyChanged(bool busy);

 private:
  quint64 generation = 0;
  int pending = 0;
  std::shared_ptr<std::atomic<bool>> current;
};
