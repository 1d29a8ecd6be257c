// Token records and arenas: the header, the pools, properties, merging,
// joining and splitting, on arenas inside test buffers.
#include <cstdlib>

#include "codepage.h"
#include "token_fixture.h"

using namespace yvd;

namespace {

// Compares the header byte by byte, since its layout is relied on by the handles and offsets in
// the other tests. The free count is the arena less the 64-byte header: 200 - 64 = 136.
TEST(TokenArena, ResetWritesTheHeader) {
  TokenArena a(200);
  // Header after reset, little-endian: free 136, next free 64, token pool
  // (20, 0, head 0), property pool (8, 0, 0), text pool (2, 0, 0), the
  // sentinel at 42 (type 255, trail 0, prev 42, next 42), session handle.
  const uint8_t want[] = {136, 0, 0, 0, 64, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 42, 0, 42, 0};
  EXPECT_EQ(std::memcmp(a.buf.data() + 4, want, sizeof want), 0);
  // The sentinel is a full 20-byte token record from 42 to 61, which puts the owner's handle at 62
  // and the first free record at 64.
  uint16_t owner;
  std::memcpy(&owner, a.buf.data() + 62, 2);
  EXPECT_EQ(owner, a.handle());
  EXPECT_EQ(a.h(YvdTokSentinel(*a.s)), 42);
  EXPECT_EQ(a.buf[0], 0xEE) << "bytes 0-3 are not touched";
}

// The smallest arena is 104 bytes, the 64-byte header and two 20-byte tokens, so 103 is one short.
// The buffer really holds 200 bytes; the size handed over is what decides.
TEST(TokenArena, ResetRefusesSmallOrMissingArenas) {
  TokenArena a(200);
  setTokenArena(*a.s, a.buf.data(), 103, 5);
  // Byte 4 is where the header's free count starts, so a reset that wrote before checking would
  // destroy this mark.
  a.buf[4] = 0x55;
  EXPECT_EQ(YvdTokResetArena(*a.s), 93);
  EXPECT_EQ(a.buf[4], 0x55) << "no header written";
  setTokenArena(*a.s, nullptr, 4096, 5);
  // A null buffer has its own code, 5, although the stated size would be ample.
  EXPECT_EQ(YvdTokResetArena(*a.s), 5);
}

// The 40 bytes behind the header hold the records at 64 and 84 exactly, with nothing left for a
// third.
TEST(TokenArena, SmallestArenaHoldsTwoTokens) {
  TokenArena a(104);
  // t3 starts as a non-null pointer to show that the refused call sets it to null.
  NlpToken *t1, *t2, *t3 = reinterpret_cast<NlpToken*>(1);
  EXPECT_EQ(YvdTokNew(*a.s, 1, 0, 0, 0, 0, 0, &t1), 73);
  EXPECT_EQ(a.h(t1), 64);
  EXPECT_EQ(YvdTokNew(*a.s, 1, 0, 0, 0, 0, 0, &t2), 73);
  EXPECT_EQ(a.h(t2), 84);
  EXPECT_EQ(YvdTokNew(*a.s, 1, 0, 0, 0, 0, 0, &t3), 76);
  EXPECT_EQ(t3, nullptr);
  EXPECT_EQ(a.header32(4), 0u);
}

// Handles have 16 bits, so bytes from offset 65536 on cannot be named and the rest of the 100000
// stays unused.
TEST(TokenArena, LargeBufferIsUsedUpToTheHandleRange) {
  TokenArena a(100000);
  EXPECT_EQ(a.header32(4), 65536u - 64);
  int made = 0;
  NlpToken* t;
  while (YvdTokNew(*a.s, 1, 0, 0, 0, 0, 0, &t) == 73) ++made;
  // 65472 bytes give 3273 records of 20 bytes, with 12 bytes left over that no token can use.
  EXPECT_EQ(made, (65536 - 64) / 20);
  EXPECT_EQ(a.buf[65536], 0xEE) << "nothing written beyond the cap";
}

// Freed records go back to the token pool, and the pool is asked before fresh space. The same
// address must therefore come back while the other token is still in use.
TEST(TokenArena, DeletedRecordIsReusedFirst) {
  TokenArena a;
  NlpToken* t = a.word(0, 0);
  NlpToken* u = a.word(0, 0);
  // Taken out of the list before deletion, so that no neighbour keeps a link to a record the pool
  // may hand out again.
  YvdTokUnlink(*a.s, t);
  YvdTokDelete(*a.s, t);
  EXPECT_EQ(a.tokensInUse(), 1u);
  NlpToken* again;
  ASSERT_EQ(YvdTokNew(*a.s, 1, 0, 0, 0, 0, 0, &again), 73);
  EXPECT_EQ(again, t);
  EXPECT_NE(again, u);
}

TEST(TokenArena, ListWalksStopAtTheSentinel) {
  TokenArena a(4096, "ab cd");
  NlpToken* t1 = a.word(0, 2, 1);
  NlpToken* t2 = a.word(3, 2);
  NlpToken* n = nullptr;
  EXPECT_EQ(YvdTokNext(*a.s, t1, &n), 73);
  EXPECT_EQ(n, t2);
  // Cleared because the call before left a token here; the null below then shows that reaching the
  // end yields none.
  n = nullptr;
  EXPECT_EQ(YvdTokNext(*a.s, t2, &n), 45);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(YvdTokPrev(*a.s, t1, &n), 45);
  EXPECT_EQ(YvdTokPrev(*a.s, t2, &n), 73);
  EXPECT_EQ(n, t1);
}

// Deleting a token must return its whole property list to the pool, or the entries would stay in
// use with no token leading to them.
TEST(TokenArena, DeleteReleasesEveryProperty) {
  TokenArena a;
  NlpToken* t = a.word(0, 0);
  for (uint16_t key = 100; key < 103; ++key) ASSERT_EQ(YvdTokAddProperty(*a.s, t, key, key, 2), 73);
  EXPECT_EQ(a.propertiesInUse(), 3u);
  YvdTokUnlink(*a.s, t);
  YvdTokDelete(*a.s, t);
  EXPECT_EQ(a.propertiesInUse(), 0u);
  EXPECT_EQ(a.tokensInUse(), 0u);
}

// Checks the order of the list on a composite: component entries first, then the others. Position
// 1 inserts right behind the components and position 2 at the end.
TEST(TokenArena, PropertyPositions) {
  TokenArena a(4096, "x y");
  NlpToken* x = a.word(0, 1);  // no trail: the two do not merge
  NlpToken* y = a.word(2, 1);
  NlpToken* c = nullptr;
  ASSERT_EQ(YvdTokAddProperty(*a.s, y, 500, 5, 2), 73);
  ASSERT_EQ(YvdTokPair(*a.s, x, y, &c), 73);
  // A new record shows that a composite was built; had the words merged, x itself would have come
  // back.
  ASSERT_NE(c, x);
  ASSERT_EQ(YvdTokAddProperty(*a.s, c, 600, 6, 1), 73);  // behind the components
  ASSERT_EQ(YvdTokAddProperty(*a.s, c, 700, 7, 2), 73);  // at the end
  std::vector<uint16_t> keys;
  for (NlpProperty* p = propertyAt(*a.s, c->props); p; p = propertyAt(*a.s, p->next)) keys.push_back(p->key);
  // The two entries with key 1 are the components. 500 was added to y and moved up to the
  // composite when the pair was built, so 600 lands before it and 700 after it.
  EXPECT_EQ(keys, (std::vector<uint16_t>{1, 1, 600, 500, 700}));
  uint32_t n = 0;
  YvdTokCountComponents(*a.s, c, &n);
  EXPECT_EQ(n, 2u);
  NlpProperty* p = nullptr;
  EXPECT_EQ(YvdTokFirstProperty(*a.s, c, 0, &p), 73);
  EXPECT_EQ(p->key, 600);
  EXPECT_EQ(YvdTokFirstProperty(*a.s, c, 700, &p), 73);
  EXPECT_EQ(p->value, 7u);
  // Searching for key 1 fails although two such entries exist, because the search skips
  // components.
  EXPECT_EQ(YvdTokFirstProperty(*a.s, c, 1, &p), 46);
  EXPECT_EQ(p, nullptr);
  YvdTokFirstProperty(*a.s, c, 600, &p);
  EXPECT_EQ(YvdTokNextProperty(*a.s, p, 700, &p), 73);
  EXPECT_EQ(YvdTokNextProperty(*a.s, p, 0, &p), 46);

  // Key 0 means any key, and the last argument chooses between the first match (0) and all matches
  // (1). The first call takes away 600 and leaves 500 in front.
  YvdTokRemoveProperties(*a.s, c, 0, 0);  // the first non-component only
  EXPECT_EQ(YvdTokFirstProperty(*a.s, c, 0, &p), 73);
  EXPECT_EQ(p->key, 500);
  YvdTokRemoveProperties(*a.s, c, 0, 1);
  EXPECT_EQ(YvdTokFirstProperty(*a.s, c, 0, &p), 46);
  YvdTokCountComponents(*a.s, c, &n);
  EXPECT_EQ(n, 2u) << "components are never removed";

  EXPECT_EQ(YvdTokAddProperty(*a.s, nullptr, 1, 1, 1), 35);
}

// Appending after the last property a caller holds gives the list, the
// records and the header that appending at the end gives, for a token
// with none, one and several properties; a full arena refuses alike.
TEST(TokenArena, AppendAfterTheLastPropertyAsAddingAtTheEnd) {
  // One arena searches for the end on each addition, the other goes on from the last entry it
  // holds. Both must produce the same bytes, so callers can use the shorter way freely.
  for (int count : {1, 2, 5}) {
    TokenArena byWalk(4096), byLast(4096);
    NlpToken* w = byWalk.word(0, 0);
    NlpToken* l = byLast.word(0, 0);
    NlpProperty* last = nullptr;
    for (int k = 0; k < count; ++k) {
      // The last property as the token's list ends, where appending goes on.
      EXPECT_EQ(YvdTokLastProperty(*byLast.s, l), last);
      ASSERT_EQ(YvdTokAddProperty(*byWalk.s, w, uint16_t(100 + k), uint32_t(k), 0), 73);
      // The call moves last on to the new entry. It starts as null, which stands for a token that
      // has no properties yet.
      ASSERT_EQ(YvdTokAppendProperty(*byLast.s, l, last, uint16_t(100 + k), uint32_t(k)), 73);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->key, 100 + k);
      EXPECT_EQ(last->next, 0);
    }
    EXPECT_EQ(YvdTokLastProperty(*byLast.s, l), last);
    // The arenas differ in their owners' handles (bytes 62-63) alone.
    std::vector<uint8_t> walked = byWalk.buf, linked = byLast.buf;
    // The whole buffers are compared, including header and free space, so a different allocation
    // order would show as well.
    walked[62] = walked[63] = linked[62] = linked[63] = 0;
    EXPECT_EQ(walked, linked) << count << " properties";
  }
  // Two tokens fill the 104 bytes, leaving no 8 for a property. A refused append must leave both
  // the caller's last pointer and the token's list unchanged.
  TokenArena full(104);
  NlpToken* t = full.word(0, 0);
  full.word(0, 0);
  NlpProperty* last = nullptr;
  EXPECT_EQ(YvdTokAppendProperty(*full.s, t, last, 5, 5), 76);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(t->props, 0);
}

// The two tokens take the 40 bytes behind the header, so the pool finds no room for an 8-byte
// entry.
TEST(TokenArena, AddPropertyToAFullArenaReports76) {
  TokenArena a(104);
  NlpToken* t1 = a.word(0, 0);
  a.word(0, 0);
  EXPECT_EQ(YvdTokAddProperty(*a.s, t1, 5, 5, 1), 76);
}

// A property can hold only a 32-bit value, so it carries the index of a stored address rather than
// the pointer. The last argument of tokStoreAddress says whether the block is owned.
TEST(TokenArena, OwnedBlockIsFreedWithItsProperty) {
  TokenArena a;
  NlpToken* t = a.word(0, 0);
  uint32_t owned = tokStoreAddress(*a.s, std::malloc(32), true);
  uint32_t other = tokStoreAddress(*a.s, a.buf.data(), false);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t, kKeyOwnedBlock, owned, 2), 73);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t, 12297, other, 2), 73);
  EXPECT_NE(tokAddressOf(*a.s, owned), nullptr);
  YvdTokRemoveProperties(*a.s, t, kKeyOwnedBlock, 0);
  EXPECT_EQ(tokAddressOf(*a.s, owned), nullptr) << "block freed (a leak shows under ASan)";
  YvdTokRemoveProperties(*a.s, t, 12297, 0);
  // Removing a property under another key leaves the stored address in place, so the index still
  // leads to the buffer.
  EXPECT_EQ(tokAddressOf(*a.s, other), a.buf.data()) << "other keys name nothing they own";
}

// Kept strings hold their bytes while thousands more are kept (over more
// than one block, a long one in a block of its own) until the addresses
// are cleared; the next request's strings go to the same storage, so a
// session's memory stays flat. An entry naming one owns nothing.
TEST(TokenArena, KeptStringsLastUntilTheAddressesAreCleared) {
  TokenArena a;
  NlpToken* t = a.word(0, 0);
  const std::string big(40000, 'b');
  auto keepAll = [&] {
    std::vector<std::pair<const char*, std::string>> kept;
    for (int i = 0; i < 3000; ++i) {
      // Lengths vary with i so that strings end at different places within a block, and number
      // 1500 has 40000 bytes to force a large block in the middle of the run.
      const std::string text = i == 1500 ? big : "word" + std::to_string(i) + std::string(i % 13, 'x');
      // One byte more than the text is kept, so the terminating zero is stored too and the pointer
      // can be used as a C string.
      const char* at = tokKeepString(*a.s, text.c_str(), text.size() + 1);
      EXPECT_NE(at, nullptr);
      kept.emplace_back(at, text);
    }
    // Compared only after the last string is in, so a string moved or overwritten by a later one
    // is noticed.
    for (const auto& [at, text] : kept) EXPECT_STREQ(at, text.c_str());
    return kept;
  };
  const auto first = keepAll();
  const size_t blocks = tokTables(*a.s).stringBlocks.size();
  EXPECT_GT(blocks, 2u);
  // Stored as not owned, because the bytes belong to the string blocks. Removing the property then
  // forgets the index but must not free the pointer, which never came from malloc by itself.
  const uint32_t index = tokStoreAddress(*a.s, const_cast<char*>(first[0].first), false);
  ASSERT_EQ(YvdTokAddProperty(*a.s, t, kKeyOwnedBlock, index, 2), 73);
  YvdTokRemoveProperties(*a.s, t, kKeyOwnedBlock, 0);
  EXPECT_EQ(tokAddressOf(*a.s, index), nullptr);
  EXPECT_STREQ(first[0].first, first[0].second.c_str()) << "not freed with its property";
  // Clearing makes the strings of the round before invalid but keeps the blocks. The same first
  // address and the same block count in three rounds show that the storage is used again and does
  // not grow.
  for (int request = 0; request < 3; ++request) {
    tokClearAddresses(*a.s);
    const auto again = keepAll();
    EXPECT_EQ(again[0].first, first[0].first) << "request " << request;
    EXPECT_EQ(tokTables(*a.s).stringBlocks.size(), blocks) << "request " << request;
  }
}

TEST(TokenArena, NthComponent) {
  TokenArena a(4096, "x y");
  NlpToken* x = a.word(0, 1);  // no trail: the two do not merge
  NlpToken* y = a.word(2, 1);
  EXPECT_EQ(YvdTokNthComponent(*a.s, x, 1), x) << "a simple token stands for itself";
  NlpToken* c;
  ASSERT_EQ(YvdTokPair(*a.s, x, y, &c), 73);
  // Numbers 0 and 1 both give the first component, and a number past the last gives the composite
  // back, so the result is never null here.
  EXPECT_EQ(YvdTokNthComponent(*a.s, c, 0), x);
  EXPECT_EQ(YvdTokNthComponent(*a.s, c, 1), x);
  EXPECT_EQ(YvdTokNthComponent(*a.s, c, 2), y);
  EXPECT_EQ(YvdTokNthComponent(*a.s, c, 3), c);
}

// The merged word covers both texts and the blank: 2 + 1 + 3 = 6. It keeps the first token's
// record, takes over the second's trail and properties, and the second record is freed.
TEST(TokenArena, MergeWordsAcrossOneBlank) {
  TokenArena a(4096, "ab cde  ");
  NlpToken* x = a.word(0, 2, 1);
  NlpToken* y = a.word(3, 3, 2);
  ASSERT_EQ(YvdTokAddProperty(*a.s, x, 10, 1, 2), 73);
  ASSERT_EQ(YvdTokAddProperty(*a.s, y, 20, 2, 2), 73);
  // This function answers 1 for merged and 0 for refused, not with the 73 used by most of the
  // others.
  EXPECT_EQ(YvdTokMergeWords(*a.s, x, y), 1);
  EXPECT_EQ(x->length, 6);
  EXPECT_EQ(x->trail, 2);
  EXPECT_EQ(a.text(x), "ab cde");
  EXPECT_EQ(a.tokensInUse(), 1u);
  // b's properties now belong to a alone: deleting b released none of them.
  EXPECT_EQ(a.propertiesInUse(), 2u);
  NlpProperty* p;
  ASSERT_EQ(YvdTokFirstProperty(*a.s, x, 20, &p), 73);
  EXPECT_EQ(p->value, 2u);
  NlpToken* n;
  EXPECT_EQ(YvdTokNext(*a.s, x, &n), 45);
}

// Each row breaks a single condition of merging. In the second, the first word ends at 2 and has
// no trail, but the next begins at 3, so the byte between them is unaccounted for.
TEST(TokenArena, MergeRefusals) {
  struct Case {
    const char* why;
    uint16_t typeB, trailA;
    uint8_t flagsB;
    uint16_t lenA;
  } cases[] = {
      {"b not a word", 8, 1, 0, 2},
      {"gap not covered by a's trail", 1, 0, 0, 2},
      {"different double-byte flags", 1, 1, kFlagDbcs, 2},
  };
  for (const Case& c : cases) {
    TokenArena a(4096, "ab cd");
    NlpToken* x = a.word(0, c.lenA, c.trailA);
    NlpToken* y = a.word(3, 2, 0, c.typeB, c.flagsB);
    EXPECT_EQ(YvdTokMergeWords(*a.s, x, y), 0) << c.why;
    // A refusal must leave the first word at its old length, since callers go on with the two
    // separate tokens.
    EXPECT_EQ(x->length, c.lenA) << c.why;
  }
}

// The pair gets a record of its own that spans both texts. It starts at the first component's text
// and takes the place of both in the list, while the components are reached through its
// properties.
TEST(TokenArena, PairBuildsAComposite) {
  TokenArena a(4096, "e-mail  next");
  NlpToken* e = a.word(0, 1);
  NlpToken* dash = a.word(1, 1, 0, kTypeShift);
  NlpToken* rest = a.word(8, 4);
  NlpToken* c;
  ASSERT_EQ(YvdTokPair(*a.s, e, dash, &c), 73);
  EXPECT_EQ(c->flags & kFlagComposite, kFlagComposite);
  EXPECT_EQ(c->length, 2);
  EXPECT_EQ(c->text, e->text);
  EXPECT_EQ(c->type, kTypeWord);
  // The composite stands where e and the dash stood.
  NlpToken* first;
  ASSERT_EQ(YvdTokNext(*a.s, YvdTokSentinel(*a.s), &first), 73);
  // Asking for the token after the sentinel gives the start of the list, as the list is a ring
  // through it.
  EXPECT_EQ(first, c);
  NlpToken* n;
  ASSERT_EQ(YvdTokNext(*a.s, c, &n), 73);
  EXPECT_EQ(n, rest);
  EXPECT_EQ(a.text(c), "e-");
  // Deleting the composite deletes its components and their properties.
  YvdTokUnlink(*a.s, c);
  YvdTokDelete(*a.s, c);
  // Four tokens were in use: the composite, its two components and the last word. Only that word
  // remains, and both component entries are gone too.
  EXPECT_EQ(a.tokensInUse(), 1u);
  EXPECT_EQ(a.propertiesInUse(), 0u);
}

TEST(TokenArena, JoinCases) {
  // a composite + b simple, then a simple + b composite, then two composites.
  TokenArena a(4096, "a-b-c d-e");
  NlpToken* t[5];
  t[0] = a.word(0, 1);
  t[1] = a.word(1, 1, 0, kTypeShift);
  t[2] = a.word(2, 1);
  NlpToken* c;
  // Two simple tokens give a new composite; the next join adds to that record instead of nesting
  // it in another.
  ASSERT_EQ(YvdTokJoin(*a.s, t[0], t[1], &c), 73);
  NlpToken* c2;
  ASSERT_EQ(YvdTokJoin(*a.s, c, t[2], &c2), 73);
  EXPECT_EQ(c2, c);
  uint32_t n;
  YvdTokCountComponents(*a.s, c, &n);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(c->length, 3);
  EXPECT_EQ(a.text(c), "a-b");
  NlpToken* x = a.word(3, 1, 0, kTypeShift);
  NlpToken* y = a.word(4, 1, 1);
  NlpToken* d;
  ASSERT_EQ(YvdTokJoin(*a.s, x, y, &d), 73);
  NlpToken* e;
  // Joining two composites moves the parts of the second into the first: 3 + 2 = 5 entries in one
  // flat list. The trail of the second comes along, as it now follows the whole.
  ASSERT_EQ(YvdTokJoin(*a.s, c, d, &e), 73);
  EXPECT_EQ(e, c);
  YvdTokCountComponents(*a.s, c, &n);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(c->length, 5);
  EXPECT_EQ(c->trail, 1);
  EXPECT_EQ(a.text(c), "a-b-c");
  NlpToken* next;
  EXPECT_EQ(YvdTokNext(*a.s, c, &next), 45);
  // A simple word before a composite that begins with its continuation.
  NlpToken* w = a.word(6, 1);
  NlpToken* m = a.word(7, 1, 0, kTypeShift);
  NlpToken* z = a.word(8, 1);
  NlpToken* mz;
  ASSERT_EQ(YvdTokJoin(*a.s, m, z, &mz), 73);
  NlpToken* all;
  ASSERT_EQ(YvdTokJoin(*a.s, w, mz, &all), 73);
  // Here the composite stands second, so it is the one that survives. Its text start moves back to
  // the simple word, its length grows to 3, and it takes that word's place in the list.
  EXPECT_EQ(all, mz);
  EXPECT_EQ(a.text(all), "d-e");
  EXPECT_EQ(all->text, w->text);
  EXPECT_EQ(all->length, 3);
  ASSERT_EQ(YvdTokPrev(*a.s, all, &next), 73);
  EXPECT_EQ(next, c);
}

// The new word touches the composite's last component and both are words, so that component grows
// from 2 to 4 and no third one is added. Three tokens remain: the composite, the dash and the
// longer word.
TEST(TokenArena, JoinMergesIntoTheLastComponent) {
  TokenArena a(4096, "-abcd");
  NlpToken* dash = a.word(0, 1, 0, kTypeShift);
  NlpToken* ab = a.word(1, 2);
  NlpToken* cd = a.word(3, 2);
  NlpToken *c, *j;
  ASSERT_EQ(YvdTokPair(*a.s, dash, ab, &c), 73);
  ASSERT_EQ(YvdTokJoin(*a.s, c, cd, &j), 73);
  EXPECT_EQ(j, c);
  uint32_t n;
  YvdTokCountComponents(*a.s, c, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(ab->length, 4);
  EXPECT_EQ(c->length, 5);
  EXPECT_EQ(a.text(c), "-abcd");
  EXPECT_EQ(a.tokensInUse(), 3u);
  NlpToken* next;
  EXPECT_EQ(YvdTokNext(*a.s, c, &next), 45);
}

// The literal is split before CD because a hexadecimal escape takes in as many hex digits as
// follow, and C and D are such digits.
TEST(TokenArena, LengthAndCopyUnderFilters) {
  // A word, a shift-control run and a word: "AB" SO/SI "CD".
  TokenArena a(4096, "AB\x0e\x0f" "CD");
  NlpToken* w1 = a.word(0, 2);
  NlpToken* sh = a.word(2, 2, 0, kTypeShift);
  NlpToken* w2 = a.word(4, 2);
  NlpToken *c, *c2;
  ASSERT_EQ(YvdTokPair(*a.s, w1, sh, &c), 73);
  ASSERT_EQ(YvdTokJoin(*a.s, c, w2, &c2), 73);
  // Filter 254 leaves out the two-byte shift run, 6 - 2 = 4, and 8 keeps nothing but that run.
  // Filter 1 still gives the full text with the run, and 2 matches nothing.
  struct Case {
    uint16_t filter;
    uint16_t length;
    std::string text;
  } cases[] = {
      {255, 6, "AB\x0e\x0f" "CD"}, {254, 4, "ABCD"}, {1, 6, "AB\x0e\x0f" "CD"}, {8, 2, "\x0e\x0f"},
      {2, 0, ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(YvdTokLength(*a.s, c, k.filter), k.length) << k.filter;
    EXPECT_EQ(a.text(c, k.filter), k.text) << k.filter;
  }
}

TEST(TokenArena, ShiftFramedCopy) {
  TokenArena a(4096, "\x42\xC1\x42\xC2");
  NlpToken* t = a.word(0, 4, 0, kTypeWord, kFlagDbcs | kFlagShifted);
  uint8_t out[8];
  std::memset(out, 0xAA, sizeof out);
  // The framed form needs 7 bytes: shift-out, 4 of text, shift-in and the final zero. The result 1
  // says that it fitted.
  EXPECT_EQ(YvdTokCopyString(*a.s, t, out, 8, 255), 1);
  const uint8_t framed[] = {14, 0x42, 0xC1, 0x42, 0xC2, 15, 0};
  EXPECT_EQ(std::memcmp(out, framed, sizeof framed), 0);
  // Exactly the text's length: the shift-out and three bytes, nothing more.
  std::memset(out, 0xAA, sizeof out);
  // With room for 4 bytes the copy is cut, returns 0 and writes no terminator, so the caller must
  // look at the result before using the buffer as a string. The fifth byte keeps its 0xAA.
  EXPECT_EQ(YvdTokCopyString(*a.s, t, out, 4, 255), 0);
  const uint8_t cut[] = {14, 0x42, 0xC1, 0x42, 0xAA};
  EXPECT_EQ(std::memcmp(out, cut, sizeof cut), 0);
  std::memset(out, 0xAA, sizeof out);
  YvdTokCopyString(*a.s, t, out, 8, 254);
  const uint8_t bare[] = {0x42, 0xC1, 0x42, 0xC2, 0};
  EXPECT_EQ(std::memcmp(out, bare, sizeof bare), 0);
}

// A simple token may be split at any position from 1 to its length; 0 and larger positions give
// 84. Splitting at the length gives an empty second part, as with position 5 of "abcde".
TEST(TokenArena, SplitTable) {
  struct Case {
    const char* text;
    uint16_t len, trail, pos;
    int rc;
    const char* first;
    const char* second;
    uint16_t content1, content2;
  } cases[] = {
      {"abcde ", 5, 1, 2, 73, "ab", "cde", 1, 1},
      {"abcde ", 5, 1, 5, 73, "abcde", "", 1, 0},
      {"abcde ", 5, 1, 6, 84, "abcde", nullptr, 1, 0},
      {"abcde ", 5, 1, 0, 84, "abcde", nullptr, 1, 0},
      {"AB12x", 5, 0, 2, 73, "AB", "12x", 2, 5},
      {"a", 1, 0, 1, 73, "a", "", 1, 0},
  };
  for (const Case& k : cases) {
    TokenArena a(4096, k.text);
    NlpToken* t = a.word(0, k.len, k.trail);
    NlpToken* n = nullptr;
    EXPECT_EQ(YvdTokSplit(*a.s, t, k.pos, 255, &n), k.rc) << k.text << " at " << k.pos;
    EXPECT_EQ(a.text(t), k.first);
    // The classes are worked out again for each part: "AB12x" splits into 2 for the capitals and 5
    // for "12x", digits 4 plus lower case 1.
    EXPECT_EQ(t->content, k.content1) << k.text << " at " << k.pos;
    if (k.rc != 73) {
      EXPECT_EQ(n, nullptr);
      EXPECT_EQ(t->trail, k.trail) << "nothing changed";
      continue;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(a.text(n), k.second);
    // The trail follows the end of the text, so it goes to the second part and the first is left
    // with none.
    EXPECT_EQ(t->trail, 0);
    EXPECT_EQ(n->trail, k.trail);
    EXPECT_EQ(n->content, k.content2);
    NlpToken* after;
    ASSERT_EQ(YvdTokNext(*a.s, t, &after), 73);
    EXPECT_EQ(after, n);
  }
  // The split that leaves the rest's class to its caller: the same parts,
  // the first with its class, the rest's class 0.
  for (const Case& k : cases) {
    TokenArena a(4096, k.text);
    NlpToken* t = a.word(0, k.len, k.trail);
    NlpToken* n = nullptr;
    // Takes no filter, and the caller must set the second part's class before relying on it.
    // Positions, texts and return codes match those of YvdTokSplit.
    EXPECT_EQ(YvdTokSplitHead(*a.s, t, k.pos, &n), k.rc) << k.text << " at " << k.pos;
    EXPECT_EQ(a.text(t), k.first);
    EXPECT_EQ(t->content, k.content1) << k.text << " at " << k.pos;
    if (k.rc != 73) continue;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(a.text(n), k.second);
    EXPECT_EQ(n->trail, k.trail);
    EXPECT_EQ(n->content, 0);
  }
}

// Splits of composites: the pieces are words (w) and shift-control runs (-)
// of the text, joined into one composite before the split.
TEST(TokenArena, SplitCompositeTable) {
  // A part count of 0 means that the part became a simple token. Cutting "e-mail" at 4 goes
  // through the last component: "e-ma" keeps three parts and "il" stands alone. Unlike a simple
  // token, a composite refuses a split at its full length.
  struct Case {
    const char* text;
    const char* kinds;  // one letter per piece: w word, - other
    std::vector<int> cuts;  // piece boundaries in the text
    uint16_t pos;
    int rc;
    const char* first;
    uint32_t firstParts;
    const char* second;
    uint32_t secondParts;
  } cases[] = {
      {"e-", "w-", {0, 1, 2}, 1, 73, "e", 0, "-", 0},
      {"e-mail", "w-w", {0, 1, 2, 6}, 1, 73, "e", 0, "-mail", 2},
      {"e-mail", "w-w", {0, 1, 2, 6}, 2, 73, "e-", 2, "mail", 0},
      {"e-mail", "w-w", {0, 1, 2, 6}, 4, 73, "e-ma", 3, "il", 0},
      {"ab-cd", "w-w", {0, 2, 3, 5}, 1, 73, "a", 0, "b-cd", 3},
      {"a-b-c", "w-w-w", {0, 1, 2, 3, 4, 5}, 2, 73, "a-", 2, "b-c", 3},
      {"a-bb-c", "w-w-w", {0, 1, 2, 4, 5, 6}, 3, 73, "a-b", 3, "b-c", 3},
      {"e-mail", "w-w", {0, 1, 2, 6}, 6, 84, "e-mail", 3, nullptr, 0},
      {"e-mail", "w-w", {0, 1, 2, 6}, 7, 84, "e-mail", 3, nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " at " + std::to_string(k.pos));
    TokenArena a(4096, k.text);
    NlpToken* c = nullptr;
    for (size_t i = 0; k.kinds[i]; ++i) {
      // Neighbouring boundaries in cuts give start and length, so the list holds one number more
      // than there are pieces.
      NlpToken* piece = a.word(k.cuts[i], static_cast<uint16_t>(k.cuts[i + 1] - k.cuts[i]), 0,
                               k.kinds[i] == 'w' ? kTypeWord : kTypeShift);
      if (!c) {
        c = piece;
        continue;
      }
      // The composite is both input and result, so the loop keeps the surviving record whichever
      // way the join is made.
      ASSERT_EQ(YvdTokJoin(*a.s, c, piece, &c), 73);
    }
    NlpToken* n = nullptr;
    ASSERT_EQ(YvdTokSplit(*a.s, c, k.pos, 255, &n), k.rc);
    uint32_t parts = 0;
    YvdTokCountComponents(*a.s, c, &parts);
    EXPECT_EQ(a.text(c), k.first);
    EXPECT_EQ(c->length, std::strlen(k.first));
    EXPECT_EQ(parts, k.firstParts);
    // The composite flag must agree with the component count; a part reduced to one piece has to
    // lose the flag as well as its entries.
    EXPECT_EQ((c->flags & kFlagComposite) != 0, k.firstParts != 0);
    if (k.rc != 73) continue;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(a.text(n), k.second);
    EXPECT_EQ(n->length, std::strlen(k.second));
    YvdTokCountComponents(*a.s, n, &parts);
    EXPECT_EQ(parts, k.secondParts);
    NlpToken* after;
    ASSERT_EQ(YvdTokNext(*a.s, c, &after), 73);
    EXPECT_EQ(after, n);
    EXPECT_EQ(YvdTokNext(*a.s, n, &after), 45);
    // Every record is reachable from the two tokens: none was lost or freed twice.
    uint32_t props = k.firstParts + k.secondParts, tokens = 2 + props;
    // Each component costs one token and one property, besides the two parts themselves. "a-b" and
    // "b-c" give 3 + 3 = 6 properties and 2 + 6 = 8 tokens.
    EXPECT_EQ(a.tokensInUse(), tokens);
    EXPECT_EQ(a.propertiesInUse(), props);
  }
}

// Properties other than components are not shared out or copied: after the split, key 900 is found
// on the second part and no longer on the first.
TEST(TokenArena, SplitCompositeKeepsItsPropertiesWithTheSecondPart) {
  TokenArena a(4096, "a-b-c");
  NlpToken* c = a.word(0, 1);
  // Odd offsets are the hyphens and even ones the letters, so no two neighbours are words and
  // nothing merges.
  for (int i = 1; i < 5; ++i) ASSERT_EQ(YvdTokJoin(*a.s, c, a.word(i, 1, 0, i % 2 ? kTypeShift : kTypeWord), &c), 73);
  ASSERT_EQ(YvdTokAddProperty(*a.s, c, 900, 9, 2), 73);
  NlpToken* n;
  ASSERT_EQ(YvdTokSplit(*a.s, c, 2, 255, &n), 73);
  NlpProperty* p;
  EXPECT_EQ(YvdTokFirstProperty(*a.s, c, 900, &p), 46);
  EXPECT_EQ(YvdTokFirstProperty(*a.s, n, 900, &p), 73);
}

// The second part needs a new record and the arena has none left. The token must keep its full
// length, so the space has to be secured before anything is changed.
TEST(TokenArena, SplitOfAFullArenaReports76) {
  TokenArena a(104, "abcd");
  NlpToken* t = a.word(0, 4);
  a.word(0, 0);
  NlpToken* n = nullptr;
  EXPECT_EQ(YvdTokSplit(*a.s, t, 2, 255, &n), 76);
  EXPECT_EQ(t->length, 4);
}

TEST(TokenArena, BeginAndContentClasses) {
  TokenArena a(4096, "aB1-");
  NlpToken* t = a.word(0, 4);
  // One character from each class sets all four bits, which add up to 15.
  EXPECT_EQ(t->content, 1 | 2 | 4 | 8);
  struct Case {
    size_t at;
    uint32_t cls;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}};
  for (const Case& k : cases) EXPECT_EQ(YvdTokBeginClass(*a.s, a.word(k.at, 1)), k.cls) << k.at;
  // A token that is no word has no begin class, although its text starts with the same small a as
  // the first case.
  EXPECT_EQ(YvdTokBeginClass(*a.s, a.word(0, 1, 0, kTypeShift)), 0u);
}

// Under a double-byte page a two-byte code has no class of the alphabet,
// so a double-byte word has no content; a pair whose first byte is zero is
// read as the single-byte character of its second.
TEST(TokenArena, ContentClassOfDoubleByteText) {
  // The length is given because the text holds a zero byte, and the literal is split so that the a
  // is not read as part of the escape before it.
  TokenArena a(4096, std::string("\x93\xfa\x96\x7b\x00" "a\x82\xa0", 8));
  ASSERT_EQ(cpActivate(*a.s, 932), 73);
  struct Case {
    size_t at;
    uint16_t length, content;
  } cases[] = {{0, 4, 0}, {0, 2, 0}, {4, 2, 1}, {2, 4, 1}, {4, 4, 1}};
  // Bytes must be taken in pairs. The case at 2 reads 96 7B, which adds nothing, and then 00 with
  // a, which adds 1; a scan of single bytes would find a character in 7B.
  for (const Case& k : cases) {
    NlpToken* t = a.word(k.at, k.length, 0, kTypeWord, kFlagDbcs);
    EXPECT_EQ(YvdTokContentClass(*a.s, t), k.content) << k.at << "+" << k.length;
  }
}

// The lowest bit of a handle names the arena: the sentinel at offset 42 becomes 43 and the first
// record at 64 becomes 65. Record offsets must stay even for this to work.
TEST(TokenArena, SecondArenaGivesOddHandles) {
  TokenArena a;
  std::vector<uint8_t> second(256);
  setTokenArena(*a.s, second.data(), 256, 6);
  // Reset and allocation work on the current arena, so it has to be switched before either is
  // called.
  a.s->currentArena = 2;
  ASSERT_EQ(YvdTokResetArena(*a.s), 73);
  EXPECT_EQ(a.h(YvdTokSentinel(*a.s)), 43);
  NlpToken* t;
  ASSERT_EQ(YvdTokNew(*a.s, 1, 0, 0, 0, 0, 0, &t), 73);
  EXPECT_EQ(a.h(t), 65);
  EXPECT_EQ(tokenAt(*a.s, 65), t);
  YvdTokAppend(*a.s, t);
  // Links between records hold complete handles, arena bit included, and not bare offsets.
  EXPECT_EQ(YvdTokSentinel(*a.s)->next, 65);
  a.s->currentArena = 1;
}

}  // namespace
