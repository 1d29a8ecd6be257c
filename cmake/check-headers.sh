#!/usr/bin/env bash
# check-headers.sh CXX FOLDER CALL [ARG...]: the public headers of a library
# stand alone. A copy of FOLDER is the only folder of the project on the
# include path (so that neither a path relative to a header nor the build's
# own include paths reach the sources): each header compiles as the first
# line of a file of its own, and a program that includes every header and
# makes the call CALL links. ARGs are the -I folders of the outside libraries
# the headers name, then the library and those libraries' files to link;
# --cc=COMPILER with --c=HEADER (a path below FOLDER, as many as needed)
# names headers that C programs include: each compiles as C too.
set -uo pipefail
cxx=$1
folder=$2
call=$3
shift 3
includes=() libraries=() cheaders=() cc=
for arg in "$@"; do
  case $arg in
    -I*) includes+=("$arg") ;;
    --cc=*) cc=${arg#--cc=} ;;
    --c=*) cheaders+=("${arg#--c=}") ;;
    *) libraries+=("$arg") ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$folder" "$work/include"
mapfile -t headers < <(cd "$work/include" && find . -name '*.h' -printf '%P\n' | sort)
if [ ${#headers[@]} -eq 0 ]; then
  echo "$folder holds no header"
  exit 1
fi

# compile NAME COMPILER-ARGS...: runs the compiler, its output in NAME.log
# and its status in NAME.rc.
compile() {
  local name=$1
  shift
  "$cxx" -std=c++20 -I"$work/include" "${includes[@]}" "$@" >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}
# compile_c NAME COMPILER-ARGS...: the same with the C compiler, as C11.
compile_c() {
  local name=$1
  shift
  "$cc" -std=c11 -pedantic-errors -I"$work/include" "${includes[@]}" "$@" >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}
# report NAME WHAT: prints the compiler's errors under WHAT when it failed.
failed=0
report() {
  if [ "$(cat "$work/$1.rc")" != 0 ]; then
    echo "FAILED: $2 with only $folder on the include path:"
    cat "$work/$1.log"
    failed=1
  fi
}

# The headers compile side by side, a few at a time.
{
  printf '#include "%s"\n' "${headers[@]}"
  # The call is made only when asked for: linking it is the point.
  printf 'int main(int argc, char**) {\n  if (argc > 1) %s;\n  return 0;\n}\n' "$call"
} >"$work/program.cpp"
compile program "$work/program.cpp" "${libraries[@]}" -o "$work/program" &
for n in "${!headers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do
    wait -n
  done
  printf '#include "%s"\n' "${headers[$n]}" >"$work/alone$n.cpp"
  compile "alone$n" -fsyntax-only "$work/alone$n.cpp" &
done
for n in "${!cheaders[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do
    wait -n
  done
  printf '#include "%s"\n' "${cheaders[$n]}" >"$work/c$n.c"
  compile_c "c$n" -fsyntax-only "$work/c$n.c" &
done
wait
for n in "${!headers[@]}"; do
  report "alone$n" "${headers[$n]} alone"
done
for n in "${!cheaders[@]}"; do
  report "c$n" "${cheaders[$n]} as C"
done
report program "a program of every header and $call"
[ $failed -eq 0 ] && echo "${#headers[@]} headers of $folder stand alone; a program calling $call links"
exit $failed
