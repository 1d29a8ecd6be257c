/* Reading a catalog's shelf header, documents and instances through plain C
   functions. A program that meets a catalog only now and then (the book
   engine's shelf search) loads the catalog library when it first needs it
   and reaches all of this through one resolved name, QDX_shelfReaderCalls,
   instead of naming the library as a needed library. */
#ifndef QDX_READER_H
#define QDX_READER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QDX_ShelfReader QDX_ShelfReader;

/* What `text` reads: of the shelf, of the current document, of the current
   instance. */
enum QDX_ReaderText {
  QDX_RT_shelfName,
  QDX_RT_shelfTitle,
  QDX_RT_indexName,
  QDX_RT_indexStamp,
  QDX_RT_indexDictionary,
  QDX_RT_documentId,
  QDX_RT_instanceTitle,
  QDX_RT_instanceName,
  QDX_RT_instanceStamp
};

/* Where `move` goes. */
enum QDX_ReaderStep { QDX_RS_firstDocument, QDX_RS_nextDocument, QDX_RS_firstInstance, QDX_RS_nextInstance };

/* Every call holds the library's lock. An error the library raises is
   written to its debug output under the label "__FILE__  line __LINE__" and
   freed; the call then answers -1. A call that ran out of memory answers -2.
   A string stays valid until the next call on the same reader: copy it at
   once. */
typedef struct QDX_ShelfReaderCalls {
  uint32_t size; /* sizeof(QDX_ShelfReaderCalls) as the library knows it */
  /* 0 with *reader a reader of the catalog file at path, not yet read. */
  int (*create)(const char* path, QDX_ShelfReader** reader);
  void (*destroy)(QDX_ShelfReader* reader);
  /* Reads and validates the catalog: 1 usable, 0 not usable, -1 error. */
  int (*openRead)(QDX_ShelfReader* reader);
  /* 0 with *text the value (null when the library has none), or -1. */
  int (*text)(QDX_ShelfReader* reader, int which, const char** text);
  /* 1 there is such a document or instance (it is now the current one),
     0 there is none, -1 error. */
  int (*move)(QDX_ShelfReader* reader, int step);
  /* openRead for a caller that takes at most maxInstances instances in all:
     the read stops as soon as the catalog has more, and the call answers
     QDX_READER_TOO_MANY with nothing of the catalog kept. */
  int (*openReadAtMost)(QDX_ShelfReader* reader, uint64_t maxInstances);
} QDX_ShelfReaderCalls;

/* openReadAtMost's answer for a catalog of more instances. */
#define QDX_READER_TOO_MANY (-3)

const QDX_ShelfReaderCalls* QDX_shelfReaderCalls(void);

#ifdef __cplusplus
}
#endif

#endif
