// User-dictionary requests through the request entry: create (11), add
// (13), delete (21), apply edited forms (20), list (22), save (23), query
// (24), and the word engine finding the words in verification (1).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fs/bootmark.h"
#include "fs/tests/goneprocess.h"
#include "fs/tests/lockholder.h"
#include "nlp.h"
#include "temp_dir.h"
#include "test_session.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, which the comparisons of compact files need. A
// file that can't be opened gives an empty string, not an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Working copies go to a folder of the test's own.
struct ScopedTmp {
  // Declared first so that the folder exists when the constructor points TMPDIR at it. The
  // destructor's body runs before members are destroyed, so TMPDIR is unset while the folder is
  // still there.
  TempDir dir;
  ScopedTmp() { setenv("TMPDIR", dir.path.c_str(), 1); }
  ~ScopedTmp() { unsetenv("TMPDIR"); }
};

// A session with one request, rq, that the helpers fill and send. The request holds bare pointers
// into buffer, entries and fields, so these are members and must stay unchanged until the call
// that uses them is over. Settings stay in rq from one call to the next; a helper sets just the
// fields it needs, and some of them put a field back afterwards.
struct User : TestSession {
  ScopedTmp tmp;
  TempDir files;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096);
  std::vector<NlpWordEntry> entries;
  std::vector<std::string> texts;
  std::vector<const NlpEntryDesc*> fields;

  User() {
    NlpSetSearchPath(rq.handle, files.path.c_str());
    useBuffer(buffer.size());
  }
  // Resizing can move the storage, so the request's pointer and length are set again here. The
  // bytes are zeroed, so nothing of an earlier answer is left, and an NlpEntryDesc copied from the
  // buffer before this call no longer has valid field pointers.
  void useBuffer(size_t n) {
    buffer.assign(n, 0);
    rq.dataBuffer = buffer.data();
    rq.dataLength = uint32_t(n);
  }
  std::string path(const std::string& name) const { return (files.path / name).string(); }
  // After a success the answer in buffer starts with the slot number in byte 0 and the
  // dictionary's kind in byte 1. The name is a local string, so dictName is cleared before it goes
  // out of scope.
  uint16_t create(const std::string& name, uint16_t language = 6011) {
    const std::string p = path(name);
    rq.dictName = p.c_str();
    rq.languageId = language;
    uint16_t rc = call(NLP_CREATE_USER_DICT);
    rq.dictName = nullptr;
    return rc;
  }
  // A name with a slash is taken as a full path, which is how us.dic is reached outside the test's
  // folder; other names are looked up in that folder. The answer has the layout that create gets:
  // slot, then kind.
  uint16_t open(const std::string& name) {
    const std::string p = name.find('/') == std::string::npos ? path(name) : name;
    rq.dictName = p.c_str();
    uint16_t rc = call(NLP_OPEN_DICT);
    rq.dictName = nullptr;
    return rc;
  }
  // Writes from index 0 and leaves later places of slotList as they were; slotCount says how many
  // count.
  void slots(std::vector<uint8_t> numbers) {
    rq.slotCount = uint16_t(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) rq.slotList[i] = numbers[i];
  }
  // The request gets three parallel arrays: entry i points at the characters of texts[i], and
  // fields[i] describes the same word. The strings are moved into texts before their addresses are
  // taken, so the pointers hold until the next call of words, which also discards the results of
  // the previous one.
  void words(std::vector<std::string> w, std::vector<const NlpEntryDesc*> f = {}) {
    texts = std::move(w);
    entries.assign(texts.size(), NlpWordEntry{});
    for (size_t i = 0; i < texts.size(); ++i) {
      entries[i].word = texts[i].data();
      entries[i].length = uint16_t(texts[i].size());
      entries[i].processed = 1;
    }
    fields = std::move(f);
    // Fewer descriptions than words are allowed: the rest become null, so {&f} with four words
    // describes just the first.
    fields.resize(texts.size(), nullptr);
    rq.wordList = entries.data();
    rq.wordCount = uint16_t(entries.size());
    rq.entryFields = fields.data();
    rq.listMode = 1;
  }
  // Mode 0 refuses a word already present with 100, mode 1 overwrites its entry, and mode 2 merges
  // the given fields into it. The request's code is returned, while the outcome for word i is in
  // entries[i].result.
  uint16_t add(uint8_t slot, std::vector<std::string> w, int16_t mode = 0, std::vector<const NlpEntryDesc*> f = {}) {
    slots({slot});
    words(std::move(w), std::move(f));
    rq.addOption = mode;
    return call(NLP_ADD_WORDS);
  }
  uint16_t remove(uint8_t slot, std::vector<std::string> w) {
    slots({slot});
    words(std::move(w));
    return call(NLP_DELETE_WORDS);
  }
  // With exact set, capitals must match the stored word; without it, LUMELEAF also finds Lumeleaf.
  // The entry's description is written to the start of buffer.
  uint16_t query(std::vector<uint8_t> s, const std::string& word, bool exact) {
    slots(s);
    words({word});
    rq.queryOption = exact ? 1 : 0;
    return call(NLP_QUERY_WORD);
  }
  // Every word of a listing, continued until the end: {flags, word}.
  std::vector<std::pair<uint16_t, std::string>> list(uint8_t slot, size_t bufferSize, int* calls = nullptr) {
    // An entry is two bytes of flags, low byte first, one length byte and the characters without a
    // terminator. So "w1000" takes 3 + 5 = 8 bytes, and the next entry starts 8 bytes further on.
    std::vector<std::pair<uint16_t, std::string>> out;
    useBuffer(bufferSize);
    slots({slot});
    // Zero starts the listing from the beginning. It is set to 1 only after an answer of 76, which
    // says that more words follow, and goes back to 0 at the end so that the next listing doesn't
    // start in the middle.
    rq.continueFlag = 0;
    rq.listMode = 1;
    int n = 0;
    for (;;) {
      uint16_t rc = call(NLP_LIST_WORDS);
      ++n;
      EXPECT_TRUE(rc == 73 || rc == 76) << rc;
      uint32_t at = 0;
      for (uint32_t i = 0; i < rq.itemCount; ++i) {
        const uint16_t flags = uint16_t(buffer[at] | buffer[at + 1] << 8);
        out.emplace_back(flags, std::string(reinterpret_cast<char*>(&buffer[at + 3]), buffer[at + 2]));
        at += 3 + buffer[at + 2];
      }
      // Walking the entries must end exactly at the reported size; a wrong length byte or item
      // count would show up here.
      EXPECT_EQ(at, rq.bytesUsed);
      if (rc != 76) break;
      EXPECT_EQ(rq.moreData, 1);
      rq.continueFlag = 1;
    }
    EXPECT_EQ(rq.moreData, 0);
    rq.continueFlag = 0;
    if (calls) *calls = n;
    // Back to the usual size for the calls that follow; whatever the buffer held before the
    // listing is lost.
    useBuffer(4096);
    return out;
  }
  // An empty name is passed as a null dictName, which saves to the dictionary's own file.
  // saveLanguage is set back to -1 afterwards, so a language given for one save doesn't carry over
  // to the next.
  uint16_t save(uint8_t slot, const std::string& name, int16_t format, int16_t type, int16_t language = -1) {
    slots({slot});
    const std::string p = name.empty() ? "" : path(name);
    rq.dictName = name.empty() ? nullptr : p.c_str();
    rq.saveOption1 = format;
    rq.saveOption2 = type;
    rq.saveLanguage = language;
    uint16_t rc = call(NLP_SAVE_DICT);
    rq.dictName = nullptr;
    rq.saveLanguage = -1;
    return rc;
  }
  uint16_t close(uint8_t slot) {
    slots({slot});
    return call(NLP_CLOSE_DICT);
  }
};

std::vector<std::string> wordsOf(const std::vector<std::pair<uint16_t, std::string>>& l) {
  std::vector<std::string> w;
  for (auto& e : l) w.push_back(e.second);
  return w;
}

// The description borrows the characters of both strings, so the caller has to keep them alive as
// named variables while it is in use. An empty second list gets length 0 and counts as not given,
// which the merge check relies on.
NlpEntryDesc withForms(const std::string& forms, const std::string& second = "") {
  NlpEntryDesc d{};
  d.forms = reinterpret_cast<const uint8_t*>(forms.data());
  d.formsLength = uint16_t(forms.size());
  d.secondList = reinterpret_cast<const uint8_t*>(second.data());
  d.secondListLength = uint16_t(second.size());
  return d;
}

TEST(Create, NewDictionaryOpensIntoASlot) {
  User u;
  ASSERT_EQ(u.create("mine"), 73);
  EXPECT_TRUE(fs::exists(u.path("mine.adb"))) << "the additions extension is added";
  EXPECT_EQ(u.buffer[0], 1);
  EXPECT_EQ(u.buffer[1], 8);
  EXPECT_EQ(u.create("mine"), 43) << "over an existing dictionary";
  // The file in the way doesn't have to be a dictionary: plain text is refused with the same code
  // and not overwritten.
  u.files.file("text.adb", "something");
  EXPECT_EQ(u.create("text.adb"), 43);
  EXPECT_EQ(u.create("other", 1234), 22);
  EXPECT_FALSE(fs::exists(u.path("other.adb")));
  // Sent directly, because create would put the folder in front and the name would no longer be
  // empty.
  u.rq.dictName = "";
  EXPECT_EQ(u.call(NLP_CREATE_USER_DICT), 10);
}

TEST(AddQueryDelete, WordsFieldsAndModes) {
  User u;
  ASSERT_EQ(u.create("mine"), 73);
  const std::string forms = "Lumeleafs", second = "x, y";
  NlpEntryDesc f = withForms(forms, second);
  // One refused word sets the code of the whole request, yet the other three are stored, as the
  // later queries and the removal of "vmkb" show.
  ASSERT_EQ(u.add(1, {"Lumeleaf", "vmkb", "Lu_me_leaf2", "two words"}, 0, {&f}), 37) << "the non-word is refused";
  EXPECT_EQ(u.entries[0].result, 73);
  EXPECT_EQ(u.entries[3].result, 37);

  // Found as typed, in capitals, and not in lower case (a proper name).
  struct {
    const char* word;
    bool exact;
    uint16_t rc;
  } cases[] = {{"Lumeleaf", true, 73}, {"Lumeleaf", false, 73}, {"LUMELEAF", false, 73},
               {"lumeleaf", false, 87}, {"LUMELEAF", true, 87},  {"nothing", false, 87}};
  for (auto& c : cases) EXPECT_EQ(u.query({1}, c.word, c.exact), c.rc) << c.word << c.exact;

  ASSERT_EQ(u.query({1}, "LUMELEAF", false), 73);
  EXPECT_EQ(u.rq.answerSlot, 1);
  EXPECT_EQ(u.rq.itemCount, 1u);
  NlpEntryDesc r;
  // The description is copied out because the byte buffer promises no alignment for it. Its
  // pointers still lead into the buffer, behind the description itself, so the fields must be read
  // before the next request writes there.
  std::memcpy(&r, u.buffer.data(), sizeof r);
  ASSERT_EQ(r.formsLength, forms.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.forms), r.formsLength), "LUMELEAFS")
      << "fields take the input's capitals";
  EXPECT_GE(r.forms, u.buffer.data() + sizeof r);
  // The list was given as "x, y": the blank after the comma is gone, leaving 3 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.secondList), r.secondListLength), "X,Y");
  // The size covers the description and its texts: here 9 bytes of forms and 3 of the second list
  // behind the structure.
  EXPECT_EQ(u.rq.bytesUsed, sizeof r + r.formsLength + r.secondListLength);
  // Added as "Lu_me_leaf2" but found without the underscores: they mark hyphenation points and
  // aren't part of the stored word.
  ASSERT_EQ(u.query({1}, "Lumeleaf2", true), 73);
  std::memcpy(&r, u.buffer.data(), sizeof r);
  // The marks come back as the code page's own hyphenation character (the
  // soft hyphen of 850).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.spelling), r.spellingLength), "Lu\xF0me\xF0leaf2")
      << "a word typed with hyphenation marks keeps them as its spelling";

  // Two ways to be too small: first the description itself lacks one byte, then it fits but only 3
  // of the 12 bytes of its texts do. The second must not leave a partial answer, so bytesUsed has
  // to be 0.
  u.useBuffer(sizeof(NlpEntryDesc) - 1);
  EXPECT_EQ(u.query({1}, "Lumeleaf", true), 93);
  u.useBuffer(sizeof(NlpEntryDesc) + 3);
  EXPECT_EQ(u.query({1}, "Lumeleaf", true), 93);
  EXPECT_EQ(u.rq.bytesUsed, 0u);
  u.useBuffer(4096);

  // Adding again: 100 in add-only mode; merge keeps the fields not given.
  const std::string other = "Leafs";
  NlpEntryDesc g = withForms(other);
  // The refusal must also leave the entry alone, so the query after it still expects the old
  // forms.
  EXPECT_EQ(u.add(1, {"Lumeleaf"}, 0, {&g}), 100);
  ASSERT_EQ(u.query({1}, "Lumeleaf", true), 73);
  std::memcpy(&r, u.buffer.data(), sizeof r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.forms), r.formsLength), forms);
  EXPECT_EQ(u.add(1, {"Lumeleaf"}, 2, {&g}), 73);
  ASSERT_EQ(u.query({1}, "Lumeleaf", true), 73);
  std::memcpy(&r, u.buffer.data(), sizeof r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.forms), r.formsLength), other);
  EXPECT_EQ(r.secondListLength, 3) << "merge keeps the second list";
  // No description is given this time, so overwriting clears the forms, where a merge would have
  // kept them.
  EXPECT_EQ(u.add(1, {"Lumeleaf"}, 1), 73) << "overwrite";
  ASSERT_EQ(u.query({1}, "Lumeleaf", true), 73);
  std::memcpy(&r, u.buffer.data(), sizeof r);
  EXPECT_EQ(r.formsLength, 0);

  // A word stored only as a hidden derived form is not found by the query.
  ASSERT_EQ(u.add(1, {"and/or"}), 73);
  EXPECT_EQ(u.query({1}, "and/or", true), 73);
  EXPECT_EQ(u.query({1}, "and", true), 87);

  // The request returns 87 for the absent word although "vmkb" is deleted, so this code doesn't
  // mean that nothing changed; the single results tell.
  EXPECT_EQ(u.remove(1, {"nothing", "vmkb"}), 87);
  EXPECT_EQ(u.entries[0].result, 87);
  EXPECT_EQ(u.entries[1].result, 73) << "the request goes on after an absent word";
  EXPECT_EQ(u.query({1}, "vmkb", true), 87);

  // Slot checks.
  EXPECT_EQ(u.add(7, {"x"}), 11);
  EXPECT_EQ(u.query({7}, "x", true), 11);
  // The same slot twice is an error of its own, different from a slot with no dictionary in it. It
  // is sent directly because add takes a single slot.
  u.slots({1, 1});
  EXPECT_EQ(u.call(NLP_ADD_WORDS), 12);
}

TEST(List, ThousandWordsWithContinuation) {
  User u;
  ASSERT_EQ(u.create("big"), 73);
  std::vector<std::string> words;
  // Since 7 and 1000 share no factor, i * 7 % 1000 takes each value from 0 to 999 once, but out of
  // order: w1000, w1007, w1014, and i = 143 gives w1001. The sorted listing therefore can't be
  // just the order of adding.
  for (int i = 0; i < 1000; ++i) words.push_back("w" + std::to_string(1000 + i * 7 % 1000));
  ASSERT_EQ(u.add(1, words), 73);
  int calls = 0;
  auto listed = u.list(1, 64, &calls);
  std::vector<std::string> want;
  for (int i = 0; i < 1000; ++i) want.push_back("w" + std::to_string(1000 + i));
  EXPECT_EQ(wordsOf(listed), want) << "each word once, in collation order";
  // An entry takes 8 bytes, so at most 8 fit into 64 and a thousand words need at least 125 calls.
  EXPECT_GT(calls, 100);
  for (auto& e : listed) EXPECT_EQ(e.first, 0);

  // Five bytes can't hold an 8-byte entry. The request is sent directly because the list helper
  // accepts only 73 and 76.
  u.useBuffer(5);
  u.slots({1});
  u.rq.continueFlag = 0;
  EXPECT_EQ(u.call(NLP_LIST_WORDS), 93) << "not even one entry fits";
  EXPECT_EQ(u.rq.bytesUsed, 0u);
  u.rq.dataBuffer = nullptr;
  EXPECT_EQ(u.call(NLP_LIST_WORDS), 69);
}

TEST(List, HiddenFormsAndFlags) {
  User u;
  u.files.file("mine.add", "KWD v1.0 t4-Italian\ndell' <abbr>\nMr. <abbr>\nplain\n");
  ASSERT_EQ(u.open("mine.add"), 73);
  auto listed = u.list(1, 4096);
  ASSERT_EQ(listed.size(), 3u) << "derived forms are not listed";
  const std::vector<std::string> all = wordsOf(listed);
  // A set, because the order of these words isn't what is tested here.
  std::set<std::string> w(all.begin(), all.end());
  EXPECT_TRUE(w.count("dell'") && w.count("Mr.") && w.count("plain"));
  for (auto& e : listed) EXPECT_EQ(e.first, e.second == "plain" ? 0 : 0x0004) << e.second;
}

// The kind of the store behind a slot: text kinds import into compact ones.
uint8_t storeKind(uint8_t kind) { return kind == 4 ? 8 : kind == 5 ? 9 : kind == 10 ? 11 : kind; }

TEST(Save, KindMatrix) {
  // The slot's kind, the format (0 keep, 1 compact, 2 text), the type (0
  // keep, 1 additions, 2 exclusions, 3 abbreviations) and the target kind.
  struct {
    uint8_t kind;
    int format, type;
    uint8_t target;
  } cases[] = {{8, 0, 0, 8},   {8, 2, 0, 4},   {8, 0, 2, 9},  {8, 1, 3, 11}, {8, 2, 3, 10},
               {4, 0, 0, 4},   {4, 1, 0, 8},   {5, 0, 0, 5},  {5, 1, 0, 9},  {10, 0, 0, 10},
               {10, 1, 0, 11}, {11, 2, 0, 10}, {9, 0, 1, 8},  {9, 2, 2, 5},  {11, 0, 2, 9}};
  for (auto& c : cases) {
    // A new session and folder for each row, so that slots count from 1 again: src is in 1, k.txt
    // goes to 2 and k.bin to 3.
    User u;
    ASSERT_EQ(u.create("src"), 73);
    uint8_t slot = 1;
    if (c.kind != 8) {
      // Text kinds come from text files; 9 and 11 from their compact saves.
      const char* first = c.kind == 4 ? "t4" : c.kind == 5 || c.kind == 9 ? "t5" : "t10";
      u.files.file("k.txt", std::string("KWD v1.0 ") + first + "-EnglishUS\nword\n");
      ASSERT_EQ(u.open("k.txt"), 73);
      slot = 2;
      if (c.kind == 9 || c.kind == 11) {
        // Format 1 with type 0 turns the text dictionary into its compact partner, 5 into 9 and 10
        // into 11, and opening the result gives the slot under test.
        ASSERT_EQ(u.save(2, "k.bin", 1, 0), 73);
        ASSERT_EQ(u.open("k.bin"), 73);
        ASSERT_EQ(u.buffer[1], c.kind);
        slot = 3;
      }
    }
    const std::string what = std::to_string(c.kind) + " " + std::to_string(c.format) + std::to_string(c.type);
    ASSERT_EQ(u.save(slot, "out.x", int16_t(c.format), int16_t(c.type)), 73) << what;
    ASSERT_EQ(u.open("out.x"), 73) << what;
    // For compact rows the target column serves only to tell that the output isn't text. The row
    // {8, 0, 2, 9} asks for exclusions, yet the reopened file reports 8, the kind of the copied
    // store; {5, 1, 0, 9} reports 9 because text kind 5 is stored as 9.
    const bool text = c.target == 4 || c.target == 5 || c.target == 10;
    // A compact save copies the store: it keeps the kind it was made with.
    EXPECT_EQ(u.buffer[1], text ? c.target : storeKind(c.kind)) << what;
    if (text) {
      const std::string t = readFile(u.path("out.x"));
      EXPECT_EQ(t.substr(0, t.find('-')), "KWD v1.0 t" + std::to_string(c.target)) << what;
    }
  }
  User u;
  ASSERT_EQ(u.create("src"), 73);
  EXPECT_EQ(u.save(1, "", 2, 0), 10) << "a changed kind needs a name";
  // One value past the range of format, then of type, then a language number that isn't known: all
  // three get 25, whereas creating with that language answers 22.
  EXPECT_EQ(u.save(1, "x", 3, 0), 25);
  EXPECT_EQ(u.save(1, "x", 0, 4), 25);
  EXPECT_EQ(u.save(1, "x", 2, 0, 1234), 25);
  EXPECT_EQ(u.save(5, "x", 0, 0), 11);
}

TEST(Save, CompactAndTextRoundTrips) {
  User u;
  ASSERT_EQ(u.create("mine", 6156), 73);
  ASSERT_EQ(u.add(1, {"chico", "casa", "llama", "luz"}), 73);
  // The edits live in the working copy until the save.
  const std::string before = readFile(u.path("mine.adb"));
  ASSERT_EQ(u.save(1, "", 0, 0), 73);
  EXPECT_NE(readFile(u.path("mine.adb")), before);
  // Added after the compact save and saved only as text, so mine.adb keeps four words while
  // mine.add gets five. The two listings at the end depend on this order.
  EXPECT_EQ(u.add(1, {"nuevo"}), 73) << "the slot goes on after a compact save";
  ASSERT_EQ(u.save(1, "mine.add", 2, 0, 5942), 73);
  const std::string text = readFile(u.path("mine.add"));
  EXPECT_EQ(text.substr(0, text.find('\n')), "KWD v1.0 t4-Greek") << "the new language's name";
  // The header names Greek, but the words keep the order of the language the dictionary was
  // created with.
  EXPECT_NE(text.find("\nluz\nllama\n"), std::string::npos) << "Spanish order: ll after l\n" << text;

  ASSERT_EQ(u.close(1), 73);
  ASSERT_EQ(u.open("mine.adb"), 73);
  EXPECT_EQ(u.buffer[0], 1);
  uint16_t language;
  std::memcpy(&language, u.buffer.data() + 4, 2);
  EXPECT_EQ(language, 6156) << "a compact file keeps the language it was created with";
  EXPECT_EQ(wordsOf(u.list(1, 4096)), (std::vector<std::string>{"casa", "chico", "luz", "llama"}));
  ASSERT_EQ(u.open("mine.add"), 73);
  EXPECT_EQ(u.buffer[1], 4);
  EXPECT_EQ(wordsOf(u.list(2, 4096)).size(), 5u);
  // No stray files beside the targets.
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(u.files.path)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"mine.adb", "mine.add"}));
}

// A save removes the save files that killed saves left in the dictionary's
// folder (of any file there), when their name carries this boot's mark,
// their process is gone and no one holds them; nothing else.
TEST(Save, SaveFilesOfGoneProcessesAreRemoved) {
  User u;
  ASSERT_EQ(u.create("mine", 6156), 73);
  // The id of a process that has ended. Joined with this boot's mark it makes the kind of name
  // that a killed save leaves behind.
  const pid_t child = llfstest::goneProcessId();
  ASSERT_GT(child, 0);
  const std::string dead = std::to_string(child) + "-" + llfs::temporaryMark();
  // Each row that stays breaks one condition: the parent's id belongs to a running process, Held01
  // is locked, two names lack the mark or both mark and id, and the last two aren't shaped like
  // save files. The .yours row goes too, although it belongs to another dictionary.
  const struct {
    std::string name;
    bool stays;
  } cases[] = {
      {".mine.adb.tmp-" + dead + "-Xy12z9", false},
      {".mine.adb.tmp-" + std::to_string(::getppid()) + "-" + llfs::temporaryMark() + "-Xy12z9", true},
      {".mine.adb.tmp-" + dead + "-Held01", true},
      {".mine.adb.tmp-" + std::to_string(child) + "-Xy12z9", true},
      {".mine.adb.tmp-Xy12z9", true},
      {".yours.adb.tmp-" + dead + "-Xy12z9", false},
      {"mine.adb." + dead + ".Xy12z9", true},
      {"mine.adb.2024.backup", true},
  };
  for (const auto& c : cases) std::ofstream(u.path(c.name)) << "left";
  // Taken after the files are written and held until the test ends, so the lock covers both the
  // save and the checks. Without the check of holding, the Held01 row could pass or fail for the
  // wrong reason.
  llfstest::LockHolder elsewhere(u.path(".mine.adb.tmp-" + dead + "-Held01"));
  ASSERT_TRUE(elsewhere.holding());
  ASSERT_EQ(u.save(1, "", 0, 0), 73);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(u.path(c.name)), c.stays) << c.name;
}

TEST(ApplyEdits, ListsOfAnotherShapeAreRefused) {
  User u;
  ASSERT_EQ(u.create("mine"), 73);
  // word "go", 1 entry of 1 group with 1 form; the other list has 2 entries.
  std::vector<uint8_t> a = {2, 'g', 'o', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 4, 'w', 'e', 'n', 't', 0};
  // Only the start of a list: the entry count of 2 against 1 is enough for the refusal.
  std::vector<uint8_t> b = {2, 'g', 'o', 2};
  u.slots({1});
  u.rq.editOriginal = b.data();
  u.rq.editResult = a.data();
  EXPECT_EQ(u.call(NLP_APPLY_EDITS), 127);
  EXPECT_EQ(u.query({1}, "went", true), 87);
  std::vector<uint8_t> edited = a;
  // Byte 21 is the first letter of the form, after its length 4 at byte 20. The lists now have the
  // same shape and differ in one letter.
  edited[21] = 'W';
  u.slots({1});
  u.rq.editOriginal = edited.data();
  EXPECT_EQ(u.call(NLP_APPLY_EDITS), 73);
  // The form in editResult, "went", became the word, and the form at the same place in
  // editOriginal, "Went", became its forms field.
  ASSERT_EQ(u.query({1}, "went", true), 73);
  NlpEntryDesc r;
  std::memcpy(&r, u.buffer.data(), sizeof r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.forms), r.formsLength), "Went");
}

// A new user: a dictionary of their own beside us.dic, a paragraph verified.
TEST(SeenWorking, UserWordsPassVerification) {
  const char* sys = std::getenv("LL_SYS_DIR");
  ASSERT_NE(sys, nullptr);
  User u;
  ASSERT_EQ(u.create("mine"), 73);
  ASSERT_EQ(u.add(1, {"Lumeleaf", "vmkb"}), 73);
  ASSERT_EQ(u.save(1, "", 0, 0), 73);
  ASSERT_EQ(u.save(1, "mine.add", 2, 0), 73);
  ASSERT_EQ(u.close(1), 73);
  // Closing the user dictionary freed slot 1, so us.dic takes it; the slot of mine.adb is read
  // from the answer.
  ASSERT_EQ(u.open(std::string(sys) + "/us.dic"), 73);
  ASSERT_EQ(u.open("mine.adb"), 73);
  const uint8_t mine = u.buffer[0];
  u.slots({1, mine});
  u.words({"Lumeleaf", "reads", "books", "and", "vmkb", "shows", "them", "Lumeleef"});
  u.rq.verifyOption2 = 1;
  u.rq.verifyOption1 = 0;
  u.call(NLP_VERIFY);
  EXPECT_EQ(u.entries[0].result, 73) << "the user's word";
  EXPECT_EQ(u.entries[4].result, 73) << "the user's word";
  EXPECT_EQ(u.entries[7].result, 87) << "a misspelling stays wrong";
  u.slots({1});
  u.words({"Lumeleaf"});
  u.call(NLP_VERIFY);
  EXPECT_EQ(u.entries[0].result, 87) << "not without the user's dictionary";

  // Code 768 over the paragraph, both dictionaries verifying first: only
  // the misspelling is left with a result.
  std::string paragraph = "Lumeleaf reads books, and vmkb shows them. Lumeleef too.";
  NlpWordEntry text{};
  text.word = paragraph.data();
  text.length = uint16_t(paragraph.size());
  text.processed = 1;
  u.useBuffer(8192);
  u.rq.wordList = &text;
  u.rq.wordCount = 1;
  u.rq.listMode = 0;
  // Here the dictionaries don't come from the front of slotList: slotCount is 0, and
  // textVerifyCount tells how many slots to read from index 20 on.
  u.rq.slotCount = 0;
  u.rq.textVerifyCount = 2;
  u.rq.slotList[20] = 1;
  u.rq.slotList[21] = mine;
  u.rq.textFlag212 = 1;
  u.rq.languageId = 6011;
  ASSERT_EQ(u.call(768), 73);
  std::vector<std::string> left;
  // Follows the chain of remaining tokens; handle 0 ends it, and so does a failed step to the next
  // one. The text is copied with its length, since the address points to characters that need not
  // end in a zero.
  for (uint16_t tok = uint16_t(u.rq.tokenHandle), next = 0; tok; tok = next) {
    const char* at = nullptr;
    uint16_t length = 0;
    ASSERT_EQ(NlpGetStringAddr(u.rq.handle, tok, &at), 73);
    ASSERT_EQ(NlpGetTokenLen(u.rq.handle, tok, 255, &length), 73);
    left.emplace_back(at, length);
    if (NlpGetNextToken(u.rq.handle, tok, &next) != 73) next = 0;
  }
  EXPECT_EQ(left, (std::vector<std::string>{"Lumeleef"}));
}

// The spelling aid searches user dictionaries too: code 2 beside a main
// dictionary, code 1024 on the user dictionary alone.
TEST(SeenWorking, UserWordsAreSuggested) {
  User u;
  ASSERT_EQ(u.create("mine"), 73);
  ASSERT_EQ(u.add(1, {"Lumeleaf", "Lumen", "lumber", "vmkb", "zebra"}), 73);
  auto suggestions = [&](uint16_t code) {
    u.slots({1});
    u.words({"Lumeleef"});
    u.rq.aidOption = 3;
    const uint16_t rc = u.call(code);
    std::vector<std::string> out;
    // The answer starts with a length byte and that many bytes, skipped here. Groups follow, each
    // with a 5-byte head whose last byte counts the suggestions, then the suggestions with a
    // length byte before each. A zero at the start of a group ends the answer. A failed request
    // gives an empty list.
    size_t p = 1 + u.buffer[0];
    while (rc == 73 && p + 5 <= u.buffer.size() && u.buffer[p] != 0) {
      const int n = u.buffer[p + 4];
      p += 5;
      for (int i = 0; i < n; ++i, p += 1 + u.buffer[p])
        out.emplace_back(reinterpret_cast<char*>(&u.buffer[p + 1]), u.buffer[p]);
    }
    return out;
  };
  auto two = suggestions(NLP_SPELL_AID);
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two[0], "Lumeleaf");
  EXPECT_EQ(std::count(two.begin(), two.end(), "zebra"), 0);
  auto one = suggestions(NLP_SPELL_AID_ONE);
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one[0], "Lumeleaf");
  // A letter counts once however often it occurs, so the two words differ only in "a".
  EXPECT_EQ(u.rq.suggestionDistances[0], 1);  // {l u m e a f} against {l u m e f}
}

}  // namespace
