# Helpers that run.sh, test.sh and fuzz.sh share. Sourced from the
# repository root.

# Build jobs: CMAKE_BUILD_PARALLEL_LEVEL when it is set (on a shared
# machine), every core otherwise.
ll_jobs() {
  echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

# ccache, when installed, with paths taken relative to the repository, so
# that a clone in another folder finds what this one compiled.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # Compiles that use a precompiled header are cached only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
fi

# ll_configure DIR [cmake options...]: configures a build folder quietly. A
# new folder is made with Ninja when it is installed (an existing one keeps
# the generator it was made with). Compiles and links go through
# job-slot.sh (a shared job budget when test.sh asks for one), compiles
# through ccache too when it is installed. Debug information is line tables
# only (-g1): enough for the backtraces of a crash or a sanitizer report, at
# a third less compile time than full information; the application's common
# headers are precompiled and its sources compile in batches (LL_UNITY).
# Every script sets the same launchers and flags, since a change of either
# rebuilds the whole folder.
ll_configure() {
  local dir=$1
  shift
  local opts=() launcher="$PWD/scripts/job-slot.sh" lang
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    opts+=(-G Ninja)
  fi
  command -v ccache >/dev/null && launcher+=";ccache"
  opts+=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
         "-DCMAKE_C_LINKER_LAUNCHER=$PWD/scripts/job-slot.sh" "-DCMAKE_CXX_LINKER_LAUNCHER=$PWD/scripts/job-slot.sh")
  opts+=(-DLL_PRECOMPILE_HEADERS=ON -DLL_UNITY=ON)
  for lang in C CXX; do
    opts+=("-DCMAKE_${lang}_FLAGS_DEBUG=-g1" "-DCMAKE_${lang}_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
  done
  cmake -S . -B "$dir" "${opts[@]}" "$@" >/dev/null
}

# The native libraries' folders: the sanitizer and fuzz trees build these
# alone.
LL_NATIVE_PARTS="platform;tools;catalog;linguistic/core;linguistic/modules;engine;render/table;render/image;render/met"

# ll_configure_fuzz DIR [cmake options...]: the native libraries under ASan
# and UBSan, compiled once for both their tests and the fuzz targets: clang
# (whose coverage instrumentation the fuzz targets need), assertions on,
# lightly optimised (-O1) so that the fuzz targets run at a useful speed.
ll_configure_fuzz() {
  CC=clang CXX=clang++ ll_configure "$1" -DCMAKE_BUILD_TYPE=Debug -DLL_FUZZ=ON -DLL_BENCH=OFF \
    "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DLL_PARTS=$LL_NATIVE_PARTS;fuzz" "${@:2}"
}

# ll_cpu_ticks VAR: sets VAR to the CPU time (user and system, in clock
# ticks) of the processes this shell has started and waited for, as
# "USER SYS".
ll_cpu_ticks() {
  local stat fields
  read -r stat </proc/$BASHPID/stat
  # From the state on, cutime and cstime are the 14th and 15th fields.
  read -ra fields <<<"${stat##*) }"
  printf -v "$1" '%s %s' "${fields[13]}" "${fields[14]}"
}

# ll_seconds TICKS: clock ticks as seconds with one decimal.
LL_CLK_TCK=$(getconf CLK_TCK)
ll_seconds() {
  local tenths=$(($1 * 10 / LL_CLK_TCK))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# ll_stage NAME COMMAND...: runs a stage and prints how long it took: its
# wall time and the CPU time (user and system) of what it ran; with
# LL_STAGE_TIMES naming a file, also adds the line there for
# ll_stage_summary (a file, so that stages run in the background count too).
# Returns the command's status.
LL_STAGE_TIMES=${LL_STAGE_TIMES:-}
ll_stage() {
  local name=$1
  shift
  local start=$SECONDS rc=0 before after
  ll_cpu_ticks before
  "$@" || rc=$?
  ll_cpu_ticks after
  local -a b=($before) a=($after)
  local line
  line=$(printf '%-46s %5ss wall %7ss user %6ss sys%s' "$name" $((SECONDS - start)) \
    "$(ll_seconds $((a[0] - b[0])))" "$(ll_seconds $((a[1] - b[1])))" \
    "$([ $rc -eq 0 ] || echo "  (failed: $rc)")")
  [ -z "$LL_STAGE_TIMES" ] || echo "$line" >>"$LL_STAGE_TIMES"
  echo "-- $line"
  return $rc
}

ll_stage_summary() {
  echo "== time per stage"
  cat "$LL_STAGE_TIMES"
}
