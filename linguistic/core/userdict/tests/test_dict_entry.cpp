// User-dictionary entries: the record layout, normalisation of fields, and
// writing entries and words with their derived forms into a store.
#include "dict_entry.h"
#include "store_format.h"
#include "store_test_support.h"

namespace {

using namespace yvd;
using yvdtest::bytes;
using yvdtest::internal;

// The result points into the string's own storage, so the string has to outlive each descriptor
// that uses it. That is why the tests keep field values in named strings or in a Fields object.
const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Fields owns the bytes, while a descriptor from desc() only borrows them. Tests fill in the
// strings they need and leave the rest empty, and an empty string has length 0, which counts as a
// field not given.
struct Fields {
  std::string first, spelling, forms, second, data;
  bool abbreviation = false;
  // The descriptor points at this object's members, so it holds only while the object lives and
  // its strings stay unchanged. Lengths are narrowed to 16 bits, which limits a field to 65535
  // bytes here.
  YvdAddEntryDesc desc() const {
    YvdAddEntryDesc d;
    d.abbreviation = abbreviation ? 1 : 0;
    d.firstListLength = uint16_t(first.size()), d.firstList = u(first);
    d.spellingLength = uint16_t(spelling.size()), d.spelling = u(spelling);
    d.formsLength = uint16_t(forms.size()), d.forms = u(forms);
    d.secondListLength = uint16_t(second.size()), d.secondList = u(second);
    d.dataLength = uint16_t(data.size()), d.data = u(data);
    return d;
  }
};

// Taking the length explicitly keeps zero bytes inside the field, which the normalisation cases
// depend on.
std::string field(const uint8_t* p, uint16_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(EntryRecord, FieldsFollowTheFlagWordInTheirOrder) {
  Fields f;
  f.first = internal("f");
  // The byte 0x70 goes in as it is, without internal(), so the spelling is four bytes long: 01 02
  // 70 03, as the expected record shows.
  f.spelling = internal("ab") + char(0x70) + internal("c");
  f.forms = internal("g");
  f.second = internal("s");
  f.data = bytes({0x00, 0xFF});
  f.abbreviation = true;
  std::string rec;
  ASSERT_EQ(YvdAddBuildEntry(f.desc(), false, false, false, &rec), kEntryOk);
  // Flags 0x5454: first list, spelling, forms, second list, data,
  // abbreviation; each field a u16 length and its bytes.
  EXPECT_EQ(rec, bytes({0x54, 0x54, 1, 0, 0x06, 4, 0, 0x01, 0x02, 0x70, 0x03, 1, 0, 0x07, 1, 0, 0x13,
                        2, 0, 0x00, 0xFF}));
  ASSERT_EQ(YvdAddBuildEntry(f.desc(), true, false, false, &rec), kEntryOk);
  // The flag word is stored low byte first, so 0x0100 lands in the second byte: 0x54 becomes 0x55.
  EXPECT_EQ(uint8_t(rec[1]), 0x55) << "hidden adds 0x0100";

  // A descriptor with nothing set yields an empty record, not a flag word of zero. Readers of
  // records therefore have to accept zero bytes of data.
  ASSERT_EQ(YvdAddBuildEntry(YvdAddEntryDesc{}, false, false, false, &rec), kEntryOk);
  EXPECT_EQ(rec, "") << "no flags: no data at all";
  YvdAddEntryDesc abbr;
  // The abbreviation flag is 0x0004 and has no field of its own, so the whole record is the flag
  // word, 04 00.
  abbr.abbreviation = 1;
  ASSERT_EQ(YvdAddBuildEntry(abbr, false, false, false, &rec), kEntryOk);
  EXPECT_EQ(rec, bytes({0x04, 0x00})) << "flags without fields: two bytes";
}

// Two rules are tested with the same inputs. In a list, BF is dropped at either end and beside 9B,
// and repeated BF shrinks to one. In a run, leading BF is skipped and the value then ends before
// the next BF or zero byte. For example x BF BF y gives the list x BF y and the run x.
TEST(EntryRecord, FieldsAreNormalised) {
  const std::string B(1, char(0xBF)), C(1, char(0x9B));
  const std::string x = internal("x"), y = internal("y"), z = internal("z");
  const struct { std::string in, list, run; } cases[] = {
      {x + C + B + y, x + C + y, x + C},
      {B + B + x, x, x},
      {x + B, x, x},
      {x + B + B + y, x + B + y, x},
      {x + B + C + B + y, x + C + y, x},
      {x + B + y + B + z, x + B + y + B + z, x},
      {x + std::string(1, '\0') + y, x + std::string(1, '\0') + y, x},
  };
  for (const auto& c : cases) {
    Fields f;
    // One input goes into all four fields, so a single build covers both rules: the first and
    // second lists must match list, the spelling and forms must match run.
    f.first = f.second = f.spelling = f.forms = c.in;
    // A new descriptor is needed for each parse, because parsing leaves fields alone that already
    // have a value.
    YvdAddEntryDesc parsed;
    std::string rec;
    ASSERT_EQ(YvdAddBuildEntry(f.desc(), false, false, false, &rec), kEntryOk);
    ASSERT_EQ(YvdAddParseEntry(parsed, rec), kEntryOk);
    EXPECT_EQ(field(parsed.firstList, parsed.firstListLength), c.list);
    EXPECT_EQ(field(parsed.secondList, parsed.secondListLength), c.list);
    EXPECT_EQ(field(parsed.spelling, parsed.spellingLength), c.run);
    EXPECT_EQ(field(parsed.forms, parsed.formsLength), c.run);
    // Double-byte code pages keep the second list as given; raw keeps all.
    YvdAddEntryDesc dbcs, rawd;
    // The fourth argument selects the double-byte treatment. It exempts the second list only; the
    // first list is still normalised.
    ASSERT_EQ(YvdAddBuildEntry(f.desc(), false, false, true, &rec), kEntryOk);
    ASSERT_EQ(YvdAddParseEntry(dbcs, rec), kEntryOk);
    EXPECT_EQ(field(dbcs.secondList, dbcs.secondListLength), c.in);
    EXPECT_EQ(field(dbcs.firstList, dbcs.firstListLength), c.list);
    // Rebuilding rec invalidates the pointers that parsed and dbcs hold into it, so their checks
    // have to come before this call.
    ASSERT_EQ(YvdAddBuildEntry(f.desc(), false, true, false, &rec), kEntryOk);
    ASSERT_EQ(YvdAddParseEntry(rawd, rec), kEntryOk);
    EXPECT_EQ(field(rawd.spelling, rawd.spellingLength), c.in);
  }
}

TEST(EntryRecord, ParseFillsOnlyEmptyFields) {
  Fields f;
  f.first = "1";
  f.forms = "2";
  f.data = "3";
  f.abbreviation = true;
  std::string rec;
  // The record is built raw, so the single digits are stored exactly as given and can be compared
  // directly.
  ASSERT_EQ(YvdAddBuildEntry(f.desc(), false, true, false, &rec), kEntryOk);
  const std::string mine = "mine";
  YvdAddEntryDesc d;
  // A length other than zero marks the forms as already given, so the "2" in the record must not
  // replace "mine".
  d.formsLength = 4;
  d.forms = u(mine);
  ASSERT_EQ(YvdAddParseEntry(d, rec), kEntryOk);
  EXPECT_EQ(field(d.firstList, d.firstListLength), "1");
  EXPECT_EQ(field(d.forms, d.formsLength), "mine");
  EXPECT_EQ(field(d.data, d.dataLength), "3");
  EXPECT_EQ(d.spellingLength, 0);
  EXPECT_EQ(d.abbreviation, 1);
  // Parsed fields are views into the record, not copies. A caller has to keep the record string
  // alive and unchanged while it uses the descriptor.
  EXPECT_GE(d.firstList, u(rec));
  EXPECT_LT(d.firstList, u(rec) + rec.size()) << "points into the record";
  // The three records break off at different places: inside the flag word, inside a field that
  // claims 5 bytes but has 1, and inside the two-byte length itself. Each must be refused and not
  // read past its end.
  for (const std::string& bad : {bytes({0x10}), bytes({0x10, 0x00, 5, 0, 'a'}), bytes({0x10, 0x00, 1})}) {
    YvdAddEntryDesc e;
    EXPECT_EQ(YvdAddParseEntry(e, bad), kEntryInternal) << "a field past the record";
  }
}

// Each test starts with a new, empty store in user.adb, open under h. The helpers read back
// through the same handle, so a test sees what its own writes left behind.
class EntryWrite : public yvdtest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    h = create(file("user.adb"));
  }
  // The visible entries in key order, as key and record.
  std::vector<std::pair<std::string, std::string>> all(bool includeHidden = false) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string key, data;
    uint32_t ord, len;
    // Walk from the start.
    YvdAddClose(reg, h);
    h = open(file("user.adb"));
    while (YvdAddStep(reg, h, &key, &ord, &len) == kAddOk) {
      // The step has made the entry current, so the read needs no key; the two null arguments skip
      // the key and ordinal.
      YvdAddReadData(reg, h, nullptr, nullptr, &data, &len);
      if (includeHidden || !(YvdAddEntryFlags(data) & kEntryHidden)) out.emplace_back(key, data);
    }
    return out;
  }
  // Finds the key exactly, which makes the entry current, and then reads its data. An entry may
  // legitimately have empty data, so a missing one is reported by the text "<absent>" and not by
  // an empty string.
  std::string record(const std::string& key) {
    std::string data;
    uint32_t len;
    if (YvdAddFind(reg, h, AddMode::Exact, key, nullptr, nullptr, &len) != kAddOk) return "<absent>";
    YvdAddReadData(reg, h, nullptr, nullptr, &data, &len);
    return data;
  }
  YvdAddHandle h = 0;
  YvdAddFault fault;
};

TEST_F(EntryWrite, ModesAddOnlyMergeAndOverwrite) {
  const std::string key = internal("word");
  Fields a;
  a.first = internal("x");
  a.second = internal("old");
  ASSERT_EQ(YvdAddWriteEntry(reg, h, key, a.desc(), kWriteAddOnly, false, false, false, &fault), kEntryOk);
  const std::string before = record(key);
  // This descriptor has a second list and data but no first list. The later checks use that gap to
  // tell merging from overwriting.
  Fields b;
  b.second = internal("new");
  b.data = "d";
  EXPECT_EQ(YvdAddWriteEntry(reg, h, key, b.desc(), kWriteAddOnly, false, false, false, &fault), kEntryExists);
  EXPECT_EQ(record(key), before) << "mode 0 leaves the entry as it was";
  ASSERT_EQ(YvdAddWriteEntry(reg, h, key, b.desc(), kWriteMerge, false, false, false, &fault), kEntryOk);
  YvdAddEntryDesc m;
  // The record is kept in a named string because the parsed fields point into it.
  const std::string merged = record(key);
  ASSERT_EQ(YvdAddParseEntry(m, merged), kEntryOk);
  EXPECT_EQ(field(m.secondList, m.secondListLength), internal("new")) << "given fields replace";
  EXPECT_EQ(field(m.firstList, m.firstListLength), internal("x")) << "others keep their values";
  EXPECT_EQ(field(m.data, m.dataLength), "d");
  // Mode 1 is the overwriting mode: the stored record is built from the given descriptor alone, so
  // the first list "x" disappears.
  ASSERT_EQ(YvdAddWriteEntry(reg, h, key, b.desc(), 1, false, false, false, &fault), kEntryOk);
  YvdAddEntryDesc o;
  const std::string over = record(key);
  ASSERT_EQ(YvdAddParseEntry(o, over), kEntryOk);
  EXPECT_EQ(o.firstListLength, 0) << "overwrite drops what was not given";
}

TEST_F(EntryWrite, HiddenFormsNeverChangeEntriesButGiveWayToWords) {
  const std::string key = internal("form");
  Fields a;
  a.data = "visible";
  ASSERT_EQ(YvdAddWriteEntry(reg, h, key, a.desc(), kWriteAddOnly, false, false, false, &fault), kEntryOk);
  // The second of the three switches marks the write as a hidden form. The key already has a
  // visible entry, and the call still answers kEntryOk but changes nothing, unlike an ordinary
  // add, which answers kEntryExists.
  ASSERT_EQ(YvdAddWriteEntry(reg, h, key, YvdAddEntryDesc{}, kWriteAddOnly, false, true, false, &fault), kEntryOk);
  EXPECT_EQ(YvdAddEntryFlags(record(key)), kEntryData);
  const std::string other = internal("derived");
  ASSERT_EQ(YvdAddWriteEntry(reg, h, other, YvdAddEntryDesc{}, kWriteAddOnly, false, true, false, &fault), kEntryOk);
  // An empty descriptor still gives a record here, because the hidden flag alone fills the flag
  // word.
  EXPECT_EQ(YvdAddEntryFlags(record(other)), kEntryHidden);
  ASSERT_EQ(YvdAddWriteEntry(reg, h, other, a.desc(), kWriteAddOnly, false, false, false, &fault), kEntryOk)
      << "a word replaces its hidden form even in mode 0";
  EXPECT_EQ(YvdAddEntryFlags(record(other)), kEntryData);
  // An abbreviation entry has flags only (2 bytes) and is still visible.
  const std::string abbr = internal("Mr");
  YvdAddEntryDesc ad;
  // A hidden form without fields is also just a flag word, so the record's size cannot tell the
  // two apart. Only the hidden flag decides whether an entry gives way.
  ad.abbreviation = 1;
  ASSERT_EQ(YvdAddWriteEntry(reg, h, abbr, ad, kWriteAddOnly, false, false, false, &fault), kEntryOk);
  EXPECT_EQ(YvdAddWriteEntry(reg, h, abbr, a.desc(), kWriteAddOnly, false, false, false, &fault), kEntryExists);
  ASSERT_EQ(YvdAddWriteEntry(reg, h, abbr, a.desc(), kWriteMerge, false, false, false, &fault), kEntryOk);
  EXPECT_EQ(YvdAddEntryFlags(record(abbr)), kEntryData | kEntryAbbreviation) << "merge keeps the flag";
}

TEST_F(EntryWrite, WordsGetTheirDerivedForms) {
  Fields f;
  f.data = "x";
  // The apostrophe, full stop and slash are appended as internal codes, since the words are
  // compared in the internal alphabet and not as ASCII.
  const std::string apos(1, char(kInternalApostrophe));
  // Italian "po'" and "Perche'": the accented form is stored hidden too.
  ASSERT_EQ(YvdAddWriteWord(internal("po") + apos, kWriteAddOnly, kItalian, reg, h, f.desc(), false, &fault), kEntryOk);
  ASSERT_EQ(YvdAddWriteWord(internal("PerchE") + apos, kWriteAddOnly, kItalian, reg, h, f.desc(), false, &fault), kEntryOk);
  EXPECT_EQ(YvdAddEntryFlags(record(internal("p") + char(0x26))), kEntryHidden | kEntryData) << "ò";
  EXPECT_EQ(YvdAddEntryFlags(record(internal("Perch") + char(0xA4))), kEntryHidden | kEntryData) << "È";
  // Other languages keep the apostrophe form only.
  ASSERT_EQ(YvdAddWriteWord(internal("do") + apos, kWriteAddOnly, 6156, reg, h, f.desc(), false, &fault), kEntryOk);
  EXPECT_EQ(record(internal("d") + char(0x26)), "<absent>");
  // Full stops and slashes: each part longer than one letter is hidden.
  const std::string dot(1, char(kInternalFullStop)), slash(1, char(kInternalSlash));
  ASSERT_EQ(YvdAddWriteWord(internal("km") + slash + internal("h"), kWriteAddOnly, 2168, reg, h, f.desc(), false, &fault), kEntryOk);
  ASSERT_EQ(YvdAddWriteWord(internal("www") + dot + internal("lumeleaf") + dot + internal("org"), kWriteAddOnly, 2168, reg, h, f.desc(), false, &fault), kEntryOk);
  // Both parts of "U.S." are single letters, so the word is stored without hidden parts.
  ASSERT_EQ(YvdAddWriteWord(internal("U") + dot + internal("S") + dot, kWriteAddOnly, 2168, reg, h, f.desc(), false, &fault), kEntryOk);
  EXPECT_EQ(YvdAddEntryFlags(record(internal("km"))), kEntryHidden) << "an empty descriptor";
  EXPECT_EQ(record(internal("h")), "<absent>") << "one letter is no part";
  for (const char* part : {"www", "lumeleaf", "org"})
    EXPECT_EQ(YvdAddEntryFlags(record(internal(part))), kEntryHidden) << part;
  EXPECT_EQ(record(internal("U")), "<absent>");
  // Listing without hidden entries leaves just the six words as written. They come in the store's
  // key order, which puts "Perche'" between "km/h" and "po'" despite its capital.
  const auto visible = all();
  std::vector<std::string> keys;
  for (const auto& [k, d] : visible) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{internal("do") + apos, internal("km") + slash + internal("h"),
                                             internal("PerchE") + apos, internal("po") + apos,
                                             internal("U") + dot + internal("S") + dot,
                                             internal("www") + dot + internal("lumeleaf") + dot + internal("org")}));
  // The word exists: mode 0 answers 100 and writes no parts again.
  EXPECT_EQ(YvdAddWriteWord(internal("km") + slash + internal("h"), kWriteAddOnly, 2168, reg, h, f.desc(), false, &fault), kEntryExists);
}

TEST_F(EntryWrite, StoreFailuresBecomeTheirCodes) {
  // The store is closed before its file is patched, so that no open handle works on the file while
  // its bytes change.
  ASSERT_EQ(YvdAddClose(reg, h), kAddOk);
  std::string f = yvdtest::readFileBytes(file("user.adb"));
  // Byte 18 of the header holds the store's flags; setting the read-only bit there makes the next
  // write fail inside the store.
  f[18] = char(f[18] | addfmt::kFlagReadOnly);
  yvdtest::writeFileBytes(file("user.adb"), f);
  h = open(file("user.adb"));
  EXPECT_EQ(YvdAddWriteEntry(reg, h, internal("w"), YvdAddEntryDesc{}, 0, false, false, false, &fault), kEntryInternal);
  // The caller gets one general code, and the fault block tells where the failure arose. Its
  // module name and number are compared exactly, so changing either in the writer breaks this
  // test.
  EXPECT_STREQ(fault.module, "ukzmad0a");
  EXPECT_EQ(fault.line, 869);
}

}  // namespace
