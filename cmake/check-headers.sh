#!/usr/bin/env bash
# check-headers.sh [--declared CLANGXX FILTER...  --] CXX FOLDER CALL [ARG...]:
# the public headers of a library stand alone. A copy of FOLDER is the only
# folder of the project on the include path (so that neither a path
# relative to a header nor the build's own include paths reach the
# sources): each header compiles as the first line of a file of its own,
# and a program that includes every header and makes the call CALL links.
# ARGs are the -I folders of the outside libraries the headers name, then
# the library and those libraries' files to link. With --declared, the
# program also takes the address of every function and variable the
# headers declare for the library to define (found by CLANGXX's syntax tree
# of the declarations whose names hold one of the FILTERs;
# declared-symbols.py beside this script): one the library does not export
# fails the link. --cc=COMPILER with --c=HEADER (a path below FOLDER, as
# many as needed) names headers that C programs include: each compiles as C
# too.
set -uo pipefail
clangxx= filters=()
if [ "${1:-}" = --declared ]; then
  clangxx=$2
  shift 2
  while [ "$1" != -- ]; do
    filters+=("$1")
    shift
  done
  shift
fi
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

# Every declared function and variable by its linker name, as a table of
# addresses the program reads.
declared=()
if [ -n "$clangxx" ]; then
  printf '#include "%s"\n' "${headers[@]}" >"$work/all.cpp"
  for filter in "${filters[@]}"; do
    "$clangxx" -std=c++20 -I"$work/include" "${includes[@]}" -fsyntax-only -Xclang -ast-dump=json \
      -Xclang -ast-dump-filter="$filter" "$work/all.cpp" >>"$work/ast.json" 2>"$work/ast.log" || {
      echo "FAILED: the syntax tree of $folder's headers:"
      cat "$work/ast.log"
      exit 1
    }
  done
  python3 "$(dirname "$0")/declared-symbols.py" "$work/include" <"$work/ast.json" >"$work/declared.txt" || exit 1
  {
    while read -r kind name; do
      if [ "$kind" = variable ]; then
        printf 'extern "C" char %s;\n' "$name"
      else
        printf 'extern "C" void %s();\n' "$name"
      fi
    done <"$work/declared.txt"
    printf 'extern const void* const llDeclared[];\nconst void* const llDeclared[] = {\n'
    while read -r kind name; do
      printf '  reinterpret_cast<const void*>(&%s),\n' "$name"
    done <"$work/declared.txt"
    printf '  nullptr};\n'
  } >"$work/declared.cpp"
  declared=("$work/declared.cpp")
  if [ ! -s "$work/declared.txt" ]; then
    echo "FAILED: no declaration of $folder's headers found with the filters ${filters[*]}"
    exit 1
  fi
fi

# The headers compile side by side, a few at a time.
{
  printf '#include "%s"\n' "${headers[@]}"
  [ ${#declared[@]} -gt 0 ] && printf 'extern const void* const llDeclared[];\n'
  # The call is made only when asked for: linking it is the point.
  printf 'int main(int argc, char**) {\n  if (argc > 1) %s;\n' "$call"
  [ ${#declared[@]} -gt 0 ] && printf '  if (argc > 2) return llDeclared[argc] != nullptr;\n'
  printf '  return 0;\n}\n'
} >"$work/program.cpp"
compile program "$work/program.cpp" "${declared[@]}" "${libraries[@]}" -Wl,--demangle -o "$work/program" &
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
if [ $failed -eq 0 ]; then
  echo "${#headers[@]} headers of $folder stand alone; a program calling $call links"
  [ ${#declared[@]} -gt 0 ] && echo "and so does every one of the $(wc -l <"$work/declared.txt") functions and variables they declare"
fi
exit $failed
