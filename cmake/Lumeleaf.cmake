# Helpers shared by every folder.
include(${CMAKE_CURRENT_LIST_DIR}/TestFlags.cmake)

# ll_add_test(NAME <name> LABEL native|app SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable = one CTest entry. Tests run with the source and
# build folders in the environment so that fixtures and sys/ can be found.
function(ll_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  ll_test_flags(${T_NAME} ${T_SOURCES})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  # Collected for ll_tests_native and ll_tests_app (see the top folder).
  if("native" IN_LIST T_LABEL)
    set_property(GLOBAL APPEND PROPERTY LL_TESTS_native ${T_NAME})
  else()
    set_property(GLOBAL APPEND PROPERTY LL_TESTS_app ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT 600
    ENVIRONMENT "LL_SOURCE_DIR=${CMAKE_SOURCE_DIR};LL_BUILD_DIR=${CMAKE_BINARY_DIR};LL_SYS_DIR=${LL_SYS_DIR};QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1")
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
  set_tests_properties(ll_exports PROPERTIES LABELS native)
endfunction()
