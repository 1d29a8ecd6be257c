// The rules of the library window's search dialogs without their widgets:
// the reader argument lists a hit sends, the labels, which books a search
// lists, the request limit, and Quick Search's list of publications not
// searched and its request file for the PDF search add-on.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vmksearch {

// ---- the request ----

// The engine takes a request of at most 255 bytes in its code page 850,
// one byte per character; a longer one would be refused or cut.
constexpr int kMaxRequestBytes = 255;
bool requestTooLong(const QString& request);
inline const QString kRequestTooLong =
    QStringLiteral("The search request is too long: it must be shorter than 256 characters.");

// ---- reader argument lists ----

// The shelf search dialogs keep titles in position 6 and text in 7; the
// reader reads the string the other way round.
QString readerOrder(const QString& spref);
// A hit of the shelf search dialog: book, "-b", shelf, "-s", options in the
// reader's order, request, "-h", hit, "-d", system directory.
QStringList shelfHitArgs(const QString& bookFile, const QString& shelf, const QString& spref,
                         const QString& request, const QString& hit, const QString& runDir);
// A hit of the bookshelf search dialog: the same without "-b".
QStringList bookshelfHitArgs(const QString& bookFile, const QString& spref, const QString& request,
                             const QString& hit, const QString& runDir);
// Quick Search always opens its hits with these options.
inline const QString kIndexedHitOptions = QStringLiteral("001011111");
QStringList indexedHitArgs(const QString& path, const QString& request, const QString& hit, const QString& runDir);

// ---- books with hits ----

struct BookList {
  QStringList files, names, titles, shelves;
  int size() const { return int(files.size()); }
  void append(const QString& file, const QString& name, const QString& title, const QString& shelf) {
    files << file;
    names << name;
    titles << title;
    shelves << shelf;
  }
  void removeAt(int i) {
    files.removeAt(i);
    names.removeAt(i);
    titles.removeAt(i);
    shelves.removeAt(i);
  }
};

// Collects the books with hits in the order searched. The shelf search
// dialog lists a name once (the first book with it); the bookshelf search
// dialog lists every book.
class HitBooks {
 public:
  explicit HitBooks(bool uniqueNames) : unique(uniqueNames) {}
  void add(int numHits, const QString& file, const QString& name, const QString& title, const QString& shelf);
  const BookList& list() const { return books; }

 private:
  bool unique;
  BookList books;
};

// ---- labels ----

QString booksFoundText(int count);      // "2 Books with Hits Found:"
QString bookHitsText(int count, const QString& name);          // shelf search
QString bookshelfHitsText(int count, const QString& name);     // bookshelf search, after a selection
QString bookshelfFirstHitsText(int count, const QString& name);  // bookshelf search, after the search
QString documentsFoundText(int count);  // "3 Documents with Hits Found:"
QString documentHitsText(int count, const QString& name);

// ---- Quick Search ----

bool isCatalogFile(const QString& shelfFile);  // ends with .QDX, case ignored
bool isPdfFile(const QString& path);           // ends with .PDF, case ignored

// The shelf as the list of publications not searched names it: the file
// name upper-cased, from after its last separator up to its last ".".
QString shelfLabel(const QString& shelfFile);

// One extended shelf's listing (names, titles and index flags in the
// engine's order): the entries of documents outside the shelf's index. A
// not-indexed entry is left out when the nearest indexed entry after it
// has the same name.
QStringList notSearchedEntries(const QStringList& names, const QStringList& titles, const QStringList& flags,
                               const QString& shelfFile);

// The folder of request files: the user data directory cut before its last
// "QVL" (case ignored) + "dovxKwdAls/"; none without a "QVL".
std::optional<QString> requestFileDir(const QString& userDataDirectory);
// The PDF's name upper-cased up to and including its last "." + "dovx".
QString requestFileName(const QString& pdfPath);
// The one line of the request file. In the request "%", "&", "=", CR and
// LF are written %25, %26, %3D, %0D and %0A, so it cannot add keys.
QByteArray requestFileContent(const QString& request);
QString escapeRequestValue(const QString& request);

enum class RequestFileResult { Written, NoFolder, Failed };
// Writes the request file for the PDF into its folder when that folder
// exists; an existing file is replaced safely. A file that went in place
// though a step after the rename failed (the folder's sync) is Written:
// savedButStep (when given) then holds the words that tell that step.
RequestFileResult writeRequestFile(const QString& userDataDirectory, const QString& pdfPath, const QString& request,
                                   QString* error = nullptr, QString* savedButStep = nullptr);
inline const QString kRequestFileFailed = QStringLiteral("Could not create search request file for dovxKwdAls.");

// The PDF program's command: the configured words, then the path as one
// argument. Empty program when nothing is configured.
struct PdfCommand {
  QString program;
  QStringList args;
  QString text() const;
};
PdfCommand pdfCommand(const QString& pdfProgram, const QString& path);

}  // namespace vmksearch
