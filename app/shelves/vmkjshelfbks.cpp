// The bookshelf text file: reading the header and the records, writing the
// whole file. UTF-8, LF line ends; CR LF and a lone CR are read as well.
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fs/safereplace.h"
#include "fs/sharedfile.h"
#include <vmkwam/shelf.h>
#include "shelftimestamps.h"
#include "vmkjshelf.h"

namespace {

bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7f; }

QString trimLine(const QString& line) {
  qsizetype b = 0, e = line.size();
  while (b < e && isBlankOrControl(line[b])) ++b;
  while (e > b && isBlankOrControl(line[e - 1])) --e;
  return line.mid(b, e - b);
}

std::runtime_error cannotRead(const QString& fileName, const QString& why) {
  return std::runtime_error("cannot read " + fileName.toStdString() + ": " + why.toStdString());
}

// left: a claim in the way, which a program that stopped may have left.
vmkjshelf::Busy busy(const QString& fileName, const std::string& left = {}) {
  if (!left.empty())
    return vmkjshelf::Busy("Another program is using the bookshelf " + fileName.toStdString() +
                           ", or one that stopped left " + left +
                           " behind, so nothing was written: try again in a moment, and remove that file if no "
                           "other program is saving.");
  return vmkjshelf::Busy("Another program is using the bookshelf " + fileName.toStdString() +
                         ", so nothing was written: try again in a moment.");
}

vmkjshelf::Refused madeMeanwhile(const QString& fileName) {
  return vmkjshelf::Refused("Another program made the bookshelf " + fileName.toStdString() +
                            " while it was created here, so nothing was written: save it again to replace that "
                            "file, or choose another name.");
}

vmkjshelf::Refused readOnly(const QString& fileName) {
  return vmkjshelf::Refused("The bookshelf " + fileName.toStdString() +
                            " is read-only, so nothing was written: make it writable and repeat the change.");
}

vmkjshelf::Refused changed(const QString& fileName) {
  return vmkjshelf::Refused("Another program changed the bookshelf " + fileName.toStdString() +
                            " after it was opened here, so nothing was written: open the bookshelf again and "
                            "repeat the change.");
}

// The lines of a bookshelf's bytes: CR LF, LF and a lone CR end a line.
QStringList linesOf(const QByteArray& bytes) {
  QString t = QString::fromUtf8(bytes);
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(u'\r', u'\n');
  return t.split(u'\n');
}

// The lines of the file, or an exception when it exists and cannot be read;
// false when the file does not exist. The file is read under a shared lock
// from one descriptor, and `stamp` tells later whether it changed.
// bytes, when given, gets the file's bytes as read.
bool readLines(const QString& fileName, QStringList& lines, llfs::ReadStamp& stamp, std::string* bytes = nullptr) {
  llfs::LockedFile locked;
  if (int err = locked.lock(QFile::encodeName(fileName).toStdString(), llfs::LockKind::Shared)) {
    if (err == ENOENT) return false;
    if (err == EWOULDBLOCK) throw busy(fileName);
    throw cannotRead(fileName, err == EINVAL ? QStringLiteral("not a regular file")
                                             : QString::fromLocal8Bit(std::strerror(err)));
  }
  // Taken before the bytes: a change that a program taking no lock makes
  // while they are read then differs from the stamp, and the next save is
  // refused instead of writing over it.
  if (!llfs::ReadStamp::take(locked.fd(), stamp))
    throw cannotRead(fileName, QString::fromLocal8Bit(std::strerror(errno)));
  QFile file;
  if (!file.open(locked.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
    throw cannotRead(fileName, file.errorString());
  const QByteArray read = file.readAll();
  if (file.error() != QFileDevice::NoError) throw cannotRead(fileName, file.errorString());
  if (vmkjshelf::bksStepForTesting) vmkjshelf::bksStepForTesting(vmkjshelf::BksStep::Read);
  lines = linesOf(read);
  if (bytes) bytes->assign(read.constData(), size_t(read.size()));
  return true;
}

bool opensRecord(const QString& line) {
  return line.startsWith(QLatin1String("SH")) || line.startsWith(QLatin1String("PDFSH")) ||
         line.startsWith(QLatin1String("IONSH"));
}

// A value inside one line: line breaks and other controls would start a
// line of their own in the file.
QString inOneLine(const QString& value) {
  QString v = value;
  for (QChar& c : v)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u' ';
  return v;
}

constexpr int kMaxContentBytes = vmkjshelf::kMaxLineBytes - 1;  // LF included in the limit

// Cuts the line to what the engine reads, at a character boundary.
QByteArray fitLine(const QString& key, const QString& value) {
  QByteArray line = (key + inOneLine(value)).toUtf8();
  if (line.size() <= kMaxContentBytes) return line;
  qsizetype n = kMaxContentBytes;
  while (n > 0 && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  return line.left(n);
}

// A file name cut short would name another file: refuse it instead.
QByteArray pathLine(const QString& key, const QString& value) {
  QByteArray line = (key + inOneLine(value)).toUtf8();
  if (line.size() > kMaxContentBytes)
    throw std::runtime_error("file name too long for a bookshelf line: " + value.toStdString());
  return line;
}

}  // namespace

std::function<void(vmkjshelf::BksStep)> vmkjshelf::bksStepForTesting;

bool vmkjshelf::readBKSLines(const QString& fileName, QStringList& lines, std::string* bytes) {
  shelfFileName = fileName;
  bksRead.emplace();
  bksRead->file = QFileInfo(fileName).absoluteFilePath();
  bksRead->existed = readLines(fileName, lines, bksRead->stamp, bytes);
  return bksRead->existed;
}

void vmkjshelf::readBKSBookshelf(const QString& fileName, bool withBooks) {
  QStringList lines;
  if (!readBKSLines(fileName, lines)) return;
  readBKSHeaderAndBooks(lines, withBooks);
}

void vmkjshelf::readBKSHeaderAndBooks(const QStringList& lines, bool withBooks) {
  shelfName.clear();
  shelfDescription.clear();
  shelfDate.clear();
  indexNumberOfBooks.clear();
  theShelfIndexName.clear();
  theShelfIndexDictionaryName.clear();
  bksshelf = bkstitle = bksdatetime = bkidatetime = true;
  bksindex = false;  // BKSLEXIS opens with BKSINDEX
  isBKSInfo = true;
  qsizetype i = 0;
  auto value = [](const QString& line, const char* key) { return line.mid(qstrlen(key) + 1); };
  for (; i < lines.size() && isBKSInfo; ++i) {
    const QString line = trimLine(lines[i]);
    if (bksshelf && line.startsWith(QLatin1String("BKSHELF"))) {
      shelfName = value(line, "BKSHELF");
      bksshelf = false;
    } else if (bkstitle && line.startsWith(QLatin1String("BKSTITLE"))) {
      shelfDescription = value(line, "BKSTITLE");
      bkstitle = false;
    } else if (bksdatetime && line.startsWith(QLatin1String("BKSDATETIME"))) {
      shelfDate = value(line, "BKSDATETIME");
      bksdatetime = false;
    } else if (line.startsWith(QLatin1String("BKSINDEX"))) {
      theShelfIndexName = value(line, "BKSINDEX");
      bksindex = true;
    } else if (bksindex && line.startsWith(QLatin1String("BKSLEXIS"))) {
      theShelfIndexDictionaryName = value(line, "BKSLEXIS");
    } else if (bkidatetime && line.startsWith(QLatin1String("BKIDATETIME"))) {
      theShelfIndexUpdateTimestamp = llshelf::parseBksTimestamp(value(line, "BKIDATETIME"));
      bkidatetime = false;
    } else if (line.startsWith(QLatin1String("BKIBOOKS"))) {
      indexNumberOfBooks = value(line, "BKIBOOKS");
      isBKSInfo = false;
    }
  }
  if (!withBooks) return;
  records.clear();
  bool recordOpen = false;
  for (; i < lines.size(); ++i) {
    const QString line = trimLine(lines[i]);
    if (opensRecord(line)) recordOpen = true;
    if (recordOpen) readRecordLine(line);
  }
}

void vmkjshelf::readBKSBookInfo(const QString& fileName) {
  QStringList lines;
  if (!readBKSLines(fileName, lines)) return;
  readBKSRecords(lines);
}

void vmkjshelf::readBKSRecords(const QStringList& lines) {
  records.clear();
  bool recordOpen = false;
  for (const QString& raw : lines) {
    const QString line = trimLine(raw);
    if (opensRecord(line)) recordOpen = true;
    if (recordOpen) readRecordLine(line);
  }
}

bool vmkjshelf::readBKSBookInfoInto(const QString& fileName, vmkwam::BookshelfContent& content) {
  QStringList lines;
  if (!readBKSLines(fileName, lines, &content.bytes)) return false;
  readBKSRecords(lines);
  return true;
}

bool vmkjshelf::readBKSKeepingBytes(const QString& fileName, vmkwam::BookshelfContent& content) {
  QStringList lines;
  if (!readBKSLines(fileName, lines, &content.bytes)) return false;
  readBKSHeaderAndBooks(lines, false);
  return true;
}

void vmkjshelf::readBKSRecordsOf(const vmkwam::BookshelfContent& content) {
  readBKSRecords(linesOf(QByteArray::fromRawData(content.bytes.data(), qsizetype(content.bytes.size()))));
}

// One line inside the records. An opening line starts a record; the other
// lines fill the open one, so a record with missing or repeated lines still
// makes exactly one entry.
void vmkjshelf::readRecordLine(const QString& line) {
  auto open = [this](const QString& id, const QString& mime, RecordForm form) {
    Record r;
    r.id = id;
    r.mimeType = mime;
    r.form = form;
    records.append(r);
  };
  auto after = [&line](const char* key) { return line.mid(qstrlen(key)); };
  if (line.startsWith(QLatin1String("BKNAME="))) {
    records.last().name = after("BKNAME=").toUpper();
    records.last().fileName = after("BKNAME=") + QStringLiteral(".boo");
  } else if (line.startsWith(QLatin1String("ST ")) || line == QLatin1String("ST")) {
    records.last().title = line.mid(2).trimmed();
  } else if (line.startsWith(QLatin1String("BKDATETIME="))) {
    records.last().updateTimestamp = after("BKDATETIME=");
  } else if (line.startsWith(QLatin1String("SH"))) {
    open(after("SH"), QStringLiteral("APPLICATION/X-BOO"), RecordForm::Book);
  } else if (line.startsWith(QLatin1String("DOSNAME="))) {
    // The file name comes from BKNAME=.
  } else if (line.startsWith(QLatin1String("PDFSH"))) {
    open(after("PDFSH"), QStringLiteral("APPLICATION/PDF"), RecordForm::Pdf);
  } else if (line.startsWith(QLatin1String("PDFST"))) {
    records.last().title = after("PDFST").trimmed();
  } else if (line.startsWith(QLatin1String("PDFNAME="))) {
    records.last().name = after("PDFNAME=").toUpper();
  } else if (line.startsWith(QLatin1String("PDFDATETIME="))) {
    records.last().updateTimestamp = after("PDFDATETIME=");
  } else if (line.startsWith(QLatin1String("PDFDOSNAME="))) {
    records.last().fileName = after("PDFDOSNAME=");
  } else if (line.startsWith(QLatin1String("IONSH"))) {
    open(after("IONSH"), QString(), RecordForm::Ion);
  } else if (line.startsWith(QLatin1String("IONST"))) {
    records.last().title = after("IONST").trimmed();
  } else if (line.startsWith(QLatin1String("IONNAME="))) {
    records.last().name = after("IONNAME=").toUpper();
  } else if (line.startsWith(QLatin1String("IONDATETIME="))) {
    records.last().updateTimestamp = after("IONDATETIME=");
  } else if (line.startsWith(QLatin1String("IONDOSNAME="))) {
    records.last().fileName = after("IONDOSNAME=");
  } else if (line.startsWith(QLatin1String("BKFLAG=")) && records.last().form == RecordForm::Book) {
    // Kept so that a withdrawn book stays withdrawn when the shelf is saved.
    records.last().flag = line.mid(7, 1) == QLatin1String("X") ? QLatin1Char('X') : QLatin1Char('I');
  }
}

void vmkjshelf::saveBookshelf(const QString& fileName, SaveOver over) {
  const QString target =
      fileName.toUpper().endsWith(QLatin1String(".BKS")) ? fileName : fileName + QStringLiteral(".bks");
  QByteArray out;
  auto put = [&out](const QByteArray& line) { out += line + '\n'; };
  put(fitLine(QStringLiteral("BKSHELF="), shelfName));
  put(fitLine(QStringLiteral("BKSTITLE="), shelfDescription));
  put(fitLine(QStringLiteral("BKSDATETIME="), shelfDate));
  put(pathLine(QStringLiteral("BKSINDEX="), theShelfIndexName));
  put(fitLine(QStringLiteral("BKIDATETIME="), getIndexDate()));
  put(fitLine(QStringLiteral("BKSLEXIS="), theShelfIndexDictionaryName));
  put(fitLine(QStringLiteral("BKIBOOKS="), indexNumberOfBooks));
  for (const Record& r : records) {
    if (r.mimeType == QLatin1String("APPLICATION/PDF")) {
      put(fitLine(QStringLiteral("PDFSH"), r.id));
      put(fitLine(QStringLiteral("PDFST  "), r.title));
      put(fitLine(QStringLiteral("PDFNAME="), r.name.toUpper()));
      put(fitLine(QStringLiteral("PDFDATETIME="), r.updateTimestamp));
      put(pathLine(QStringLiteral("PDFDOSNAME="), r.fileName));
    } else if (r.form == RecordForm::Ion && r.mimeType.isEmpty()) {
      put(fitLine(QStringLiteral("IONSH"), r.id));
      put(fitLine(QStringLiteral("IONST  "), r.title));
      put(fitLine(QStringLiteral("IONNAME="), r.name.toUpper()));
      put(fitLine(QStringLiteral("IONDATETIME="), r.updateTimestamp));
      put(pathLine(QStringLiteral("IONDOSNAME="), r.fileName));
    } else {
      put(fitLine(QStringLiteral("SH"), r.id));
      put(fitLine(QStringLiteral("ST  "), r.title));
      put(pathLine(QStringLiteral("BKNAME="), r.name.toUpper()));
      put(fitLine(QStringLiteral("BKDATETIME="), r.updateTimestamp));
      put(pathLine(QStringLiteral("DOSNAME="), r.fileName));
      put(r.form == RecordForm::Book && r.flag == u'X' ? QByteArray("BKFLAG=X") : QByteArray("BKFLAG=I"));
    }
  }
  const std::string path = QFile::encodeName(target).toStdString();
  const bool readHere = bksRead && bksRead->file == QFileInfo(target).absoluteFilePath();
  // Applied to the file as it is now, under its lock (or its claim where
  // locks are refused), which is held until the new file is in place:
  // replaced only while it is the file this object read (or the file the
  // user chose to replace), else another program's change would be lost.
  const llfs::UpdateResult done = llfs::updateFile(path, [&](const llfs::CurrentFile& now, std::string& bytes) {
    // Made read-only since it was read (which changes its status too): that
    // is what the user is told.
    if (now.exists && llfs::madeReadOnly(path)) throw readOnly(target);
    if (now.exists && over == SaveOver::Nothing) throw madeMeanwhile(target);
    if (now.exists && over == SaveOver::AsRead && readHere && (!bksRead->existed || !bksRead->stamp.matches(now.fd)))
      throw changed(target);
    if (bksStepForTesting) bksStepForTesting(BksStep::Checked);
    bytes.assign(out.constData(), size_t(out.size()));
    return true;
  });
  if (done.outcome == llfs::UpdateResult::Busy) throw busy(target, done.error);
  if (done.outcome != llfs::UpdateResult::Written && !done.inPlace) {
    // A file missing when locked that another program made before the
    // rename: of two programs making one bookshelf only one succeeds.
    if (done.err == EEXIST) throw over == SaveOver::Nothing ? madeMeanwhile(target) : changed(target);
    if (done.err == EACCES && llfs::madeReadOnly(path)) throw readOnly(target);
    throw std::runtime_error(done.error.empty() ? "cannot write " + target.toStdString() : done.error);
  }
  shelfFileName = target;
  // What was written is what this object has read: a later save checks
  // against it.
  bksRead.reset();
  if (done.written.st_ino != 0)
    bksRead = BksRead{QFileInfo(target).absoluteFilePath(), true,
                      llfs::ReadStamp::written(done.written, std::string_view(out.constData(), size_t(out.size())))};
  // In place, though a step after the rename failed: the save is done (the
  // records stay as written, and the next save goes over this file), and
  // the step is kept for the user.
  if (done.inPlace && stepFailedAfterSave.isEmpty()) stepFailedAfterSave = QString::fromStdString(done.error);
}
