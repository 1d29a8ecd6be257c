/* The book engine's exported C interface (libvmkwam.so).
 *
 * Every entry returns 0 on success, 1 for "none or end", or an engine error
 * code; codes raised inside the engine come back negated and are reported
 * once on stderr as "VORK Error: <entry> : <code>". Handles are small
 * positive integers issued by the engine; 0 means none. A stale or foreign
 * handle is refused with -12103 (Vrk_BooleanSym: 12103).
 *
 * UTF-16 text is an array of 16-bit units. Where an entry writes a line or
 * value, cell 0 holds its length and the text follows from cell 1,
 * terminated by a 0 unit; such buffers need VRK_LINE_CELLS units. Host text
 * is the session's code page. Conversion entries write without a limit:
 * give them room for two host bytes (plus SO/SI) per unit, or one unit per
 * host byte, and the terminator.
 */
#ifndef VMKWAM_VMKWAM_H
#define VMKWAM_VMKWAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VRK_EXPORT __attribute__((visibility("default")))

typedef uint16_t VrkUnit;

enum { VRK_LINE_CELLS = 258, VRK_DATETIME_CELLS = 18, VRK_PROFILE_VALUES = 10 };

/* A saved reading position of a book (Vrk_Savpos / Vrk_Respos). */
typedef struct VrkPosition {
  int32_t topic;       /* current topic, -1 = none */
  int32_t line;        /* number of the next line to be read, 1 at the topic start */
  int32_t textLines;   /* text-line counter, starts at 1 */
  int32_t lineType;    /* type of the line last read */
  int32_t record;      /* current record number, 0 = none */
  int32_t page;        /* book page of the current record */
  int32_t nextLine;    /* offset of the next line in the page */
  int32_t recordEnd;   /* offset just past the current record */
  int32_t unit;        /* last located unit (format 3) */
} VrkPosition;

/* Sessions and pool (frame) */
VRK_EXPORT short Vrk_Sopen(short cacheKB, short codePage, const char* tableSpec, short value, int* session);
VRK_EXPORT short Vrk_BooleanSym(int session, const char* andSym, const char* orSym, const char* notSym);
VRK_EXPORT short Vrk_Sclose(int session);
VRK_EXPORT short Vrk_Getbuf(int session);

/* Code pages */
VRK_EXPORT short Vrk_Xincpy(int session, VrkUnit* out, const char* host);
VRK_EXPORT short Vrk_Xoutcpy(int session, char* out, const VrkUnit* text);
VRK_EXPORT short Vrk_Tolower(int session, char* out, const char* host);
VRK_EXPORT short Vrk_Toupper(int session, char* out, const char* host);
VRK_EXPORT short Vrk_Uninarrow(int session, VrkUnit* out, const VrkUnit* text);
VRK_EXPORT short CmnUniCmpi(int session, const VrkUnit* a, const VrkUnit* b);
VRK_EXPORT short VrkUniCmpni(int session, const VrkUnit* a, const VrkUnit* b, int n);
VRK_EXPORT void Jov_Xlate_Unicode(char* out, const VrkUnit* text);
VRK_EXPORT void Jov_setTableLine(int value);
VRK_EXPORT void Jov_Xlate_Chars(char* text);

/* Books: open, close, profile. embedding: {offset, second word} or NULL. */
VRK_EXPORT short Vrk_Bopen(int session, const char* file, int* book, const int32_t* embedding);
VRK_EXPORT short Vrk_Close(int book);
/* The ten profile values (language, version, title, short title, copyright,
 * security, date, author, document number, build date), each host text or
 * NULL; valid until Vrk_Close. NULL when the book handle is not valid. */
VRK_EXPORT const char* const* Vrk_Binfo(int book);
VRK_EXPORT short Vrk_Datetime(int book, VrkUnit* out);
VRK_EXPORT short Vrk_LoadWorkDir(int book, const char* folder);

/* Topics and lines. `search` is a search handle or 0. */
VRK_EXPORT short Vrk_Loctopic(int book, short topic);
VRK_EXPORT short Vrk_Getln(int book, int search, VrkUnit* line, short wordLimit);
VRK_EXPORT short Vrk_Setln(int book, short line);
VRK_EXPORT short Vrk_Qrytopic(int book);
VRK_EXPORT short Vrk_Qryline(int book);
VRK_EXPORT short Vrk_Getctl(int book, int search, const char* name, VrkUnit* value);
VRK_EXPORT short Vrk_Getprfx(int book, int search, const char* prefix, VrkUnit* text, short flag);
/* The identifier as a plain 0-terminated string (at most 255 units). */
VRK_EXPORT short Vrk_Gettpcid(int book, VrkUnit* id);
VRK_EXPORT short Vrk_Settpcid(int book, const VrkUnit* id);
VRK_EXPORT short Vrk_Reflink(int book, const VrkUnit* reference);
VRK_EXPORT short Vrk_Savpos(int book, VrkPosition* position);
VRK_EXPORT short Vrk_Respos(int book, const VrkPosition* position);
VRK_EXPORT short Vrk_Get1spcl(int session, int search, short index, short* mode, VrkUnit* word,
                              int32_t* code, unsigned char* type, unsigned char* group, unsigned char* flags);

/* Searches. A search handle stays valid after its book is closed and is
 * used with a later handle of the same unchanged book file until
 * Vrk_Srchclose. Walked on that file changed since, it gives -12302; on
 * another book, 12226. */
typedef struct VrkQuerySpec {
  const VrkUnit* request;  /* 0-terminated, at most 255 units */
  int16_t phraseCount;     /* 0 */
  const void* phrases;     /* NULL */
  uint8_t option;          /* 1 exact, 2 exact ignoring case, 3 fuzzy, 4 any distance, 5 exact */
  uint8_t focus;           /* 0xFF, or a combination of 2 indexed words, 4 titles, 8 text */
  uint8_t rank;            /* 1 order of importance, 0 topic order */
  uint8_t setAlgebra;      /* 1 */
  uint8_t stopWords;       /* 0 */
} VrkQuerySpec;
typedef struct VrkRestriction {
  int16_t count;           /* 0: no restriction */
  const uint8_t* topics;   /* topics below count: bit t in byte t / 8 (0x80 first), (count + 7) / 8 bytes */
} VrkRestriction;

enum { VRK_MASK_BYTES = 256 };

/* 0 with *search set when topics were hit (count in *hitCount), 0 and no
 * handle for none, 1 for a request of delimiter characters only, a parse
 * or search code, or a raised code negated. */
VRK_EXPORT short Vrk_Search(int book, const VrkQuerySpec* querySpec, const VrkRestriction* restriction, int32_t hitLimit,
                            int32_t* hitCount, int* search, int16_t refLimit, const void* refTable,
                            VrkUnit refPrefix, int32_t* out1, int32_t* out2);
VRK_EXPORT short Vrk_Nxtht(int book, int search, short first, short locate);
VRK_EXPORT short Vrk_Nxthl(int book, int search, short thisTopicOnly);
/* mask: VRK_MASK_BYTES bytes; byte 0 the line length, byte 1 + c column c. */
VRK_EXPORT short Vrk_Htmsk(int book, int search, unsigned char* mask, unsigned char markValue);
VRK_EXPORT short Vrk_Srchclose(int book, int search);

#ifdef __cplusplus
}
#endif

#endif
