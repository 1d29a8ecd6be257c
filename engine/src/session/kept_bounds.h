// How much the engine keeps beyond one entry, in one place: each bound
// beside what it bounds, with its unit and why it has that size. What one
// search holds for itself alone (its ranked hits, a page run) is sized
// with the search; docs/formats.md lists every kept structure with its
// lifetime.
#pragma once
#include <cstddef>

namespace vmkwam {

// ---- For the process, shared by every session and book under the engine
// mutex, never destroyed (books may still close during the exit). A fork
// child begins its own of the watches, descriptors, directories, stamps
// and kept dictionary (session/process_state.h).

// Descriptors of table and book files kept open by the file's identity
// (session/kept_files.cpp), in files. A session's table file and the books
// the application is working on at once; the one used longest ago closes
// first, so a descriptor limit of the host is never neared.
inline constexpr size_t kMaxKeptFiles = 16;

// Book files whose writes the kernel reports to the engine
// (session/write_watch.cpp), in files: a watch each, so that a file whose
// change time alone moved (its mode, a link, its access time) is known to
// hold the bytes it held. The books a user moves between; the one used
// longest ago is let go first, and a later look at it counts it changed.
inline constexpr size_t kMaxWatchedFiles = 64;

// Single-byte code-page maps kept by the table file's identity
// (session/codetable.cpp), in maps of a few kilobytes each. The system
// folder holds a few single-byte tables; past the bound a table is read
// again by each session as before.
inline constexpr size_t kMaxKeptMaps = 16;

// Spare pool pages of closed sessions (session/pool.cpp), in pages of
// 4096 bytes (8 MB). The application opens a session for every operation
// and fresh heap pages cost more than the reads into them; the bound holds
// a typical session's pool, not a large one's.
inline constexpr size_t kMaxSparePages = 2048;

// Mappings that the bus-error handler guards (session/file_mapping.cpp), in
// slots of a fixed table: the handler reads it without a lock, so it cannot
// grow. Room for every kept directory's mapping and the books open at once;
// a book beyond it is read page by page instead of mapped.
inline constexpr size_t kGuardedMappings = 256;

// Kept directories (`Book::Directory`, book/book_directory.cpp), in
// directories: the books a user moves between, the one used longest ago
// going first. A directory without its leaves and lists is small.
inline constexpr size_t kMaxDirectories = 32;

// Decoded dictionary leaves of all kept directories together
// (`WordCache::units`), in the leaf cache's units: each word's units and 8
// more, about 32 MB. Enough for the leaves a reader's pages touch in a few
// large books; the leaves used longest ago are dropped first.
inline constexpr size_t kKeptWordUnits = 4'000'000;

// What searches keep (`SearchCache::bytes`, search/search_cache.h: decoded
// occurrence lists and the rest) of every book open and every kept
// directory together, in bytes: the first value of keptListBudget()
// (book/book_directory.h), which tests lower. Two books' worth of
// kKeptListBytes, so that moving between two large books keeps both.
inline constexpr size_t kKeptListBudget = size_t(64) << 20;

// Statuses and build stamps of indexed books kept for a shelf index's
// searches (shelf/shelf_stamps.cpp), in books: a path, an identity and a
// date each, so the bound stays under a few MB; beyond it the one used
// longest ago goes, never one the search in progress used (a larger shelf
// keeps what it has and asks for the rest at every search).
inline constexpr size_t kMaxKeptStamps = 8192;

// Entries of shelf index files kept by the file's identity for their
// verification (shelf/shelf_files.cpp), in indexes: a name, document id
// and date for each of an index's books (at most 32,767). The shelves a
// user searches in turn; the one used longest ago goes first.
inline constexpr size_t kMaxKeptIndexes = 4;

// Entries of each handle table (sessions, books and shelf indexes,
// searches; api/frame.h), in handles: a handle keeps the entry's index in
// its low 16 bits, so the table cannot pass 65,535 entries, and an entry
// holds what its caller opened until the caller closes it. An entry that
// gave out its last generation stays in the table, unused, until every
// index did. Past the bound an open or search is refused as out of memory.
inline constexpr size_t kMaxEntries = 0xFFFF;

// ---- For one book file, what its searches keep (`SearchCache`,
// search/search_cache.h) while the book is open and then with its kept
// directory, each byte counted as its container holds it.

// Everything one book's searches keep for later ones
// (`SearchCache::bytes`), in bytes: a common word's list in a large book.
// The directories together keep more only within kKeptListBudget.
inline constexpr size_t kKeptListBytes = size_t(32) << 20;

// Line units of records read twice, and where sequences start in the
// records of kept groups' runs with the lines they start at
// (`SearchCache::lineUnitBytes`), in bytes, counted in kKeptListBytes too:
// the records a sequence search keeps coming back to, not the whole book.
// A start lives in its group's entry and goes with it.
inline constexpr size_t kKeptLineUnitBytes = size_t(2) << 20;

// ---- For the life of a thread that searched: its spare lists
// (search/spare_lists.cpp), one store for each element type a search
// borrows (hits, run entries, record numbers, the walks' stops), so at
// most four times kSpareLists lists of kSpareBytes.

// Spare lists of one element type, in lists: a search borrows a few at a
// time (its hits, a leaf's runs and units), more are not reused.
inline constexpr size_t kSpareLists = 8;
// Capacity of one spare list at most, in bytes (32 MB): a common word's
// occurrences or hits in a large book, whose first touch of fresh pages
// costs more than filling them; a longer list is let go.
inline constexpr size_t kSpareBytes = size_t(32) << 20;

}  // namespace vmkwam
