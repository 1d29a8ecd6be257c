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
    foreach(_laid_out ll_sysfiles ll_cptables)
      if(TARGET ${_laid_out})
        add_dependencies(test_search_${area} ${_laid_out})
      endif()
    endforeach()
  endif()
endforeach()

# Books searched on two threads at once, for the ThreadSanitizer run.
if(TARGET test_search_shelfdialogs)
  add_test(NAME test_search_shelf_threads COMMAND test_search_shelfdialogs --gtest_filter=EngineShelf.TwoThreads*)
  set_tests_properties(test_search_shelf_threads PROPERTIES LABELS app TIMEOUT 600
    ENVIRONMENT "LL_SOURCE_DIR=${CMAKE_SOURCE_DIR};LL_BUILD_DIR=${CMAKE_BINARY_DIR};LL_SYS_DIR=${LL_SYS_DIR};QT_QPA_PLATFORM=offscreen")
endif()
