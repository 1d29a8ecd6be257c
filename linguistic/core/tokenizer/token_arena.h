// Token and property records inside a caller's buffer (the token arena),
// named by 16-bit handles, and the primitives that build and edit them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "session.h"

namespace yvd {

#pragma pack(push, 1)
// 20 bytes. `text` is a text reference (see tokText), not an address.
struct NlpToken {
  uint16_t type, trail, prev, next;
  uint32_t text;
  uint16_t length, content, flags, props;
};
// 8 bytes. Values of the address keys are indexes into the session's table.
struct NlpProperty {
  uint16_t next, key;
  uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(NlpToken) == 20 && sizeof(NlpProperty) == 8);

inline constexpr uint32_t kArenaCap = 65536;  // handles are 16-bit offsets
inline constexpr uint32_t kHeaderSize = 64;
inline constexpr uint16_t kSentinelOffset = 42;
inline constexpr uint16_t kTypeWord = 1, kTypeLineBreak = 2, kTypeMark = 3, kTypeParagraph = 4, kTypeShift = 8,
                          kTypeSentinel = 255;
inline constexpr uint16_t kFlagDbcs = 0x02, kFlagComposite = 0x04, kFlagShifted = 0x40;
inline constexpr uint16_t kKeyComponent = 1, kKeyOwnedBlock = 12357;
// Property keys that the language rules set and the word services read.
inline constexpr uint16_t kEnding = 12295, kRebuiltText = 12298, kRange = 12327, kElided = 12335;

// Per-session tables behind the 32-bit fields of the records.
struct TokenTables : SessionPart {
  struct Base {
    const uint8_t* data;
    uint32_t size;
  };
  std::vector<Base> inputs;  // text reference index 3 and up
  const uint8_t* inputsLow = nullptr;   // the span every input lies in
  const uint8_t* inputsHigh = nullptr;
  struct Slot {
    void* address;
    bool owned;
  };
  std::vector<Slot> addresses;  // property value n names addresses[n - 1]
  std::vector<uint32_t> freeSlots;
  // Strings kept for the records until the addresses are cleared: blocks
  // reused from request to request, so that a word's copy costs no
  // allocation of its own.
  struct StringBlock {
    std::unique_ptr<char[]> bytes;
    size_t size;
  };
  std::vector<StringBlock> stringBlocks;
  size_t stringBlock = 0, stringUsed = 0;  // the block being filled, and its bytes in use
  std::unique_ptr<SessionPart> tokenizer;  // the tokenizer's state (TokState)
  ~TokenTables() override;
};

TokenTables& tokTables(YvdSession& s);
// Drops the address-table entries that own nothing (records of a finished request).
void tokClearAddresses(YvdSession& s);

// Arena access (the current arena unless a number is given). Inline, as
// are the record look-ups below: every step along a token list takes them.
inline uint8_t* arenaBase(const YvdSession& s, int which) { return which == 2 ? s.arena2Base : s.arena1Base; }
inline uint32_t arenaSize(const YvdSession& s, int which) {  // capped at kArenaCap
  const uint32_t n = which == 2 ? s.arena2Size : s.arena1Size;
  return n < kArenaCap ? n : kArenaCap;
}
int currentArena(const YvdSession& s);

int YvdTokResetArena(YvdSession& s);
NlpToken* YvdTokSentinel(YvdSession& s);
uint16_t YvdTokHandle(const void* address, const YvdSession& s);
// Records of a handle, checked to lie inside their arena (from `floor` on);
// null when not.
inline uint8_t* recordAt(const YvdSession& s, uint16_t handle, uint32_t floor, uint32_t size) {
  if (!handle) return nullptr;
  const int which = (handle & 1) ? 2 : 1;
  uint8_t* base = arenaBase(s, which);
  const uint32_t off = handle & ~1u;
  if (!base || off < floor || off + size > arenaSize(s, which)) return nullptr;
  return base + off;
}
inline NlpToken* tokenAt(const YvdSession& s, uint16_t handle) {
  return reinterpret_cast<NlpToken*>(recordAt(s, handle, kSentinelOffset, sizeof(NlpToken)));
}
inline NlpProperty* propertyAt(const YvdSession& s, uint16_t handle) {
  return reinterpret_cast<NlpProperty*>(recordAt(s, handle, kHeaderSize, sizeof(NlpProperty)));
}
void* YvdTokAllocRecord(YvdSession& s, int pool);
uint8_t* YvdTokAllocText(YvdSession& s, uint32_t bytes);

// Text references: high 16 bits a base (1 arena 1, 2 arena 2, 3.. an input
// text), low 16 bits the offset in it; 0 is no text.
uint32_t tokTextRef(YvdSession& s, const uint8_t* text, uint32_t length);
// The bytes of a reference, or null when they do not lie inside its base.
const uint8_t* tokText(const YvdSession& s, uint32_t ref, uint32_t length);
void tokClearInputs(YvdSession& s);
// Address table for the address-valued property keys.
uint32_t tokStoreAddress(YvdSession& s, void* address, bool owned);
// Copies `size` bytes into the session's kept strings, which last until
// the addresses are cleared (the entry is not owned: nothing frees it
// alone); the copy's address, or null without memory.
char* tokKeepString(YvdSession& s, const char* text, size_t size);
void* tokAddressOf(const YvdSession& s, uint32_t index);

int YvdTokNew(YvdSession& s, uint16_t type, uint16_t trail, uint8_t flags, uint32_t text, uint16_t length,
              uint16_t content, NlpToken** out);
void YvdTokAppend(YvdSession& s, NlpToken* t);
void YvdTokInsertAfter(YvdSession& s, NlpToken* t, NlpToken* n);
void YvdTokUnlink(YvdSession& s, NlpToken* t);
int YvdTokNext(YvdSession& s, NlpToken* t, NlpToken** out);
int YvdTokPrev(YvdSession& s, NlpToken* t, NlpToken** out);
void YvdTokDelete(YvdSession& s, NlpToken* t);

int YvdTokCountComponents(YvdSession& s, NlpToken* t, uint32_t* out);
NlpToken* YvdTokNthComponent(YvdSession& s, NlpToken* t, uint32_t n);
NlpProperty* YvdTokNewProperty(YvdSession& s, uint16_t key, uint32_t value);
int YvdTokAddProperty(YvdSession& s, NlpToken* t, uint16_t key, uint32_t value, int position);
// Appends a property to a token whose last property the caller holds in
// `last` (null: the token has none), as YvdTokAddProperty appends it
// without walking the list; `last` then names the new one. 73, or 76 when
// the arena is full.
int YvdTokAppendProperty(YvdSession& s, NlpToken* t, NlpProperty*& last, uint16_t key, uint32_t value);
// The last property of a token's list (its components included), null
// when it has none: where YvdTokAppendProperty goes on.
NlpProperty* YvdTokLastProperty(YvdSession& s, NlpToken* t);
int YvdTokFirstProperty(YvdSession& s, NlpToken* t, uint16_t key, NlpProperty** out);
int YvdTokNextProperty(YvdSession& s, NlpProperty* p, uint16_t key, NlpProperty** out);
void YvdTokPropertyValue(const NlpProperty* p, uint16_t* key, uint32_t* value);
NlpProperty* YvdTokLastComponent(NlpToken* t, YvdSession& s);
NlpProperty* YvdTokFirstAttribute(YvdSession& s, NlpToken* t);
// The most steps a walk of a list takes: no list holds more records.
uint32_t tokWalkLimit(const YvdSession& s);
void YvdTokRemoveProperties(YvdSession& s, NlpToken* t, uint16_t key, int mode);

uint16_t YvdTokLength(YvdSession& s, NlpToken* t, uint16_t filter);
uint16_t YvdTokCopyString(YvdSession& s, NlpToken* t, uint8_t* buffer, uint16_t size, uint16_t filter);
uint32_t YvdTokBeginClass(YvdSession& s, NlpToken* t);
uint16_t YvdTokContentClass(YvdSession& s, const NlpToken* t);

int YvdTokMergeWords(YvdSession& s, NlpToken* a, NlpToken* b);
int YvdTokPair(YvdSession& s, NlpToken* a, NlpToken* b, NlpToken** out);
int YvdTokJoin(YvdSession& s, NlpToken* a, NlpToken* b, NlpToken** out);
void YvdTokSpan(YvdSession& s, NlpToken* first, NlpToken* last, NlpToken* target);
int YvdTokSplit(YvdSession& s, NlpToken* t, uint16_t position, uint16_t filter, NlpToken** out);
// YvdTokSplit with filter 0 that leaves the second part's content class 0
// when the token has no components, for a caller that splits that part
// again at once (which sets its class) or sets the class itself: a run cut
// into many words would otherwise read its rest again at every cut.
int YvdTokSplitHead(YvdSession& s, NlpToken* t, uint16_t position, NlpToken** out);
void YvdTokRecomputeComposite(YvdSession& s, NlpToken* t);

}  // namespace yvd
