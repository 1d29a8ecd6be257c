// Long lists from and back to the thread's spares: a list as long as a
// common word's occurrences or hits keeps its memory for the thread's next
// search.
#pragma once
#include <vector>

namespace vmkwam {

// For uint32_t, RecordRun, Hit and Search::WalkStop (term_lists.h, search.h).
template <class T>
std::vector<T> borrowList();
template <class T>
void returnList(std::vector<T>& v);

}  // namespace vmkwam
