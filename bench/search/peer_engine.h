// One request on the engine as the application runs it: a session with the
// application's 500 KB pool, the book opened, searched, its hit topics
// walked, book and session closed.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "peer_requests.h"
#include "vmkwam/vmkwam.h"

namespace llbench {

inline std::string peerTableSpec() { return std::string(LL_SYS_DIR) + "/QOVW*.TAB"; }

// The entries a request runs through: this build's own, or those of another
// build's library loaded by path.
struct SearchEntries {
  decltype(&Vrk_Sopen) sopen = nullptr;
  decltype(&Vrk_BooleanSym) booleanSym = nullptr;
  decltype(&Vrk_Sclose) sclose = nullptr;
  decltype(&Vrk_Bopen) bopen = nullptr;
  decltype(&Vrk_Close) close = nullptr;
  decltype(&Vrk_Search) search = nullptr;
  decltype(&Vrk_Nxtht) nxtht = nullptr;
  decltype(&Vrk_Qrytopic) qrytopic = nullptr;
  decltype(&Vrk_Srchclose) srchclose = nullptr;
};

// An engine library loaded by path, with the entries a request runs
// through resolved in it.
struct SearchLibrary {
  std::string name;
  SearchEntries entries;

  template <class F>
  static bool resolve(void* lib, F& f, const char* entry) {
    f = reinterpret_cast<F>(dlsym(lib, entry));
    return f != nullptr;
  }
  bool load(const std::string& path) {
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    SearchEntries& e = entries;
    return resolve(lib, e.sopen, "Vrk_Sopen") && resolve(lib, e.booleanSym, "Vrk_BooleanSym") &&
           resolve(lib, e.sclose, "Vrk_Sclose") && resolve(lib, e.bopen, "Vrk_Bopen") &&
           resolve(lib, e.close, "Vrk_Close") && resolve(lib, e.search, "Vrk_Search") &&
           resolve(lib, e.nxtht, "Vrk_Nxtht") && resolve(lib, e.qrytopic, "Vrk_Qrytopic") &&
           resolve(lib, e.srchclose, "Vrk_Srchclose");
  }
};

inline SearchEntries linkedEntries() {
  return {&Vrk_Sopen, &Vrk_BooleanSym, &Vrk_Sclose,   &Vrk_Bopen,    &Vrk_Close,
          &Vrk_Search, &Vrk_Nxtht,     &Vrk_Qrytopic, &Vrk_Srchclose};
}

// The hit topics of a request on an open book: rank 0 walks them in topic
// order (all), rank 1 in rank order (the first 400).
inline std::vector<int> openBookTopics(const SearchEntries& e, int b, const PeerRequest& r, uint8_t rank) {
  std::vector<VrkUnit> req(r.engine, r.engine + std::char_traits<char16_t>::length(r.engine));
  req.push_back(0);
  VrkQuerySpec q{};
  q.request = req.data();
  q.option = 2, q.focus = 0xFF, q.rank = rank, q.setAlgebra = 1;
  int32_t count = 0;
  int h = 0;
  std::vector<int> topics;
  e.search(b, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr);
  if (h) {
    for (short first = 1; e.nxtht(b, h, first, 0) == 0; first = 0) topics.push_back(e.qrytopic(b));
    e.srchclose(b, h);
  }
  return topics;
}

// The same in a session of its own, the book opened and closed.
inline constexpr short kReaderCacheKB = 500;  // what the application's sessions ask for

inline std::vector<int> engineTopics(const SearchEntries& e, const std::string& book, const PeerRequest& r,
                                     uint8_t rank) {
  int s = 0, b = 0;
  e.sopen(kReaderCacheKB, 850, peerTableSpec().c_str(), 0, &s);
  e.bopen(s, book.c_str(), &b, nullptr);
  e.booleanSym(s, "&", "|", "!");
  std::vector<int> topics = openBookTopics(e, b, r, rank);
  e.close(b);
  e.sclose(s);
  return topics;
}

inline std::vector<int> engineTopics(const std::string& book, const PeerRequest& r, uint8_t rank) {
  return engineTopics(linkedEntries(), book, r, rank);
}

// The lines of topics 1 to `topics` as the engine reads them (index 0
// unused), for a peer's index of the same text.
inline std::vector<std::vector<std::u16string>> engineLines(const std::string& book, int topics) {
  std::vector<std::vector<std::u16string>> lines(size_t(topics) + 1);
  int s = 0, b = 0;
  Vrk_Sopen(2048, 850, peerTableSpec().c_str(), 0, &s);
  Vrk_Bopen(s, book.c_str(), &b, nullptr);
  VrkUnit line[VRK_LINE_CELLS];
  for (int t = 1; t <= topics; ++t) {
    Vrk_Loctopic(b, short(t));
    while (Vrk_Getln(b, 0, line, 0) == 0) {
      std::u16string text;
      for (const VrkUnit* p = line + 1; *p; ++p) text += char16_t(*p);
      lines[size_t(t)].push_back(std::move(text));
    }
  }
  Vrk_Close(b);
  Vrk_Sclose(s);
  return lines;
}

}  // namespace llbench
