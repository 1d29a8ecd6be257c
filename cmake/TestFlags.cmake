# How a test program's own sources compile (ll_add_test calls ll_test_flags).

# LL_TEST_OPTIMIZE: the optimisation of the test programs' own sources. They
# run once a test, so optimising them costs more compile time than it saves
# at run time; the libraries under test keep the build type's flags, and the
# sanitizers instrument both. gcc's -Og compiles as fast as -O0 and keeps
# its flow-based warnings; clang's -Og is -O1.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_ll_test_optimize -Og)
else()
  set(_ll_test_optimize -O0)
endif()
set(LL_TEST_OPTIMIZE ${_ll_test_optimize} CACHE STRING "Optimisation of the test programs' own sources")

# ll_test_flags(TARGET SOURCES...): the test program TARGET, whose own
# sources are SOURCES, compiles with LL_TEST_OPTIMIZE. In the fuzz tree it
# leaves out the coverage instrumentation, which only the fuzz targets and
# the libraries they reach need.
function(ll_test_flags target)
  if(LL_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${LL_TEST_OPTIMIZE})
  endif()
  if(LL_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
endfunction()

# ll_test_optimized(TARGET...): test programs whose own code does the heavy
# work (reading back whole books it wrote) keep the build type's
# optimisation: without it they run longer than their compile saves.
function(ll_test_optimized)
  foreach(target IN LISTS ARGN)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM options ${LL_TEST_OPTIMIZE})
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endforeach()
endfunction()

# ll_test_header_program(NAME LIBS <targets...> HEADERS <headers...>): a
# program of the test programs' flags that links LIBS and only precompiles
# HEADERS, so that test programs of the same flags take them with
# `target_precompile_headers(<test> REUSE_FROM NAME)`.
function(ll_test_header_program name)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  ll_test_flags(${name})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()
