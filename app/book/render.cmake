# The book object and topic rendering: sources of llapp and their tests.
set(_render ${CMAKE_CURRENT_LIST_DIR})
target_sources(llapp PRIVATE
  ${_render}/vmkHTMLEncoder.cpp
  ${_render}/vmkRenderPorts.cpp
  ${_render}/vmkPictureDirectory.cpp
  ${_render}/vmkcallGraphics.cpp
  ${_render}/vmkjXObj.cpp
  ${_render}/vmkjXPicture.cpp
  ${_render}/vmkjtopic.cpp
  ${_render}/vmkjtopicBlocks.cpp
  ${_render}/vmkjtopicFormat.cpp
  ${_render}/vmkjtopicItems.cpp
  ${_render}/vmkjtopicControl.cpp
  ${_render}/vmkDumpWriter.cpp
  ${_render}/vmkContentsCache.cpp
  ${_render}/vmkjbook.cpp)
# The book file's layout is the engine's header-only module.
target_include_directories(llapp PUBLIC ${CMAKE_SOURCE_DIR}/engine/include)
# Books are read through the engine and pictures and tables converted by
# the converter libraries: the application needs all four.
foreach(_lib vmkwam vmkimage vmkmet vmktable)
  if(NOT TARGET ${_lib})
    message(FATAL_ERROR "The application needs ${_lib}: configure its folder too (LL_PARTS)")
  endif()
endforeach()
target_sources(llapp PRIVATE ${_render}/vmkEngineBinding.cpp)
target_link_libraries(llapp PUBLIC vmkwam PRIVATE vmkimage vmkmet vmktable)

set(_render_tests ${_render}/tests)
foreach(_t encoder format blocks topic picture book)
  if(EXISTS ${_render_tests}/test_render_${_t}.cpp)
    ll_add_test(NAME test_render_${_t} LABEL app
      SOURCES ${_render_tests}/test_render_${_t}.cpp ${_render_tests}/render_test_support.cpp
      LIBS llapp Qt6::Widgets)
    target_include_directories(test_render_${_t} PRIVATE ${_render} ${_render_tests})
  endif()
endforeach()

# Books read on two threads at once; also run under ThreadSanitizer.
if(TARGET vmkwam AND TARGET ll_books)
  ll_add_test(NAME test_render_threads LABEL "app;threads"
    SOURCES ${_render_tests}/test_render_threads.cpp ${_render_tests}/render_test_support.cpp
    LIBS llapp Qt6::Widgets)
  target_include_directories(test_render_threads PRIVATE ${_render} ${_render_tests})
  foreach(_laid_out ll_books ll_cptables ll_sysfiles)
    if(TARGET ${_laid_out})
      add_dependencies(test_render_threads ${_laid_out})
    endif()
  endforeach()
endif()

# Pages of real books: the engine reads what the book writer wrote.
if(TARGET vmkwam AND TARGET llbookwriter AND EXISTS ${_render_tests}/test_render_pages.cpp)
  ll_add_test(NAME test_render_pages LABEL app
    SOURCES ${_render_tests}/test_render_pages.cpp ${_render_tests}/render_test_support.cpp
    LIBS llapp llbookwriter Qt6::Widgets)
  target_include_directories(test_render_pages PRIVATE ${_render} ${_render_tests})
  if(TARGET ll_books)
    add_dependencies(test_render_pages ll_books)
  endif()
  ll_add_test(NAME test_contents_cache LABEL app
    SOURCES ${_render_tests}/test_contents_cache.cpp ${_render_tests}/render_test_support.cpp
    LIBS llapp llbookwriter Qt6::Widgets)
  target_include_directories(test_contents_cache PRIVATE ${_render} ${_render_tests})
endif()
