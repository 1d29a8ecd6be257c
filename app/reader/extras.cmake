# Notes dialog, printing and the book description: classes the reader
# window calls, with their tests.
set(_rx ${CMAKE_CURRENT_SOURCE_DIR})
target_sources(llapp PRIVATE
  ${_rx}/vmkaboutBook.h ${_rx}/vmkaboutBook.cpp
  ${_rx}/vmkjnotes.h ${_rx}/vmkjnotes.cpp
  ${_rx}/vmkPrintJob.h ${_rx}/vmkPrintJob.cpp)

foreach(area description notes print)
  ll_add_test(NAME test_reader_${area} LABEL app
    SOURCES ${_rx}/tests/test_reader_${area}.cpp ${CMAKE_SOURCE_DIR}/app/book/tests/render_test_support.cpp
    LIBS llapp Qt6::Test)
  target_include_directories(test_reader_${area} PRIVATE ${CMAKE_SOURCE_DIR}/app/book/tests
    ${CMAKE_SOURCE_DIR}/app/book)
  target_link_libraries(test_reader_${area} PRIVATE Qt6::PrintSupport)
endforeach()

# A print job's worker held while its window is closed; also run under
# ThreadSanitizer.
if(TARGET llbookwriter)
  ll_add_test(NAME test_reader_threads LABEL "app;threads"
    SOURCES ${_rx}/tests/test_reader_threads.cpp LIBS llapp llbookwriter Qt6::Test)
  foreach(_laid_out ll_books ll_cptables ll_sysfiles)
    if(TARGET ${_laid_out})
      add_dependencies(test_reader_threads ${_laid_out})
    endif()
  endforeach()
endif()
