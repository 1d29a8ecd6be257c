// A small Chinese sub-dictionary for the Chinese module's tests, and text
// in GB2312 or Big5 made from UTF-8 by the C library's iconv (not by our
// own tables).
#pragma once
#include <iconv.h>

#include <stdexcept>
#include <string>

#include "cdb_writer.h"

namespace modtest {

inline std::string convert(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == iconv_t(-1)) throw std::runtime_error("no converter");
  std::string in = utf8, out(4 * utf8.size() + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error("not convertible: " + utf8);
  out.resize(out.size() - ol);
  return out;
}
inline std::string gb(const std::string& utf8) { return convert(utf8, "GB2312"); }
inline std::string big5(const std::string& utf8) { return convert(utf8, "BIG5"); }
inline dictwriter::Bytes bytesOf(const std::string& s) { return dictwriter::Bytes(s.begin(), s.end()); }
// The code of one character (big-endian).
inline uint16_t code(const std::string& encoded) {
  return uint16_t(uint8_t(encoded[0]) << 8 | uint8_t(encoded[1]));
}

inline dictwriter::CdbWord cword(const std::string& encoded, uint8_t kind = 5) {
  dictwriter::CdbWord w;
  w.text = bytesOf(encoded);
  w.kind = kind;
  return w;
}

// Words of a simplified dictionary (GB2312), a few character properties,
// lists, a relation set 2 and Latin words.
inline dictwriter::CdbDescription simplified() {
  dictwriter::CdbDescription d;
  d.codeSet = 1;
  d.flags = 0x1;  // per-word types
  for (const char* w : {"中国", "中国人", "人民", "我们", "的", "是", "学生", "学习", "北京", "大学", "北京大学",
                        "研究", "起源", "看", "你好", "年", "月", "日", "人"}) {
    auto cw = cword(gb(w));
    cw.type = 3;
    d.words.push_back(cw);
  }
  // A misspelling kept with its correction, and a word with relations.
  auto wrong = cword(gb("北惊"), 1);
  wrong.correction = bytesOf(gb("北京"));
  d.words.push_back(wrong);
  d.props[code(gb("生"))] = 0x8;  // bound: never unknown alone
  for (const char* y : {"年"}) d.props[code(gb(y))] |= 0x10;
  for (const char* m : {"月"}) d.props[code(gb(m))] |= 0x20;
  for (const char* dd : {"日"}) d.props[code(gb(dd))] |= 0x40;
  for (const char* n : {"一", "二", "三", "十", "零"}) d.props[code(gb(n))] |= 0x1;
  d.charLists[code(gb("习"))] = {code(gb("席")), code(gb("洗"))};
  d.charLists[code(gb("惊"))] = {code(gb("京")), code(gb("经"))};
  d.charLists[code(gb("席"))] = {code(gb("习"))};
  // Relation set 2: entry 0 relates the two parts of 北京大学 to it.
  d.sets[1] = {{bytesOf(gb("北京")), bytesOf(gb("大学")), bytesOf(gb("北京大学"))}};
  for (auto& w : d.words)
    if (w.text == bytesOf(gb("北京大学"))) w.set2 = {0};
  d.latin = {{"apple", ""}, {"apply", ""}, {"banana", ""}, {"teh", "the"}, {"the", ""}};
  return d;
}

}  // namespace modtest
