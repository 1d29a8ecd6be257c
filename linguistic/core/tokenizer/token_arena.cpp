// Token arenas: a 64-byte header, a sentinel and pools of 20-byte token and
// 8-byte property records with free lists, all inside a caller's buffer.
// Every record is reached through a checked handle, so a damaged arena can
// end a walk early but never lead outside its buffer.
#include "token_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "alphabet.h"
#include "codepage.h"

namespace yvd {
namespace {

// Stores tokens and their properties in one of two caller-supplied buffers and links them by
// 16-bit handles instead of pointers. YvdTokResetArena lays out the header and an empty ring
// closed by the sentinel; records then come from a pool's free list or from the unused end of the
// buffer. A composite token names its parts by component properties, which must stand before the
// other properties in its list, and joining, splitting, measuring and copying rely on that order.
// Text stays where it is and is named by a reference of base index and offset. Addresses, strings
// and inputs that do not fit in a record live in the session's TokenTables.
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Header offsets; the token, property and text pools are 10 bytes apart.
constexpr int kFree = 4, kNextFree = 8, kPool = 12;
// The pool fields lie at 12, 16 and 20 for tokens and at 22, 26 and 30 for properties. Some
// four-byte fields are not aligned, hence the copying in ld32 and st32.
int poolSize(int pool) { return kPool + pool * 10; }
int poolInUse(int pool) { return kPool + 4 + pool * 10; }
int poolHead(int pool) { return kPool + 8 + pool * 10; }
constexpr uint32_t kRecordSize[2] = {20, 8};

// Creates the tables on first use; tablesIf is for const callers, which must cope with null
// instead.
TokenTables& tables(YvdSession& s) {
  if (!s.tokenTables) s.tokenTables = std::make_unique<TokenTables>();
  return static_cast<TokenTables&>(*s.tokenTables);
}
const TokenTables* tablesIf(const YvdSession& s) { return static_cast<const TokenTables*>(s.tokenTables.get()); }

// Records start at even offsets, so the low bit of a handle is free to name the arena: offset 104
// is handle 104 in arena 1 and 105 in arena 2.
int arenaOf(uint16_t handle) { return (handle & 1) ? 2 : 1; }

// Bounds every list walk: no list can hold more records than its arena.
uint32_t walkLimit(const YvdSession& s) { return std::max(arenaSize(s, 1), arenaSize(s, 2)) / 8 + 2; }

// The header of the arena that holds a record.
uint8_t* headerOf(const YvdSession& s, uint16_t handle) { return arenaBase(s, arenaOf(handle)); }

// Indexes count from 1, and 0 means none. A slot already emptied is left alone, so its index
// cannot enter the free list twice.
void dropAddress(YvdSession& s, uint32_t index) {
  TokenTables& t = tables(s);
  if (index == 0 || index > t.addresses.size()) return;
  TokenTables::Slot& slot = t.addresses[index - 1];
  if (!slot.address) return;
  if (slot.owned) utlFree(slot.address);
  slot = {nullptr, false};
  t.freeSlots.push_back(index);
}

// Unhooks a property from the link that names it (prev's next, or the
// token's head when prev is null) and returns it to its pool.
void releaseProperty(YvdSession& s, NlpToken* owner, NlpProperty* prev, NlpProperty* p) {
  if (prev)
    prev->next = p->next;
  else
    owner->props = p->next;
  uint16_t h = YvdTokHandle(p, s);
  uint8_t* hdr = headerOf(s, h);
  // The property's next now links the free list, so a caller walking on must have read it before.
  // Key and value are untouched, which is why the value can still be used below.
  p->next = ld16(hdr + poolHead(1));
  st16(hdr + poolHead(1), h);
  st32(hdr + poolInUse(1), ld32(hdr + poolInUse(1)) - 1);
  if (p->key == kKeyOwnedBlock) dropAddress(s, p->value);
}

// The free list runs through the first two bytes of the record, the type. The other fields
// survive, but neighbours and properties are not dealt with here.
void freeTokenRecord(YvdSession& s, NlpToken* t) {
  uint16_t h = YvdTokHandle(t, s);
  uint8_t* hdr = headerOf(s, h);
  t->type = ld16(hdr + poolHead(0));
  st16(hdr + poolHead(0), h);
  st32(hdr + poolInUse(0), ld32(hdr + poolInUse(0)) - 1);
}

NlpProperty* lastOfList(YvdSession& s, NlpProperty* p) {
  for (uint32_t n = walkLimit(s); p && n; --n) {
    NlpProperty* next = propertyAt(s, p->next);
    if (!next) return p;
    p = next;
  }
  return p;
}

// Appends a chain of properties (head handle) to the end of a token's list.
void appendChain(YvdSession& s, NlpToken* t, uint16_t head) {
  if (!head) return;
  if (NlpProperty* last = lastOfList(s, propertyAt(s, t->props)))
    last->next = head;
  else
    t->props = head;
}

void spanInto(YvdSession& s, const NlpToken& f, const NlpToken& l, NlpToken* target) {
  if (f.prev) {
    uint16_t h = YvdTokHandle(target, s);
    if (NlpToken* p = tokenAt(s, f.prev)) p->next = h;
    if (NlpToken* n = tokenAt(s, l.next)) n->prev = h;
    target->prev = f.prev;
    target->next = l.next;
  }
  target->type = f.type;
  target->trail = l.trail;
  target->text = f.text;
  target->flags = f.flags | l.flags | kFlagComposite;
  target->length = static_cast<uint16_t>(f.length + f.trail + l.length);
  target->content = f.content | l.content;
}

// The class of one character code. Without a code page it is 8; a two-byte code outside the
// internal alphabet gives 256, which YvdTokContentClass leaves out of the content.
uint32_t charClass(const YvdSession& s, uint32_t code) {
  if (!s.codePage) return 8;
  const YvdCodePage& cp = *s.codePage;
  uint32_t c;
  if (code < 256 && cp.classes[code] != 255) {
    c = cp.classes[code];
  } else {
    uint16_t v = code < 256 ? cp.values[code] : cpToInternalChar(code, static_cast<int>(cp.group));
    if (v >= 256 && code >= 256) return 256;
    c = v < 256 ? (s.classTable ? s.classTable[v] : 8) : classOfValue(v);
  }
  return c;
}

uint32_t normalClass(uint32_t c) { return (c == 1 || c == 2 || c == 4 || c == 256) ? c : 8; }

bool isComposite(const NlpToken* t) { return t->flags & kFlagComposite; }

// Leading component properties, in order.
template <typename F>
void forComponents(YvdSession& s, NlpToken* t, F&& f) {
  NlpProperty* p = propertyAt(s, t->props);
  for (uint32_t n = walkLimit(s); p && p->key == kKeyComponent && n; --n) {
    f(p);
    p = propertyAt(s, p->next);
  }
}

// Frees a token with its components, without unlinking it from the list. The depth limit and the
// test against t keep a damaged arena from endless recursion.
void deleteToken(YvdSession& s, NlpToken* t, int depth) {
  if (isComposite(t) && depth < 32) {
    for (uint32_t n = walkLimit(s); n; --n) {
      // The head is read anew each time because releaseProperty moves it on to the next property.
      NlpProperty* p = propertyAt(s, t->props);
      if (!p || p->key != kKeyComponent) break;
      NlpToken* c = tokenAt(s, static_cast<uint16_t>(p->value));
      if (c && c != t) deleteToken(s, c, depth + 1);
      releaseProperty(s, t, nullptr, p);
    }
  }
  freeTokenRecord(s, t);
  // Every remaining property goes back to the pool, so none is left orphaned.
  for (uint32_t n = walkLimit(s); n; --n) {
    NlpProperty* p = propertyAt(s, t->props);
    if (!p) break;
    releaseProperty(s, t, nullptr, p);
  }
  t->props = 0;
}

}  // namespace

TokenTables::~TokenTables() {
  for (Slot& slot : addresses)
    if (slot.owned && slot.address) utlFree(slot.address);
}

TokenTables& tokTables(YvdSession& s) { return tables(s); }

// Frees the owned addresses and takes back the kept strings. The string blocks themselves stay for
// reuse, so pointers from tokKeepString are overwritten by later strings.
void tokClearAddresses(YvdSession& s) {
  if (!s.tokenTables) return;
  TokenTables& t = tables(s);
  for (TokenTables::Slot& slot : t.addresses)
    if (slot.owned && slot.address) utlFree(slot.address);
  t.addresses.clear();
  t.freeSlots.clear();
  t.stringBlock = t.stringUsed = 0;
}

// Copies exactly size bytes, so a terminating zero must be counted in. With 16000 of 16384 bytes
// used, a request for 500 moves to the next block; a string above 16384 gets a block of its own
// size. Blocks are allocated one by one, so earlier pointers stay valid when more are added. Null
// means no memory.
char* tokKeepString(YvdSession& s, const char* text, size_t size) {
  constexpr size_t kBlockSize = 16384;
  TokenTables& t = tables(s);
  // The first block from the current one on with room; a new one at the end.
  while (t.stringBlock < t.stringBlocks.size() && t.stringBlocks[t.stringBlock].size - t.stringUsed < size) {
    ++t.stringBlock;
    t.stringUsed = 0;
  }
  if (t.stringBlock == t.stringBlocks.size()) {
    const size_t n = std::max(size, kBlockSize);
    char* bytes = new (std::nothrow) char[n];
    if (!bytes) return nullptr;
    t.stringBlocks.push_back({std::unique_ptr<char[]>(bytes), n});
    t.stringUsed = 0;
  }
  char* at = t.stringBlocks[t.stringBlock].bytes.get() + t.stringUsed;
  std::memcpy(at, text, size);
  t.stringUsed += size;
  return at;
}

int currentArena(const YvdSession& s) { return s.currentArena == 2 ? 2 : 1; }

// Throws away the whole content of the current arena: handles and text references into it are
// worthless afterwards. Gives 5 without a buffer and 93 when it has fewer than 104 bytes.
int YvdTokResetArena(YvdSession& s) {
  int which = currentArena(s);
  uint8_t* base = arenaBase(s, which);
  uint32_t size = arenaSize(s, which);
  if (!base) return 5;
  if (size < 104) return 93;
  st32(base + kFree, size - kHeaderSize);
  st32(base + kNextFree, kHeaderSize);
  for (int pool = 0; pool < 3; ++pool) {
    st32(base + poolSize(pool), pool == 0 ? 20 : pool == 1 ? 8 : 2);
    st32(base + poolInUse(pool), 0);
    st16(base + poolHead(pool), 0);
  }
  NlpToken sentinel{};
  sentinel.type = kTypeSentinel;
  // Pointing to itself makes an empty ring, so appending and walking need no special case for an
  // empty list.
  sentinel.prev = sentinel.next = static_cast<uint16_t>(kSentinelOffset | (which == 2 ? 1 : 0));
  std::memcpy(base + kSentinelOffset, &sentinel, sizeof sentinel);
  st16(base + 62, s.handle);
  return 73;
}

NlpToken* YvdTokSentinel(YvdSession& s) {
  uint8_t* base = arenaBase(s, currentArena(s));
  return base ? reinterpret_cast<NlpToken*>(base + kSentinelOffset) : nullptr;
}

// An address outside arena 1 is taken to lie in arena 2 without a further test, so it must point
// into one of the two.
uint16_t YvdTokHandle(const void* address, const YvdSession& s) {
  auto a = reinterpret_cast<uintptr_t>(address);
  auto b1 = reinterpret_cast<uintptr_t>(s.arena1Base);
  if (s.arena1Base && a >= b1 && a <= b1 + arenaSize(s, 1)) return static_cast<uint16_t>(a - b1);
  return static_cast<uint16_t>((a - reinterpret_cast<uintptr_t>(s.arena2Base)) | 1);
}

// Takes a freed record first, then fresh bytes from the end of the used part. The record is not
// cleared, so callers must write all of its fields. Null means the arena is full or its free list
// is damaged.
void* YvdTokAllocRecord(YvdSession& s, int pool) {
  int which = currentArena(s);
  uint8_t* base = arenaBase(s, which);
  if (!base) return nullptr;
  uint32_t size = kRecordSize[pool];
  uint16_t head = ld16(base + poolHead(pool));
  void* rec = nullptr;
  if (head) {
    rec = pool == 0 ? static_cast<void*>(tokenAt(s, head)) : static_cast<void*>(propertyAt(s, head));
    if (!rec) return nullptr;  // a damaged free list is not followed
    // The first two bytes of a free record hold the handle of the next free one, for tokens and
    // properties alike.
    st16(base + poolHead(pool), ld16(static_cast<uint8_t*>(rec)));
  } else {
    uint32_t freeBytes = ld32(base + kFree), next = ld32(base + kNextFree);
    if (freeBytes < size || next + size > arenaSize(s, which)) return nullptr;
    rec = base + next;
    st32(base + kNextFree, next + size);
    st32(base + kFree, freeBytes - size);
  }
  st32(base + poolInUse(pool), ld32(base + poolInUse(pool)) + 1);
  return rec;
}

uint8_t* YvdTokAllocText(YvdSession& s, uint32_t bytes) {
  int which = currentArena(s);
  uint8_t* base = arenaBase(s, which);
  if (!base) return nullptr;
  // One extra unit in front stores the number of units. For 5 bytes that is 3 units of text plus
  // 1, so 8 bytes are taken and the result points 2 bytes behind the count.
  uint32_t unit = 2, units = (bytes + unit - 1) / unit + 1, need = units * unit;
  uint32_t freeBytes = ld32(base + kFree), next = ld32(base + kNextFree);
  if (freeBytes < need || next + need > arenaSize(s, which)) return nullptr;
  st16(base + next, static_cast<uint16_t>(units));
  st32(base + kNextFree, next + need);
  st32(base + kFree, freeBytes - need);
  st32(base + poolInUse(2), ld32(base + poolInUse(2)) + units);
  return base + next + unit;
}

// Turns a pointer into a reference: base index in the upper 16 bits, offset in the lower. Indexes
// 1 and 2 are the arenas and inputs start at 3, so a text 20 bytes into the first input is
// 0x00030014. Text found in no known base is registered as a new input at offset 0. A reference of
// 0 means no text.
uint32_t tokTextRef(YvdSession& s, const uint8_t* text, uint32_t length) {
  if (!text) return 0;
  auto inside = [&](const uint8_t* base, uint32_t size) {
    return base && text >= base && text + length <= base + size && text - base < 65536;
  };
  for (int which = 1; which <= 2; ++which)
    if (inside(arenaBase(s, which), arenaSize(s, which)))
      return (static_cast<uint32_t>(which) << 16) | static_cast<uint32_t>(text - arenaBase(s, which));
  TokenTables& t = tables(s);
  // A request's entries mostly lie one after another in the caller's text:
  // one outside the span of every input so far needs no walk over them.
  if (!t.inputs.empty() && text >= t.inputsLow && text + length <= t.inputsHigh)
    for (size_t i = t.inputs.size(); i-- > 0;)
      if (inside(t.inputs[i].data, t.inputs[i].size))
        return (static_cast<uint32_t>(i + 3) << 16) | static_cast<uint32_t>(text - t.inputs[i].data);
  if (t.inputs.size() + 3 > 0xFFFF) throwInternal("yvdtoken", __LINE__);
  // Clearing the inputs leaves the old span behind, so it starts afresh with the first one
  // registered.
  if (t.inputs.empty()) t.inputsLow = t.inputsHigh = text;
  t.inputsLow = std::min(t.inputsLow, text);
  t.inputsHigh = std::max(t.inputsHigh, text + length);
  t.inputs.push_back({text, length});
  return static_cast<uint32_t>(t.inputs.size() + 2) << 16;
}

// Gives null unless the whole length lies within the base, so callers must test the result before
// reading.
const uint8_t* tokText(const YvdSession& s, uint32_t ref, uint32_t length) {
  uint32_t index = ref >> 16, off = ref & 0xFFFF;
  const uint8_t* base = nullptr;
  uint32_t size = 0;
  if (index == 1 || index == 2) {
    base = arenaBase(s, static_cast<int>(index));
    size = arenaSize(s, static_cast<int>(index));
  } else if (const TokenTables* t = tablesIf(s); t && index >= 3 && index - 3 < t->inputs.size()) {
    base = t->inputs[index - 3].data;
    size = t->inputs[index - 3].size;
  }
  if (!base || off + length > size) return nullptr;
  return base + off;
}

// References with an index of 3 or more lose their meaning here, so tokens that still use them
// must not be read afterwards.
void tokClearInputs(YvdSession& s) {
  if (s.tokenTables) tables(s).inputs.clear();
}

// The result goes into a property's value. An address stored as owned is freed with utlFree when a
// kKeyOwnedBlock property holding the index is released or the table is cleared.
uint32_t tokStoreAddress(YvdSession& s, void* address, bool owned) {
  TokenTables& t = tables(s);
  if (!t.freeSlots.empty()) {
    uint32_t index = t.freeSlots.back();
    t.freeSlots.pop_back();
    t.addresses[index - 1] = {address, owned};
    return index;
  }
  t.addresses.push_back({address, owned});
  return static_cast<uint32_t>(t.addresses.size());
}

void* tokAddressOf(const YvdSession& s, uint32_t index) {
  const TokenTables* t = tablesIf(s);
  if (!t || index == 0 || index > t->addresses.size()) return nullptr;
  return t->addresses[index - 1].address;
}

// The new token is loose: prev and next are 0 until it is put into a list. When the arena is full,
// the answer is 76 and out is null.
int YvdTokNew(YvdSession& s, uint16_t type, uint16_t trail, uint8_t flags, uint32_t text, uint16_t length,
              uint16_t content, NlpToken** out) {
  auto* t = static_cast<NlpToken*>(YvdTokAllocRecord(s, 0));
  *out = t;
  if (!t) return 76;
  *t = NlpToken{type, trail, 0, 0, text, length, content, flags, 0};
  return 73;
}

void YvdTokAppend(YvdSession& s, NlpToken* t) {
  NlpToken* sen = YvdTokSentinel(s);
  NlpToken* last = tokenAt(s, sen->prev);
  YvdTokInsertAfter(s, last ? last : sen, t);
}

// n must not be in a list at this time, because its old links are overwritten without mending
// them.
void YvdTokInsertAfter(YvdSession& s, NlpToken* t, NlpToken* n) {
  uint16_t ht = YvdTokHandle(t, s), hn = YvdTokHandle(n, s);
  n->prev = ht;
  n->next = t->next;
  if (NlpToken* after = tokenAt(s, t->next)) after->prev = hn;
  t->next = hn;
}

void YvdTokUnlink(YvdSession& s, NlpToken* t) {
  // A zero prev marks a loose token. The links of an unlinked token itself stay as they are, so it
  // should not be unlinked a second time.
  if (!t->prev) return;
  if (NlpToken* p = tokenAt(s, t->prev)) p->next = t->next;
  if (NlpToken* n = tokenAt(s, t->next)) n->prev = t->prev;
}

int YvdTokNext(YvdSession& s, NlpToken* t, NlpToken** out) {
  NlpToken* n = tokenAt(s, t->next);
  if (!n || n->type == kTypeSentinel) return 45;
  *out = n;
  return 73;
}

int YvdTokPrev(YvdSession& s, NlpToken* t, NlpToken** out) {
  NlpToken* p = tokenAt(s, t->prev);
  if (!p || p->type == kTypeSentinel) return 45;
  *out = p;
  return 73;
}

void YvdTokDelete(YvdSession& s, NlpToken* t) { deleteToken(s, t, 0); }

int YvdTokCountComponents(YvdSession& s, NlpToken* t, uint32_t* out) {
  uint32_t n = 0;
  forComponents(s, t, [&](NlpProperty*) { ++n; });
  *out = n;
  return 73;
}

NlpToken* YvdTokNthComponent(YvdSession& s, NlpToken* t, uint32_t n) {
  // Components count from 1, and 0 is read as 1. If there are fewer than n, the token itself is
  // returned, so a plain token answers for its own first component.
  if (n == 0) n = 1;
  NlpProperty* hit = nullptr;
  uint32_t i = 0;
  forComponents(s, t, [&](NlpProperty* p) {
    if (++i == n) hit = p;
  });
  if (!hit) return t;
  return tokenAt(s, static_cast<uint16_t>(hit->value));
}

NlpProperty* YvdTokNewProperty(YvdSession& s, uint16_t key, uint32_t value) {
  auto* p = static_cast<NlpProperty*>(YvdTokAllocRecord(s, 1));
  if (p) *p = NlpProperty{0, key, value};
  return p;
}

NlpProperty* YvdTokLastComponent(NlpToken* t, YvdSession& s) {
  NlpProperty* last = nullptr;
  forComponents(s, t, [&](NlpProperty* p) { last = p; });
  return last;
}

// Position 1 puts the property behind the last component and before the attributes; other
// positions put it at the end. Components must be added with 1, or an attribute in front would
// hide them from forComponents.
int YvdTokAddProperty(YvdSession& s, NlpToken* t, uint16_t key, uint32_t value, int position) {
  NlpProperty* p = YvdTokNewProperty(s, key, value);
  if (!p) return 76;
  if (!t) return 35;
  uint16_t h = YvdTokHandle(p, s);
  if (position == 1 || !t->props) {
    if (NlpProperty* last = YvdTokLastComponent(t, s)) {
      p->next = last->next;
      last->next = h;
    } else {
      p->next = t->props;
      t->props = h;
    }
  } else {
    appendChain(s, t, h);
  }
  return 73;
}

NlpProperty* YvdTokLastProperty(YvdSession& s, NlpToken* t) { return lastOfList(s, propertyAt(s, t->props)); }

// Saves the walk to the end of the list when many properties are added in a row. last must be the
// current end, or null for an empty list; a wrong null would lose the existing properties.
int YvdTokAppendProperty(YvdSession& s, NlpToken* t, NlpProperty*& last, uint16_t key, uint32_t value) {
  NlpProperty* p = YvdTokNewProperty(s, key, value);
  if (!p) return 76;
  const uint16_t h = YvdTokHandle(p, s);
  if (last)
    last->next = h;
  else
    t->props = h;
  last = p;
  return 73;
}

NlpProperty* YvdTokFirstAttribute(YvdSession& s, NlpToken* t) {
  NlpProperty* p = propertyAt(s, t->props);
  for (uint32_t n = walkLimit(s); p && p->key == kKeyComponent && n; --n) p = propertyAt(s, p->next);
  return p && p->key != kKeyComponent ? p : nullptr;
}

uint32_t tokWalkLimit(const YvdSession& s) { return walkLimit(s); }

// Key 0 accepts the first attribute of whatever key. Components are skipped, and 46 means nothing
// was found.
int YvdTokFirstProperty(YvdSession& s, NlpToken* t, uint16_t key, NlpProperty** out) {
  NlpProperty* p = YvdTokFirstAttribute(s, t);
  for (uint32_t n = walkLimit(s); p && key && p->key != key && n; --n) p = propertyAt(s, p->next);
  if (p && key && p->key != key) p = nullptr;
  *out = p;
  return p ? 73 : 46;
}

int YvdTokNextProperty(YvdSession& s, NlpProperty* p, uint16_t key, NlpProperty** out) {
  NlpProperty* q = propertyAt(s, p->next);
  for (uint32_t n = walkLimit(s); q && key && q->key != key && n; --n) q = propertyAt(s, q->next);
  if (q && key && q->key != key) q = nullptr;
  *out = q;
  return q ? 73 : 46;
}

void YvdTokPropertyValue(const NlpProperty* p, uint16_t* key, uint32_t* value) {
  *key = p->key;
  *value = p->value;
}

// Starts behind the last component, so the parts of a composite are not removed, even with key 0,
// which matches every attribute. Mode 0 stops after the first match; other modes remove all
// matches.
void YvdTokRemoveProperties(YvdSession& s, NlpToken* t, uint16_t key, int mode) {
  NlpProperty* prev = YvdTokLastComponent(t, s);
  NlpProperty* p = propertyAt(s, prev ? prev->next : t->props);
  for (uint32_t n = walkLimit(s); p && n; --n) {
    // Read before the release, which reuses the field for the free list.
    NlpProperty* next = propertyAt(s, p->next);
    if (key == 0 || p->key == key) {
      releaseProperty(s, t, prev, p);
      if (mode == 0) return;
    } else {
      prev = p;
    }
    p = next;
  }
}

namespace {
bool lengthCounts(uint16_t type, uint16_t filter) {
  return type == filter || (filter == 254 && type == kTypeWord) || (filter == 1 && type == kTypeShift);
}
}  // namespace

uint16_t YvdTokLength(YvdSession& s, NlpToken* t, uint16_t filter) {
  // The stored length includes the trails between components, the sum below does not. For words of
  // 2 bytes with trail 1 and 2 bytes, filter 255 gives 5 and filter 254 gives 4. A plain token
  // ignores the filter.
  if (filter == 255 || !isComposite(t)) return t->length;
  uint32_t sum = 0;
  forComponents(s, t, [&](NlpProperty* p) {
    if (NlpToken* c = tokenAt(s, static_cast<uint16_t>(p->value)); c && lengthCounts(c->type, filter))
      sum += c->length;
  });
  return static_cast<uint16_t>(sum);
}

// Returns the room left over, not the bytes copied: a plain token of 4 unshifted bytes copied with
// filter 255 into 10 bytes leaves 5 after the zero. Text that does not fit is cut, and the zero is
// written only if a byte is left. Trails are not copied.
uint16_t YvdTokCopyString(YvdSession& s, NlpToken* t, uint8_t* buffer, uint16_t size, uint16_t filter) {
  uint32_t room = buffer ? size : 0, at = 0;
  bool word = false, shift = false;
  uint16_t lastFlags = 0;
  auto visit = [&](NlpToken* c) {
    // Shift components before the first word are left out; if that word is shifted, byte 14 is
    // written in their place below.
    if (!word && c->type == kTypeShift && filter != 255 && filter != 8) return;
    bool takes = c->type == filter || filter == 255 || (filter == 254 && c->type == kTypeWord) ||
                 (filter == 1 && c->type == kTypeShift && word);
    if (!takes) return;
    if (c->type == kTypeWord && !word && (c->flags & kFlagShifted) && !shift && filter != 254 && room > 0) {
      buffer[at++] = 14;
      --room;
    }
    uint32_t n = std::min<uint32_t>(room, c->length);
    // Text that does not lie inside its base is not read.
    if (const uint8_t* src = tokText(s, c->text, c->length); src && n) std::memcpy(buffer + at, src, n);
    else if (n) std::memset(buffer + at, 0, n);
    at += n;
    room -= n;
    if (c->type == kTypeWord) word = true;
    if (c->type == kTypeShift) shift = true;
    lastFlags = c->flags;
  };
  if (isComposite(t)) {
    forComponents(s, t, [&](NlpProperty* p) {
      if (NlpToken* c = tokenAt(s, static_cast<uint16_t>(p->value))) visit(c);
    });
  } else {
    visit(t);
  }
  // Closes the shifted text with byte 15 when the last component copied was shifted, provided
  // there is room.
  if ((lastFlags & kFlagShifted) && filter != 254 && room > 0) {
    buffer[at++] = 15;
    --room;
  }
  if (room > 0) {
    buffer[at] = 0;
    --room;
  }
  return static_cast<uint16_t>(room);
}

uint32_t YvdTokBeginClass(YvdSession& s, NlpToken* t) {
  if (isComposite(t)) {
    NlpToken* first = nullptr;
    forComponents(s, t, [&](NlpProperty* p) {
      NlpToken* c = tokenAt(s, static_cast<uint16_t>(p->value));
      // Nested composites are passed over, so the recursion below goes one level deep at most.
      if (!first && c && c->type == kTypeWord && !isComposite(c)) first = c;
    });
    return first ? YvdTokBeginClass(s, first) : 0;
  }
  if (t->type != kTypeWord || t->length == 0) return 0;
  bool dbcs = t->flags & kFlagDbcs;
  const uint8_t* text = tokText(s, t->text, dbcs ? 2 : 1);
  if (!text || (dbcs && t->length < 2)) return 0;
  uint32_t code = dbcs ? (uint32_t{text[0]} << 8 | text[1]) : text[0];
  return normalClass(charClass(s, code));
}

// Collects the classes of the characters as bits 1, 2 and 4, with 8 for other classes. Two
// characters of class 1 and one of class 8 give 9.
uint16_t YvdTokContentClass(YvdSession& s, const NlpToken* t) {
  const uint8_t* text = tokText(s, t->text, t->length);
  if (!text) return 0;
  bool dbcs = t->flags & kFlagDbcs;
  // Outside UCS-2 a two-byte code has no letter of the alphabet (class
  // 256, no content): only a pair with a zero first byte is looked up.
  // A long run cut into words is read again at every cut.
  if (dbcs && s.codePage && s.codePage->group != 1) {
    bool plain = true;
    for (uint32_t i = 0; i + 1 < t->length; i += 2) plain &= text[i] != 0;
    if (plain) return 0;
  }
  uint16_t content = 0;
  // For two-byte text the condition stops before a lone last byte.
  for (uint32_t i = 0; i + (dbcs ? 1 : 0) < t->length; i += dbcs ? 2 : 1) {
    uint32_t c = charClass(s, dbcs ? (uint32_t{text[i]} << 8 | text[i + 1]) : text[i]);
    if (c == 1 || c == 2 || c == 4) content |= static_cast<uint16_t>(c);
    else if (c != 256) content |= 8;
  }
  return content;
}

// Widens a over b instead of building a composite and returns 1 if it did. Both must be plain
// words of equal width in the same base, with b starting right behind a's trail: for a at 10 with
// length 3 and trail 1, that is 14. b is deleted, so the caller must not use it again. a takes
// over b's next, so both must be neighbours in the list or both loose.
int YvdTokMergeWords(YvdSession& s, NlpToken* a, NlpToken* b) {
  if (a->type != kTypeWord || b->type != kTypeWord || isComposite(a) || isComposite(b)) return 0;
  if ((a->flags & kFlagDbcs) != (b->flags & kFlagDbcs) || a->length == 0) return 0;
  if ((a->text >> 16) != (b->text >> 16) || a->text + a->length + a->trail != b->text) return 0;
  a->length = static_cast<uint16_t>(a->length + a->trail + b->length);
  a->trail = b->trail;
  appendChain(s, a, b->props);
  b->props = 0;  // a holds them now; deleting b must not release them
  a->next = b->next;
  a->content |= b->content;
  a->flags |= b->flags;
  YvdTokUnlink(s, b);
  YvdTokDelete(s, b);
  return 1;
}

// Merges the two if their text allows it; otherwise builds a composite with a and b as components.
// On 76 both are unchanged and still belong to the caller.
int YvdTokPair(YvdSession& s, NlpToken* a, NlpToken* b, NlpToken** out) {
  if (YvdTokMergeWords(s, a, b)) {
    *out = a;
    return 73;
  }
  NlpToken* n;
  if (YvdTokNew(s, a->type, 0, 0, 0, 0, 0, &n) != 73) return 76;
  int rc = YvdTokAddProperty(s, n, kKeyComponent, YvdTokHandle(a, s), 1);
  if (rc == 73) rc = YvdTokAddProperty(s, n, kKeyComponent, YvdTokHandle(b, s), 1);
  if (rc != 73) {
    // Return the partial record without touching a or b.
    while (NlpProperty* p = propertyAt(s, n->props)) releaseProperty(s, n, nullptr, p);
    freeTokenRecord(s, n);
    *out = nullptr;
    return 76;
  }
  // The attributes move up to the composite, a's before b's. The heads are then cleared so that no
  // property has two owners.
  appendChain(s, n, a->props);
  appendChain(s, n, b->props);
  a->props = b->props = 0;
  // Copies taken before unlinking keep the outer neighbours, which spanInto needs to put n in
  // their place.
  NlpToken f = *a, l = *b;
  YvdTokUnlink(s, a);
  YvdTokUnlink(s, b);
  spanInto(s, f, l, n);
  *out = n;
  return 73;
}

void YvdTokSpan(YvdSession& s, NlpToken* first, NlpToken* last, NlpToken* target) {
  // target may be first or last itself, so both are copied before it is written.
  NlpToken f = *first, l = *last;
  spanInto(s, f, l, target);
}

// Joins b behind a, reusing an existing composite where there is one. The surviving record may be
// a, b or a new one, so callers must go on with out. On 76 neither token has been changed.
int YvdTokJoin(YvdSession& s, NlpToken* a, NlpToken* b, NlpToken** out) {
  bool ca = isComposite(a), cb = isComposite(b);
  if (!ca && !cb) return YvdTokPair(s, a, b, out);
  NlpToken f = *a, l = *b;
  if (ca && cb) {
    NlpProperty* lastA = YvdTokLastComponent(a, s);
    NlpProperty* lastB = YvdTokLastComponent(b, s);
    uint16_t attrsB = lastB ? lastB->next : b->props;
    if (lastA && lastB) {
      // b's components go between a's last component and a's attributes, which keeps the
      // components in front; b's attributes follow at the very end.
      lastB->next = lastA->next;
      lastA->next = b->props;
    }
    appendChain(s, a, attrsB);
    b->props = 0;
    b->flags &= static_cast<uint16_t>(~kFlagComposite);
    // a takes over b's next neighbour here, so b leaves the list without being unlinked. With its
    // properties gone, deleting it frees the bare record.
    spanInto(s, f, l, a);
    YvdTokDelete(s, b);
    *out = a;
    return 73;
  }
  if (ca) {
    NlpProperty* lastA = YvdTokLastComponent(a, s);
    NlpToken* c = lastA ? tokenAt(s, static_cast<uint16_t>(lastA->value)) : nullptr;
    if (c && YvdTokMergeWords(s, c, b)) {
      // b is gone; a's neighbours are relinked around the old b.
      a->next = l.next;
      if (NlpToken* n = tokenAt(s, l.next)) n->prev = YvdTokHandle(a, s);
      NlpToken first = *a;
      // The neighbours have just been relinked; a zero prev makes spanInto leave the links alone
      // and update only the measures.
      first.prev = 0;
      spanInto(s, first, l, a);
    } else {
      NlpProperty* p = YvdTokNewProperty(s, kKeyComponent, YvdTokHandle(b, s));
      if (!p) return 76;
      uint16_t h = YvdTokHandle(p, s);
      if (lastA) {
        p->next = lastA->next;
        lastA->next = h;
      } else {
        p->next = a->props;
        a->props = h;
      }
      spanInto(s, f, l, a);
    }
    *out = a;
    return 73;
  }
  // b is the composite and survives. a becomes its first component, or absorbs the present first
  // one and takes its place.
  NlpProperty* firstB = propertyAt(s, b->props);
  NlpToken* c1 = firstB && firstB->key == kKeyComponent ? tokenAt(s, static_cast<uint16_t>(firstB->value)) : nullptr;
  if (c1 && YvdTokMergeWords(s, a, c1)) {
    firstB->value = YvdTokHandle(a, s);
    uint16_t own = a->props;
    // The properties a holds after the merge belong to the whole token now and move behind b's
    // components.
    a->props = 0;
    if (own) {
      NlpProperty* lastB = YvdTokLastComponent(b, s);
      NlpProperty* tail = lastOfList(s, propertyAt(s, own));
      tail->next = lastB->next;
      lastB->next = own;
    }
  } else {
    NlpProperty* p = YvdTokNewProperty(s, kKeyComponent, YvdTokHandle(a, s));
    if (!p) return 76;
    p->next = b->props;
    b->props = YvdTokHandle(p, s);
  }
  spanInto(s, f, l, b);
  *out = b;
  return 73;
}

namespace {

bool splitCounts(uint16_t type, uint16_t filter) {
  return type == filter || filter == 255 || (filter == 254 && type == kTypeWord);
}

// For a property already cut out of its list: the dummy token receives the head that
// releaseProperty writes.
void releaseLoose(YvdSession& s, NlpProperty* p) {
  NlpToken dummy{};
  releaseProperty(s, &dummy, nullptr, p);
}

NlpToken* componentOf(YvdSession& s, NlpProperty* p) { return tokenAt(s, static_cast<uint16_t>(p->value)); }

uint16_t componentContent(YvdSession& s, NlpToken* t) {
  uint16_t content = 0;
  forComponents(s, t, [&](NlpProperty* p) {
    if (NlpToken* c = componentOf(s, p)) content |= c->content;
  });
  return content;
}

// Where a cut falls: component c with its property, its number k counted from 1, the total n, and
// the offset within c.
struct SplitPoint {
  NlpToken* c = nullptr;
  NlpProperty* prop = nullptr;
  uint32_t k = 0, n = 0;
  uint32_t offset = 0;
};

SplitPoint findComponentAt(YvdSession& s, NlpToken* t, uint32_t pos, uint16_t filter) {
  SplitPoint sp;
  forComponents(s, t, [&](NlpProperty* p) {
    ++sp.n;
    NlpToken* c = componentOf(s, p);
    if (sp.c || !c || !splitCounts(c->type, filter)) return;
    // The trail counts as part of the component before it. With components of 3 bytes plus trail 1
    // and of 4 bytes, position 6 becomes offset 2 in the second, while position 4 stays in the
    // first. Components the filter refuses use up none of the position.
    uint32_t cover = c->length + c->trail;
    if (pos <= cover) {
      sp = {c, p, sp.n, sp.n, pos};
    } else {
      pos -= cover;
    }
  });
  return sp;
}

}  // namespace

// Flags, content, length (first byte to last byte) and trail from the components.
void YvdTokRecomputeComposite(YvdSession& s, NlpToken* t) {
  uint16_t flags = kFlagComposite, content = 0, trail = 0;
  uint32_t length = 0, pendingTrail = 0;
  bool any = false;
  forComponents(s, t, [&](NlpProperty* p) {
    NlpToken* c = componentOf(s, p);
    if (!c) return;
    flags |= c->flags;
    content |= c->content;
    if (any) length += pendingTrail;
    length += c->length;
    pendingTrail = c->trail;
    any = true;
    // A component without text adds its trail to that of the one before; one with text starts
    // anew. Lengths 3 and 4 with trails 1 and 2 give length 8 and trail 2.
    if (c->text) trail = 0;
    trail = static_cast<uint16_t>(trail + c->trail);
  });
  t->flags = flags;
  t->content = content;
  t->length = static_cast<uint16_t>(length);
  t->trail = trail;
}

namespace {

// Cuts between two components. t keeps its record and the front part, and the attributes of the
// composite go to the back part.
int splitAfterComponent(YvdSession& s, NlpToken* t, const SplitPoint& sp, NlpToken** out) {
  NlpProperty* pd = propertyAt(s, sp.prop->next);
  NlpToken* d = pd && pd->key == kKeyComponent ? componentOf(s, pd) : nullptr;
  if (!d) return 84;  // after the last component: nothing to split off
  NlpToken* c = sp.c;
  if (sp.k == 1) {
    NlpToken* n = nullptr;
    // With more than one component left over, the rest needs a composite of its own; a single one
    // becomes an independent token and its component property is released.
    if (sp.n > 2) {
      if (YvdTokNew(s, t->type, t->trail, static_cast<uint8_t>(t->flags), d->text,
                    static_cast<uint16_t>(t->length - c->length - c->trail), 0, &n) != 73)
        return 76;
      n->props = sp.prop->next;
      YvdTokRecomputeComposite(s, n);
      YvdTokInsertAfter(s, t, n);
    } else {
      uint16_t attrs = pd->next;
      pd->next = 0;
      sp.prop->next = 0;
      releaseLoose(s, pd);
      YvdTokInsertAfter(s, t, d);
      appendChain(s, d, attrs);
      n = d;
    }
    sp.prop->next = 0;
    // The composite becomes c, with c's own properties.
    t->type = c->type;
    t->text = c->text;
    t->length = c->length;
    t->trail = c->trail;
    t->flags = c->flags;
    t->content = c->content;
    t->props = c->props;
    c->props = 0;
    releaseLoose(s, sp.prop);
    c->flags &= static_cast<uint16_t>(~kFlagComposite);
    // c's content now lives in t. Its properties and composite flag were cleared first, so the
    // deletion frees the record and nothing t still uses.
    YvdTokDelete(s, c);
    *out = n;
    return 73;
  }
  // One component remains behind the cut, so it is listed directly instead of being wrapped in a
  // composite.
  if (sp.k + 1 == sp.n) {
    uint16_t attrs = pd->next;
    sp.prop->next = 0;
    pd->next = 0;
    releaseLoose(s, pd);
    YvdTokInsertAfter(s, t, d);
    appendChain(s, d, attrs);
    YvdTokRecomputeComposite(s, t);
    *out = d;
    return 73;
  }
  NlpToken* n;
  if (YvdTokNew(s, t->type, 0, static_cast<uint8_t>(t->flags), d->text, 0, 0, &n) != 73) return 76;
  n->props = sp.prop->next;
  sp.prop->next = 0;
  YvdTokRecomputeComposite(s, n);
  YvdTokRecomputeComposite(s, t);
  YvdTokInsertAfter(s, t, n);
  *out = n;
  return 73;
}

uint32_t textAt(uint32_t ref, uint32_t offset) { return ref ? ref + offset : 0; }

// Cuts inside component c. In the first component, the head becomes a plain t and n takes the
// whole property list; in the last, a plain n is cut off; in the middle, c is divided and n
// becomes a composite of the rest.
int splitInComponent(YvdSession& s, NlpToken* t, const SplitPoint& sp, NlpToken** out) {
  NlpToken* c = sp.c;
  uint16_t off = static_cast<uint16_t>(sp.offset);
  NlpToken* n;
  if (sp.k == 1) {
    if (YvdTokNew(s, t->type, t->trail, static_cast<uint8_t>(t->flags), textAt(t->text, off),
                  static_cast<uint16_t>(t->length - off), 0, &n) != 73)
      return 76;
    n->props = t->props;
    // n owns the list from here on, so c, shortened at the front, is now n's first component and t
    // has no properties.
    t->props = 0;
    c->text = textAt(c->text, off);
    c->length = static_cast<uint16_t>(c->length - off);
    c->content = YvdTokContentClass(s, c);
    t->length = off;
    t->trail = 0;
    t->flags = c->flags;
    t->content = YvdTokContentClass(s, t);
    n->content = componentContent(s, n);
    YvdTokInsertAfter(s, t, n);
    *out = n;
    return 73;
  }
  if (sp.k == sp.n) {
    if (YvdTokNew(s, c->type, c->trail, static_cast<uint8_t>(c->flags), textAt(c->text, off),
                  static_cast<uint16_t>(c->length - off), 0, &n) != 73)
      return 76;
    n->content = YvdTokContentClass(s, n);
    // Must come before c->length changes. With t of 8 bytes, c of 4 and offset 1, the new length
    // is 8 - 3 = 5.
    t->length = static_cast<uint16_t>(t->length - (c->length - off));
    c->length = off;
    c->trail = 0;
    t->trail = 0;
    c->content = YvdTokContentClass(s, c);
    t->content = componentContent(s, t);
    YvdTokInsertAfter(s, t, n);
    *out = n;
    return 73;
  }
  NlpToken* rest;
  // All three records are obtained before anything is changed, so a full arena leaves t whole.
  if (YvdTokNew(s, c->type, t->trail, static_cast<uint8_t>(t->flags), textAt(c->text, off), 0, 0, &n) != 73)
    return 76;
  if (YvdTokNew(s, c->type, c->trail, static_cast<uint8_t>(c->flags), textAt(c->text, off),
                static_cast<uint16_t>(c->length - off), 0, &rest) != 73) {
    freeTokenRecord(s, n);
    return 76;
  }
  NlpProperty* head = YvdTokNewProperty(s, kKeyComponent, YvdTokHandle(rest, s));
  if (!head) {
    freeTokenRecord(s, rest);
    freeTokenRecord(s, n);
    return 76;
  }
  uint32_t oldEnd = t->length;
  rest->content = YvdTokContentClass(s, rest);
  head->next = sp.prop->next;
  sp.prop->next = 0;
  n->props = YvdTokHandle(head, s);
  c->length = off;
  c->trail = 0;
  c->content = YvdTokContentClass(s, c);
  YvdTokRecomputeComposite(s, t);
  n->content = componentContent(s, n);
  // t has been measured again by now, and the cut leaves no trail between the halves: 12 bytes cut
  // after 5 leave 7.
  n->length = static_cast<uint16_t>(oldEnd - t->length);
  YvdTokInsertAfter(s, t, n);
  *out = n;
  return 73;
}

int splitComposite(YvdSession& s, NlpToken* t, uint16_t position, uint16_t filter, NlpToken** out) {
  SplitPoint sp = findComponentAt(s, t, position, filter);
  if (!sp.c) return 84;
  // An offset at the end of the component or in its trail is a cut between components.
  if (sp.offset >= sp.c->length) return splitAfterComponent(s, t, sp, out);
  return splitInComponent(s, t, sp, out);
}

}  // namespace

namespace {

// t keeps its properties and the first position bytes; n takes the rest and the trail. Without
// restContent, n's content stays 0, which spares reading a long rest again when words are cut off
// its front one after another.
int splitPlain(YvdSession& s, NlpToken* t, uint16_t position, NlpToken** out, bool restContent) {
  NlpToken* n;
  if (YvdTokNew(s, t->type, t->trail, static_cast<uint8_t>(t->flags), t->text ? t->text + position : 0,
                static_cast<uint16_t>(t->length - position), 0, &n) != 73)
    return 76;
  t->trail = 0;
  t->length = position;
  t->content = YvdTokContentClass(s, t);
  if (restContent) n->content = YvdTokContentClass(s, n);
  YvdTokInsertAfter(s, t, n);
  *out = n;
  return 73;
}

}  // namespace

int YvdTokSplit(YvdSession& s, NlpToken* t, uint16_t position, uint16_t filter, NlpToken** out) {
  uint16_t length = YvdTokLength(s, t, filter);
  // A position equal to the length is allowed. For a plain token it gives an empty second token
  // that holds just the trail; for a composite, a cut behind the last component gives 84.
  if (position == 0 || position > length) return 84;
  if (isComposite(t)) return splitComposite(s, t, position, filter, out);
  return splitPlain(s, t, position, out, true);
}

int YvdTokSplitHead(YvdSession& s, NlpToken* t, uint16_t position, NlpToken** out) {
  if (isComposite(t)) return YvdTokSplit(s, t, position, 0, out);
  if (position == 0 || position > YvdTokLength(s, t, 0)) return 84;
  // The content of the rest is left at 0, so a caller that needs it must work it out.
  return splitPlain(s, t, position, out, false);
}

}  // namespace yvd
