/*
 * Finds the forms of a word through a linguistic library that is reached by one function pointer
 * and a request block. prepareForms takes the session's FormExpander and opens the dictionary for
 * a language; expand then sends a term, and request unpacks the answer. Without a successful
 * prepare, expand gives no forms. When an expander with an open dictionary is destroyed, its state
 * moves to one kept expander shared by the process, and a later prepare takes it back if language,
 * path, code page, entry and file stamp all agree.
 */
#include "words/wordforms.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "fs/regularfile.h"
#include "book/book.h"
#include "session/errors.h"
#include "session/process_state.h"
#include "nlp.h"
#include "session/session.h"

namespace vmkwam {
namespace {

constexpr size_t kFormBuffer = 4096;
constexpr size_t kMaxDirectory = 259;
constexpr uint16_t kNlpOk = 73, kNoWord = 37, kUnknownWord = 87, kUnknownCcsid = 109;
constexpr uint16_t kFallbackCcsid = 500;

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 0x7F can
  // have.
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}
// EBCDIC (code page 500) for the letters, digits, apostrophe and hyphen, used
// only when the library does not serve the session's own code page.
uint8_t toEbcdic(char16_t u) {
  // EBCDIC letters lie in three runs with gaps between them, so each run has its own base: 'k' is
  // 0x91 + 1 = 0x92.
  if (u >= u'a' && u <= u'i') return uint8_t(0x81 + (u - u'a'));
  if (u >= u'j' && u <= u'r') return uint8_t(0x91 + (u - u'j'));
  if (u >= u's' && u <= u'z') return uint8_t(0xA2 + (u - u's'));
  if (u >= u'A' && u <= u'I') return uint8_t(0xC1 + (u - u'A'));
  if (u >= u'J' && u <= u'R') return uint8_t(0xD1 + (u - u'J'));
  if (u >= u'S' && u <= u'Z') return uint8_t(0xE2 + (u - u'S'));
  if (u >= u'0' && u <= u'9') return uint8_t(0xF0 + (u - u'0'));
  if (u == u'\'') return 0x7D;
  if (u == u'-') return 0x60;
  // 0 marks a character that cannot be sent; request gives up the whole term on it.
  return 0;
}
char16_t fromEbcdic(uint8_t b) {
  // Searches printable ASCII through toEbcdic, so there is no second table to keep in step. A byte
  // without a match becomes U+FFFD.
  for (char16_t u = 0x20; u < 0x7F; ++u)
    if (toEbcdic(u) == b) return u;
  return 0xFFFD;
}

void call(NlpRequest& rq, uint16_t code, LinguisticEntry entry) {
  rq.functionCode = code;
  // The same block serves many calls, so the flag is cleared for each one.
  rq.continueFlag = 0;
  entry(&rq);
}
void call(NlpRequest& rq, uint16_t code) { call(rq, code, linguisticEntry()); }

}  // namespace

// Returned by reference so that the library's entry can be assigned through it. While it is null,
// prepare fails with kNoDictionary.
LinguisticEntry& linguisticEntry() {
  static LinguisticEntry entry = nullptr;
  return entry;
}

// Whole names are tried first, then the name without its three-letter prefix: "qovfren" becomes
// "FREN", key 5. 255 means an unknown language.
uint8_t languageKey(const std::string& name) {
  const std::string n = upper(name);
  struct Fixed {
    const char* name;
    uint8_t key;
  };
  static const Fixed kFixed[] = {
      {"QOVUS", 0},    {"YVDUS", 0},    {"ZUVUS", 0},   {"US", 0},   {"YVDENGLISH", 0}, {"ENGLISH", 0},
      {"QOVBPORT", 1}, {"YVDBPORT", 1}, {"ZUVBPORT", 1}, {"BPORT", 1}, {"QOVNORB", 8},    {"YVDNORB", 8},
      {"ZUVNORB", 8},  {"NORB", 8},     {"QOVCHT", 14}, {"YVDCHT", 14}, {"ZUVCHT", 14},   {"CHT", 14},
      {"QOVJAPA", 15}, {"YVDJAPA", 15}, {"ZUVJAPA", 15}, {"JAPA", 15}, {"QOVKOR", 16},    {"YVDKOR", 16},
      {"ZUVKOR", 16},  {"KOR", 16}};
  for (const Fixed& f : kFixed)
    if (n == f.name) return f.key;
  // A name's place in this table is its key, so entries must not be reordered.
  static const char* const kNames[23] = {"ENGL", "BPOR", "CFRE", "DANI", "DUTC", "FREN", "GERM", "ITAL",
                                         "NORW", "PORT", "SPAN", "SWED", "UKEN", "FINN", "CHIN", "JPN",
                                         "KORE", "BDUT", "BFRE", "CENG", "SGER", "SFRE", "SITA"};
  std::string rest = n;
  if (rest.starts_with("QOV") || rest.starts_with("YVD") || rest.starts_with("ZUV")) rest = rest.substr(3);
  for (uint8_t k = 0; k < 23; ++k)
    if (rest == kNames[k]) return k;
  return 255;
}

// Gives the file name without extension: "QOVUS" becomes "zuvus" and then "zuvengl", and a bare
// "fren" becomes "zuvfren". An empty result tells prepare that there is no usable name.
std::string dictionaryName(const std::string& language) {
  std::string n = lower(language);
  if (n.starts_with("qov") || n.starts_with("yvd")) n = "zuv" + n.substr(3);
  else if (!n.starts_with("zuv")) n = "zuv" + n;
  struct Rename {
    const char* from;
    const char* to;
  };
  static const Rename kRenames[] = {{"zuvus", "zuvengl"},  {"zuvenglish", "zuvengl"}, {"zuvceng", "zuvengl"},
                                    {"zuvbport", "zuvbpor"}, {"zuvnorb", "zuvnorw"},   {"zuvcht", "zuvchin"},
                                    {"zuvjapa", "zuvjpn"},   {"zuvkor", "zuvkore"},    {"zuvbdut", "zuvdutc"},
                                    {"zuvbfre", "zuvfren"},  {"zuvsfre", "zuvfren"},   {"zuvsita", "zuvital"},
                                    {"zuvsger", "zuvgerm"}};
  // No new name appears among the old ones, so running on after a match cannot rename twice.
  for (const Rename& r : kRenames)
    if (n == r.from) n = r.to;
  // The name is joined to a directory: letters and digits only.
  for (char c : n)
    if (!std::isalnum(uint8_t(c))) return "";
  return n;
}

FormExpander::FormExpander() = default;

FormExpander::~FormExpander() {
  // Only an open dictionary whose stamp was read has a path_, and only such a one is worth
  // keeping; anything else is closed here.
  if (!open_ || path_.empty() || this == kept()) {
    close();
    return;
  }
  // The dictionary stays open for the next session; the one kept before
  // is closed.
  FormExpander*& k = kept();
  if (k)
    k->close();
  else
    k = new FormExpander;
  k->takeOver(*this);
}

// Never freed, like the session table: a dictionary kept at exit is not
// closed through the linguistic library after that library's tables are gone.
FormExpander*& FormExpander::kept() {
  ownProcessState();
  return keptExpander();
}

// The bare pointer, without the ownProcessState call that kept() makes first;
// startKeptFormsInChild uses it directly.
FormExpander*& FormExpander::keptExpander() {
  static FormExpander* expander = nullptr;
  return expander;
}

void startKeptFormsInChild() {
  // Its linguistic session is the parent's: not closed through the
  // library, only no longer kept.
  leaveToParent(std::exchange(FormExpander::keptExpander(), nullptr));
}

void FormExpander::dropKept() {
  // The pointer is cleared first, so nobody can find the expander while it is being closed.
  // Closing before the delete leaves the destructor nothing to hand on.
  if (FormExpander* k = std::exchange(kept(), nullptr)) {
    k->close();
    delete k;
  }
}

// Expects that this expander has no open dictionary, since its blocks are replaced without a
// closing call. The pointers inside the request stay valid, because the moved buffer and word
// entry keep their heap addresses.
void FormExpander::takeOver(FormExpander& from) {
  key_ = from.key_;
  failure_ = from.failure_;
  open_ = from.open_;
  ebcdic_ = from.ebcdic_;
  ccsid_ = from.ccsid_;
  rq_ = std::move(from.rq_);
  second_ = std::move(from.second_);
  entry_ = std::move(from.entry_);
  buffer_ = std::move(from.buffer_);
  path_ = std::move(from.path_);
  stamp_ = from.stamp_;
  pageAsked_ = from.pageAsked_;
  via_ = from.via_;
  // The request blocks have moved away, so this makes no library calls and only resets the fields
  // of `from`.
  from.close();
}

bool FormExpander::stampOf(const std::string& path, Stamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = FileIdentity::of(st);
  return true;
}

void FormExpander::close() {
  // Closed through the entry that opened it (tests install their own).
  const LinguisticEntry entry = via_ ? via_ : linguisticEntry();
  // Without a request block or an entry the library is not called, which makes a second close
  // harmless.
  if (rq_ && entry) {
    for (NlpRequest* rq : {rq_.get(), second_.get()}) {
      if (!rq) continue;
      rq->slotCount = 1;
      call(*rq, 10, entry);
      call(*rq, 513, entry);
    }
  }
  rq_.reset();
  second_.reset();
  entry_.reset();
  open_ = false;
  // 255 stands for nothing prepared, so the next prepare starts afresh.
  key_ = 255;
  failure_ = 0;
  path_.clear();
  via_ = nullptr;
}

int FormExpander::prepare(Session& s, const std::string& language, const std::string& workDir) {
  const uint8_t key = languageKey(language);
  // The last outcome for the same language is returned again, failure included, without touching
  // the disk. An unknown language has key 255 and is tried anew each time.
  if (key_ != 255 && key_ == key) return failure_;
  close();
  key_ = key;
  // Set in advance, so each early return below reports kNoDictionary; it is cleared once the
  // dictionary is open.
  failure_ = kNoDictionary;
  rq_ = std::make_unique<NlpRequest>();
  second_ = std::make_unique<NlpRequest>();
  *rq_ = NlpRequest{};
  *second_ = NlpRequest{};
  const std::string name = dictionaryName(language);
  if (name.empty() || !linguisticEntry()) return failure_;
  // The work directory, else the folder of the session's code-page table
  // (the system directory); never the current directory.
  std::string dir = workDir;
  if (dir.empty() && s.tableFile()) {
    const std::string& table = s.tableFile()->name;
    auto slash = table.rfind('/');
    if (slash != std::string::npos) dir = table.substr(0, slash);
  }
  if (dir.empty() || dir.size() > kMaxDirectory) return failure_;
  const std::string path = dir + (dir.back() == '/' ? "" : "/") + name + ".dic";
  // pathCopy below has 257 bytes, which leaves one for the closing NUL.
  if (path.size() > 256) return failure_;
  // Opened only to see that a regular file can be read there; the library is given the path, not
  // this handle.
  if (std::FILE* f = llfs::fopenRegular(path.c_str(), "rb")) std::fclose(f);
  else return failure_;
  Stamp stamp;
  const bool stamped = stampOf(path, stamp);
  const FormExpander* k = kept();
  // The stamp comparison keeps a dictionary file that was replaced in the meantime from being
  // served out of the old session.
  if (stamped && k && k->open_ && k->key_ == key && k->path_ == path && k->pageAsked_ == s.codePage &&
      k->via_ == linguisticEntry() && k->stamp_ == stamp) {
    // Everything moves here, failure_ = 0 included, and the emptied kept expander is then deleted.
    takeOver(*kept());
    dropKept();
    return 0;
  }
  // A session in the engine session's code page when the library serves it.
  NlpRequest& rq = *rq_;
  ccsid_ = uint16_t(s.codePage);
  ebcdic_ = false;
  rq.ccsid = ccsid_;
  call(rq, 512);
  if (rq.returnCode == kUnknownCcsid) {
    // The refused block is cleared and the session asked for again in code page 500. ebcdic_ then
    // makes request convert the characters itself instead of using the session's table.
    rq = NlpRequest{};
    ccsid_ = kFallbackCcsid;
    ebcdic_ = true;
    rq.ccsid = ccsid_;
    call(rq, 512);
  }
  if (rq.returnCode != kNlpOk) return failure_;
  char pathCopy[257] = {};
  std::memcpy(pathCopy, path.data(), path.size());
  buffer_.assign(kFormBuffer, 0);
  rq.dictName = pathCopy;
  rq.dataBuffer = buffer_.data();
  rq.dataLength = uint32_t(buffer_.size());
  call(rq, 9);
  // pathCopy ends with this function while the block lives on, so the pointer must not stay
  // behind.
  rq.dictName = nullptr;
  if (rq.returnCode != kNlpOk) return failure_;
  entry_ = std::make_unique<NlpWordEntry>();
  *entry_ = NlpWordEntry{};
  rq.slotCount = 1;
  // Slot and language come from the answer just written to the buffer. The language has its low
  // byte first: bytes 9 and 4 give 0x0409.
  rq.slotList[0] = buffer_[0];
  rq.languageId = uint16_t(buffer_[4] | buffer_[5] << 8);
  rq.verifyOption1 = 0;
  rq.verifyOption2 = 0;
  rq.wordList = entry_.get();
  rq.wordCount = 1;
  rq.listMode = 1;
  open_ = true;
  failure_ = 0;
  // Kept for a later session only when the file's stamp was read.
  if (stamped) {
    path_ = path;
    stamp_ = stamp;
    pageAsked_ = s.codePage;
    via_ = linguisticEntry();
  }
  return 0;
}

namespace {

// The term in lower case (Latin letters of the Basic and Latin-1 blocks).
std::u16string lowerTerm(const std::u16string& term) {
  std::u16string out = term;
  for (char16_t& c : out)
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = char16_t(c + 0x20);
  return out;
}

}  // namespace

std::vector<std::u16string> FormExpander::expand(Session& s, const std::u16string& term) {
  std::vector<std::u16string> forms;
  if (!open_) return forms;
  request(s, term, forms);
  // The book's look-up ignores case, so a capitalised term also reaches
  // the forms of its lower-case word ("Bean": beans), not a proper noun's alone.
  if (const std::u16string low = lowerTerm(term); low != term) {
    std::vector<std::u16string> more;
    // Asked only if lowering changed the term. The forms of the term as given come first, and
    // those already present are not added twice.
    request(s, low, more);
    for (auto& f : more)
      if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(std::move(f));
  }
  return forms;
}

// Appends to `forms`. A term that cannot be converted, is empty or exceeds 255 bytes adds nothing
// and is not an error.
void FormExpander::request(Session& s, const std::u16string& term, std::vector<std::u16string>& forms) {
  std::string host;
  if (ebcdic_) {
    for (char16_t u : term) {
      const uint8_t b = toEbcdic(u);
      if (!b) return;  // not sent: the page cannot carry it
      host.push_back(char(b));
    }
  } else {
    s.table().toHost(term, host);
  }
  if (host.empty() || host.size() > 255) return;
  NlpRequest& rq = *rq_;
  entry_->word = host.data();
  entry_->length = uint16_t(host.size());
  // Cleared so that no bytes of an earlier answer remain behind a shorter one.
  std::fill(buffer_.begin(), buffer_.end(), 0);
  rq.dataBuffer = buffer_.data();
  rq.dataLength = uint32_t(buffer_.size());
  rq.ccsid = ccsid_;
  rq.reserved200[0] = rq.reserved200[1] = rq.reserved200[2] = rq.reserved200[3] = 1;
  rq.textFlag206 = 0;
  rq.morphOption = 0;
  call(rq, 17);
  // `host` is local, so the pointer to it is dropped before any return or raise.
  entry_->word = nullptr;
  // A word the dictionary does not know simply has no forms; other codes than success raise.
  if (rq.returnCode == kNoWord || rq.returnCode == kUnknownWord) return;
  if (rq.returnCode != kNlpOk) raise(kFormsFailed);
  // The list, read within bytesUsed and the buffer.
  if (rq.bytesUsed > buffer_.size()) raise(kFormsFailed);
  const size_t end = rq.bytesUsed;
  size_t at = 0;
  // Claims n bytes and returns where they begin: at 5, need(3) returns 5 and leaves `at` at 8. A
  // claim beyond the used part raises before anything is read.
  auto need = [&](size_t n) {
    if (at + n > end) raise(kFormsFailed);
    const size_t here = at;
    at += n;
    return here;
  };
  // The answer opens with a length byte and that many bytes, which are skipped; the number of
  // entries follows.
  need(buffer_[need(1)]);
  const unsigned entries = buffer_[need(1)];
  for (unsigned e = 0; e < entries; ++e) {
    // Each entry has a 13-byte head whose last byte counts its forms; each form is a length byte
    // and its text in the host code page.
    const unsigned count = buffer_[need(13) + 12];
    for (unsigned f = 0; f < count; ++f) {
      const size_t length = buffer_[need(1)];
      const uint8_t* bytes = buffer_.data() + need(length);
      std::u16string form;
      if (ebcdic_) {
        for (size_t i = 0; i < length; ++i) form.push_back(fromEbcdic(bytes[i]));
      } else {
        s.table().toUnicode(std::string_view(reinterpret_cast<const char*>(bytes), length), form);
      }
      forms.push_back(std::move(form));
    }
    // After the forms come a count byte and four bytes for each item. They are not used, but must
    // be stepped over to reach the next entry.
    need(4 * size_t(buffer_[need(1)]));
  }
}

namespace {
// The session's expander, made when first wanted.
FormExpander& expanderOf(Session& s) {
  // Deleting it with the session runs the destructor, which may pass the open dictionary on to the
  // kept expander.
  if (!s.forms) s.forms = Session::Forms(new FormExpander, [](FormExpander* f) { delete f; });
  return *s.forms;
}
}  // namespace

int prepareForms(Session& s, Book& b) { return expanderOf(s).prepare(s, b.languageTag, b.workDir); }

// With no work directory given, prepare looks in the folder of the session's code-page table.
int prepareForms(Session& s, const std::string& language) { return expanderOf(s).prepare(s, language, ""); }

}  // namespace vmkwam
