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

// One commit's working state. Its temporary files are held locked for
// their whole life, so that another program's commit of the same name tells
// them from the leftovers of a commit that was killed (which it removes);
// whatever is still held at the end goes, as after any failure.
struct Commit {
  QDX_Shelf* shelf;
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

  ~Commit() {
    // Left by an exception (the heap ran out): kept as after any failure.
    if (unknown || QDX_debug != 0) {
      backupFile.keep();
      writtenFile.keep();
    }
    placed.keep();
  }

  QDX_Oops* oops(int32_t code, int16_t sev, const std::string& bad, const std::string& uri, int err, int32_t offset = -1) {
    return new QDX_Oops(QDX_QDX, code, sev, kDoneTo, bad.c_str(), -1, -1, offset, uri.c_str(),
                        err ? std::strerror(err) : nullptr, false, false, nullptr, nullptr);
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
                  static_cast<void*>(shelf->oopsAnchor), static_cast<void*>(shelf->oopsLast));
    shelf->chainOops(o);
  }
  // Removes a file by name unless the catalog's state is unknown or the
  // library is debugging (the files are then kept for inspection).
  bool keepsFiles() const { return unknown || QDX_debug != 0; }
  void removeFailed(const std::string& name, int err) {
    append(oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("remove(%s) rc=%d, errno=%d", name.c_str(), -1, err), catalog,
                err));
  }
  void removeFile(const std::string& name) {
    if (keepsFiles()) return;
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) removeFailed(name, errno);
  }
  // Lets a temporary file of ours go: removed while its name still names
  // it (never another program's file put in its place), or kept as
  // removeFile keeps.
  void removeTemp(llfs::OwnedTemp& file) {
    if (file.fd() < 0) return;
    if (keepsFiles()) return file.keep();
    const std::string name = file.path();
    if (int err = file.remove()) removeFailed(name, err);
  }
  void removeBackup() {
    if (keptBackup) removeFile(backup);
    keptBackup = false;
    removeTemp(backupFile);
  }
  [[noreturn]] void fail(QDX_Oops* o) {
    if (o) append(o);
    if (unknown) append(oops(QDX_E_statusunknown, QDX_SEV_DISASTER, "", catalog, 0));
    removeTemp(writtenFile);
    removeTemp(backupFile);
    keptBackup = false;
    if (QDX_debug & QDX_D_Oops)
      pQDXdbgWrtr("- clearing & throwing Oops chain, oopsAnchor was %8p, oopsLast was %8p -\n",
                  static_cast<void*>(shelf->oopsAnchor), static_cast<void*>(shelf->oopsLast));
    throw shelf->handOutOopsChain();
  }
};

}  // namespace

bool QDX_Shelf::commitChanges() {
  QDX_LibraryLock lock;
  bool done = false;
  if (QDX_Oops* s = storageFailureIn([&] { done = commitSteps(); }, kDoneTo, shelfFileid)) throw s;
  return done;
}

bool QDX_Shelf::commitSteps() {
  abandonChain("commitChanges");
  startOopsChain();
  Commit c{this};
  c.catalog = getShelfFileid();
  c.unknown = unknownCatalogs().count(c.catalog) > 0;
  if (!usable) c.fail(c.oops(QDX_E_badshelf, QDX_SEV_FATAL, "", c.catalog, 0));
  if (!openForUpdate) c.fail(c.oops(QDX_E_notopenforupdate, QDX_SEV_FATAL, "", c.catalog, 0));
  errno = 0;
  int acc = ::access(c.catalog.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
  if (!newShelf && acc != 0)
    c.fail(c.oops(QDX_E_fileaccess, QDX_SEV_FATAL,
                  qdxFormat("access(%s,R_OK|W_OK) errno=%d", c.catalog.c_str(), acc), c.catalog, acc));
  if (newShelf && acc != ENOENT)
    c.fail(c.oops(QDX_E_fileaccess, QDX_SEV_FATAL,
                  qdxFormat("access(%s,R_OK|W_OK) errno=%d", c.catalog.c_str(), acc), c.catalog, acc ? acc : EEXIST));
  // A catalog reached through a link is replaced where the link points, so
  // that the link stays.
  struct stat linkStat {};
  if (!newShelf && ::lstat(c.catalog.c_str(), &linkStat) == 0 && S_ISLNK(linkStat.st_mode)) {
    if (char* target = ::realpath(c.catalog.c_str(), nullptr)) {
      c.catalog = target;
      std::free(target);
      c.unknown = unknownCatalogs().count(c.catalog) > 0;
    }
  }
  if (!QDX_commitTempNames(c.catalog, c.backup, c.written))
    c.fail(c.oops(QDX_E_PDSmember, QDX_SEV_FATAL, "PDS", c.catalog, 0));

  if (!updateStampSetExplicitly) {
    char stamp[100];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    QDX_Oops* held = handOutOopsChain();
    try {
      setShelfUpdateTimeStamp(stamp);
    } catch (QDX_Oops*) {
      QDX_deleteOopsChain(held);
      throw;
    }
    oopsAnchor = oopsLast = held;
  }
  if (QDX_debug & QDX_D_dumpDOMtree)
    fdumpDOMNode(thisDOM, shelfConv, "commitChanges", __LINE__, "step  ==  15  ==", "thisDOM", 999999999, nullptr);

  mode_t mode = 0644;
  // Backup of an existing catalog. With the state unknown, an existing .ONE
  // may be the last good copy and stays as it is.
  if (!newShelf) {
    // Held exclusively until the end, so that no other program reads or
    // replaces the catalog halfway; replaced only while it is the file this
    // shelf read, else another program's change would be lost.
    bool ended = false;
    const int lockErr =
        QDX_CatalogWait::run(*this, [&] { return c.locked.lock(c.catalog, llfs::LockKind::Exclusive); }, ended);
    // Another thread may have ended the library meanwhile: its writer and
    // parser, which the rest needs, are gone.
    if (ended) c.fail(c.oops(QDX_E_uninitialized, QDX_SEV_FATAL, "", c.catalog, 0));
    // Another thread's commit of this catalog may have marked or cleared its
    // state meanwhile.
    c.unknown = unknownCatalogs().count(c.catalog) > 0;
    if (lockErr)
      c.fail(lockErr == EWOULDBLOCK
                 ? c.busy(c.locked.blocker())
                 : c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fopen(%s,rb) errno=%d", c.catalog.c_str(), lockErr),
                          c.catalog, lockErr));
    c.catalogFd = c.locked.fd();
    if (!readStampTaken || !QDX_ShelfStamp::taken(*this).matches(c.catalogFd)) c.fail(c.changedSinceRead());
    mode = c.locked.status().st_mode & 07777;
    bool keepOld = c.unknown && ::access(c.backup.c_str(), F_OK) == 0;
    // A kept backup goes once a commit has made the state known again.
    c.keptBackup = keepOld;
    if (!keepOld) {
      int err = fault("backup-open");
      // A leftover no one holds goes first; one another program holds
      // stays, and the commit waits for no one. Without locks, the
      // catalog's claim makes any file of these names a killed commit's.
      if (c.locked.lockless() && c.locked.claimed()) {
        llfs::removeUnlockableLeftover(c.backup);
        llfs::removeUnlockableLeftover(c.written);
      }
      if (!err) err = c.backupFile.claim(c.backup, mode);
      if (err == EBUSY || err == EWOULDBLOCK) c.fail(c.busy(c.backup));
      if (err)
        c.fail(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fopen(%s,wb+) errno=%d", c.backup.c_str(), err),
                      c.backup, err));
      char buf[kCopyBuffer];
      int64_t readCount = 0, writtenCount = 0;
      err = fault("backup-copy");
      while (!err) {
        ssize_t n = ::read(c.catalogFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          c.append(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fread(%s) errno=%d", c.catalog.c_str(), err),
                          c.catalog, err, qdxNarrowLocation(uint64_t(readCount))));
          break;
        }
        if (n == 0) break;
        readCount += n;
        if ((err = writeAll(c.backupFile.fd(), buf, size_t(n))) != 0) {
          c.append(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fwrite(%s) errno=%d", c.backup.c_str(), err),
                          c.catalog, err, qdxNarrowLocation(uint64_t(writtenCount))));
          break;
        }
        writtenCount += n;
      }
      if (err && !c.shelf->oopsAnchor->next)
        c.append(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fread(%s) errno=%d", c.catalog.c_str(), err),
                        c.catalog, err));
      if (!err && (err = fault("backup-sync")) == 0 && ::fsync(c.backupFile.fd()) != 0) err = errno;
      if (err && oopsAnchor->severity < QDX_SEV_WARNING)
        c.append(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fflush(%s) errno=%d", c.backup.c_str(), err),
                        c.backup, err, qdxNarrowLocation(uint64_t(writtenCount))));
      if (!err && readCount != writtenCount)
        c.append(c.oops(QDX_E_fileIO, QDX_SEV_FATAL,
                        qdxFormat("totalread(%i) <> totalwritten(%i)", int(readCount), int(writtenCount)), c.catalog,
                        0, qdxNarrowLocation(uint64_t(readCount))));
      if (oopsAnchor->severity >= QDX_SEV_WARNING) c.fail(nullptr);
    }
  }

  // The tree in UTF-16 with a byte-order mark.
  std::unique_ptr<MemBufFormatTarget> target;
  {
    const char* step = "getDOMImplementation(LS) = 0";
    static const XMLCh kLS[] = {'L', 'S', 0};
    DOMImplementation* impl = fault("writer") ? nullptr : DOMImplementationRegistry::getDOMImplementation(kLS);
    if (!impl) c.fail(c.oops(QDX_E_writersetup, QDX_SEV_FATAL, step, c.catalog, 0));
    step = "createDOMWriter()";
    DOMLSSerializer* writer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
    DOMLSOutput* out = static_cast<DOMImplementationLS*>(impl)->createLSOutput();
    std::unique_ptr<QDX_DOMErrorHandler> handler;
    bool ok = false;
    try {
      step = "setErrorHandler";
      handler = std::make_unique<QDX_DOMErrorHandler>(this);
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
      step = c.written.c_str();
      ok = writer->write(thisDOM, out);
    } catch (const DOMException& e) {
      if (QDX_debug & QDX_D_parser) pQDXdbgWrtr("writer DOMException catcher entered.\n");
      QDX_Oops* o = new QDX_Oops(shelfConv, e, kDoneTo, c.written.c_str());
      o->severity = QDX_SEV_TALVO_EXCEPT;
      c.append(o);
    } catch (const XMLException& e) {
      if (QDX_debug & QDX_D_parser) pQDXdbgWrtr("writer XMLException catcher entered.\n");
      QDX_Oops* o = new QDX_Oops(shelfConv, e, kDoneTo, c.written.c_str());
      o->severity = QDX_SEV_TALVO_EXCEPT;
      c.append(o);
    } catch (QDX_Oops* o) {
      c.append(o);
    }
    out->release();
    writer->release();
    if (!ok || oopsAnchor->severity >= QDX_SEV_WARNING) c.fail(ok ? nullptr : c.oops(QDX_E_writersetup, QDX_SEV_FATAL, step, c.catalog, 0));
  }

  // The written file, synced before anything else happens.
  {
    int err = fault("written-open");
    if (!err) err = c.writtenFile.claim(c.written, mode);
    // Held by another program: for a new catalog one making the same
    // catalog right now, which is refused as a catalog that exists.
    if (err == EBUSY && newShelf)
      c.fail(c.exists(qdxFormat("open(%s,O_EXCL) errno=%d", c.written.c_str(), EEXIST)));
    if (err == EBUSY || err == EWOULDBLOCK) c.fail(c.busy(c.written));
    if (err)
      c.fail(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fopen(%s,wb) errno=%d", c.written.c_str(), err), c.written,
                    err));
    err = fault("written-write");
    if (!err)
      err = writeAll(c.writtenFile.fd(), reinterpret_cast<const char*>(target->getRawBuffer()), target->getLen());
    if (err)
      c.fail(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fwrite(%s) errno=%d", c.written.c_str(), err), c.written,
                    err));
    err = fault("written-sync");
    if (!err && ::fsync(c.writtenFile.fd()) != 0) err = errno;
    if (err)
      c.fail(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, qdxFormat("fflush(%s) errno=%d", c.written.c_str(), err), c.written,
                    err));
    target.reset();
  }

  if (QDX_debug & QDX_D_Shelf) {
    pQDXdbgWrtr("%s ready to validate %s\n", kDoneTo, c.written.c_str());
    waitForKey(qdxFormat("%s:  Press any key when ready to validate %s", kDoneTo, c.written.c_str()));
  }
  // Verification: the written file read back as a shelf of its own,
  // through the descriptor it was written by (no one else's file of the
  // name is ever read; the lock held on it would keep a read by name out).
  {
    const char* step = "new QDX_Shelf";
    QDX_Shelf* check = nullptr;
    try {
      if (int err = fault("verify"))
        throw new QDX_Oops(QDX_QDX, QDX_E_fileIO, QDX_SEV_FATAL, kDoneTo, "verify", -1, -1, -1, c.written.c_str(),
                           std::strerror(err), false, false, nullptr, nullptr);
      check = new QDX_Shelf(c.written.c_str(), nullptr);
      check->readThrough = c.writtenFile.fd();
      if (duplicateDOCIDsPermitted) {
        step = "setShelfDuplicateDOCIDsPermitted(true)";
        check->setShelfDuplicateDOCIDsPermitted(true);
      }
      step = "openRead";
      check->openRead();
    } catch (QDX_Oops* o) {
      if (o->severity < QDX_SEV_WARNING) {
        if (QDX_debug & QDX_D_parser) pQDXdbgWrtr(".TWO openRead QDX_Oops pre-catcher entered.\n");
        mergeOopsChain(o, false);
      } else {
        if (QDX_debug & QDX_D_parser)
          pQDXdbgWrtr(".TWO validation QDX_Oops catcher entered for action %s.\n", step);
        mergeOopsChain(o, false);
        try {
          delete check;
        } catch (QDX_Oops* d) {
          QDX_deleteOopsChain(d);
        }
        c.fail(nullptr);
      }
    }
    try {
      delete check;
    } catch (QDX_Oops* d) {
      QDX_deleteOopsChain(d);
    }
  }
  if (QDX_debug & QDX_D_Shelf) {
    pQDXdbgWrtr("%s ready to open %s,\"rb\"\n", kDoneTo, c.written.c_str());
    waitForKey(qdxFormat("%s:  Press any key when ready to open %s,\"rb\"", kDoneTo, c.written.c_str()));
  }

  // The one step that changes what the catalog's name holds.
  {
    int err = fault("rename");
    // A program that takes no lock may still have replaced it.
    if (!newShelf && !llfs::stillNames(c.catalog, c.locked.status())) c.fail(c.changedSinceRead());
    // A new catalog goes in place only where no file is: another
    // program's catalog made meanwhile stays.
    if (!err) {
      if (newShelf)
        err = llfs::renameNoReplace(c.written, c.catalog);
      else if (::rename(c.written.c_str(), c.catalog.c_str()) != 0)
        err = errno;
    }
    const std::string renaming = qdxFormat("rename(%s,%s) errno=%d", c.written.c_str(), c.catalog.c_str(), err);
    if (err == EEXIST && newShelf) c.fail(c.exists(renaming));
    if (err) c.fail(c.oops(QDX_E_fileIO, QDX_SEV_FATAL, renaming, "", err));
    c.placed = std::move(c.writtenFile);
    err = fault("dir-sync");
    if (!err) err = syncDirOf(c.catalog);
    if (err) {
      // The new content may not have reached the disk: keep the backup.
      c.unknown = true;
      unknownCatalogs().insert(c.catalog);
      c.append(c.oops(QDX_E_fileIO, QDX_SEV_DISASTER,
                      qdxFormat("fsync(%s) errno=%d, shelf status unknown", c.catalog.c_str(), err), c.catalog, err));
      c.fail(nullptr);
    }
    unknownCatalogs().erase(c.catalog);
    c.unknown = false;
    c.removeBackup();
    c.placed.keep();
  }

  QDX_Oops* chain = handOutOopsChain();
  if (chain && chain->next) {
    if (chain->severity < QDX_SEV_WARNING) openForUpdate = newShelf = false;
    throw chain;
  }
  delete chain;
  openForUpdate = newShelf = false;
  return true;
}

}  // namespace com_kwd_tessel_quillan_qdx
