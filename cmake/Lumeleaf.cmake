# Helpers shared by every folder.
include(${CMAKE_CURRENT_LIST_DIR}/TestFlags.cmake)

# ll_add_test(NAME <name> LABEL native|app SOURCES <files...> LIBS <targets...>
#             [SHARDS <n>])
# One GoogleTest executable = one CTest entry, or n entries <name>/1..n
# that each run a share of its tests (GoogleTest's sharding), so that ctest
# runs a long program's tests side by side. Tests run with the source and
# build folders in the environment so that fixtures and sys/ can be found.
function(ll_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;SHARDS" "SOURCES;LIBS" ${ARGN})
  ll_shared_test_sources(T_SOURCES ${T_NAME} ${T_LIBS})
  add_executable(${T_NAME} ${T_SOURCES})
  ll_automoc_when_needed(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  ll_test_flags(${T_NAME} ${T_SOURCES})
  # Each test program writes its temporary files (gtest's TempDir()) in a
  # folder of its own in its tree: programs that ctest runs side by side,
  # and other trees or clones testing at the same time, may choose the same
  # file names.
  set(tmp ${CMAKE_BINARY_DIR}/test-tmp/${T_NAME})
  file(MAKE_DIRECTORY ${tmp})
  # Collected for ll_tests_native and ll_tests_app (see the top folder).
  if("native" IN_LIST T_LABEL)
    set_property(GLOBAL APPEND PROPERTY LL_TESTS_native ${T_NAME})
  else()
    set_property(GLOBAL APPEND PROPERTY LL_TESTS_app ${T_NAME})
  endif()
  set(env "LL_SOURCE_DIR=${CMAKE_SOURCE_DIR};LL_BUILD_DIR=${CMAKE_BINARY_DIR};LL_SYS_DIR=${LL_SYS_DIR};QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;TEST_TMPDIR=${tmp}/")
  set(cost 0)
  list(FIND LL_LONG_TESTS ${T_NAME} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET LL_LONG_TESTS ${at} cost)
  endif()
  if(NOT T_SHARDS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600 ENVIRONMENT "${env}" COST ${cost})
    return()
  endif()
  foreach(k RANGE 1 ${T_SHARDS})
    math(EXPR index "${k} - 1")
    # The shards' files apart too: their tests may share names of files.
    file(MAKE_DIRECTORY ${tmp}/${k})
    string(REPLACE "TEST_TMPDIR=${tmp}/" "TEST_TMPDIR=${tmp}/${k}/" shard_env "${env}")
    add_test(NAME ${T_NAME}/${k} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME}/${k} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600 COST ${cost}
      ENVIRONMENT "${shard_env};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# The test programs that run longest (seconds under ASan and UBSan): ctest
# starts them first, so that a fresh tree, with no times of its own yet,
# does not end waiting on one of them started last.
set(LL_LONG_TESTS
  engine_damaged_test 40 yvd_wordengine_test 38 engine_shelf_header_test 30 engine_request_table_test 29
  bookwriter_test 23 engine_search_test 15 qdx_test_hostile 14 qdx_test_big_blocks 13
  tools_hostile_input_test 12 qdx_test_parser 11 qdx_test_commit 11
  test_vmkimage_convert 11 test_userdict_store 10 test_vmkimage_codec 10
  engine_shelf_damage_test 10 engine_directory_test 9)

# Test support sources that many test programs of different folders list:
# each compiles once per tree, into an object library the programs take
# their objects from, instead of once per program. The TSan tree compiles
# them per program, as it builds a narrower application library for its few.
set(LL_SHARED_TEST_SOURCES
  ${CMAKE_SOURCE_DIR}/app/book/tests/render_test_support.cpp
  ${CMAKE_SOURCE_DIR}/platform/pdf/tests/pdf_fixtures.cpp)

# ll_shared_test_sources(SOURCES-VAR TEST LIBS...): replaces, in the list
# SOURCES-VAR, each shared support source by the objects of its library,
# made at its first use with the usage requirements of that test's LIBS.
function(ll_shared_test_sources var test)
  if(LL_SANITIZE_THREAD)
    return()
  endif()
  set(sources)
  foreach(source IN LISTS ${var})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT path IN_LIST LL_SHARED_TEST_SOURCES)
      list(APPEND sources ${source})
      continue()
    endif()
    cmake_path(GET path STEM stem)
    set(library ll_shared_${stem})
    if(NOT TARGET ${library})
      add_library(${library} OBJECT ${path})
      cmake_path(GET path PARENT_PATH dir)
      target_include_directories(${library} PRIVATE ${dir})
      target_link_libraries(${library} PRIVATE ${ARGN} GTest::gtest)
      ll_automoc_when_needed(${library} ${path})
      ll_test_flags(${library})
    endif()
    list(APPEND sources $<TARGET_OBJECTS:${library}>)
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# ll_automoc_when_needed(TARGET SOURCES...): a program of a folder with
# AUTOMOC keeps it only when one of its sources (or a header of the same
# name beside it) declares something for moc: otherwise each build folder
# would run a moc step and compile an empty moc file for it.
function(ll_automoc_when_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
    foreach(file IN ITEMS ${path} ${header})
      if(EXISTS ${file})
        file(STRINGS ${file} moc REGEX "Q_(OBJECT|GADGET|NAMESPACE|PLUGIN_METADATA)|#include *[\"<](moc_[^\">]*|[^\">]*\\.moc)[\">]"
             LIMIT_COUNT 1)
        if(moc)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Subfolders of a folder that carry their own CMakeLists.txt.
function(ll_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ll_unity(TARGET...): with LL_UNITY, the targets' sources compile in batches
# of LL_UNITY_BATCH_SIZE, in the order they were added (sources added later,
# by any folder, join the batches). File-local names (anonymous namespaces,
# static functions, macros) must then differ between the files of a target;
# a source that cannot share a batch is marked SKIP_UNITY_BUILD_INCLUSION
# where it is added.
function(ll_unity)
  if(LL_UNITY)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${LL_UNITY_BATCH_SIZE})
  endif()
endfunction()

# ll_exports(TARGET DIR): the shared library TARGET exports what the linker
# version script DIR/exports.map lets out and nothing else. What it links in
# (the platform helpers, standard-library and Xerces instantiations) then
# binds inside it, so that two libraries' copies of a helper never stand in
# for each other. DIR/exports.list names the library's interface, one name
# (or pattern) a line; the ll_exports test holds the built library to it.
# A library stays loaded once loaded (-z nodelete): its process-wide state
# outlives a dlclose, as it did while its exported unique symbols kept it.
function(ll_exports target dir)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${dir}/exports.map" "LINKER:-z,nodelete")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/exports.map)
  set_property(GLOBAL APPEND PROPERTY LL_EXPORTS "$<TARGET_FILE_NAME:${target}>=${dir}/exports.list")
endfunction()

# ll_exports_test(): one test over every shared library of the system
# directory: each exports its list and nothing else, and none is left
# without a list. Called once every folder is configured.
function(ll_exports_test)
  get_property(libraries GLOBAL PROPERTY LL_EXPORTS)
  if(LL_FUZZ OR NOT libraries)
    return()
  endif()
  add_test(NAME ll_exports COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check-exports.sh ${LL_SYS_DIR} ${libraries})
  add_test(NAME ll_exports_selftest COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check-exports-selftest.sh ${LL_SYS_DIR}
                                            ${libraries})
  # Not labelled native: the plain tree, whose libraries ship, runs them
  # (the sanitizer tree, which runs the native tests, defines neither).
  set_tests_properties(ll_exports ll_exports_selftest PROPERTIES LABELS exports)
endfunction()

# ll_public_headers(TARGET CALL <code> [USES <targets...>] [DECLARED <filters...>]
#                   [C <headers...>]): a test that the
# headers of the calling folder's include/, the interface of the shared
# library TARGET, stand alone: with that folder the only one of the project
# on the include path, beside the include folders of the outside libraries
# USES names, each header compiles by itself, and a program that includes
# them all and runs <code> links against TARGET and those libraries. The
# plain tree runs it, whose libraries ship (a sanitized library would need
# its runtime at link time). With DECLARED, that program also takes the
# address of every function and variable the headers declare for TARGET
# to define (those whose qualified names hold one of the filters, found in
# clang's syntax tree): one TARGET does not export fails it. The headers C
# names (paths below include/) compile as C too.
function(ll_public_headers target)
  cmake_parse_arguments(H "" "CALL" "USES;DECLARED;C" ${ARGN})
  if(LL_FUZZ OR LL_SANITIZE OR LL_SANITIZE_THREAD)
    return()
  endif()
  set(includes)
  set(libraries $<TARGET_FILE:${target}>)
  foreach(use IN LISTS H_USES)
    get_target_property(dirs ${use} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
      list(APPEND includes -I${dir})
    endforeach()
    list(APPEND libraries $<TARGET_FILE:${use}>)
  endforeach()
  set(declared)
  if(H_DECLARED)
    find_program(LL_CLANGXX NAMES clang++ clang++-14 REQUIRED)
    set(declared --declared ${LL_CLANGXX} ${H_DECLARED} --)
  endif()
  set(cheaders)
  foreach(header IN LISTS H_C)
    list(APPEND cheaders --c=${header})
  endforeach()
  if(cheaders)
    list(PREPEND cheaders --cc=${CMAKE_C_COMPILER})
  endif()
  add_test(NAME ll_headers_${target}
           COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check-headers.sh ${declared} ${CMAKE_CXX_COMPILER}
                   ${CMAKE_CURRENT_SOURCE_DIR}/include "${H_CALL}" ${includes} ${cheaders} ${libraries})
  set_tests_properties(ll_headers_${target} PROPERTIES LABELS headers)
endfunction()

# LL_HOST_DIR names another build folder of the same sources (test.sh's
# plain tree, which builds the system directory): the generated files of
# this tree's system directory (books, dictionaries, tables, icons, the
# sample library) are then links to that folder's, and the writers are
# neither built nor run here. The tests and fuzz targets read those files
# when they run, so the other folder need only be built by then. Empty: the
# tree writes its own, as a tree built alone does.
set(LL_HOST_DIR "" CACHE PATH "Build folder whose generated system files this one links")
if(LL_HOST_DIR)
  file(REAL_PATH ${LL_HOST_DIR} _host BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
  file(REAL_PATH ${CMAKE_BINARY_DIR} _self)
  if(_host STREQUAL _self)
    message(FATAL_ERROR "LL_HOST_DIR names this build folder itself")
  endif()
  set(LL_HOST_DIR ${_host})
else()
  # Links left by an earlier configuration with LL_HOST_DIR would have this
  # tree's writers write through them into the other folder.
  file(GLOB_RECURSE _host_links LIST_DIRECTORIES false ${LL_SYS_DIR}/*)
  foreach(_file IN LISTS _host_links)
    if(IS_SYMLINK ${_file})
      file(REMOVE ${_file})
    endif()
  endforeach()
endif()

# ll_data(TARGET FILES...): TARGET (in ALL) lays out FILES, generated files
# of this build folder: with the commands its folder adds for them or, with
# LL_HOST_DIR, as links to the same paths of the host folder (the commands,
# which no target then uses, never run, and the writers they name are not
# built for them).
function(ll_data target)
  if(NOT LL_HOST_DIR)
    add_custom_target(${target} ALL DEPENDS ${ARGN})
    return()
  endif()
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${file})
    cmake_path(GET file PARENT_PATH dir)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${LL_HOST_DIR}/${rel} ${file} SYMBOLIC)
  endforeach()
  add_custom_target(${target} ALL)
endfunction()

# ll_generator(TARGET...): programs that the build runs to write sources or
# data and that link nothing sanitized compile without the sanitizers, which
# check the code under test, not what writes its tables.
function(ll_generator)
  foreach(target IN LISTS ARGN)
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(options ${target} ${property})
      if(options)
        list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
        set_property(TARGET ${target} PROPERTY ${property} ${options})
      endif()
    endforeach()
  endforeach()
endfunction()

# ll_source_paths(TARGET OUT): the absolute paths of TARGET's sources,
# leaving out generator expressions. (A source property belongs to the
# folder of the target that compiles it: set it with TARGET_DIRECTORY.)
function(ll_source_paths target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND paths ${path})
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()
