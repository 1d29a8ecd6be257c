// An open shelf index (shelf_index.cpp): its book and the values of its
// header and topic 0.
#pragma once
#include <memory>
#include <string>

#include "book/book.h"
#include "shelf/shelf_index.h"

namespace vmkwam {

// An open shelf index: a book container whose header page keeps the
// index's own field layout. It owns its book, which its handle and its
// searches read, and the values its header and topic 0 give.
class ShelfIndex {
 public:
  ShelfIndex(Session& s, std::string path) : book_(std::make_unique<Book>(s, std::move(path), nullptr)) {}
  // Opened for listing, or with `searchForm` for searching.
  void open(bool searchForm);
  // Turns an index opened for listing into one opened for searching.
  void useSearchForm();
  // Raises kShortRead when the index file is no longer as its open found it.
  void checkFile() { book_->compareFile(); }
  Book& book() { return *book_; }
  const std::string& language() const { return language_; }        // the BKILEXIS= value
  const std::u16string& datetime() const { return datetime_; }      // date and time of the header
  static void destroy(ShelfIndex* index) { delete index; }

 private:
  std::unique_ptr<Book> book_;
  std::string language_;
  std::u16string datetime_;
};

}  // namespace vmkwam
