/*
 * Back and forward only move hpointer; addUnique alone changes the list.
 */
#include "vmkBHistory.h"

void vmkBHistory::addUnique(qint32 topic) {
  if (hpointer >= 0 && list.at(hpointer) == topic) return;
  hpointer += 1;
  list.resize(hpointer);
  list.append(topic);
  if (list.size() > maxlength) {
    list.removeFirst();
    // At 36 entries hpointer steps from 35 to 34 to stay on the new topic.
    hpointer -= 1;
  }
}

qint32 vmkBHistory::goBack() {
  if (hpointer > 0) hpointer -= 1;
  return hpointer >= 0 ? list.at(hpointer) : -1;
}

qint32 vmkBHistory::goForward() {
  if (hpointer < list.size() - 1) hpointer += 1;
  return hpointer >= 0 ? list.at(hpointer) : -1;
}
