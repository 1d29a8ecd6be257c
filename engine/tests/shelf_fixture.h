// Shared helpers of the shelf tests: small shelves of hand-written books,
// their bookshelf files and indexes, and a recording caller.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bkiwriter.h"
#include "test_env.h"
#include "vmkwam/shelf.h"

namespace shelftest {

namespace bw = lumeleaf::bookwriter;
namespace bk = lumeleaf::bkiwriter;
namespace fs = std::filesystem;

// A file's bytes, and a file made of bytes, for tests that damage one.
inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file open for reading for the test's scope (the index search form
// reads through a descriptor that its caller opened).
struct OpenFile {
  int fd;
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

struct TestBook {
  std::string name, docId, title, date;
  std::vector<std::string> text;  // text lines (a leading blank is added)
};

// The book's build date is its record's stamp "MM/DD/YY HH:MM:SS", as when
// the book was added to the shelf.
inline bw::BookDescription describe(const TestBook& b) {
  bw::BookDescription d;
  d.date = b.date.substr(0, 8);
  d.time = b.date.substr(9, 8);
  d.header.push_back(bw::BookLine::fromText("CTITLE=" + b.title));
  bw::BookTopic t;
  t.lines.push_back(bw::BookLine::fromText("SHTOPIC1"));
  t.lines.push_back(bw::BookLine::fromText("ST " + b.title));
  for (const std::string& l : b.text) t.lines.push_back(bw::BookLine::fromText(" " + l));
  d.topics.push_back(t);
  return d;
}

inline std::string bookshelfText(const std::string& shelf, const std::string& index, int indexedBooks,
                                 const std::vector<TestBook>& books) {
  std::string s = "BKSHELF=" + shelf + "\nBKSTITLE=Test shelf\nBKSDATETIME=01/01/26 00:00:00\nBKSINDEX=" + index +
                  "\nBKIDATETIME=\nBKSLEXIS=\nBKIBOOKS=" + std::to_string(indexedBooks) + "\n";
  for (const TestBook& b : books)
    s += "SH" + b.docId + "\nST  " + b.title + "\nBKNAME=" + b.name + "\nBKDATETIME=" + b.date + "\nDOSNAME=" +
         b.name + ".BOO\nBKFLAG=I\n";
  return s;
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory under the test's temporary folder; the process id keeps
// test programs that ctest runs side by side out of each other's folders.
inline std::string freshDir(const std::string& name) {
  std::string d = testing::TempDir() + "/shelves_" + std::to_string(::getpid()) + "_" + name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Sets the files' access and modification times a second back: an index
// written after them is newer than each, whatever tick of the clock that
// stamps files they were written in (a tie is not older), and they are
// still files modified within the minute, asked at every search.
inline void setASecondBack(const std::vector<std::string>& paths) {
  const timespec before{std::time(nullptr) - 1, 0};
  const timespec times[2] = {before, before};
  for (const std::string& p : paths) EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Writes the books (a second old), the bookshelf NAME.BKS and, when
// indexed > 0, the index NAME.BKI over the first `indexed` books; returns
// the shelf path.
inline std::string writeShelf(const std::string& dir, const std::string& shelf, const std::vector<TestBook>& books,
                              int indexed, int codePage = 1) {
  bk::IndexDescription index;
  index.codePage = codePage;
  index.lexis = "ZUVENGL";
  index.date = "03/04/26";
  index.time = "05:06:07";
  std::vector<std::string> written;
  for (size_t i = 0; i < books.size(); ++i) {
    written.push_back(dir + "/" + books[i].name + ".BOO");
    bw::writeBookFile(describe(books[i]), written.back());
    if (int(i) < indexed)
      index.books.push_back({books[i].docId, books[i].name, books[i].date, books[i].title, describe(books[i])});
  }
  setASecondBack(written);
  if (indexed > 0) bk::writeIndexFile(index, dir + "/" + shelf + ".BKI");
  std::string path = dir + "/" + shelf + ".BKS";
  writeText(path, bookshelfText(shelf, indexed > 0 ? shelf : "", indexed, books));
  return path;
}

// Writes the books an hour old (settled: their stamps are kept between
// searches, fewer questions for the many searches of a sweep), the
// bookshelf NAME.BKS naming each as indexed and the index NAME.BKI, in
// which book `planted` also holds "plantedword": a word listed only while
// the index answers. Returns the bookshelf's path; `index` the index's.
inline std::string writePlantedShelf(const std::string& dir, const std::string& shelf, const std::vector<TestBook>& books,
                                     const std::string& planted, std::string& index) {
  const std::string path = writeShelf(dir, shelf, books, 0);
  writeText(path, bookshelfText(shelf, shelf, int(books.size()), books));
  const timespec before{std::time(nullptr) - 3600, 0};
  const timespec times[2] = {before, before};
  for (const TestBook& b : books) ::utimensat(AT_FDCWD, (dir + "/" + b.name + ".BOO").c_str(), times, 0);
  bk::IndexDescription description;
  description.lexis = "ZUVENGL";
  for (TestBook b : books) {
    if (b.name == planted) b.text.push_back("plantedword");
    description.books.push_back({b.docId, b.name, b.date, b.title, describe(b)});
  }
  index = dir + "/" + shelf + ".BKI";
  bk::writeIndexFile(description, index);
  return path;
}

inline std::vector<TestBook> threeBooks() {
  return {{"ALPHA", "DOC-A", "Alpha guide", "01/02/05 10:00:00", {"Apples and zebras live here.", "Nothing else."}},
          {"BETA", "DOC-B", "beta notes", "12/31/99 23:00:00", {"Bananas grow in warm places.", "Apples too."}},
          {"GAMMA", "DOC-C", "Gamma tales", "06/15/10 08:30:00", {"Cherries are red.", "Quiet words."}}};
}

// One listed book as the callback received it.
struct Listed {
  std::string title, name, date, docId, path;
  int indexed = -1;
};

class RecordingCaller : public vmkwam::ShelfSearchCaller {
 public:
  std::string dir = enginetest::sysDir() + "/";
  int verifyShelf = 99, verifyIndex = 99;
  std::vector<int> kinds;
  std::vector<Listed> books;

  std::string runDir() const override { return dir; }
  void setVerifyShelfResult(int v) override { verifyShelf = v; }
  void setVerifyIndexResult(int v) override { verifyIndex = v; }
  void setReturnedNativeString(const std::string& v) override { str_ = v; }
  void setReturnedNativeInt(int v) override { int_ = v; }
  void addElementToVector(int kind) override {
    kinds.push_back(kind);
    if (kind == 1) books.emplace_back();
    ASSERT_FALSE(books.empty());
    Listed& b = books.back();
    switch (kind) {
      case 1: b.title = str_; break;
      case 2: b.name = str_; break;
      case 3: b.date = str_; break;
      case 4: b.docId = str_; break;
      case 5: b.indexed = int_; break;
      case 6: b.path = str_; break;
      default: FAIL() << "kind " << kind;
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const Listed& b : books) v.push_back(b.name);
    return v;
  }

 private:
  std::string str_;
  int int_ = -7;
};

inline std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The books that a search through the shelf-search entry lists for
// `request`, sorted; `result` is the entry's.
inline std::vector<std::string> listedBooks(const std::string& shelf, const std::string& dir, const std::string& request,
                                            int& result) {
  RecordingCaller c;
  result = vmkwam::NBI_qixdbsap_shelfSearch(c, shelf, 1, dir, 1, request);
  return sorted(c.names());
}

// The books whose own search has hits: option 3, focus 14, ranked, set
// algebra on, as the shelf search asks for. A book that does not open has
// none.
inline std::vector<std::string> eachBookSearch(const std::vector<TestBook>& books, const std::string& dir,
                                               const std::string& request) {
  std::vector<std::string> found;
  const auto units = enginetest::u16(std::u16string(request.begin(), request.end()));
  for (const TestBook& b : books) {
    enginetest::ScopedSession s(850, 500);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(Vrk_BooleanSym(s.handle, "&", "|", "!"), 0);
    int book = 0;
    testing::internal::CaptureStderr();
    const short opened = Vrk_Bopen(s.handle, (dir + "/" + b.name + ".BOO").c_str(), &book, nullptr);
    testing::internal::GetCapturedStderr();
    if (opened != 0) continue;
    VrkQuerySpec q{};
    q.request = units.data();
    q.option = 3, q.focus = 14, q.rank = 1, q.setAlgebra = 1;
    int32_t hits = 0;
    int search = 0;
    EXPECT_EQ(Vrk_Search(book, &q, nullptr, 0, &hits, &search, 0, nullptr, 0, nullptr, nullptr), 0) << request;
    if (hits > 0) found.push_back(b.name);
    if (search) Vrk_Srchclose(book, search);
    Vrk_Close(book);
  }
  return sorted(found);
}

}  // namespace shelftest
