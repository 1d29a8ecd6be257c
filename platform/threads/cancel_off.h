// An exported entry's hold on the calling thread's cancellation. A host may
// cancel its threads at any point: a cancellation acting at one of a
// library's own file calls would unwind through its destructors (and end
// the process) or through a catch that swallows it. So an entry turns
// cancellation off for its whole span, before its lock and after its last
// unlock, and gives the caller back the state it had: a cancellation that
// arrived meanwhile acts at the caller's next cancellation point.
#pragma once
#include <pthread.h>

namespace llthreads {

// Outermost in each exported entry. An entry called inside another (a
// callback, a library calling another) finds cancellation off already,
// which the C library then neither writes nor writes back.
class CancelOff {
 public:
  CancelOff() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_); }
  ~CancelOff() { pthread_setcancelstate(before_, nullptr); }
  CancelOff(const CancelOff&) = delete;
  CancelOff& operator=(const CancelOff&) = delete;

 private:
  int before_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace llthreads
