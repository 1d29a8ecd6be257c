// What the engine keeps for its process beyond one entry, and the one place
// that decides what a fork child inherits of it. The kernel's watch queue
// and the descriptors are shared with the parent after a fork: a child that
// read the queue would take the parent's write reports, so that the parent
// took a rewritten book for unchanged. A child therefore uses nothing its
// parent kept: at its first use of any kept state each piece is begun anew,
// and what was the parent's is left as it was (a descriptor is closed only
// where the child's copy alone closes).
#pragma once

namespace vmkwam {

// Called by every piece of per-process state before it is used: the first
// call in a fork child gives the process its own of every piece. It makes
// no system call: a fork handler counts the forks of the C library, and a
// child is known by the count.
void ownProcessState();

// Called at each session's open, the one reach that asks the kernel for the
// process id: a child that no fork handler saw (one made by a raw clone or
// by _Fork) is known from its first session opened on.
void ownProcessStateAtSessionOpen();

// Keeps what a piece left to the parent (never freed, never used again)
// where the leak check at the child's exit finds it.
void leaveToParent(const void* state);

// Each piece's start in a fork child; called by ownProcessState alone.
void startWatchesInChild();     // session/write_watch.cpp: a queue of its own
void startKeptFilesInChild();   // session/kept_files.cpp: no descriptor kept
void startKeptStampsInChild();  // shelf/shelf_stamps.cpp: no stamp kept
void startDirectoriesInChild(); // book/book_directory.cpp: no directory kept
void startKeptFormsInChild();   // words/wordforms.cpp: no dictionary kept

}  // namespace vmkwam
