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
  set(source ${CMAKE_BINARY_DIR}/native_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
  add_executable(ll_native_test_headers EXCLUDE_FROM_ALL ${source})
  target_link_libraries(ll_native_test_headers PRIVATE GTest::gtest)
  ll_test_flags(ll_native_test_headers)
  target_precompile_headers(ll_native_test_headers PRIVATE ${LL_NATIVE_TEST_HEADERS})
  foreach(test IN LISTS users)
    target_precompile_headers(${test} REUSE_FROM ll_native_test_headers)
    ll_own_option_sources_parse_alone(${test})
  endforeach()
endfunction()

# In the fuzz tree, the native libraries' own sources under the sanitizers
# spend a tenth of each batch parsing the same standard headers: the
# libraries whose options agree share one precompiled header of them. (The
# other trees keep parsing them, so that a source that forgets an include
# still fails somewhere.)
set(LL_NATIVE_LIBRARY_HEADERS
  <algorithm> <array> <cstdint> <cstdio> <cstring> <map> <memory> <mutex> <new> <optional>
  <string> <string_view> <unordered_map> <vector>)

# ll_native_library_headers(TARGET...): the fuzz tree's shared headers for
# those of the libraries TARGET... that are compiled with the sanitizers.
function(ll_native_library_headers)
  if(NOT LL_PRECOMPILE_HEADERS OR NOT LL_FUZZ)
    return()
  endif()
  set(keys)
  foreach(target IN LISTS ARGN)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    ll_links_qt(${target} qt)
    # The header is C++: a target with C sources parses its own.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(NOT options MATCHES "-fsanitize=" OR reused OR own OR qt OR sources)
      continue()
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
    string(MD5 key "${options}|${visibility}|${inlines}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(members_${key})
      set(batches_${key} 0)
    endif()
    list(APPEND members_${key} ${target})
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    math(EXPR batches_${key} "${batches_${key}} + (${count} + ${LL_UNITY_BATCH_SIZE} - 1) / ${LL_UNITY_BATCH_SIZE}")
  endforeach()
  set(source ${CMAKE_BINARY_DIR}/native_library_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The shared precompiled headers are made beside this.\n")
  set(index 0)
  foreach(key IN LISTS keys)
    # A header costs about what parsing it saves in two compiles.
    if(batches_${key} LESS 3)
      continue()
    endif()
    list(GET members_${key} 0 first)
    set(holder ll_native_library_headers_${index})
    math(EXPR index "${index} + 1")
    add_library(${holder} OBJECT EXCLUDE_FROM_ALL ${source})
    foreach(property COMPILE_OPTIONS CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
      get_target_property(value ${first} ${property})
      if(value)
        set_property(TARGET ${holder} PROPERTY ${property} ${value})
      endif()
    endforeach()
    target_precompile_headers(${holder} PRIVATE ${LL_NATIVE_LIBRARY_HEADERS})
    foreach(target IN LISTS members_${key})
      target_precompile_headers(${target} REUSE_FROM ${holder})
      ll_own_option_sources_parse_alone(${target})
    endforeach()
  endforeach()
endfunction()
