// Opening user dictionaries into dictionary slots: compact files through a
// working copy, text files imported into a new compact store.
#pragma once

#include <cstdint>
#include <string>

#include "compact_store.h"
#include "session.h"

namespace yvd {

// The user-dictionary side of a session: the store registry and the
// listing state of code 22.
struct UserDictPart : SessionPart {
  YvdAddRegistry* registry = nullptr;
  YvdAddHandle listHandle = 0;  // 0: no listing in progress
  std::string lastKey;
  ~UserDictPart() override;
};

// The session's part, made on first use (throws std::bad_alloc).
UserDictPart& userDicts(YvdSession& s);

bool userDictionaryKind(uint32_t kind);
bool compactKind(uint32_t kind);

// The code page of text dictionaries' first line, by the family of the
// session's code page: 256 values (internal codes below 256).
const uint16_t* firstLineTable(const YvdSession& s);

// Slot `number` (1-20) has its kind, language id and language number set.
// 73, or the Part's error codes.
int YvdAddOpenBinary(YvdSession& s, const std::string& path, int number);
// 73, 37 or 100 leave the dictionary open.
int YvdAddImportText(YvdSession& s, const std::string& path, int number);
// Closes the slot's store and removes its working copy: 73 or 58.
int YvdAddCloseSlot(YvdSession& s, YvdDictSlot& slot);

// Copies a file into an open descriptor: 73, 50 (read) or 58 (write).
int copyFileInto(const std::string& from, int toFd);

}  // namespace yvd
