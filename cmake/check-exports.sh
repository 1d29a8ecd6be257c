#!/usr/bin/env bash
# check-exports.sh SYSDIR LIBRARY=LIST...: each shared library of SYSDIR
# exports the names its list holds and nothing else. A list holds one name a
# line as nm prints it without parameters (C++ names qualified, ABI tags
# left out, "typeinfo for X" and "vtable for X" as they are); a name with a
# '*' is a pattern. Every entry, a pattern too, must match an export; a
# library of SYSDIR without a list fails too.
set -uo pipefail
sysdir=$1
shift
declare -A lists
for pair in "$@"; do
  lists[${pair%%=*}]=${pair#*=}
done

failed=0
fail() {
  echo "$*"
  failed=1
}

# exported LIBRARY: the defined dynamic symbols, one name a line.
exported() {
  nm -D --defined-only --format=posix "$1" | awk '{print $1}' | c++filt --no-params |
    sed -E 's/\[abi:[a-z0-9]+\]//g' | sort -u
}

check() {
  local library=$1 list=$2 name pattern matched
  local -a patterns=()
  while IFS= read -r pattern; do
    pattern=${pattern%%#*}
    pattern=${pattern%"${pattern##*[![:space:]]}"}
    [ -n "$pattern" ] && patterns+=("$pattern")
  done <"$list"
  local -A seen=()
  while IFS= read -r name; do
    matched=
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053  # the list's '*' is a pattern
      if [[ $name == $pattern ]]; then
        matched=1
        seen[$pattern]=1
      fi
    done
    [ -n "$matched" ] || fail "$(basename "$library"): exports $name, which is not in its interface ($list)"
  done < <(exported "$library")
  for pattern in "${patterns[@]}"; do
    if [[ -z ${seen[$pattern]:-} ]]; then
      fail "$(basename "$library"): does not export $pattern ($list)"
    fi
  done
}

shopt -s nullglob
libraries=("$sysdir"/*.so)
[ ${#libraries[@]} -gt 0 ] || fail "no shared library in $sysdir"
for library in "${libraries[@]}"; do
  name=$(basename "$library")
  if [ -z "${lists[$name]:-}" ]; then
    fail "$name: no list of exported names (ll_exports)"
    continue
  fi
  check "$library" "${lists[$name]}"
done
for name in "${!lists[@]}"; do
  [ -f "$sysdir/$name" ] || fail "$name: not built in $sysdir"
done
[ $failed -eq 0 ] && echo "every library of $sysdir exports its interface only (${#libraries[@]} libraries)"
exit $failed
