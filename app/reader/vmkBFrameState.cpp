/*
 * Keeps a window's reading state and reports changes by signal. The methods that emit store the
 * new value first, so a directly connected slot already reads it here. They emit even when the
 * value stays the same.
 */
#include "vmkBFrameState.h"

#include "vmkjbook.h"

vmkBFrameState::vmkBFrameState(QObject* parent) : QObject(parent) {}

vmkBFrameState::~vmkBFrameState() = default;

void vmkBFrameState::replaceBook(const QString& name, std::unique_ptr<vmkjbook> book, std::optional<int> first) {
  const QString old = BookName;
  // Frees the previous book, so a pointer got earlier from book() is dangling by the time BOOK
  // fires.
  vmkJBook = std::move(book);
  BookName = name;
  bookmarkedTopic = -1;
  markedPages.clear();
  // A book opened at its bookmark has seen only that topic.
  topicHistory = first ? vmkjhistory(*first) : vmkjhistory();
  emit propertyChange(BOOK, old, name);
}

void vmkBFrameState::setDebug(bool on) {
  debug = on;
  if (vmkJBook) vmkJBook->setDebug(on);
}

void vmkBFrameState::setBookmarkedTopic(int topic) {
  const int old = bookmarkedTopic;
  bookmarkedTopic = topic;
  emit propertyChange(BOOKMARK, old, topic);
}

void vmkBFrameState::setTarget(const QString& reference) {
  target = true;
  targetRef = reference;
}

std::optional<QString> vmkBFrameState::takeTarget() {
  // The flag decides, not the text: an empty reference still counts as pending.
  if (!target) return std::nullopt;
  target = false;
  return targetRef;
}

void vmkBFrameState::setOldBuildBook(bool on) {
  const bool old = oldBuildBook;
  oldBuildBook = on;
  if (vmkJBook) vmkJBook->resetOldBuildBook(on);
  emit propertyChange(OLD_BUILD, old, on);
}

void vmkBFrameState::setScalingOffered(bool offered) {
  const bool old = book14;
  // Stored inverted: offered true gives book14 false.
  book14 = !offered;
  emit propertyChange(NO_SCALING, old, book14);
}

void vmkBFrameState::markPage(int topic, bool marked) {
  if (marked) markedPages.insert(topic);
  else markedPages.remove(topic);
}

QSet<int> vmkBFrameState::takeMarkedPages() {
  QSet<int> pages;
  pages.swap(markedPages);
  return pages;
}
