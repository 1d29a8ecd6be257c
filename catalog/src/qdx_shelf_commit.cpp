// Commit: back the catalog up to .ONE, write the tree to .TWO, read .TWO back
// as a fresh shelf, then rename .TWO over the catalog. Until the rename the
// catalog holds the old content; after it, the new. Every temporary file is
// created exclusively, never through a link, and synced before the rename.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationLS.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include "qdx_commit.h"
#include "fs/claim.h"
#include "fs/ownedtemp.h"
#include "fs/placenew.h"
#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include "qdx_debug.h"
#include "qdx_dump.h"
#include "qdx_lock.h"
#include "qdx_catalogwait.h"
#include "qdx_shelf.h"
#include "qdx_shelf_stamp.h"
#include "qdx_tree.h"

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

QDX_CommitFaultFn QDX_commitFault = nullptr;

namespace {

constexpr char kDoneTo[] = "QDX_Shelf::commitChanges()";
constexpr size_t kCopyBuffer = 1000;

std::set<std::string>& unknownCatalogs() {
  static auto* s = new std::set<std::string>;
  return *s;
}

int fault(const char* step) { return QDX_commitFault ? QDX_commitFault(step) : 0; }

bool endsWithNoCase(const std::string& s, size_t end, const char* suffix) {
  size_t n = std::strlen(suffix);
  return end >= n && strncasecmp(s.c_str() + end - n, suffix, n) == 0;
}

// Writes all of buf to fd; 0 or an error number.
int writeAll(int fd, const char* buf, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, buf, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    buf += n;
    len -= size_t(n);
  }
  return 0;
}

int syncDirOf(const std::string& path) {
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  if (dir.empty()) dir = "/";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// Interactive debugging stops between the steps of a commit.
void waitForKey(const std::string& prompt) {
  if (!(QDX_debug & QDX_D_interactive)) return;
  std::fputs(prompt.c_str(), stdout);
  std::fflush(stdout);
  std::getchar();
}

}  // namespace

bool QDX_commitTempNames(const std::string& catalog, std::string& backup, std::string& written) {
  bool quoted = catalog.size() >= 4 && catalog.compare(0, 3, "//'") == 0 && catalog.back() == '\'';
  size_t end = quoted ? catalog.size() - 1 : catalog.size();
  if (end > 0 && catalog[end - 1] == ')') return false;
  std::string head, tailOne, tailTwo;
  if (endsWithNoCase(catalog, end, ".QDX")) {
    head = catalog.substr(0, end - 4);
    tailOne = ".ONE";
    tailTwo = ".TWO";
  } else if (endsWithNoCase(catalog, end, ".QDSHELF")) {
    head = catalog.substr(0, end - 8);
    tailOne = ".ONEHELF";
    tailTwo = ".TWOHELF";
  } else {
    head = catalog.substr(0, end);
    tailOne = ".ONE";
    tailTwo = ".TWO";
  }
  std::string close = quoted ? "'" : "";
  backup = head + tailOne + close;
  written = head + tailTwo + close;
  return true;
}

bool QDX_commitStatusUnknown(const std::string& catalog) {
  QDX_LibraryLock lock;
  return unknownCatalogs().count(catalog) > 0;
}

namespace {

// One commit of a shelf: the state its steps hand on, and the steps, which
// QDX_Shelf::commitSteps runs in this order. A step either returns with its
// work done or fails: fail() appends what went wrong, lets the commit's
// temporary files go and throws the shelf's chain. The temporary files are
// held locked for their whole life, so that another program's commit of the
// same name tells them from the leftovers of a commit that was killed (which
// it removes); whatever is still held at the end goes, as after any failure.
class Commit {
 public:
  Commit(QDX_Shelf& shelf, bool readStampTaken) : shelf(shelf), readStampTaken(readStampTaken) {}
  Commit(const Commit&) = delete;
  Commit& operator=(const Commit&) = delete;
  ~Commit() {
    // Left by an exception (the heap ran out): kept as after any failure.
    if (unknown || QDX_debug != 0) {
      backupFile.keep();
      writtenFile.keep();
    }
    placed.keep();
  }

  // Preconditions: a usable shelf open for update, a catalog that exists
  // (or, new, does not) and can be read and written; a link resolved to
  // the file it names; the temporary names (a member name is refused).
  void checkPreconditions();
  void nameFiles();
  // The update stamp, unless the caller set one.
  void stampUpdate();
  // An existing catalog: waits for its lock, then checks what may have
  // changed meanwhile (the library ended, the status-unknown mark, the file
  // replaced or rewritten since the shelf read it).
  void lockUnchangedCatalog();
  // An existing catalog: claims NAME.ONE and copies the catalog into it.
  void backUp();
  // The tree serialised, then NAME.TWO claimed, written and synced.
  std::unique_ptr<MemBufFormatTarget> serialise();
  void writeTwo(std::unique_ptr<MemBufFormatTarget> tree);
  // NAME.TWO read back as a shelf of its own.
  void verifyTwo();
  // NAME.TWO renamed over the catalog and the folder synced.
  void putInPlace();
  // NAME.ONE removed; true, or the chain of notes or failures thrown. The
  // catalog is in place by then: a removal that fails is a note, and the
  // next commit removes what it left.
  bool cleanUp();

 private:
  QDX_Shelf& shelf;
  const bool readStampTaken;  // whether the shelf holds a stamp of the file it read
  std::string catalog, backup, written;
  bool unknown = false;
  llfs::LockedFile locked;  // the catalog, locked for the whole commit
  int catalogFd = -1;
  llfs::OwnedTemp backupFile, writtenFile;
  // The written file once renamed into place: held locked until the commit
  // ends, so that no other commit starts on it while this one still has
  // its backup to remove.
  llfs::OwnedTemp placed;
  bool keptBackup = false;  // a backup an earlier commit left, while the state was unknown
  mode_t mode = 0644;       // of the temporary files: an existing catalog's own

  void claimBackup();
  void fillBackup();
  int copyCatalogIntoBackup(int64_t& readCount, int64_t& writtenCount);
  void claimTwo();

  QDX_Oops* oops(int32_t code, int16_t sev, const std::string& bad, const std::string& uri, int err, int32_t offset = -1) {
    return new QDX_Oops(QDX_QDX, code, sev, kDoneTo, bad.c_str(), -1, -1, offset, uri.c_str(),
                        err ? std::strerror(err) : nullptr, false, false, nullptr, nullptr);
  }
  QDX_Oops* fileIO(const std::string& bad, const std::string& uri, int err, int32_t offset = -1) {
    return oops(QDX_E_fileIO, QDX_SEV_FATAL, bad, uri, err, offset);
  }
  // The catalog's access check answered err; msgErr gives the message.
  QDX_Oops* accessRefused(int err, int msgErr) {
    return oops(QDX_E_fileaccess, QDX_SEV_FATAL, qdxFormat("access(%s,R_OK|W_OK) errno=%d", catalog.c_str(), err),
                catalog, msgErr);
  }
  QDX_Oops* changedSinceRead() {
    return oops(QDX_E_changedsinceread, QDX_SEV_FATAL, catalog, catalog, 0);
  }
  // Another program held the catalog (or a temporary file of its name) for
  // the whole wait; badData names a claim or file left in the way.
  QDX_Oops* busy(const std::string& left = {}) {
    return oops(QDX_E_catalogbusy, QDX_SEV_FATAL, left.empty() ? catalog : left, catalog, 0);
  }
  // A new catalog whose file another program made first.
  QDX_Oops* exists(const std::string& bad) { return oops(QDX_E_fileaccess, QDX_SEV_FATAL, bad, catalog, EEXIST); }
  void append(QDX_Oops* o) {
    if (QDX_debug & QDX_D_Oops)
      pQDXdbgWrtr("- chaining new Oops @%8p to chain @%8p/%8p -\n", static_cast<void*>(o),
                  static_cast<void*>(shelf.oopsAnchor), static_cast<void*>(shelf.oopsLast));
    shelf.chainOops(o);
  }
  bool serious() const { return shelf.oopsAnchor->severity >= QDX_SEV_WARNING; }
  // Removes a file by name unless the catalog's state is unknown or the
  // library is debugging (the files are then kept for inspection).
  bool keepsFiles() const { return unknown || QDX_debug != 0; }
  // A removal that failed: fatal before the catalog is in place; after it
  // a note (severity), whose URI is the file left, since the catalog is
  // whole.
  void removeFailed(const std::string& name, int err, int16_t severity = QDX_SEV_FATAL) {
    append(oops(QDX_E_fileIO, severity, qdxFormat("remove(%s) rc=%d, errno=%d", name.c_str(), -1, err),
                severity < QDX_SEV_WARNING ? name : catalog, err));
  }
  // A fault at `step` leaves the file as a failed removal does.
  void removeFile(const std::string& name, const char* step, int16_t severity) {
    if (keepsFiles()) return;
    int err = fault(step);
    if (!err && ::unlink(name.c_str()) != 0 && errno != ENOENT) err = errno;
    if (err) removeFailed(name, err, severity);
  }
  // Lets a temporary file of ours go: removed while its name still names
  // it (never another program's file put in its place), or kept as
  // removeFile keeps.
  void removeTemp(llfs::OwnedTemp& file, const char* step = nullptr, int16_t severity = QDX_SEV_FATAL) {
    if (file.fd() < 0) return;
    if (keepsFiles()) return file.keep();
    const std::string name = file.path();
    int err = step ? fault(step) : 0;
    if (err)
      file.keep();
    else
      err = file.remove();
    if (err) removeFailed(name, err, severity);
  }
  [[noreturn]] void fail(QDX_Oops* o) {
    if (o) append(o);
    if (unknown) append(oops(QDX_E_statusunknown, QDX_SEV_DISASTER, "", catalog, 0));
    removeTemp(writtenFile);
    removeTemp(backupFile);
    keptBackup = false;
    if (QDX_debug & QDX_D_Oops)
      pQDXdbgWrtr("- clearing & throwing Oops chain, oopsAnchor was %8p, oopsLast was %8p -\n",
                  static_cast<void*>(shelf.oopsAnchor), static_cast<void*>(shelf.oopsLast));
    throw shelf.handOutOopsChain();
  }
};

void Commit::checkPreconditions() {
  catalog = shelf.getShelfFileid();
  unknown = unknownCatalogs().count(catalog) > 0;
  if (!shelf.usable) fail(oops(QDX_E_badshelf, QDX_SEV_FATAL, "", catalog, 0));
  if (!shelf.openForUpdate) fail(oops(QDX_E_notopenforupdate, QDX_SEV_FATAL, "", catalog, 0));
  errno = 0;
  const int acc = ::access(catalog.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
  if (!shelf.newShelf && acc != 0) fail(accessRefused(acc, acc));
  // A new catalog's name that names a file that can be used: "file exists".
  if (shelf.newShelf && acc != ENOENT) fail(accessRefused(acc, acc ? acc : EEXIST));
}

void Commit::nameFiles() {
  // A catalog reached through a link is replaced where the link points, so
  // that the link stays.
  struct stat linkStat {};
  if (!shelf.newShelf && ::lstat(catalog.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
    if (char* target = ::realpath(catalog.c_str(), nullptr)) {
      catalog = target;
      std::free(target);
      unknown = unknownCatalogs().count(catalog) > 0;
    }
  }
  if (!QDX_commitTempNames(catalog, backup, written)) fail(oops(QDX_E_PDSmember, QDX_SEV_FATAL, "PDS", catalog, 0));
}

void Commit::stampUpdate() {
  if (!shelf.updateStampSetExplicitly) {
    char stamp[100];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // The setter's own chain, if it throws one, leaves the commit as it is;
    // so does a heap that runs out.
    QDX_Oops* held = shelf.handOutOopsChain();
    try {
      shelf.setShelfUpdateTimeStamp(stamp);
    } catch (...) {
      QDX_deleteOopsChain(held);
      throw;
    }
    shelf.oopsAnchor = shelf.oopsLast = held;
  }
  if (QDX_debug & QDX_D_dumpDOMtree)
    fdumpDOMNode(shelf.thisDOM, shelf.shelfConv, "commitChanges", __LINE__, "step  ==  15  ==", "thisDOM", 999999999,
                 nullptr);
}

void Commit::lockUnchangedCatalog() {
  // Held exclusively until the end, so that no other program reads or
  // replaces the catalog halfway; replaced only while it is the file this
  // shelf read, else another program's change would be lost.
  bool ended = false;
  const int injected = fault("catalog-lock");
  const int lockErr = QDX_CatalogWait::run(
      shelf, [&] { return injected ? injected : locked.lock(catalog, llfs::LockKind::Exclusive); }, ended);
  // Another thread may have ended the library meanwhile: its writer and
  // parser, which the rest needs, are gone.
  if (ended) fail(oops(QDX_E_uninitialized, QDX_SEV_FATAL, "", catalog, 0));
  // Another thread's commit of this catalog may have marked or cleared its
  // state meanwhile.
  unknown = unknownCatalogs().count(catalog) > 0;
  // Where locks are refused, a claim that could not be made whole is what
  // failed: it is named, not the catalog.
  if (lockErr && lockErr != EWOULDBLOCK && !locked.claimFailure().empty())
    fail(fileIO(locked.claimFailure(), llfs::claimPath(catalog), lockErr));
  if (lockErr)
    fail(lockErr == EWOULDBLOCK ? busy(locked.blocker())
                                : fileIO(qdxFormat("fopen(%s,rb) errno=%d", catalog.c_str(), lockErr), catalog, lockErr));
  catalogFd = locked.fd();
  if (!readStampTaken || !QDX_ShelfStamp::taken(shelf).matches(catalogFd)) fail(changedSinceRead());
  mode = locked.status().st_mode & 07777;
}

void Commit::backUp() {
  // With the state unknown, an existing .ONE may be the last good copy and
  // stays as it is; it goes once a commit has made the state known again.
  keptBackup = unknown && ::access(backup.c_str(), F_OK) == 0;
  if (keptBackup) return;
  claimBackup();
  fillBackup();
}

void Commit::claimBackup() {
  int err = fault("backup-open");
  // A leftover no one holds goes first; one another program holds stays,
  // and the commit waits for no one. Without locks, the catalog's claim
  // makes any file of these names a killed commit's.
  if (locked.lockless() && locked.claimed()) {
    llfs::removeUnlockableLeftover(backup);
    llfs::removeUnlockableLeftover(written);
  }
  if (!err) err = backupFile.claim(backup, mode);
  if (err == EBUSY || err == EWOULDBLOCK) fail(busy(backup));
  if (err) fail(fileIO(qdxFormat("fopen(%s,wb+) errno=%d", backup.c_str(), err), backup, err));
}

void Commit::fillBackup() {
  int64_t readCount = 0, writtenCount = 0;
  int err = fault("backup-copy");
  if (!err) err = copyCatalogIntoBackup(readCount, writtenCount);
  if (err && !shelf.oopsAnchor->next)
    append(fileIO(qdxFormat("fread(%s) errno=%d", catalog.c_str(), err), catalog, err));
  if (!err && (err = fault("backup-sync")) == 0 && ::fsync(backupFile.fd()) != 0) err = errno;
  if (err && !serious())
    append(fileIO(qdxFormat("fflush(%s) errno=%d", backup.c_str(), err), backup, err,
                  qdxNarrowLocation(uint64_t(writtenCount))));
  if (!err && readCount != writtenCount)
    append(fileIO(qdxFormat("totalread(%i) <> totalwritten(%i)", int(readCount), int(writtenCount)), catalog, 0,
                  qdxNarrowLocation(uint64_t(readCount))));
  if (serious()) fail(nullptr);
}

// Copies the locked catalog into the backup; a failed read or write is
// appended where it happened. 0 or the error number.
int Commit::copyCatalogIntoBackup(int64_t& readCount, int64_t& writtenCount) {
  char buf[kCopyBuffer];
  for (;;) {
    ssize_t n = ::read(catalogFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      append(fileIO(qdxFormat("fread(%s) errno=%d", catalog.c_str(), err), catalog, err,
                    qdxNarrowLocation(uint64_t(readCount))));
      return err;
    }
    if (n == 0) return 0;
    readCount += n;
    if (const int err = writeAll(backupFile.fd(), buf, size_t(n))) {
      append(fileIO(qdxFormat("fwrite(%s) errno=%d", backup.c_str(), err), catalog, err,
                    qdxNarrowLocation(uint64_t(writtenCount))));
      return err;
    }
    writtenCount += n;
  }
}

// The tree in UTF-16 with a byte-order mark.
std::unique_ptr<MemBufFormatTarget> Commit::serialise() {
  const char* step = "getDOMImplementation(LS) = 0";
  static const XMLCh kLS[] = {'L', 'S', 0};
  DOMImplementation* impl = fault("writer") ? nullptr : DOMImplementationRegistry::getDOMImplementation(kLS);
  if (!impl) fail(oops(QDX_E_writersetup, QDX_SEV_FATAL, step, catalog, 0));
  step = "createDOMWriter()";
  DOMLSSerializer* writer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
  DOMLSOutput* out = static_cast<DOMImplementationLS*>(impl)->createLSOutput();
  std::unique_ptr<MemBufFormatTarget> target;
  std::unique_ptr<QDX_DOMErrorHandler> handler;
  bool ok = false;
  try {
    step = "setErrorHandler";
    handler = std::make_unique<QDX_DOMErrorHandler>(&shelf);
    DOMConfiguration* config = writer->getDomConfig();
    config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(handler.get()));
    step = "setFeature(DiscardDefaultContent)";
    config->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true);
    step = "setFeature(write byte-order-marker)";
    config->setParameter(XMLUni::fgDOMWRTBOM, true);
    step = "new LocalFileFormatTarget = 0";
    target = std::make_unique<MemBufFormatTarget>();
    static const XMLCh kUTF16[] = {'U', 'T', 'F', '-', '1', '6', 0};
    out->setEncoding(kUTF16);
    out->setByteStream(target.get());
    step = written.c_str();
    ok = writer->write(shelf.thisDOM, out);
  } catch (const DOMException& e) {
    if (QDX_debug & QDX_D_parser) pQDXdbgWrtr("writer DOMException catcher entered.\n");
    QDX_Oops* o = new QDX_Oops(shelf.shelfConv, e, kDoneTo, written.c_str());
    o->severity = QDX_SEV_TALVO_EXCEPT;
    append(o);
  } catch (const XMLException& e) {
    if (QDX_debug & QDX_D_parser) pQDXdbgWrtr("writer XMLException catcher entered.\n");
    QDX_Oops* o = new QDX_Oops(shelf.shelfConv, e, kDoneTo, written.c_str());
    o->severity = QDX_SEV_TALVO_EXCEPT;
    append(o);
  } catch (QDX_Oops* o) {
    append(o);
  }
  out->release();
  writer->release();
  if (!ok || serious()) fail(ok ? nullptr : oops(QDX_E_writersetup, QDX_SEV_FATAL, step, catalog, 0));
  return target;
}

// The written file, synced before anything else happens.
void Commit::writeTwo(std::unique_ptr<MemBufFormatTarget> tree) {
  claimTwo();
  int err = fault("written-write");
  if (!err) err = writeAll(writtenFile.fd(), reinterpret_cast<const char*>(tree->getRawBuffer()), tree->getLen());
  if (err) fail(fileIO(qdxFormat("fwrite(%s) errno=%d", written.c_str(), err), written, err));
  err = fault("written-sync");
  if (!err && ::fsync(writtenFile.fd()) != 0) err = errno;
  if (err) fail(fileIO(qdxFormat("fflush(%s) errno=%d", written.c_str(), err), written, err));
}

void Commit::claimTwo() {
  // What killed saves left in the catalog's folder goes first: a commit is
  // a save there as any other.
  llfs::removeStaleTemporaries(catalog);
  int err = fault("written-open");
  if (!err) err = writtenFile.claim(written, mode);
  // Held by another program: for a new catalog one making the same catalog
  // right now, which is refused as a catalog that exists.
  if (err == EBUSY && shelf.newShelf) fail(exists(qdxFormat("open(%s,O_EXCL) errno=%d", written.c_str(), EEXIST)));
  if (err == EBUSY || err == EWOULDBLOCK) fail(busy(written));
  if (err) fail(fileIO(qdxFormat("fopen(%s,wb) errno=%d", written.c_str(), err), written, err));
}

// Verification: the written file read back as a shelf of its own, through
// the descriptor it was written by (no one else's file of the name is ever
// read; the lock held on it would keep a read by name out). Notes are
// passed on; anything serious fails the commit.
void Commit::verifyTwo() {
  if (QDX_debug & QDX_D_Shelf) {
    pQDXdbgWrtr("%s ready to validate %s\n", kDoneTo, written.c_str());
    waitForKey(qdxFormat("%s:  Press any key when ready to validate %s", kDoneTo, written.c_str()));
  }
  const char* step = "new QDX_Shelf";
  QDX_Shelf* check = nullptr;
  auto deleteCheck = [&] {
    try {
      delete check;
    } catch (QDX_Oops* d) {
      QDX_deleteOopsChain(d);
    }
  };
  try {
    if (int err = fault("verify"))
      throw new QDX_Oops(QDX_QDX, QDX_E_fileIO, QDX_SEV_FATAL, kDoneTo, "verify", -1, -1, -1, written.c_str(),
                         std::strerror(err), false, false, nullptr, nullptr);
    check = new QDX_Shelf(written.c_str(), nullptr);
    check->readThrough = writtenFile.fd();
    if (shelf.duplicateDOCIDsPermitted) {
      step = "setShelfDuplicateDOCIDsPermitted(true)";
      check->setShelfDuplicateDOCIDsPermitted(true);
    }
    step = "openRead";
    check->openRead();
  } catch (QDX_Oops* o) {
    if (o->severity < QDX_SEV_WARNING) {
      if (QDX_debug & QDX_D_parser) pQDXdbgWrtr(".TWO openRead QDX_Oops pre-catcher entered.\n");
      shelf.mergeOopsChain(o, false);
    } else {
      if (QDX_debug & QDX_D_parser) pQDXdbgWrtr(".TWO validation QDX_Oops catcher entered for action %s.\n", step);
      shelf.mergeOopsChain(o, false);
      deleteCheck();
      fail(nullptr);
    }
  }
  deleteCheck();
}

// The one step that changes what the catalog's name holds.
void Commit::putInPlace() {
  if (QDX_debug & QDX_D_Shelf) {
    pQDXdbgWrtr("%s ready to open %s,\"rb\"\n", kDoneTo, written.c_str());
    waitForKey(qdxFormat("%s:  Press any key when ready to open %s,\"rb\"", kDoneTo, written.c_str()));
  }
  int err = fault("rename");
  // Where locks are refused, the claim orders commits: one whose claim
  // another commit took (for a killed one's) writes nothing.
  if (!locked.claimStillOwn()) fail(busy());
  // A program that takes no lock may still have replaced it.
  if (!shelf.newShelf && !llfs::stillNames(catalog, locked.status())) fail(changedSinceRead());
  // A new catalog goes in place only where no file is: another program's
  // catalog made meanwhile stays.
  if (!err) {
    if (shelf.newShelf)
      err = llfs::renameNoReplace(written, catalog);
    else if (::rename(written.c_str(), catalog.c_str()) != 0)
      err = errno;
  }
  // Our NAME.TWO gone under a claim taken meanwhile: a race, not an I/O
  // error.
  if (err && !locked.claimStillOwn()) fail(busy());
  const std::string renaming = qdxFormat("rename(%s,%s) errno=%d", written.c_str(), catalog.c_str(), err);
  if (err == EEXIST && shelf.newShelf) fail(exists(renaming));
  if (err) fail(oops(QDX_E_fileIO, QDX_SEV_FATAL, renaming, "", err));
  placed = std::move(writtenFile);
  err = fault("dir-sync");
  if (!err) err = syncDirOf(catalog);
  if (err) {
    // The catalog holds the new content, so the commit is done and the
    // failed sync is a note. A crash could still bring the old content
    // back: the backup stays until a commit of the catalog syncs.
    unknown = true;
    unknownCatalogs().insert(catalog);
    append(oops(QDX_E_fileIO, QDX_SEV_INFO, qdxFormat("fsync(%s) errno=%d", catalog.c_str(), err), catalog, err));
    return;
  }
  unknownCatalogs().erase(catalog);
  unknown = false;
}

bool Commit::cleanUp() {
  // The catalog is in place: nothing here makes the commit fail. A backup
  // left is claimed (or, where locks are refused, removed under the
  // catalog's claim) by the next commit and removed at its end.
  if (keptBackup) removeFile(backup, "backup-remove", QDX_SEV_INFO);
  keptBackup = false;
  removeTemp(backupFile, "backup-remove", QDX_SEV_INFO);
  placed.keep();
  // Anything beyond the summary is thrown; notes alone still end the update.
  QDX_Oops* chain = shelf.handOutOopsChain();
  if (chain && chain->next) {
    if (chain->severity < QDX_SEV_WARNING) shelf.openForUpdate = shelf.newShelf = false;
    throw chain;
  }
  delete chain;
  shelf.openForUpdate = shelf.newShelf = false;
  return true;
}

}  // namespace

bool QDX_Shelf::commitChanges() {
  QDX_LibraryLock lock;
  bool done = false;
  if (QDX_Oops* s = storageFailureIn([&] { done = commitSteps(); }, kDoneTo, shelfFileid)) throw s;
  return done;
}

// The steps as docs/formats.md gives them ("Catalogs"); each fails by
// throwing the shelf's chain, and the files the commit holds go with `c`.
bool QDX_Shelf::commitSteps() {
  abandonChain("commitChanges");
  startOopsChain();
  Commit c(*this, readStampTaken);
  c.checkPreconditions();
  c.nameFiles();
  c.stampUpdate();
  if (!newShelf) {
    c.lockUnchangedCatalog();
    c.backUp();
  }
  c.writeTwo(c.serialise());
  c.verifyTwo();
  c.putInPlace();
  return c.cleanUp();
}

}  // namespace com_kwd_tessel_quillan_qdx
