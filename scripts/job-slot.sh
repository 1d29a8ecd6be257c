#!/usr/bin/env bash
# Compiler and linker launcher of the build folders the scripts configure.
# When LL_JOB_SLOTS names a folder of slot files (test.sh builds its trees
# side by side), a job first takes a free slot and holds it until it ends,
# so that the trees together run no more jobs than there are slots, and a
# tree that has work left takes the slots the others leave idle. Otherwise
# the job runs at once.
slots=${LL_JOB_SLOTS:-}
[ -n "$slots" ] || exec "$@"
while :; do
  for slot in "$slots"/*; do
    exec 9>>"$slot"
    # The job inherits the locked descriptor: the slot is free again when
    # the job and every process it started have ended.
    flock -n 9 && exec "$@"
    exec 9>&-
  done
  sleep 0.1
done
