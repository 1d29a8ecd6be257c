# The linker of every program and shared library. Each tree links a few
# hundred of them; lld does it in about a third of the CPU time of the
# default ld.bfd (one thread a link: test.sh runs links side by side, and
# threads within one link add CPU time).
set(LL_LINKER lld CACHE STRING "Linker (-fuse-ld=), or empty for the compiler's default")
if(LL_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${LL_LINKER} LL_LINKER_${LL_LINKER}_WORKS)
  if(LL_LINKER_${LL_LINKER}_WORKS)
    add_link_options(-fuse-ld=${LL_LINKER})
    if(LL_LINKER STREQUAL "lld")
      add_link_options(LINKER:--threads=1)
    endif()
  else()
    message(STATUS "Linker ${LL_LINKER} not found: the compiler's default links")
  endif()
endif()
