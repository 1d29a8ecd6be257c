#!/usr/bin/env bash
# check-exports-selftest.sh SYSDIR LIBRARY=LIST...: check-exports.sh fails
# when a list holds an entry that no export matches, a pattern as well as a
# plain name: each is added in turn to the first library's list, checked
# alone in a folder of its own.
set -uo pipefail
here=$(dirname "$0")
sysdir=$1
first=$2
library=${first%%=*}
list=${first#*=}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sys"
ln -s "$(realpath "$sysdir/$library")" "$work/sys/$library"
failed=0
for entry in 'no_such_namespace::missing' 'typeinfo for no_such_namespace::Missing*'; do
  { cat "$list"; echo "$entry"; } >"$work/exports.list"
  out=$(bash "$here/check-exports.sh" "$work/sys" "$library=$work/exports.list")
  if [ $? -eq 0 ] || ! grep -qF "does not export $entry" <<<"$out"; then
    echo "check-exports.sh let $library list '$entry', which it does not export"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "check-exports.sh refuses entries that match no export"
exit $failed
