// The picture directory of a book: bi-level pictures (.mmr records of T.6
// coded data) or web images, in file pages 0 to N - 1 in front of the
// header page. docs/formats.md, "Books", "Picture directory", has the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumeleaf::bookwriter {

struct BookPicture {
  enum class Kind { BiLevel, WebImage };
  std::string name;           // 1 to 8 of A-Z a-z 0-9 - _ (a topic names it "PIC" + name)
  Kind kind = Kind::BiLevel;
  std::vector<uint8_t> data;  // the .mmr file, or the image file as it is
  std::string subtype;        // web images: "png" or "gif"
  std::string width, height;  // web images: optional size values ("120", "50%")
};

// Reads a picture file for a book: ".mmr" is a bi-level picture, ".png" and
// ".gif" are web images whose size values may be given. Throws BookError.
BookPicture readPictureFile(const std::string& name, const std::string& path, const std::string& width = {},
                            const std::string& height = {});

// The picture name as 8 EBCDIC (code page 037) bytes, blank-padded.
std::vector<uint8_t> ebcdicPictureName(const std::string& name);

// A written book (N = 1, no pictures) with the directory of `pictures` put in
// front of its header page; the book unchanged when there are none.
std::vector<uint8_t> withPictureDirectory(std::vector<uint8_t> book, const std::vector<BookPicture>& pictures);

}  // namespace lumeleaf::bookwriter
