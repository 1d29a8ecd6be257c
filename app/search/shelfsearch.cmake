# The library window's searches: the shelf and bookshelf search dialogs over
# a worker thread, and Quick Search with its PDF request file.
target_sources(llapp PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/vmkShelfSearchRules.h ${CMAKE_CURRENT_SOURCE_DIR}/vmkShelfSearchRules.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vmkShelfSearchRun.h ${CMAKE_CURRENT_SOURCE_DIR}/vmkShelfSearchRun.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vmksearchShelf.h ${CMAKE_CURRENT_SOURCE_DIR}/vmksearchShelf.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vmksearchIndexedShelf.h ${CMAKE_CURRENT_SOURCE_DIR}/vmksearchIndexedShelf.cpp)

foreach(area shelfrules shelfdialogs)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_search_${area}.cpp)
    ll_add_test(NAME test_search_${area} LABEL app
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_search_${area}.cpp
      LIBS llapp Qt6::Test)
    if(TARGET llbkiwriter)
      target_link_libraries(test_search_${area} PRIVATE llbkiwriter)
    endif()
    if(TARGET ll_sysfiles)
      add_dependencies(test_search_${area} ll_sysfiles)
    endif()
  endif()
endforeach()
