# The book finder and the lists of publications not found or not searched.
target_sources(llapp PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/vmkBookFinder.h ${CMAKE_CURRENT_SOURCE_DIR}/vmkBookFinder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vmkjNotFound.h ${CMAKE_CURRENT_SOURCE_DIR}/vmkjNotFound.cpp)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_search_finder.cpp)
  ll_add_test(NAME test_search_finder LABEL app
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_search_finder.cpp
    LIBS llapp Qt6::Test)
endif()
