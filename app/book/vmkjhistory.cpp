/*
 * Visited topics sit in one list that starts with one entry and never empties, so hpointer stays a
 * valid index.
 */
#include "vmkjhistory.h"

vmkjhistory::vmkjhistory() : vmkjhistory(1) {}

vmkjhistory::vmkjhistory(qint32 first) : list{first} {}

void vmkjhistory::add(qint32 topic) {
  hpointer += 1;
  // With entries 5, 8, 9 and hpointer 0, adding 7 leaves 5, 7.
  list.resize(hpointer);
  list.append(topic);
  trimToMax();
}

void vmkjhistory::addUnique(qint32 topic) {
  if (list.at(hpointer) != topic) add(topic);
}

qint32 vmkjhistory::goBack() {
  if (hpointer > 0) hpointer -= 1;
  return list.at(hpointer);
}

qint32 vmkjhistory::goForward() {
  if (hpointer < list.size() - 1) hpointer += 1;
  return list.at(hpointer);
}

void vmkjhistory::trimToMax() {
  if (list.size() > maxlength) {
    list.removeFirst();
    hpointer -= 1;
  }
}
