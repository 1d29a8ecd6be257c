// Small file helpers for paged dictionary files (1024-byte pages) and the
// keys of double-byte words.
#pragma once

#include <cstdint>
#include <cstdio>

namespace yvd {

constexpr unsigned kPageSize = 1024;

// Reads `length` bytes of page `page` (1-based): 0, or 4 on a seek or short read.
int YvdDicReadPage(void* buffer, std::FILE* file, unsigned page, unsigned length);
// Writes `length` bytes at page `page`: 0, or 5 on failure.
int YvdDicWritePage(const void* buffer, std::FILE* file, unsigned page, unsigned length);
// Opens a paged file: "wb+" when creating, "rb" when read only, else "rb+"; null on failure.
std::FILE* YvdDicOpenPaged(const char* name, bool create, bool readOnly);
// Copies an open file from its current position to another in 1024-byte pieces: 73, or 60.
int YvdDicCopyFile(std::FILE* from, std::FILE* to);
// Opens a file for reading ("r", "rb" when binary): status 73 or 50. With
// create the file must not exist (43, no file) and is created exclusively
// for update ("w+"); 50 when that fails.
std::FILE* YvdDicOpenFile(const char* name, bool binary, int& status, bool create);

// A double-byte word (its bytes) as a key of internal letters 1-16: two per
// byte, high half first, the first two exchanged; at most 64 letters.
// 87 when the key is longer than 36 letters, else 73.
int YvdWrdSpellDbcsKey(const uint8_t* bytes, int byteCount, uint8_t* key, int& keyLength);
// The longest double-byte word a key holds: 36 letters, nine characters.
inline constexpr int kDbcsKeyBytes = 18;
// The bytes of a key, ended by a 0 byte: the number of bytes.
int YvdWrdUnspellDbcsKey(const uint8_t* key, int length, uint8_t* out);

struct LoadedDic;
// False when no entry of a double-byte dictionary can begin a key (at least
// four letters), so that a listing of the key finds nothing; true when unsure.
bool YvdWrdDbcsKeyMayBegin(const LoadedDic& dic, const uint8_t* key, int keyLength);

}  // namespace yvd
