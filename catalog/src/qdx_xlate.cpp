/*
 * Converts text between a code page and UTF-16 through ICU converters, each held in a block that
 * xlat_open links into one global list and that lives until xlat_terminateAndFreeAllCDs. The two
 * conversion functions mirror each other: they refuse a status that is already non-zero, try a
 * plain ASCII copy, and otherwise size a buffer, call ICU and trim the result. The caller may
 * bring a buffer or let one be allocated, and frees the latter with free. The list and the
 * converters are used under the library lock, which must allow nesting because xlat_open calls
 * xlat_getMaxCharSize while holding it.
 */
#include "qdx_xlate.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "qdx_debug.h"
#include "qdx_lock.h"
#include "qdx_oops.h"

namespace com_kwd_tessel_quillan_qdx {

int32_t Xrc = 0;

namespace {

// Head of the list of blocks, newest first. Blocks are added by xlat_open and leave only when all
// of them are released.
Xlat_info_structure* converterList = nullptr;

bool tracing() { return (QDX_debug & QDX_D_Xlate) != 0; }

// First five units of a UTF-16 text for the trace, never read past its end.
void firstUnits(const XMLCh* s, int32_t len, unsigned short out[5]) {
  // The length test comes before the read in each round, and a zero ends the text for good. "AB"
  // with len -1 gives 0x41, 0x42, 0, 0, 0 and nothing behind its zero is touched.
  bool ended = (s == nullptr);
  for (int i = 0; i < 5; ++i) {
    if (!ended && len >= 0 && i >= len) ended = true;
    out[i] = ended ? 0 : static_cast<unsigned short>(s[i]);
    if (!ended && s[i] == 0) ended = true;
  }
}

// Counts units, not bytes, and needs a text that is not null and ends with a zero.
int32_t lengthBeforeZero(const XMLCh* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Most of a catalog's texts are ASCII, which a UTF-8 converter keeps unit
// for byte: such a text into a new buffer needs no converter call. The
// trace of the converter call is kept whole by taking the converter then.
bool asciiShortcut(Xlat_info_structure* cd, bool newBuffer, int32_t destCapacity, const void* src) {
  // Applies only when the function both allocates and sizes the buffer, since copyAscii makes its
  // own allocation of exactly the text's length plus one.
  return newBuffer && destCapacity == -1 && src && !tracing() && cd && cd->converter &&
         ucnv_getType(cd->converter) == UCNV_UTF8;
}

// Works in both directions, as the unit types are parameters. False means that nothing was done:
// dest and status are untouched, and the caller goes on with the converter.
template <class From, class To>
bool copyAscii(const From* src, int32_t srcLength, To** dest, int32_t& status) {
  // A length below -1 is left to the converter, whose status then tells of it.
  if (srcLength < -1) return false;
  int32_t n = 0;
  // The whole text is scanned before anything is allocated, so one unit from 0x80 up sends all of
  // it to the converter. The unsigned cast makes a byte such as 0xC3 count as 195 where char is
  // signed.
  for (; srcLength == -1 ? src[n] != 0 : n < srcLength; ++n)
    if (static_cast<uint32_t>(static_cast<std::make_unsigned_t<From>>(src[n])) >= 0x80) return false;
  To* out = static_cast<To*>(std::malloc((size_t(n) + 1) * sizeof(To)));
  if (!out) return false;  // the converter's way reports it
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<To>(src[i]);
  out[n] = 0;
  status = 0;
  *dest = out;
  return true;
}

}  // namespace

// Returns a block owned by the list, so callers must not free it. Lack of storage and an ICU
// failure are thrown; status is written only when the open succeeds.
Xlat_info_structure* xlat_open(const char* codePageName, int32_t& status) {
  QDX_LibraryLock lock;
  if (tracing())
    pQDXdbgWrtr("xlat_open(%s,%li) using ICU entered, sizeof(XMLCh)=%i\n",
                codePageName ? codePageName : "* codepage ptr = 0 *", long(status), int(sizeof(XMLCh)));
  UErrorCode icuStatus = U_ZERO_ERROR;
  auto* block = static_cast<Xlat_info_structure*>(std::malloc(sizeof(Xlat_info_structure)));
  if (!block) throw new QDX_Oops(QDX_QDX, QDX_E_nostorage, QDX_SEV_FATAL, "Xlat_info", codePageName);
  // All fields are set before the block is linked, so that a failed open leaves a null converter
  // in the list, which the release tests for.
  block->next = converterList;
  block->converter = nullptr;
  block->maxCharSize = 0;
  converterList = block;  // a block whose open fails is released at the end too
  block->converter = ucnv_open(codePageName, &icuStatus);
  if (tracing())
    pQDXdbgWrtr("ucnv_open(%s,%li) returned @%8p; temprc=%li (%8x)\n", codePageName ? codePageName : "",
                long(status), static_cast<void*>(block->converter), long(icuStatus), unsigned(icuStatus));
  // ICU's warnings are negative and do not count as failures: they reach the caller through
  // status. As the conversions refuse a non-zero status, the same variable must be reset before it
  // is passed to them.
  if (U_FAILURE(icuStatus))
    throw new QDX_Oops(QDX_XLAT, int32_t(icuStatus), QDX_SEV_FATAL, "ucnv_open", codePageName);
  status = int32_t(icuStatus);
  block->maxCharSize = xlat_getMaxCharSize(block);
  if (tracing())
    pQDXdbgWrtr("xlat_open returning Xlat_info @ @%8p; maxCharSize=%hi\n", static_cast<void*>(block),
                block->maxCharSize);
  return block;
}

// Needs an opened converter. The result is the most bytes one UTF-16 unit can take and sizes the
// buffers in xlat_fromUTF16.
int16_t xlat_getMaxCharSize(Xlat_info_structure* cd) {
  QDX_LibraryLock lock;
  int16_t size = static_cast<int16_t>(ucnv_getMaxCharSize(cd->converter));
  if (tracing())
    pQDXdbgWrtr("xlat_getMaxCharSize(@%8p) using ICU entered.  Returning %hi\n", static_cast<void*>(cd), size);
  return size;
}

// With *dest null a buffer is allocated, and destCapacity -1 lets the function choose its size;
// otherwise the caller's buffer of destCapacity bytes is filled. srcLength -1 means that src ends
// with a zero. True is returned only if the text and its closing zero both fit.
bool xlat_fromUTF16(Xlat_info_structure* cd, char** dest, int32_t destCapacity, const XMLCh* src,
                    int32_t srcLength, int32_t& status) {
  QDX_LibraryLock lock;
  if (tracing())
    pQDXdbgWrtr("xlat_fromUTF16(@%8p,@%8p/@%8p,%li,@%8p,%li,%li) using ICU entered\n", static_cast<void*>(cd),
                static_cast<void*>(dest), dest ? static_cast<void*>(*dest) : nullptr, long(destCapacity),
                static_cast<const void*>(src), long(srcLength), long(status));
  // An earlier failure carried in status blocks the call, so callers set it to 0 first.
  if (status != 0) return false;
  bool ownBuffer = (*dest == nullptr);
  if (asciiShortcut(cd, ownBuffer, destCapacity, src) && copyAscii(src, srcLength, dest, status)) return true;
  int32_t capacity = destCapacity;
  char* out = *dest;
  if (!ownBuffer) {
    if (destCapacity == -1) {
      status = XLAT_RC_BADCAPACITY;
      if (tracing())
        pQDXdbgWrtr("dest points to a non-null string ptr, but destCapacity = -1. returning false, rc=%li (%8x)\n",
                    long(status), unsigned(status));
      return false;
    }
  } else {
    if (capacity == -1) {
      // Room for the worst case: 4 units at a maxCharSize of 3 give 4 * 3 + 1 = 13 bytes, the last
      // for the closing zero.
      int32_t units = srcLength != -1 ? srcLength : lengthBeforeZero(src);
      capacity = int32_t(cd->maxCharSize) * units + 1;
    }
    out = static_cast<char*>(std::malloc(size_t(capacity > 0 ? capacity : 1)));
    if (!out) {
      status = XLAT_RC_NOSTORAGE;
      if (tracing())
        pQDXdbgWrtr("no storage avail. for tempMalloc of %i bytes. returning false, rc=%li (%8x)\n", int(capacity),
                    long(status), unsigned(status));
      return false;
    }
  }
  // The allocation above is never below one byte, so raising the capacity to 1 keeps the write at
  // capacity - 1 inside an allocated buffer.
  if (capacity < 1) capacity = 1;
  UErrorCode icuStatus = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(cd->converter, out, capacity, src, srcLength, &icuStatus);
  status = int32_t(icuStatus);
  // ICU writes no closing zero when the text fills the buffer exactly, so one is forced here, over
  // the last byte in that case.
  out[capacity - 1] = 0;
  bool before = U_SUCCESS(icuStatus);
  // ICU reports an exact fill only as a warning. With capacity 9, a text of 8 bytes succeeds,
  // while one of 9 passes U_SUCCESS but fails the length test.
  bool result = before && length < capacity;
  if (tracing()) {
    unsigned short u[5];
    firstUnits(src, srcLength, u);
    pQDXdbgWrtr("ucnv_fromUChars(@%8p,@%8p(%s),%li,@%8p(%4hx %4hx %4hx %4hx %4hx ...),,%li,@%8p/%li(=x'%8.8lX')) "
                "returned tempLength=%li, success was %i, now %i\n",
                static_cast<void*>(cd->converter), static_cast<void*>(out), out, long(capacity),
                static_cast<const void*>(src), u[0], u[1], u[2], u[3], u[4], long(srcLength),
                static_cast<void*>(&status), long(status), static_cast<unsigned long>(uint32_t(status)),
                long(length), int(before), int(result));
  }
  // The buffer is handed over even when result is false, so a caller must free *dest after a
  // failed conversion too. Only a buffer sized here is trimmed; one with an explicit capacity
  // keeps it.
  if (ownBuffer) {
    if (destCapacity == -1) {
      size_t keep = std::strlen(out) + 1;
      char* shrunk = static_cast<char*>(std::realloc(out, keep));
      if (!shrunk) {
        // A failed realloc leaves the old block alive, so it is freed here and *dest stays null.
        std::free(out);
        status = XLAT_RC_NOSTORAGE;
        if (tracing())
          pQDXdbgWrtr("no storage avail. for *dest realloc of %i bytes. returning false, rc=%li (%8x)\n",
                      int(keep), long(status), unsigned(status));
        return false;
      }
      out = shrunk;
    }
    *dest = out;
  }
  if (tracing()) pQDXdbgWrtr("xlat_fromUTF16 returning %i, rc=%li\n", int(result), long(status));
  return result;
}

// The counterpart of xlat_fromUTF16, with the same rules for buffers, status and result. Here
// destCapacity counts UTF-16 units, while srcLength counts bytes.
bool xlat_toUTF16(Xlat_info_structure* cd, XMLCh** dest, int32_t destCapacity, const char* src,
                  int32_t srcLength, int32_t& status) {
  QDX_LibraryLock lock;
  if (tracing())
    pQDXdbgWrtr("xlat_toUTF16(@%8p,@%8p/@%8p,%li,@%8p(%s),%li,%li) using ICU entered\n", static_cast<void*>(cd),
                static_cast<void*>(dest), dest ? static_cast<void*>(*dest) : nullptr, long(destCapacity),
                static_cast<const void*>(src), src && srcLength == -1 ? src : "", long(srcLength), long(status));
  if (status != 0) return false;
  bool ownBuffer = (*dest == nullptr);
  if (asciiShortcut(cd, ownBuffer, destCapacity, src) && copyAscii(src, srcLength, dest, status)) return true;
  int32_t capacity = destCapacity;
  XMLCh* out = *dest;
  if (!ownBuffer) {
    if (destCapacity == -1) {
      status = XLAT_RC_BADCAPACITY;
      if (tracing())
        pQDXdbgWrtr("dest points to a non-null string ptr, but destCapacity = -1. returning false, rc=%li (%8x)\n",
                    long(status), unsigned(status));
      return false;
    }
  } else {
    if (capacity == -1) {
      int32_t bytes = srcLength != -1 ? srcLength : int32_t(std::strlen(src));
      // Two units are allowed for each source byte, plus the zero: 3 bytes give 7 units, allocated
      // as 7 * sizeof(XMLCh) bytes.
      capacity = 2 * bytes + 1;
    }
    out = static_cast<XMLCh*>(std::malloc(size_t(capacity > 0 ? capacity : 1) * sizeof(XMLCh)));
    if (!out) {
      status = XLAT_RC_NOSTORAGE;
      if (tracing())
        pQDXdbgWrtr("no storage avail. for tempMalloc of %i bytes. returning false, rc=%li (%8x)\n",
                    int(capacity * 2), long(status), unsigned(status));
      return false;
    }
  }
  if (capacity < 1) capacity = 1;
  UErrorCode icuStatus = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(cd->converter, out, capacity, src, srcLength, &icuStatus);
  status = int32_t(icuStatus);
  out[capacity - 1] = 0;
  bool before = U_SUCCESS(icuStatus);
  bool result = before && length < capacity;
  // out can be read for the trace because its last unit was just set to zero. src is printed only
  // when srcLength is -1, as it need not end with a zero otherwise.
  if (tracing()) {
    unsigned short u[5];
    firstUnits(out, capacity, u);
    pQDXdbgWrtr("ucnv_toUChars(@%8p,@%8p(%4hx %4hx %4hx %4hx %4hx ...),%li,@%8p(%s),%li,@%8p/%li(=x'%8.8lX')) "
                "returned tempLength=%li, success was %i, now %i\n",
                static_cast<void*>(cd->converter), static_cast<void*>(out), u[0], u[1], u[2], u[3], u[4],
                long(capacity), static_cast<const void*>(src), srcLength == -1 ? src : "", long(srcLength),
                static_cast<void*>(&status), long(status), static_cast<unsigned long>(uint32_t(status)),
                long(length), int(before), int(result));
  }
  if (ownBuffer) {
    if (destCapacity == -1) {
      // Trims to the first zero, so units after an embedded zero are lost from an allocated
      // result. The zero forced above guarantees that the count ends inside the buffer.
      size_t keep = (size_t(lengthBeforeZero(out)) + 1) * sizeof(XMLCh);
      XMLCh* shrunk = static_cast<XMLCh*>(std::realloc(out, keep));
      if (!shrunk) {
        std::free(out);
        status = XLAT_RC_NOSTORAGE;
        if (tracing())
          pQDXdbgWrtr("no storage avail. for *dest realloc of %i bytes. returning false, rc=%li (%8x)\n",
                      int(keep), long(status), unsigned(status));
        return false;
      }
      out = shrunk;
    }
    *dest = out;
  }
  if (tracing()) pQDXdbgWrtr("xlat_toUTF16 returning %i, rc=%li\n", int(result), long(status));
  return result;
}

// Ends the life of every block xlat_open has returned, so no shelf may still hold one when this is
// called.
void xlat_terminateAndFreeAllCDs() {
  QDX_LibraryLock lock;
  const char* defaultName = ucnv_getDefaultName();
  if (tracing()) pQDXdbgWrtr("xlat_terminateAndFreeAllCDs() called.\n");
  while (converterList) {
    Xlat_info_structure* block = converterList;
    // The head moves on before the block is freed, since next lies inside it.
    converterList = block->next;
    if (tracing())
      pQDXdbgWrtr(" xlat_terminateAndFreeAllCDs() closing converter at %8p and freeing Xlat_info block at %8p.\n",
                  static_cast<void*>(block->converter), static_cast<void*>(block));
    if (block->converter) ucnv_close(block->converter);
    std::free(block);
  }
  if (tracing()) pQDXdbgWrtr(" xlat_terminateAndFreeAllCDs() calling ucnv_flushCache()\n");
  // Comes after the closing loop, because ICU flushes only cached converter data that no open
  // converter uses.
  ucnv_flushCache();
  // u_cleanup is not called: the XML parser and the application use ICU in
  // the same process and would lose its data under them.
  if (QDX_debug != 0) pQDXdbgWrtr("ICU terminated.  Default code page Name was '%s'.\n", defaultName);
}

}  // namespace com_kwd_tessel_quillan_qdx
