// Word forms for the fuzzy search: a term that is not a word of the book
// is sent to the linguistic library (code 17) with the search dictionary
// of the book's language, and the book words among its forms are searched.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/kept_files.h"

struct NlpRequest;
struct NlpWordEntry;

namespace vmkwam {

class Session;
class Book;

// The linguistic library's request entry; null until the library is
// installed (the engine library installs it, tests may install their own).
using LinguisticEntry = void (*)(NlpRequest*);
LinguisticEntry& linguisticEntry();

constexpr int kNoDictionary = 4;       // prepare: the dictionary could not be opened
constexpr int kFormsFailed = 12304;    // an unexpected answer to a forms request
constexpr int kNoSearchDictionary = 12211;

// The language key of a book's language name (255: none).
uint8_t languageKey(const std::string& name);
// The search dictionary's file name without ".dic" ("zuvengl"); empty when
// the name is not one path component of letters and digits.
std::string dictionaryName(const std::string& language);

// One linguistic session and one open search dictionary per engine session.
class FormExpander {
 public:
  FormExpander();
  ~FormExpander();
  FormExpander(const FormExpander&) = delete;
  FormExpander& operator=(const FormExpander&) = delete;

  // 0 ready (or nothing changed), 4 the dictionary could not be opened. A
  // failed open is not tried again while the language stays the same.
  int prepare(Session& s, const std::string& language, const std::string& workDir);
  // The forms of a term (none when no dictionary is open or the library
  // knows none), and of its lower-case word when it has capitals; raises
  // 12304 for any other answer or a malformed list.
  std::vector<std::u16string> expand(Session& s, const std::u16string& term);
  bool ready() const { return open_; }
  void close();

  // A session's open dictionary outlives the session: the next session
  // that wants the same unchanged file in the same code page takes it over
  // instead of reading it again (the reader opens a session for every
  // search). Closes the one kept, so that the next session opens afresh.
  static void dropKept();

 private:
  // One code-17 request; its forms are appended.
  void request(Session& s, const std::u16string& term, std::vector<std::u16string>& forms);

  // The file's device, inode, size, modification and change times.
  using Stamp = FileIdentity;
  static bool stampOf(const std::string& path, Stamp& stamp);
  static FormExpander*& kept();
  static FormExpander*& keptExpander();  // without the owner's look
  friend void startKeptFormsInChild();
  void takeOver(FormExpander& from);

  uint8_t key_ = 255;
  int failure_ = 0;
  bool open_ = false;
  bool ebcdic_ = false;  // the library does not serve the session's page: 500
  uint16_t ccsid_ = 0;
  std::unique_ptr<NlpRequest> rq_, second_;
  std::unique_ptr<NlpWordEntry> entry_;
  std::vector<uint8_t> buffer_;
  // What an open dictionary was opened for and through.
  std::string path_;
  Stamp stamp_;
  int pageAsked_ = 0;
  LinguisticEntry via_ = nullptr;
};

// Prepares the session's expander for a book (its profile language and the
// work directory given by Vrk_LoadWorkDir); 0 or 4.
int prepareForms(Session& s, Book& b);
// The same for a shelf index (its BKILEXIS= language).
int prepareForms(Session& s, const std::string& language);

}  // namespace vmkwam
