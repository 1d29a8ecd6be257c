// Books for the engine tests, written with the project's book writer into
// the test's temporary folder and opened in a code-page-850 session.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bookwriter.h"
#include "test_env.h"

namespace enginetest {

namespace bw = lumeleaf::bookwriter;

inline bw::BookLine line(const std::string& utf8) { return bw::BookLine::fromText(utf8); }

inline bw::BookTopic topic(std::vector<std::string> lines) {
  bw::BookTopic t;
  for (auto& l : lines) t.lines.push_back(line(l));
  return t;
}

inline std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

inline std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A session and one open book; both closed at the end of the test.
struct OpenedBook {
  int session = 0, book = 0;
  short rc = 0;
  OpenedBook(const std::string& path, short cacheKB = 256, const int32_t* embedding = nullptr) {
    Vrk_Sopen(cacheKB, 850, tableSpec().c_str(), 0, &session);
    rc = Vrk_Bopen(session, path.c_str(), &book, embedding);
  }
  ~OpenedBook() {
    if (book) Vrk_Close(book);
    if (session) Vrk_Sclose(session);
  }
  // The next line of the current topic as UTF-16, or nullopt at the end.
  std::optional<std::u16string> next(short wordLimit = 0) {
    VrkUnit buf[VRK_LINE_CELLS];
    short r = Vrk_Getln(book, 0, buf, wordLimit);
    EXPECT_TRUE(r == 0 || r == 1) << r;
    if (r != 0) return std::nullopt;
    EXPECT_EQ(buf[0], fromUnits(buf + 1).size());
    return fromUnits(buf + 1);
  }
  // An unranked search ignoring case under every line type: its handle (0
  // without hits), `rc` its code.
  int search(const std::u16string& request, short& rc) const {
    Vrk_BooleanSym(session, "&", "|", "!");
    std::vector<VrkUnit> req = u16(request);
    VrkQuerySpec q{};
    q.request = req.data();
    q.option = 2, q.focus = 0xFF, q.rank = 0, q.setAlgebra = 1;
    int32_t count = 0;
    int h = 0;
    rc = Vrk_Search(book, &q, nullptr, 0, &count, &h, 0, nullptr, 0, nullptr, nullptr);
    return h;
  }
  std::vector<std::u16string> topicLines(short t) {
    EXPECT_EQ(Vrk_Loctopic(book, t), 0);
    std::vector<std::u16string> out;
    while (auto l = next()) out.push_back(*l);
    return out;
  }
};

}  // namespace enginetest
