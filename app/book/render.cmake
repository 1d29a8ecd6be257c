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
  ${_render}/vmkjbook.cpp)
if(TARGET vmkwam AND EXISTS ${CMAKE_SOURCE_DIR}/engine/include/vmkwam/binding.h)
  target_sources(llapp PRIVATE ${_render}/vmkEngineBinding.cpp)
  target_compile_definitions(llapp PRIVATE LL_HAVE_VMKWAM)
  target_include_directories(llapp PRIVATE ${CMAKE_SOURCE_DIR}/engine/include)
  target_link_libraries(llapp PUBLIC vmkwam)
endif()
if(TARGET vmkimage)
  target_compile_definitions(llapp PRIVATE LL_HAVE_VMKIMAGE)
  target_link_libraries(llapp PUBLIC vmkimage)
endif()

set(_render_tests ${_render}/tests)
foreach(_t encoder format blocks topic picture book)
  if(EXISTS ${_render_tests}/test_render_${_t}.cpp)
    ll_add_test(NAME test_render_${_t} LABEL app
      SOURCES ${_render_tests}/test_render_${_t}.cpp ${_render_tests}/render_test_support.cpp
      LIBS llapp Qt6::Widgets)
    target_include_directories(test_render_${_t} PRIVATE ${_render} ${_render_tests})
  endif()
endforeach()
