/*
 * Carries out the requests on user dictionaries: create, add or delete words, apply edited word
 * forms, list, save and query. A word passes through the engine, bound by bindEngine and advanced
 * by prepareNext, which turns it into a key in internal codes; the key then finds the entry in the
 * slot's store. Text is converted to internal codes on the way in and to the session's page on the
 * way out. Requests that read or change a slot's store call ensureStore first, since a save can
 * leave the slot with its store closed. The code 73 means success.
 */
#include "userdict_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "alphabet.h"
#include "codepage.h"
#include "dic_slot.h"
#include "nlp.h"
#include "searchpath.h"
#include "session.h"
#include "slot.h"
#include "userdict_lang.h"
#include "userdict_open.h"
#include "userdict_text.h"
#include "word_engine.h"
#include "fs/ownedtemp.h"
#include "fs/safereplace.h"
#include "working_copy.h"

namespace yvd {

namespace {

constexpr uint8_t kInnerAdd = 5, kInnerQuery = 6, kInnerEdit = 0;

// 0 when slot `number` is an open user dictionary, else 11 or 42.
int checkSlot(const YvdSession& s, unsigned number) {
  // The range is tested first because the number less one is the index; a number of 0 would fall
  // outside the slots.
  if (number < 1 || number > kSlotCount || !s.slots[number - 1].inUse) return 11;
  if (!userDictionaryKind(s.slots[number - 1].kind)) return 42;
  return 0;
}

// The slot's store, reopened from its working copy after a save that could
// not reopen it: kAddOk or the store's status.
AddStatus ensureStore(YvdSession& s, YvdDictSlot& slot) {
  if (slot.storeHandle != 0) return kAddOk;
  // Without a working copy there is nothing to reopen.
  if (slot.workingCopy.path().empty()) return kAddCannotOpen;
  UserDictPart& part = userDicts(s);
  YvdAddHandle h = 0;
  const AddStatus st = YvdAddOpenStore(part.registry, slot.workingCopy.path(), 0, false, &h, nullptr);
  if (st == kAddOk) {
    slot.userRegistry = part.registry;
    slot.storeHandle = h;
  }
  return st;
}

// For statuses other than kAddOk: file trouble becomes 58, lack of memory 60 and the rest 86.
uint16_t storeRc(AddStatus st) {
  if (st == kAddReadError || st == kAddWriteError || st == kAddCannotOpen) return 58;
  if (st == kAddNoMemory) return 60;
  return 86;
}

// The engine borrows the caller's word list and does not own it, so the list must live as long as
// words are prepared from it. The cast makes the engine read NlpWordEntry items as YvdWordRef, so
// the two layouts must agree.
void bindEngine(YvdSession& s, uint8_t innerType, const uint8_t* slotList, uint8_t slotCount,
                NlpWordEntry* words, uint16_t count) {
  YvdEngineState& e = *s.engine;
  YvdWrdBindState(e, innerType, nullptr, 0, s.slots.data(), slotCount, slotList, uint16_t(s.mixedMode));
  e.wordList = reinterpret_cast<YvdWordRef*>(words);
  e.wordCount = count;
  // The whole view: double-byte words need the page's converter too.
  cpEngineView(s, e.cp);
}

// Prepares the next word of the bound list: its key, or false for a text
// that is no word.
bool prepareNext(YvdEngineState& e, std::string& key) {
  try {
    const int n = YvdWrdPrepareWord(e);
    key.assign(reinterpret_cast<const char*>(e.area.word), size_t(n));
    return true;
  } catch (const EngineTrap&) {
    // The key is unchanged here, and the engine's entry index may or may not have moved on; a
    // caller that loops has to see to that.
    return false;
  }
}

// Converts byte by byte. With spelling set, an underscore becomes the internal hyphen mark; in
// other fields it is converted like any other character.
std::string toInternalText(const YvdCodePage& cp, const uint8_t* p, size_t n, bool spelling) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (spelling && cp.values[p[i]] == kValueUnderscore) out += char(kInternalHyphenMark);
    else out += char(cp.toInternal[p[i]]);
  }
  return out;
}

std::string toExternalText(const YvdCodePage& cp, const std::string& internal) {
  std::string out;
  for (char c : internal) out += char(cp.toExternal[uint8_t(c)]);
  return out;
}

// The field borrows the text, so the string must outlive the descriptor and stay unchanged. An
// empty text gives a null pointer, and the length is cut at 65535 to fit its 16 bits.
void setField(uint16_t& len, const uint8_t*& p, const std::string& text) {
  len = uint16_t(text.size() > 0xFFFF ? 0xFFFF : text.size());
  p = len ? reinterpret_cast<const uint8_t*>(text.data()) : nullptr;
}

std::string fieldText(const uint8_t* p, uint16_t n) {
  return p && n ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

// Creates a file beside `target` that nothing else can have opened, named
// as every safe replacement names its temporary file, and holds it locked
// until it is renamed or removed; save files that killed saves left beside
// the target go first.
bool besideTarget(const std::string& target, llfs::OwnedTemp& work) {
  llfs::removeStaleTemporaries(target);
  if (work.create(llfs::temporaryTemplate(target)) != 0) return false;
  struct stat st;
  // A file that exists passes its permission bits on to its replacement; a new one gets 0644.
  mode_t mode = 0644;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 0777;
  ::fchmod(work.fd(), mode);
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// The text form of a whole dictionary: the first line and every visible entry.
uint16_t writeText(YvdSession& s, YvdDictSlot& slot, uint8_t kind, int fd) {
  const uint16_t* table = firstLineTable(s);
  uint8_t inverse[256] = {};
  // Running down from 255 lets the lowest byte win where several bytes share an internal code.
  for (int b = 255; b >= 0; --b)
    if (table && table[b] < 256) inverse[table[b]] = uint8_t(b);
  uint16_t id = slot.languageId;
  std::string name;
  // The empty name makes this call fill it from the id.
  YvdAddLanguageName(id, name);
  std::string first = kind == 10 ? "KWD v1.0 t10-" : kind == 5 ? "KWD v1.0 t5-" : "KWD v1.0 t4-";
  for (char c : name) first += char(inverse[uint8_t(c)]);
  first += '\n';
  if (!writeAll(fd, first)) return 58;
  const YvdCodePage& cp = currentCodePage(s);
  std::string key, record;
  uint32_t ord = 0, len = 0;
  // Finding the empty key only sets the place from which the steps below go on, so absent is as
  // good as found.
  AddStatus st = YvdAddFind(slot.userRegistry, slot.storeHandle, AddMode::Exact, "", &key, &ord, &len);
  if (st != kAddOk && st != kAddAbsent) return storeRc(st);
  std::string out;
  for (;;) {
    st = YvdAddStep(slot.userRegistry, slot.storeHandle, &key, &ord, &len);
    if (st == kAddEnd) break;
    if (st != kAddOk) return storeRc(st);
    // An entry without data has length 0 and is not read, so the record of the entry before it
    // must be cleared.
    record.clear();
    if (len) {
      st = YvdAddReadData(slot.userRegistry, slot.storeHandle, nullptr, nullptr, &record, &len);
      if (st != kAddOk) return storeRc(st);
    }
    if (YvdAddEntryFlags(record) & kEntryHidden) continue;
    YvdAddEntryDesc d;
    if (YvdAddParseEntry(d, record) != kEntryOk) return 86;
    std::vector<std::string> lines;
    YvdAddFormatEntry(cp, key, d, lines);
    for (const std::string& l : lines) out += l + '\n';
    // Lines are gathered and written in pieces of about 64 KB; what remains goes out after the
    // loop.
    if (out.size() >= 65536) {
      if (!writeAll(fd, out)) return 58;
      out.clear();
    }
  }
  return writeAll(fd, out) ? 73 : 58;
}

// Applies the input word's capitalisation to a field (internal codes).
std::string withCase(const std::string& text, uint16_t caseFlags) {
  std::string out = text;
  // With a capital and no lower-case letter, as in HOUSE, the whole field is raised; for House
  // only its first character is. Flags of 0 leave the text as it is.
  const bool allCapitals = (caseFlags & kCaseAnyCapital) && !(caseFlags & kCaseLower);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t c = uint8_t(out[i]);
    if (allCapitals || (i == 0 && (caseFlags & kCaseFirstCapital))) out[i] = char(toUpperCode(c));
  }
  return out;
}

}  // namespace

// Works out the dictionary kind a save writes, or 0 for options out of range. Format 1 is compact
// and 2 is text; 0 for the format or the type keeps the slot's own. A slot of kind 8 saved with
// format 2 and type 0 takes type 1 and gives kind 4.
uint8_t saveKind(uint8_t slotKind, int format, int type) {
  if (format < 0 || format > 2 || type < 0 || type > 3) return 0;
  const int ownType = (slotKind == 4 || slotKind == 8) ? 1 : (slotKind == 5 || slotKind == 9) ? 2 : 3;
  const int ownFormat = (slotKind == 4 || slotKind == 5 || slotKind == 10) ? 2 : 1;
  if (type == 0) type = ownType;
  if (format == 0) format = ownFormat;
  // Rows are types and columns formats. Row 0 and column 0 only fill the places of the value 0,
  // which was replaced above.
  static const uint8_t kinds[4][3] = {{0, 0, 0}, {0, 8, 4}, {0, 9, 5}, {0, 11, 10}};
  return kinds[type][format];
}

// Finds one entry and takes its record apart: 73, 87 when there is none to show, or an error code.
// The store must already be open. The caller supplies the record and should keep it unchanged
// while it uses desc, whose fields are plain pointers.
uint16_t YvdAddReadEntry(YvdSession& s, const YvdDictSlot& slot, const std::string& key, bool exact,
                         YvdAddEntryDesc& desc, std::string& record, std::string* foundKey) {
  std::string found;
  uint32_t ord = 0, len = 0;
  // A search by primary key can find an entry whose key differs from the one asked for, which is
  // why the found key is handed back for the caller to compare.
  AddStatus st = YvdAddFind(slot.userRegistry, slot.storeHandle, exact ? AddMode::Exact : AddMode::Primary, key,
                            &found, &ord, &len);
  if (st == kAddAbsent) return 87;
  if (st == kAddReadError) return 58;
  if (st != kAddOk) {
    recordInternalError(s, "\\yvdaddm", 973);
    return 86;
  }
  record.clear();
  if (len) {
    st = YvdAddReadData(slot.userRegistry, slot.storeHandle, nullptr, nullptr, &record, &len);
    if (st == kAddReadError) return 58;
    if (st == kAddNoMemory) return 60;
    if (st != kAddOk) {
      recordInternalError(s, "\\yvdaddm", 1037);
      return 86;
    }
  }
  // Hidden entries and records of a single byte count as absent. An empty record does not: it is a
  // word without further fields.
  if (record.size() == 1 || (YvdAddEntryFlags(record) & kEntryHidden)) return 87;
  desc = YvdAddEntryDesc{};
  if (YvdAddParseEntry(desc, record) != kEntryOk) {
    recordInternalError(s, "\\yvdaddm", 1037);
    return 86;
  }
  if (foundKey) *foundKey = found;
  return 73;
}

uint16_t YvdAddCreate(NlpRequest& rq, YvdSession& s) {
  rq.bytesUsed = 0;
  // Looks at one character more than is allowed, which is enough to tell a name that is too long.
  const size_t n = rq.dictName ? strnlen(rq.dictName, kMaxDictionaryName + 1) : 0;
  if (n == 0 || n > kMaxDictionaryName) return 10;
  std::string path(rq.dictName, n);
  addDefaultExtension(path, 8, s);
  // Checked before anything is created, so a refused language leaves no file behind.
  if (YvdWrdLanguageNumber(rq.languageId) >= 37) return 22;
  LanguageCollation c;
  // These four languages get a CCSID of their own and empty tables; the others get the collation
  // of their language with CCSID 999.
  switch (rq.languageId) {
    case 4029: c.ccsid = 1380; break;
    case 4030: c.ccsid = 927; break;
    case 10564: c.ccsid = 301; break;
    case 11438: c.ccsid = 834; break;
    default: c = collationForLanguage(rq.languageId); c.ccsid = 999;
  }
  UserDictPart& part = userDicts(s);
  YvdAddHandle h = 0;
  const AddStatus st = YvdAddCreateStore(part.registry, path, 0, false, storeDescFor(c, 8, rq.languageId), &h);
  switch (st) {
    case kAddOk: break;
    case kAddReadError: case kAddWriteError: case kAddCannotOpen: return 50;
    case kAddExists: return 43;
    case kAddNoMemory: return 60;
    default:
      recordInternalError(s, "ukzmcr0a", 1196);
      return 86;
  }
  // The new store is closed first, so that openDictionary can take it into a slot the way it takes
  // any other file.
  if (YvdAddClose(part.registry, h) != kAddOk) return 50;
  // A bare name is the file just made, not one along the search path.
  if (path.find('/') == std::string::npos) path = "./" + path;
  uint32_t used = 0;
  const int rc = openDictionary(s, static_cast<uint8_t*>(rq.dataBuffer), rq.dataLength, used, path.c_str(), 0);
  // Set whether or not the opening succeeded.
  rq.bytesUsed = used;
  return uint16_t(rc);
}

// Adds or deletes the words of a list in one dictionary. Each word gets its own result, and the
// request returns the first one that is not 73. A word that is unusable or absent does not stop
// the rest, but a store error does.
uint16_t YvdAddUpdateWords(NlpRequest& rq, YvdSession& s, bool add) {
  if (rq.wordCount == 0 || !rq.wordList) return 37;
  if (rq.slotCount != 1) return 12;
  if (int rc = checkSlot(s, rq.slotList[0])) return uint16_t(rc);
  YvdDictSlot& slot = s.slots[rq.slotList[0] - 1];
  if (AddStatus st = ensureStore(s, slot); st != kAddOk) return storeRc(st);
  bindEngine(s, kInnerAdd, rq.slotList, 1, rq.wordList, rq.wordCount);
  YvdEngineState& e = *s.engine;
  e.area.languageNumber = slot.languageNumber;
  const YvdCodePage& cp = currentCodePage(s);
  const bool dbcs = cp.doubleByte();
  uint16_t result = 73;
  // Preparing a word moves the entry index, possibly by more than one entry, so the loop follows
  // the engine's index and keeps none of its own.
  while (e.area.entryIndex >= 1 && e.area.entryIndex <= int(rq.wordCount)) {
    const int first = e.area.entryIndex;
    std::string key;
    uint16_t rc = 73;
    if (!prepareNext(e, key)) {
      rc = 37;
      // If the engine stopped without moving on, the index is raised here, or the loop would meet
      // the same word for ever.
      if (e.area.entryIndex == first) e.area.entryIndex = first + 1;
    } else if (add) {
      const NlpWordEntry& w = rq.wordList[first - 1];
      YvdAddEntryDesc given;
      if (rq.entryFields && rq.entryFields[first - 1]) {
        const NlpEntryDesc& f = *rq.entryFields[first - 1];
        given.abbreviation = f.abbreviation;
        // The length of a field whose pointer is null is taken as 0, so the conversions below
        // never read through it.
        given.spellingLength = f.spelling ? f.spellingLength : 0, given.spelling = f.spelling;
        given.formsLength = f.forms ? f.formsLength : 0, given.forms = f.forms;
        given.firstListLength = f.firstList ? f.firstListLength : 0, given.firstList = f.firstList;
        given.secondListLength = f.secondList ? f.secondListLength : 0, given.secondList = f.secondList;
        given.dataLength = f.data ? f.dataLength : 0, given.data = f.data;
      }
      std::string spelling = given.spellingLength ? toInternalText(cp, given.spelling, given.spellingLength, true)
                                                  : std::string();
      // A key of another length than the input shows that preparing the word changed it. The input
      // is then kept as the spelling, unless the caller gave one or the page is double-byte.
      if (!given.spellingLength && !dbcs && key.size() != w.length)
        spelling = toInternalText(cp, reinterpret_cast<const uint8_t*>(w.word), w.length, true);
      const std::string firstList = toInternalText(cp, given.firstList, given.firstListLength, false);
      const std::string forms = toInternalText(cp, given.forms, given.formsLength, false);
      // In a double-byte page this list is stored as the bytes given; converting it byte by byte
      // would split its characters.
      const std::string second = dbcs ? fieldText(given.secondList, given.secondListLength)
                                      : toInternalText(cp, given.secondList, given.secondListLength, false);
      const std::string data = fieldText(given.data, given.dataLength);
      // This descriptor points into the five strings above, so they have to stay in scope until
      // the word is written.
      YvdAddEntryDesc d;
      d.abbreviation = given.abbreviation;
      setField(d.spellingLength, d.spelling, spelling);
      setField(d.firstListLength, d.firstList, firstList);
      setField(d.formsLength, d.forms, forms);
      setField(d.secondListLength, d.secondList, second);
      setField(d.dataLength, d.data, data);
      YvdAddFault fault;
      rc = YvdAddWriteWord(key, rq.addOption, slot.languageId, slot.userRegistry, slot.storeHandle, d, dbcs, &fault);
      if (rc == 86 && fault.module) recordInternalError(s, fault.module, uint32_t(fault.line));
    } else {
      const AddStatus st = YvdAddDelete(slot.userRegistry, slot.storeHandle, key);
      if (st == kAddReadError || st == kAddWriteError) rc = 58;
      else if (st == kAddAbsent) rc = 87;
      else if (st != kAddOk) {
        recordInternalError(s, "ukzmad0a", 516);
        rc = 86;
      }
    }
    // The result goes to every entry this step used up, but only where the engine marked the entry
    // as processed.
    for (int i = first; i < e.area.entryIndex && i <= int(rq.wordCount); ++i)
      if (rq.wordList[i - 1].processed == 1) rq.wordList[i - 1].result = rc;
    if (rc != 73 && result == 73) result = rc;
    // The codes 37, 87 and 100 concern one word; any other failure ends the loop, and the entries
    // after it keep their results as they were.
    if (rc != 73 && rc != 37 && rc != 100 && rc != 87) break;
  }
  // The list belongs to the caller, so the engine must not keep a pointer to it after the request.
  e.wordList = nullptr;
  e.wordCount = 0;
  return result;
}

namespace {

// Two word-form lists (code 17's result) read side by side: their forms in
// pairs, or false as soon as their shapes differ (the counts are compared
// before anything beyond them is read).
bool pairForms(const uint8_t* a, const uint8_t* b, std::vector<std::pair<std::string, std::string>>& pairs) {
  // Both lists begin with a length byte and that many bytes, which are skipped; the number of
  // entries follows. The two positions move separately, because an edited form may be longer or
  // shorter than the one it replaces.
  size_t i = 1 + size_t(a[0]), j = 1 + size_t(b[0]);
  const unsigned entries = a[i++];
  if (entries == 0 || b[j++] != entries) return false;
  for (unsigned e = 0; e < entries; ++e) {
    // An entry has a head of 13 bytes with the number of its groups in the last one; a group has a
    // head of 3 bytes with the number of its forms in the last.
    const unsigned groups = a[i + 12];
    if (b[j + 12] != groups) return false;
    i += 13, j += 13;
    for (unsigned g = 0; g < groups; ++g) {
      const unsigned forms = a[i + 2];
      if (b[j + 2] != forms) return false;
      i += 3, j += 3;
      for (unsigned k = 0; k < forms; ++k) {
        pairs.emplace_back(std::string(reinterpret_cast<const char*>(a + i + 1), a[i]),
                           std::string(reinterpret_cast<const char*>(b + j + 1), b[j]));
        // A form is a length byte and its text, so a form of five letters moves the position by 6.
        i += 1 + size_t(a[i]), j += 1 + size_t(b[j]);
      }
      // After the forms of a group comes a count and four bytes for each item counted; a count of
      // 2 skips 9 bytes. These items are not compared.
      i += 1 + 4 * size_t(a[i]), j += 1 + 4 * size_t(b[j]);
    }
  }
  return true;
}

}  // namespace

// Stores each edited form in the forms field of the entry whose key is the form it replaces. Pairs
// are written one after another, including those that did not change; a failure ends the request
// and leaves the pairs before it written.
uint16_t YvdAddApplyEdits(NlpRequest& rq, YvdSession& s) {
  if (rq.ccsid == 0) return 109;
  const auto* edited = static_cast<const uint8_t*>(rq.editOriginal);
  const auto* original = static_cast<const uint8_t*>(rq.editResult);
  if (!edited || !original) return 69;
  if (rq.slotCount != 1) return 12;
  if (int rc = checkSlot(s, rq.slotList[0])) return uint16_t(rc);
  YvdDictSlot& slot = s.slots[rq.slotList[0] - 1];
  if (AddStatus st = ensureStore(s, slot); st != kAddOk) return storeRc(st);
  std::vector<std::pair<std::string, std::string>> pairs;
  // Pairs are collected from the whole of both lists before the first write, so lists of different
  // shape change nothing in the dictionary.
  if (!pairForms(original, edited, pairs)) return 127;
  const bool dbcs = currentCodePage(s).doubleByte();
  for (const auto& [was, now] : pairs) {
    // The engine is given a list of two words: the edited form first, then the form it replaces.
    NlpWordEntry words[2] = {};
    words[0].word = now.data();
    words[0].length = uint16_t(now.size());
    words[1].word = was.data();
    words[1].length = uint16_t(was.size());
    bindEngine(s, kInnerEdit, rq.slotList, 1, words, 2);
    std::string editedKey, originalKey;
    if (!prepareNext(*s.engine, editedKey)) {
      recordInternalError(s, "\\yvdaddm", 450);
      return 86;
    }
    // Set by hand, so that the second word is prepared next however far the first one moved the
    // index.
    s.engine->area.entryIndex = 2;
    if (!prepareNext(*s.engine, originalKey)) {
      recordInternalError(s, "\\yvdaddm", 474);
      return 86;
    }
    YvdAddEntryDesc d;
    setField(d.formsLength, d.forms, editedKey);
    YvdAddFault fault;
    // Written in merge mode, with only the forms field filled in.
    const uint16_t rc = YvdAddWriteEntry(slot.userRegistry, slot.storeHandle, originalKey, d, kWriteMerge, false,
                                         false, dbcs, &fault);
    if (rc == 86 && fault.module) recordInternalError(s, fault.module, uint32_t(fault.line));
    if (rc != 73) return rc;
  }
  s.engine->wordList = nullptr;
  s.engine->wordCount = 0;
  return 73;
}

// Fills the buffer with the dictionary's words, over several calls if it is too small. The
// session's part remembers the last key dealt with, and a call with the continue flag goes on
// after it; a call without the flag starts from the beginning.
uint16_t YvdAddListWords(NlpRequest& rq, YvdSession& s) {
  rq.bytesUsed = 0;
  rq.itemCount = 0;
  if (rq.slotCount != 1) return 12;
  auto* out = static_cast<uint8_t*>(rq.dataBuffer);
  if (!out) return 69;
  if (int rc = checkSlot(s, rq.slotList[0])) return uint16_t(rc);
  YvdDictSlot& slot = s.slots[rq.slotList[0] - 1];
  if (AddStatus st = ensureStore(s, slot); st != kAddOk) return storeRc(st);
  UserDictPart& part = userDicts(s);
  if (rq.continueFlag != 1) {
    part.listHandle = 0;
    part.lastKey.clear();
  }
  // After a save has dropped the handle, a continued listing takes the slot's present one; lastKey
  // still tells where it was.
  if (part.listHandle == 0) part.listHandle = slot.storeHandle;
  YvdAddRegistry* reg = slot.userRegistry;
  const YvdAddHandle h = part.listHandle;
  const YvdCodePage& cp = currentCodePage(s);
  std::string key, record;
  uint32_t ord = 0, len = 0;
  // Sets the place to go on from. The first step below then gives the entry after lastKey, or the
  // first entry if lastKey is empty.
  AddStatus st = YvdAddFind(reg, h, AddMode::Exact, part.lastKey, &key, &ord, &len);
  if (st == kAddReadError) return 58;
  if (st != kAddOk && st != kAddAbsent) {
    recordInternalError(s, "yvdadrad", 271);
    return 86;
  }
  uint32_t used = 0, count = 0;
  uint16_t rc = 73;
  for (;;) {
    st = YvdAddStep(reg, h, &key, &ord, &len);
    if (st == kAddEnd) break;
    if (st != kAddOk) {
      if (st == kAddReadError) return 58;
      recordInternalError(s, "yvdadrad", 307);
      return 86;
    }
    record.clear();
    if (len) {
      st = YvdAddReadData(reg, h, nullptr, nullptr, &record, &len);
      if (st == kAddNoMemory) return 60;
      if (st == kAddReadError) return 58;
      if (st != kAddOk) {
        recordInternalError(s, "yvdadrad", 383);
        return 86;
      }
    }
    const uint16_t flags = YvdAddEntryFlags(record);
    if (record.size() == 1 || (flags & kEntryHidden)) {
      // Entries that are not shown move the key on as well, so the next call need not pass over
      // them again.
      part.lastKey = key;
      continue;
    }
    const std::string word = toExternalText(cp, key);
    const size_t need = 3 + word.size();
    if (word.size() > 255 || used + need > rq.dataLength) {
      rc = 76;
      break;
    }
    // An item is two bytes of flags, low byte first, a length byte and the word. In a single-byte
    // page the word "house" takes 8 bytes.
    out[used] = uint8_t(flags);
    out[used + 1] = uint8_t(flags >> 8);
    out[used + 2] = uint8_t(word.size());
    std::memcpy(out + used + 3, word.data(), word.size());
    used += uint32_t(need);
    ++count;
    // Moved on only once the word is in the buffer, so a word that did not fit is the first one of
    // the next call.
    part.lastKey = key;
  }
  rq.bytesUsed = used;
  rq.itemCount = count;
  if (rc == 76) {
    rq.moreData = 1;
    // With 76 the caller can go on with another call; 93 says that not even one word was
    // delivered, so repeating the call with the same buffer would get no further.
    return count == 0 ? 93 : 76;
  }
  rq.moreData = 0;
  // The listing is complete, and the next one starts from the beginning.
  part.listHandle = 0;
  part.lastKey.clear();
  return 73;
}

// Writes the dictionary of a slot to a file, in its own kind or another. The data goes into a
// temporary file beside the target, which is renamed over it only after everything was written and
// synced, so a failed save leaves the old file as it was.
uint16_t YvdAddSave(NlpRequest& rq, YvdSession& s) {
  const unsigned number = rq.slotList[0];
  if (number < 1 || number > kSlotCount || !s.slots[number - 1].inUse) return 11;
  YvdDictSlot& slot = s.slots[number - 1];
  if (!userDictionaryKind(slot.kind)) return 11;
  const uint8_t kind = saveKind(uint8_t(slot.kind), rq.saveOption1, rq.saveOption2);
  if (kind == 0) return 25;
  const size_t n = rq.dictName ? strnlen(rq.dictName, kMaxDictionaryName + 1) : 0;
  if (n > kMaxDictionaryName) return 10;
  // Without a name the target is the slot's own file, which may be replaced only by a dictionary
  // of the same kind.
  if (kind != slot.kind && n == 0) return 10;
  // The value -1 keeps the language. Any other is put into the slot before writing, because the
  // first line of a text dictionary is made from it, and it stays there after the save.
  if (rq.saveLanguage != -1) {
    if (YvdWrdLanguageNumber(uint16_t(rq.saveLanguage)) >= 37) return 25;
    slot.languageId = uint16_t(rq.saveLanguage);
    slot.languageNumber = uint8_t(YvdWrdLanguageNumber(slot.languageId));
  }
  std::string target = n ? std::string(rq.dictName, n) : std::string(slot.path);
  addDefaultExtension(target, kind, s);
  // Removed on every way out but the rename.
  llfs::OwnedTemp work;
  if (!besideTarget(target, work)) return 50;
  const int fd = work.fd();
  uint16_t rc = 73;
  if (kind == 4 || kind == 5 || kind == 10) {
    if (AddStatus st = ensureStore(s, slot); st != kAddOk) rc = storeRc(st);
    else rc = writeText(s, slot, kind, fd);
    // Writing the text stepped through the same store, so the listing gives up its handle and
    // finds its place again by its last key.
    if (s.userDicts) static_cast<UserDictPart&>(*s.userDicts).listHandle = 0;
  } else {
    // The store is closed so that the working copy holds every change.
    if (slot.storeHandle != 0) {
      if (s.userDicts) static_cast<UserDictPart&>(*s.userDicts).listHandle = 0;
      const AddStatus st = YvdAddClose(slot.userRegistry, slot.storeHandle);
      slot.storeHandle = 0;
      if (st != kAddOk) {
        recordInternalError(s, "yvdadsav", 451);
        rc = 58;
      }
    }
    // Copied only after the store closed without error; otherwise the working copy may lack
    // changes.
    if (rc == 73 && copyFileInto(slot.workingCopy.path(), fd) != 73) rc = 58;
    // Tried even after a failure, so that the slot is usable again whatever became of the save.
    if (ensureStore(s, slot) != kAddOk) {
      // The slot keeps its working copy and its edits; a later request
      // opens the store again.
      recordInternalError(s, "yvdadsav", 497);
      rc = 58;
    }
  }
  // Open (and locked) until renamed: the data is synced, the close can
  // lose nothing.
  if (rc == 73 && ::fsync(fd) != 0) rc = 58;
  // The temporary file lies in the target's directory, so the rename replaces the target in one
  // step.
  if (rc == 73 && ::rename(work.path().c_str(), target.c_str()) != 0) rc = 58;
  // The temporary name is gone after the rename, so the clean-up must not act on it.
  if (rc == 73) work.keep();
  return rc;
}

// Looks up the first word of the list in the given slots, in their order, and stops at the first
// that has it or fails. A hit in a user dictionary returns the entry's fields in the data buffer;
// a hit in another dictionary returns only the slot number.
uint16_t YvdAddQueryWord(NlpRequest& rq, YvdSession& s) {
  rq.bytesUsed = 0;
  rq.itemCount = 0;
  if (rq.slotCount == 0 || rq.slotCount > kSlotCount) return 12;
  if (!rq.wordList || rq.wordCount == 0) return 13;
  const bool exact = rq.queryOption == 1;
  bindEngine(s, kInnerQuery, rq.slotList, uint8_t(rq.slotCount), rq.wordList, 1);
  YvdEngineState& e = *s.engine;
  std::string key;
  if (!prepareNext(e, key)) return 37;
  uint16_t rc = 87;
  YvdAddEntryDesc desc;
  std::string record;
  int hitSlot = -1;
  for (int i = 0; i < rq.slotCount && rc == 87; ++i) {
    const unsigned number = rq.slotList[i];
    if (number < 1 || number > kSlotCount || !s.slots[number - 1].inUse) return 11;
    YvdDictSlot& slot = s.slots[number - 1];
    if (userDictionaryKind(slot.kind)) {
      if (AddStatus st = ensureStore(s, slot); st != kAddOk) return storeRc(st);
      std::string found;
      rc = YvdAddReadEntry(s, slot, key, exact, desc, record, &found);
      // A search by primary key may come upon an entry that does not fit the word as it was
      // written. Such a candidate is dropped, and the search goes on in the next slot.
      if (rc == 73 && !exact &&
          !YvdWrdMatchCandidate(e, reinterpret_cast<const uint8_t*>(found.data()), int(found.size())))
        rc = 87;
      if (rc == 73) hitSlot = int(number);
    } else if (slot.kind != 6 && slot.kind != 7) {
      // Other dictionaries are searched by the engine itself, which takes the slot by its place in
      // the list and not by its number.
      e.currentSlot = i;
      e.area.status |= kHitVerify;
      YvdWrdSearchDict(e);
      if (e.area.status & kHitFound) {
        rc = 73;
        // The minus sign marks a hit without an entry to return and is removed before the number
        // goes into answerSlot.
        hitSlot = -int(number);
      }
    }
  }
  if (rc != 73) return rc;
  rq.answerSlot = uint8_t(hitSlot < 0 ? -hitSlot : hitSlot);
  if (hitSlot < 0) return 73;
  auto* out = static_cast<uint8_t*>(rq.dataBuffer);
  if (!out) return 69;
  // The buffer holds the descriptor first and the texts after it, so it must have room for the
  // descriptor even if the entry has no fields.
  if (rq.dataLength < sizeof(NlpEntryDesc)) return 93;
  const YvdCodePage& cp = currentCodePage(s);
  const bool dbcs = cp.doubleByte();
  // An exact query returns the fields as they are stored; otherwise they follow the capitals of
  // the word asked for.
  const uint16_t caseFlags = exact ? 0 : e.area.caseFlags;
  auto convert = [&](const uint8_t* p, uint16_t len) {
    return toExternalText(cp, withCase(fieldText(p, len), caseFlags));
  };
  // The order here is the order of the texts in the buffer, and the assignments below rely on
  // these five positions. The last field is passed on as it was stored.
  const std::string fields[5] = {
      convert(desc.spelling, desc.spellingLength), convert(desc.firstList, desc.firstListLength),
      convert(desc.forms, desc.formsLength),
      dbcs ? fieldText(desc.secondList, desc.secondListLength) : convert(desc.secondList, desc.secondListLength),
      fieldText(desc.data, desc.dataLength)};
  NlpEntryDesc result{};
  result.abbreviation = desc.abbreviation;
  size_t used = sizeof result;
  const uint8_t* where[5] = {};
  for (int k = 0; k < 5; ++k) {
    // An empty field takes no room and keeps a null pointer.
    if (fields[k].empty()) continue;
    if (used + fields[k].size() > rq.dataLength) return 93;
    std::memcpy(out + used, fields[k].data(), fields[k].size());
    where[k] = out + used;
    used += fields[k].size();
  }
  // The pointers lead into the caller's own buffer, so they hold only as long as it stays where it
  // is.
  result.spellingLength = uint16_t(fields[0].size()), result.spelling = where[0];
  result.firstListLength = uint16_t(fields[1].size()), result.firstList = where[1];
  result.formsLength = uint16_t(fields[2].size()), result.forms = where[2];
  result.secondListLength = uint16_t(fields[3].size()), result.secondList = where[3];
  result.dataLength = uint16_t(fields[4].size()), result.data = where[4];
  // Copied in last, when the lengths and places are known, and byte by byte, so the buffer needs
  // no particular alignment.
  std::memcpy(out, &result, sizeof result);
  rq.bytesUsed = uint32_t(used);
  rq.itemCount = 1;
  return 73;
}

}  // namespace yvd
