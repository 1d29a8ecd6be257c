# The PDF and bookshelf description windows.
target_sources(llapp PRIVATE ${_rxx}/descriptionlayout.h ${_rxx}/descriptionlayout.cpp
  ${_rxx}/vmkpdfDescription.h ${_rxx}/vmkpdfDescription.cpp
  ${_rxx}/vmkbksDescription.h ${_rxx}/vmkbksDescription.cpp)
ll_add_test(NAME test_readerextras_descriptions LABEL app
  SOURCES ${_rxx}/tests/test_descriptions.cpp ${CMAKE_SOURCE_DIR}/platform/pdf/tests/pdf_fixtures.cpp
  LIBS llapp Qt6::Test)
target_include_directories(test_readerextras_descriptions PRIVATE ${CMAKE_SOURCE_DIR}/platform/pdf/tests)
