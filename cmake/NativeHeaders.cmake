# The native libraries' test programs, one or two sources each, all parse
# GoogleTest and much the same standard headers: half of each compile in the
# sanitizer trees. One precompiled header serves them all, made by a program
# of their flags (a header is refused by clang when the optimisation, the
# sanitizers or PIE differ). Programs whose flags differ parse their own:
# those that keep the build type's optimisation (ll_test_optimized) and those
# that take Qt's usage requirements. The TSan tree builds one of them, too
# few to pay for the header.

set(LL_NATIVE_TEST_HEADERS
  <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
  <iterator> <map> <random> <set> <sstream> <string> <thread> <vector>)

# ll_links_qt(TARGET OUT): OUT is true when TARGET links Qt, directly or
# through the libraries it links.
function(ll_links_qt target out)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${current} ${property})
      if(libraries)
        foreach(library IN LISTS libraries)
          # $<LINK_ONLY:x> and the like name a target inside.
          string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" library "${library}")
          list(APPEND pending ${library})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# ll_own_option_sources_parse_alone(TARGET): a source that TARGET compiles
# with options of its own (hidden visibility) parses its own headers: clang
# refuses a precompiled header made with other options.
function(ll_own_option_sources_parse_alone target)
  ll_source_paths(${target} paths)
  foreach(path IN LISTS paths)
    get_source_file_property(own ${path} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(own)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# ll_native_test_headers(): called once every folder has added its tests.
function(ll_native_test_headers)
  if(NOT LL_PRECOMPILE_HEADERS OR LL_SANITIZE_THREAD OR NOT TARGET GTest::gtest)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY LL_TESTS_native)
  set(users)
  foreach(test IN LISTS tests)
    get_target_property(options ${test} COMPILE_OPTIONS)
    if(LL_TEST_OPTIMIZE AND NOT "${LL_TEST_OPTIMIZE}" IN_LIST options)
      continue()
    endif()
    ll_links_qt(${test} qt)
    if(NOT qt)
      list(APPEND users ${test})
    endif()
  endforeach()
  if(NOT users)
    return()
  endif()
  ll_test_header_program(ll_native_test_headers LIBS GTest::gtest HEADERS ${LL_NATIVE_TEST_HEADERS})
  foreach(test IN LISTS users)
    target_precompile_headers(${test} REUSE_FROM ll_native_test_headers)
    ll_own_option_sources_parse_alone(${test})
  endforeach()
endfunction()
