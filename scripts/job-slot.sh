#!/usr/bin/env bash
# Compiler and linker launcher of the build folders the scripts configure.
# When LL_JOB_SLOTS names a folder of slot files (test.sh builds its trees
# side by side), a job first takes a free slot and holds it until it ends,
# so that the trees together run no more jobs than there are slots, and a
# tree that has work left takes the slots the others leave idle. Otherwise
# the job runs at once.
slots=${LL_JOB_SLOTS:-}
[ -n "$slots" ] || exec "$@"
# Waiting jobs queue on one lock, blocked without using the CPU, so that
# only the first in line looks for a free slot.
exec 8>>"$slots/queue"
flock 8
while :; do
  for slot in "$slots"/[0-9]*; do
    exec 9>>"$slot"
    # The job inherits the locked descriptor: the slot is free again when
    # the job and every process it started have ended.
    if flock -n 9; then
      exec 8>&-
      exec "$@"
    fi
    exec 9>&-
  done
  sleep 0.05
done
