// Shelves and shelf indexes: the shelf-search entry of the application's
// bookshelf class and the shelf-index entries.
//
// Text crossing this interface is UTF-8, as are bookshelf files and the
// catalogs the application opens with the "UTF-8" code page. The request is
// converted to the engine's code page 850 inside.
#ifndef VMKWAM_SHELF_H
#define VMKWAM_SHELF_H

#include <stddef.h>
#include <stdint.h>

#include "vmkwam/vmkwam.h"

#ifdef __cplusplus
#include <string>
#include <vector>

extern "C" {
#endif

// Opens a shelf index: mode 'N' for listing (topics and prefix lines), any
// other non-zero mode for searching. 0 opened (close with Vrk_Close), 1 failed.
VRK_EXPORT short Vrk_Bkiopen(int session, const char* path, int mode, int* index);
// The index's date and time "MM/DD/YY HH:MM:SS" into VRK_DATETIME_CELLS units.
VRK_EXPORT short Vrk_BKIDatetime(int index, VrkUnit* out);

// The shelf search over a list of candidate books: those a shelf index
// covers, searched through it, and the others ("addenda"), searched one by
// one. Paths are in the session's code page.
//
// The index part is trusted as given: a book it names is answered from its
// index entry, never looked at unless the request needs it searched in
// full, and a PDF (a path ending in ".pdf" in any case) never. The caller
// names there only books whose entry is current: the book file's build
// date (Vrk_Datetime) is the entry's BKDATETIME= value and the file was
// last modified before the index file (not at its time: a file rewritten
// within one tick of the clock that stamps files keeps the index's time);
// every other book goes in the addenda, as
// the shelf-search entry does it.
typedef struct VrkShelfAddendum {
  const char* path;               // the book file
  int32_t pdf[2];                 // carried for PDF files, 0 otherwise
  uint16_t record;                // the caller's record number, given back in the rank order
  int32_t code;                   // out: 12003 the book could not be opened, 12211 no search dictionary
  struct VrkShelfAddendum* next;  // NULL ends the list, which never leads back
} VrkShelfAddendum;

typedef struct VrkShelfCandidates {
  uint8_t fullSearch;           // 1: every book the index hits is searched in full
  const char* indexPath;        // the shelf index; NULL: no index part
  int16_t indexBooks;           // entries of the lists per ordinal; ordinal k is book (topic) k of the index
  const uint16_t* records;      // record number per ordinal
  const char* const* paths;     // book file per ordinal, NULL when it was not found (never listed)
  const uint8_t* chosen;        // ordinals searched: bit k - 1 in byte (k - 1) / 8, 0x80 first; NULL: all
  int32_t indexCode;            // out: 12200 no term in the index, 12211 no search dictionary, or the
                                // code that made the index part fail (its books were searched one by one)
  VrkShelfAddendum* addenda;    // NULL: none
} VrkShelfCandidates;

typedef struct VrkShelfSearchParms {
  int session;
  const char* request;          // the session's code page, at most 255 bytes
  uint8_t option, focus, stopWords, setAlgebra;  // as in VrkQuerySpec
  int16_t phraseCount;          // 0
  const void* phrases;          // NULL
  VrkShelfCandidates candidates;
} VrkShelfSearchParms;

// Searches the candidates and ranks the books with hits: *hitCount record
// numbers in rankOrder (room for one per candidate), best first;
// *notSearched books whose file was missing or could not be opened; *value
// is always 0. 0, 1013, 12226 (no request or candidate list; an index part
// without record numbers, with a negative count, or choosing an ordinal
// past the books the index holds; more than 65,535 books in the addenda
// and the chosen index books, as an addenda list that leads back names),
// or a parse or search code.
VRK_EXPORT short SrchBookShelf(VrkShelfSearchParms* parms, int32_t* hitCount, uint16_t* rankOrder,
                               int32_t* notSearched, int32_t* value);
// The same with the request in UTF-16; the rank switch is always on.
VRK_EXPORT short Vrk_BookshelfSearch(int session, const VrkQuerySpec* querySpec, VrkShelfCandidates* candidates,
                                     int32_t* hitCount, uint16_t* rankOrder, int32_t* notSearched, int32_t* value);

#ifdef __cplusplus
}

namespace vmkwam {

// Kinds of value handed to addElementToVector.
enum ShelfElement : int {
  kElementTitle = 1,
  kElementBookName = 2,
  kElementDate = 3,
  kElementDocNumber = 4,
  kElementIndexed = 5,  // in returnedNativeInt: 1 indexed, 0 not
  kElementFullName = 6,
};

// The calling bookshelf object: the fields the engine reads and writes and
// the callback that takes each value.
class ShelfSearchCaller {
 public:
  virtual ~ShelfSearchCaller() = default;
  // The system directory, ending with a separator.
  virtual std::string runDir() const = 0;
  virtual void setVerifyShelfResult(int value) = 0;
  virtual void setVerifyIndexResult(int value) = 0;
  // The caller's cells written before each callback.
  virtual void setReturnedNativeString(const std::string& value) = 0;
  virtual void setReturnedNativeInt(int value) = 0;
  virtual void addElementToVector(int kind) = 0;
};

// Limits of the entry's fixed buffers (bytes, terminator included); a longer
// argument is refused with kShelfArgumentTooLong.
constexpr size_t kShelfRequestBuffer = 256;
constexpr size_t kShelfNameBuffer = 1024;
constexpr size_t kShelfPathListLimit = 4160;
constexpr size_t kShelfRunDirBuffer = 1024;

// Results besides 0 and the shelf readers' codes.
constexpr int kShelfSessionFailed = -1;
constexpr int kShelfSymbolsFailed = -5;
constexpr int kShelfArgumentTooLong = 104;

// Reads the shelf and lists its books (search 0) or searches it and lists
// the books with hits in rank order. Results: 0, -1, -5, 100, 101, 103, 104,
// 105, 106, 112.
VRK_EXPORT int NBI_qixdbsap_shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile, int sortKey,
                                        const std::string& paths, int search, const std::string& request);

// What a caller that has read a catalog through the catalog library hands
// over, so that the catalog is not parsed a second time: the header values
// and every instance in catalog order, as the library gave them.
struct CatalogContent {
  std::string name, title, indexName, indexStamp, indexDictionary;
  struct Instance {
    size_t document = 0;  // ordinal of its document; a document's instances stand together
    std::string docId, title, name;
    std::string stamp;  // update DATETIME as stored, "" for none
  };
  std::vector<Instance> instances;
};

// As above for a catalog (".QDX") whose content the caller read; another
// shelf file is read from the file as above.
VRK_EXPORT int NBI_qixdbsap_shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile,
                                        const CatalogContent& content, int sortKey, const std::string& paths,
                                        int search, const std::string& request);

// What a caller that has read a bookshelf file hands over: its bytes as
// read, so that the file is not read a second time.
struct BookshelfContent {
  std::string bytes;
};

// As above for a bookshelf (".BKS") whose bytes the caller read; another
// shelf file is read from the file as above.
VRK_EXPORT int NBI_qixdbsap_shelfSearch(ShelfSearchCaller& caller, const std::string& shelfFile,
                                        const BookshelfContent& content, int sortKey, const std::string& paths,
                                        int search, const std::string& request);

}  // namespace vmkwam
#endif

#endif
