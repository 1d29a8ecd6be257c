# The benchmark programs that take the application library parse its common
# Qt headers from that library's precompiled header (made with the same
# flags) instead of once each: the Qt headers are half of such a compile.
# Only the parsing changes; every benchmark keeps its flags. (The other
# benchmarks parse their headers themselves: measured, loading a
# precompiled header of the standard library and Google Benchmark costs
# them about as much as parsing it.)
if(NOT LL_PRECOMPILE_HEADERS OR NOT TARGET llapp)
  return()
endif()
get_property(_bench_dirs DIRECTORY PROPERTY SUBDIRECTORIES)
foreach(_dir IN LISTS _bench_dirs)
  get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    get_target_property(_libraries ${_target} LINK_LIBRARIES)
    if(_type STREQUAL "EXECUTABLE" AND "llapp" IN_LIST _libraries)
      target_precompile_headers(${_target} REUSE_FROM llapp)
    endif()
  endforeach()
endforeach()
