// The token accessor exports: their codes, out values and the checks that
// keep a bad handle or a damaged arena from reading outside the buffer.
#include "token_fixture.h"

using namespace yvd;

namespace {

// The out variables start at 7 so that a zero afterwards proves the call wrote it.
TEST(TokenAccess, BadSessionGives28) {
  uint16_t u16 = 7;
  uint32_t u32 = 7;
  const char* p = nullptr;
  char buf[4];
  EXPECT_EQ(NlpGetTokenType(0, 64, &u16), 28);
  EXPECT_EQ(NlpGetNumTrail(0, 64, &u16), 28);
  EXPECT_EQ(NlpGetContent(0, 64, &u16), 28);
  EXPECT_EQ(NlpGetStringFlag(0, 64, &u16), 28);
  EXPECT_EQ(NlpGetStringAddr(0, 64, &p), 28);
  EXPECT_EQ(NlpGetTokenLen(0, 64, 255, &u16), 28);
  EXPECT_EQ(NlpGetString(0, 64, buf, 4, 255), 28);
  EXPECT_EQ(NlpGetComponent(0, 64, 1, &u16), 28);
  EXPECT_EQ(NlpGetNextToken(0, 64, &u16), 28);
  EXPECT_EQ(NlpGetPrevToken(0, 64, &u16), 28);
  EXPECT_EQ(NlpGetFirstProperty(0, 64, 0, &u16), 28);
  EXPECT_EQ(NlpGetNextProperty(0, 64, 0, &u16), 28);
  EXPECT_EQ(NlpGetPval(0, 64, &u16, &u32), 28);
  EXPECT_EQ(NlpGetBeginType(0, 64, &u32), 28);
  EXPECT_EQ(u32, 0u);
  // Set again, or the zero left by the call before would satisfy the next check by itself.
  u32 = 7;
  EXPECT_EQ(NlpGetNumComponent(999, 64, &u32), 28);
  EXPECT_EQ(u32, 0u) << "cleared before any check";
}

// A refused token handle gives 35 and a cleared out value, but NlpGetString leaves the caller's
// buffer as it was. With 200 bytes, handle 190 is refused because its 20-byte record would end at
// 210.
TEST(TokenAccess, HandleZeroAndForeignHandles) {
  TokenArena a(200, "ab");
  a.word(0, 2);
  uint16_t h = a.handle();
  // 0, the header, beyond the arena, the last bytes of the arena (a
  // record would run past its end) and an odd handle with no arena 2.
  for (uint16_t bad : {0, 2, 40, 200, 190, 4000, 65})  {
    uint16_t out = 9;
    EXPECT_EQ(NlpGetTokenType(h, bad, &out), 35) << bad;
    EXPECT_EQ(out, 0) << bad;
    out = 9;
    EXPECT_EQ(NlpGetNextToken(h, bad, &out), 35) << bad;
    EXPECT_EQ(out, 0);
    char buf[4] = "xyz";
    EXPECT_EQ(NlpGetString(h, bad, buf, 4, 255), 35);
    EXPECT_STREQ(buf, "xyz");
  }
  uint16_t out = 9, key = 9;
  uint32_t value = 9;
  // A zero property handle has a code of its own, 263, when asking for the next property, while
  // reading its value gives the 35 used for bad token handles.
  EXPECT_EQ(NlpGetNextProperty(h, 0, 0, &out), 263);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(NlpGetPval(h, 0, &key, &value), 35);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(value, 0u);
  // A property takes 8 bytes, so one at 196 would end at 204, past the 200-byte arena.
  EXPECT_EQ(NlpGetPval(h, 196, &key, &value), 35) << "a property must lie inside the arena";
}

// Walks three tokens in both directions and reads each kind of field. The tokens cover offsets 0
// to 4, 6 to 10 and 11; the blank at 5 belongs to the first as its trail.
TEST(TokenAccess, WalkAndFields) {
  TokenArena a(4096, "Hello world.");
  NlpToken* t1 = a.word(0, 5, 1);
  NlpToken* t2 = a.word(6, 5);
  NlpToken* t3 = a.word(11, 1);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t2, 12342, 1230, 2), 73);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t2, 400, 4, 2), 73);
  uint16_t h = a.handle(), v = 0;
  uint32_t u = 0;
  EXPECT_EQ(NlpGetNextToken(h, a.h(t1), &v), 73);
  EXPECT_EQ(v, a.h(t2));
  // The walk ends with 45 at either end of the list and clears the out value instead of handing
  // out the sentinel.
  EXPECT_EQ(NlpGetNextToken(h, a.h(t3), &v), 45);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(NlpGetPrevToken(h, a.h(t1), &v), 45);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(NlpGetPrevToken(h, a.h(t3), &v), 73);
  EXPECT_EQ(v, a.h(t2));
  EXPECT_EQ(NlpGetTokenType(h, a.h(t1), &v), 73);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(NlpGetNumTrail(h, a.h(t1), &v), 73);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(NlpGetContent(h, a.h(t1), &v), 73);
  // The classes are bits joined over the whole text: lower case 1 and upper case 2 give 3 for
  // "Hello".
  EXPECT_EQ(v, 3);
  EXPECT_EQ(NlpGetStringFlag(h, a.h(t1), &v), 73);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(NlpGetTokenLen(h, a.h(t2), 255, &v), 73);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(NlpGetBeginType(h, a.h(t1), &u), 73);
  // Only the first character counts here: the capital H is 2, and the full stop below is 8.
  EXPECT_EQ(u, 2u);
  EXPECT_EQ(NlpGetBeginType(h, a.h(t3), &u), 73);
  EXPECT_EQ(u, 8u);
  const char* addr = nullptr;
  EXPECT_EQ(NlpGetStringAddr(h, a.h(t2), &addr), 73);
  EXPECT_EQ(addr, a.input.data() + 6) << "a native pointer into the caller's text";
  char buf[16];
  EXPECT_EQ(NlpGetString(h, a.h(t2), buf, sizeof buf, 255), 73);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(NlpGetNumComponent(h, a.h(t2), &u), 73);
  // A simple token counts no components, yet asking for one, whatever its number, gives the token
  // itself.
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(NlpGetComponent(h, a.h(t2), 3, &v), 73);
  EXPECT_EQ(v, a.h(t2));

  uint16_t p = 0, q = 0, key = 0;
  uint32_t value = 0;
  EXPECT_EQ(NlpGetFirstProperty(h, a.h(t1), 0, &p), 46);
  // Key 0 accepts any property key, so the first one added, 12342, is found.
  EXPECT_EQ(NlpGetFirstProperty(h, a.h(t2), 0, &p), 73);
  EXPECT_EQ(NlpGetPval(h, p, &key, &value), 73);
  EXPECT_EQ(key, 12342);
  EXPECT_EQ(value, 1230u);
  EXPECT_EQ(NlpGetNextProperty(h, p, 400, &q), 73);
  EXPECT_EQ(NlpGetPval(h, q, &key, &value), 73);
  EXPECT_EQ(key, 400);
  // The handle goes in by value, so the same variable can take the result; it is cleared when no
  // further property is found.
  EXPECT_EQ(NlpGetNextProperty(h, q, 0, &q), 46);
  EXPECT_EQ(q, 0);
  EXPECT_EQ(NlpGetFirstProperty(h, a.h(t2), 401, &p), 46);
}

// Joins three tokens into one composite and checks how its parts appear through the exports.
// Joining to a composite extends it in place, so c stays the handle to use after the second step.
TEST(TokenAccess, Composites) {
  TokenArena a(4096, "e-mail");
  NlpToken* e = a.word(0, 1);
  NlpToken* d = a.word(1, 1, 0, kTypeShift);
  NlpToken* m = a.word(2, 4);
  NlpToken *c, *c2;
  ASSERT_EQ(YvdTokPair(*a.s, e, d, &c), 73);
  ASSERT_EQ(YvdTokJoin(*a.s, c, m, &c2), 73);
  ASSERT_EQ(YvdTokAddProperty(*a.s, c, 500, 1, 2), 73);
  uint16_t h = a.handle(), v = 0;
  uint32_t n = 0;
  EXPECT_EQ(NlpGetNumComponent(h, a.h(c), &n), 73);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(NlpGetComponent(h, a.h(c), 0, &v), 73);
  EXPECT_EQ(v, a.h(e));
  // Components count from 1, and 0 is taken as the first. A number past the last, here 4, gives
  // the composite itself.
  EXPECT_EQ(NlpGetComponent(h, a.h(c), 1, &v), 73);
  EXPECT_EQ(v, a.h(e));
  EXPECT_EQ(NlpGetComponent(h, a.h(c), 3, &v), 73);
  EXPECT_EQ(v, a.h(m));
  EXPECT_EQ(NlpGetComponent(h, a.h(c), 4, &v), 73);
  EXPECT_EQ(v, a.h(c));
  // Components are held as properties with key 1, which the property exports pass over even when
  // asked for that key.
  EXPECT_EQ(NlpGetFirstProperty(h, a.h(c), 1, &v), 46) << "components are not properties";
  EXPECT_EQ(NlpGetFirstProperty(h, a.h(c), 0, &v), 73);
  uint16_t flags = 0;
  NlpGetStringFlag(h, a.h(c), &flags);
  EXPECT_EQ(flags & 0x04, 0x04);
  uint16_t len = 0;
  NlpGetTokenLen(h, a.h(c), 254, &len);
  // Filter 254 leaves out the token of type kTypeShift, here the hyphen: 6 characters less 1 make
  // 5.
  EXPECT_EQ(len, 5);
  char buf[16];
  NlpGetString(h, a.h(c), buf, sizeof buf, 255);
  EXPECT_STREQ(buf, "e-mail");
  NlpGetString(h, a.h(c), buf, sizeof buf, 254);
  EXPECT_STREQ(buf, "email");
  uint32_t begin = 0;
  NlpGetBeginType(h, a.h(c), &begin);
  // The composite begins with the class of its first component, the small e.
  EXPECT_EQ(begin, 1u);
}

// Filter 255 puts shift-out and shift-in around the stored double-byte text, giving 4 bytes for 2;
// filter 254 copies the stored bytes bare.
TEST(TokenAccess, ShiftFramedTokenWithFilter254) {
  TokenArena a(4096, "\x42\xC1");
  NlpToken* t = a.word(0, 2, 0, kTypeWord, kFlagDbcs | kFlagShifted);
  char buf[8];
  EXPECT_EQ(NlpGetString(a.handle(), a.h(t), buf, sizeof buf, 254), 73);
  EXPECT_EQ(std::string(buf), "\x42\xC1");
  EXPECT_EQ(NlpGetString(a.handle(), a.h(t), buf, sizeof buf, 255), 73);
  EXPECT_EQ(std::string(buf), "\x0e\x42\xC1\x0f");
}

// Hand-made arenas: records written byte by byte, as a damaged or foreign
// buffer could hold them.
struct HandMade : TokenArena {
  HandMade() : TokenArena(128) {}
  // Writes a type 1 token straight into the buffer, past the pools and link upkeep, so the links,
  // text reference and property offset may be nonsense. Offsets are within the first arena, where
  // the handle equals the offset.
  void token(uint16_t at, uint16_t prev, uint16_t next, uint32_t text, uint16_t len, uint16_t props) {
    NlpToken t{1, 0, prev, next, text, len, 0, 0, props};
    std::memcpy(buf.data() + at, &t, sizeof t);
  }
  void property(uint16_t at, uint16_t next, uint16_t key, uint32_t value) {
    NlpProperty p{next, key, value};
    std::memcpy(buf.data() + at, &p, sizeof p);
  }
};

TEST(TokenAccess, HandMadeCyclicPropertyListEnds) {
  HandMade a;
  // Token at 64 whose property at 84 names itself as its next.
  a.token(64, 42, 42, 0, 0, 84);
  a.property(84, 84, 7, 1);
  uint16_t p = 0, q = 0;
  // Key 8 matches nothing, so this search would follow the loop for good if the walk had no limit
  // of its own.
  EXPECT_EQ(NlpGetFirstProperty(a.handle(), 64, 8, &p), 46);
  EXPECT_EQ(NlpGetFirstProperty(a.handle(), 64, 7, &p), 73);
  EXPECT_EQ(NlpGetNextProperty(a.handle(), p, 9, &q), 46);
  // A component list that loops: counting stops.
  a.property(84, 84, 1, 64);
  uint32_t n = 0;
  EXPECT_EQ(NlpGetNumComponent(a.handle(), 64, &n), 73);
  // At most 16 eight-byte properties fit in 128 bytes; the limit of 34 is twice that plus 2. The
  // exact count is left open, since what matters is that the walk ends.
  EXPECT_LE(n, 128u / 8 * 2 + 2);
}

TEST(TokenAccess, HandMadeTextOutsideItsBaseIsNotRead) {
  HandMade a;
  // Text reference 1:100 with length 200 would run past the 128-byte arena 1.
  a.token(64, 42, 42, (1u << 16) | 100, 200, 0);
  // Starts as a non-null value, so the null afterwards must come from the call. The reference
  // holds the base index in its upper 16 bits and the offset in the lower: 100 + 200 is 300,
  // beyond 128.
  const char* addr = reinterpret_cast<const char*>(1);
  EXPECT_EQ(NlpGetStringAddr(a.handle(), 64, &addr), 73);
  EXPECT_EQ(addr, nullptr);
  char buf[8];
  EXPECT_EQ(NlpGetString(a.handle(), 64, buf, sizeof buf, 255), 73);
  // The call still reports 73, and the text comes back as an empty, terminated string.
  EXPECT_EQ(buf[0], 0);
  // An unknown base index is not read either.
  a.token(64, 42, 42, (77u << 16) | 1, 2, 0);
  EXPECT_EQ(NlpGetStringAddr(a.handle(), 64, &addr), 73);
  EXPECT_EQ(addr, nullptr);
}

TEST(TokenAccess, HandMadeLinksOutsideTheArena) {
  HandMade a;
  // next names offset 126: a record there would end past the arena.
  a.token(64, 42, 126, 0, 0, 0);
  uint16_t v = 9;
  // A record at 126 would end at 146, past 128. The broken link is reported as the end of the
  // list, not as a bad handle.
  EXPECT_EQ(NlpGetNextToken(a.handle(), 64, &v), 45);
  EXPECT_EQ(v, 0);
  // A component property naming a handle beyond the arena.
  a.token(64, 42, 42, 0, 0, 84);
  a.buf[64 + 16] = 0x04;  // composite
  a.property(84, 0, 1, 5000);
  // The composite is valid but its component is not, so the bad handle is reported as 35. Copying
  // the text of the same composite succeeds with an empty string.
  EXPECT_EQ(NlpGetComponent(a.handle(), 64, 1, &v), 35);
  EXPECT_EQ(v, 0);
  char buf[8];
  EXPECT_EQ(NlpGetString(a.handle(), 64, buf, sizeof buf, 255), 73);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace
