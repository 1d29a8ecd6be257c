#!/usr/bin/env bash
# Compiler and linker launcher of the build folders the scripts configure.
# When LL_JOB_SLOTS names a folder with a FIFO "tokens" holding one byte per
# job slot (test.sh builds its trees side by side), a job first takes a
# byte and gives it back when it ends, so that the trees together run no
# more jobs than there are slots, and a tree that has work left takes the
# slots the others leave idle. Otherwise the job runs at once.
slots=${LL_JOB_SLOTS:-}
[ -n "$slots" ] || exec "$@"
# A blocked read waits without using the CPU (looking for a free slot every
# few milliseconds cost a process or more a look, which on this kind of
# machine added up to minutes of CPU in a build).
exec 7<>"$slots/tokens"
read -rN1 -u7 token
rc=0
"$@" 7>&- || rc=$?
printf %s "$token" >&7
exit $rc
