// The thread's spare lists, kept beyond one search.
#include "search/spare_lists.h"

#include "session/kept_bounds.h"
#include "search/search.h"

namespace vmkwam {

namespace {
// Lists as long as a common word's occurrences or hits keep their memory
// for the next search of the thread (within kSpareLists and kSpareBytes):
// the first touch of fresh pages costs more than filling them.
// A search still open when the process ends is closed by the statics'
// destructors, after the thread's spare lists are gone: it then keeps
// nothing. The flag has no destructor, so it can be read after them.
template <class T>
struct SpareLists {
  std::vector<std::vector<T>> lists;
  ~SpareLists() { gone() = true; }
  static bool& gone() {
    thread_local bool g = false;
    return g;
  }
};
template <class T>
std::vector<std::vector<T>>* spareLists() {
  if (SpareLists<T>::gone()) return nullptr;
  thread_local SpareLists<T> spares;
  return &spares.lists;
}
}  // namespace

template <class T>
std::vector<T> borrowList() {
  auto* spares = spareLists<T>();
  if (!spares || spares->empty()) return {};
  std::vector<T> v = std::move(spares->back());
  spares->pop_back();
  v.clear();
  return v;
}

template <class T>
void returnList(std::vector<T>& v) {
  if (!v.capacity()) return;  // nothing to keep: the thread's store is not looked up
  auto* spares = spareLists<T>();
  if (spares && v.capacity() && v.capacity() * sizeof(T) <= kSpareBytes && spares->size() < kSpareLists)
    spares->push_back(std::move(v));
  v = {};
}

template std::vector<Hit> borrowList<Hit>();
template std::vector<uint32_t> borrowList<uint32_t>();
template std::vector<RecordRun> borrowList<RecordRun>();
template void returnList<RecordRun>(std::vector<RecordRun>&);
template void returnList<Hit>(std::vector<Hit>&);
template void returnList<uint32_t>(std::vector<uint32_t>&);
template std::vector<Search::WalkStop> borrowList<Search::WalkStop>();
template void returnList<Search::WalkStop>(std::vector<Search::WalkStop>&);

}  // namespace vmkwam
