// A reading position in an open book, owned by whoever reads: a handle's
// user, a search's stages, a walk, a shelf's index read. The book keeps
// what every reader shares (the file, the directory, the dictionary, the
// number and unit tables, the learned caches); a cursor keeps where one
// reader stands and what it read last, so that no reader moves another's.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "book/book.h"

namespace vmkwam {

// Text pages read a run at a time, while a search reads most of a book's
// records for the first time: a first touch of a mapped page costs more
// than copying a run of pages with one read. Off, pages come from the
// mapping or the pool. A search owns one and lends it to the cursors of
// its stages, so that they read one run. The runs are read on the
// searching thread: a second thread in the process costs a first search
// more than the reads it could overlap (docs/formats.md).
struct PageRun {
  static constexpr uint32_t kPages = 16;
  // With a plan, a run stops at the last planned page it reaches through
  // gaps of at most kGap pages. None: copying the pages nobody asked for
  // cost a sequence's first search more than the reads it spared.
  static constexpr uint32_t kGap = 0;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t first = 0, count = 0;
  bool on = false;
  // Bits by page number: the pages a search is about to read (empty: no
  // plan, runs are kPages long).
  std::vector<uint8_t> plan;
  bool planned(uint32_t page) const { return page / 8 < plan.size() && (plan[page / 8] >> (page % 8)) & 1; }
  // Read in runs while on; off, the plan goes too.
  void setOn(bool read) {
    on = read;
    if (!read) plan.clear();
  }
};

class Cursor {
 public:
  // At no topic.
  explicit Cursor(Book& b) : b_(&b) {}
  // At the position the book's open left (its profile read): a handle's.
  Cursor(Book& b, const ReadingState& at) : b_(&b), at_(at) {}
  // A copy reads on from where the original stands; it borrows no run.
  Cursor(const Cursor& o) : b_(o.b_), at_(o.at_), seek_(o.seek_) {}
  Cursor& operator=(const Cursor& o) {
    b_ = o.b_, at_ = o.at_, seek_ = o.seek_;
    return *this;
  }

  // A cursor of its own standing where this one stands, without the
  // cells of the line last read (its next read makes its own): a walk
  // reads with it and hands its place back only where it stops.
  Cursor fork() const {
    Cursor c(*b_);
    c.at_.pos = at_.pos, c.at_.lastSH = at_.lastSH, c.at_.lastLength = at_.lastLength, c.at_.hitWords = at_.hitWords;
    c.seek_ = seek_;
    return c;
  }

  // A walk's reading cursor: a fork that reads into this cursor's cell
  // buffer (whose room each read reuses), given back by handBack.
  Cursor forkReading() {
    Cursor c = fork();
    c.at_.cells.swap(at_.cells);
    return c;
  }
  // Takes back from `reading` (forkReading) what it read last: its line's
  // cells, their assembled length and the last "SH" line, and with
  // `position` where it stands (its record sought last too); the
  // entry then leaves this cursor as if it had read them itself.
  void handBack(Cursor& reading, bool position) {
    at_.cells.swap(reading.at_.cells);
    at_.lastLength = reading.at_.lastLength, at_.lastSH = reading.at_.lastSH;
    if (position) at_.pos = reading.at_.pos, seek_ = reading.seek_;
  }

  Book& book() const { return *b_; }
  const Position& position() const { return at_.pos; }
  const ReadingState& state() const { return at_; }
  // Text pages are read through `run` while it is on (none: never).
  void readThrough(PageRun* run) { run_ = run; }

  // The entries' movers: each leaves the cursor where the entry leaves the
  // book's reading position.
  int locateTopic(int t);                            // 0 or 1
  int getLine(std::u16string& text, int wordLimit);  // 0 or 1
  int setLine(int n);
  int findControl(std::u16string name, std::u16string& value);
  int findPrefix(std::u16string prefix, std::u16string& text, bool stopAtText);
  int topicId(std::u16string& id);
  int setTopicById(std::u16string id);
  int referenceLink(std::u16string ref);
  // Vrk_Respos: stands wherever the caller says, unchecked.
  void standAt(const Position& p) { at_.pos = p; }
  // At the start of topic t, whose own first record is `first` (0: it has
  // none), as makeCurrent(t, true, true) leaves it: the record's page is
  // sought by the first read. A walk's step, from its list of stops.
  void standAtTopic(int t, uint32_t first) {
    at_.pos = Position{};
    at_.pos.topic = t;
    at_.pos.record = first;
  }

  // A search's line reads (LineReader::recordLines, firstLineSettles): the
  // topic of the record positionAtRecord placed them at.
  void setTopic(int t) { at_.pos.topic = t; }
  // At topic t's start, its first record positioned (a walk's step names
  // the record only, standAtTopic: its page is sought by the first read
  // that needs it, settlePlace).
  bool makeCurrent(int t, bool force);
  void settlePlace() {
    if (at_.pos.record && !at_.pos.page) positionAtRecord(at_.pos.record);
  }
  void positionAtRecord(uint32_t r) {
    // A walk positions at every hit topic: a record whose place is known
    // is positioned in place.
    const auto& places = b_->recordOffsets_;
    if (places && r < places->size() && (*places)[r].at) {
      const Book::RecordPlace& at = (*places)[r];
      return positionAtPlace(r, at.page, at.at, at.line, at.end);
    }
    positionAtRecordSlow(r);
  }
  // At record r, whose place (as the book's record places give it) the
  // caller holds.
  void positionAtPlace(uint32_t r, uint32_t page, uint16_t at, uint16_t line, uint16_t end) {
    at_.pos.record = r, at_.pos.page = page, at_.pos.nextLine = line, at_.pos.recordEnd = end;
    seek_ = RecordSeek{r, page, at};
  }
  bool nextRecord();
  int readCells(std::vector<Cell>& cells);  // -1 at record end
  int readLine(std::vector<Cell>& cells);   // 1 at topic end
  void assemble(std::vector<Cell>& cells, int wordLimit, std::u16string& out);
  bool stepLine();
  const std::vector<Cell>& lastCells() const { return at_.cells; }
  size_t lastLineLength() const { return at_.lastLength; }
  // Cells of the line last read that a search marked (markHitWord).
  uint16_t hitWords() const { return at_.hitWords; }
  // HitWalk::markReadLine and Vrk_Getln: the hit words of the line last
  // read, marked one by one after the count is cleared.
  void clearHitWords() { at_.hitWords = 0; }
  void markHitWord(size_t cell, int16_t term) {
    at_.cells[cell].term = term;
    ++at_.hitWords;
  }

  // A text page through the cursor's run when it is on, else from the
  // pool or mapping.
  struct TextPage {
    std::optional<PageRef> ref;
    const uint8_t* p;
    TextPage(const Cursor& c, uint32_t page) : p(c.run_ ? c.b_->runPage(*c.run_, page) : nullptr) {
      if (!p) p = ref.emplace(c.b_->s_, c.b_->file_, page, kTextPage).data();
    }
  };

 private:
  friend class Book;
  void positionAtRecordSlow(uint32_t r);
  bool seekPrefixLine(const std::u16string& lowered, bool stopAtText);
  void restAfterPrefix(size_t prefixLength, std::u16string& text);
  int findIdentifier(char16_t kind, std::u16string id, bool stopAtText);
  int findIdentifierByUnits(char16_t kind, const std::u16string& id, const std::u16string& text, bool stopAtText);
  int searchTopicForPrefix(int t, const std::u16string& text, bool stopAtText);

  Book* b_;
  ReadingState at_;
  // The record positionAtRecord found last: its page and the offset of its
  // length (page 0: none).
  struct RecordSeek {
    uint32_t record = 0, page = 0, offset = 0;
  } seek_;
  PageRun* run_ = nullptr;
};

}  // namespace vmkwam
