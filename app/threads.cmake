# The worker-thread tests under ThreadSanitizer link llapp_threads, the
# application sources that their code reaches and nothing else, instead of
# all of llapp: the TSan tree builds these programs alone. Included
# once every folder has added its sources to llapp.
set(LL_THREAD_TESTS test_render_threads test_library_threads test_shelf_threads test_search_shelfdialogs
                    test_reader_threads)
# What those tests' objects pull from an archive of single-source objects
# (and one object per moc output), and the header of a class for moc that
# has no source of its own name. A source missing here fails the TSan
# tree's link, naming what it lacks; one too many only costs its compile.
set(LL_THREAD_SOURCES
  book/vmkHTMLEncoder.cpp book/vmkRenderPorts.cpp book/vmkPictureDirectory.cpp
  book/vmkcallGraphics.cpp book/vmkjXObj.cpp book/vmkjXPicture.cpp book/vmkjtopic.cpp
  book/vmkjtopicBlocks.cpp book/vmkjtopicFormat.cpp book/vmkjtopicItems.cpp
  book/vmkjtopicControl.cpp book/vmkDumpWriter.cpp book/vmkContentsCache.cpp book/vmkjbook.cpp
  book/vmkEngineBinding.cpp book/vmkregularfile.cpp book/vmkjitem.cpp book/vmkconfig.cpp
  book/vmkjnote.cpp book/vmksettingvalue.cpp book/vmkMemoryFiles.cpp book/vmkMadeFiles.cpp book/vmkgetStart.cpp book/dialogs/vmkPictureWindow.cpp
  book/dialogs/vmkDirectoryDialog.cpp library/IconRenderer.cpp library/ButtonHeaderRenderer.cpp
  library/vmkTableRows.cpp library/vmkLibraryTable.cpp library/vmkshelfTable.cpp
  library/vmkActiveDirs.cpp library/vmkLibraryWorkers.cpp
  library/vmkSearchGather.cpp library/vmkSearchLocate.cpp search/vmkBookSearch.cpp search/vmkSearchOptions.cpp
  search/vmkSearchPanel.cpp search/vmkShelfSearchRules.cpp search/vmkShelfSearchRun.cpp
  search/vmksearchShelf.cpp search/vmksearchIndexedShelf.cpp search/vmkjNotFound.cpp search/vmkBookFinder.cpp
  shelves/QDShelf.cpp shelves/shelftimestamps.cpp shelves/vmkjshelf.cpp shelves/vmkjshelfbks.cpp
  shelves/vmkjshelfqdx.cpp shelves/vmkjshelfengine.cpp shelves/regexmatch.cpp shelves/vmkjcase.cpp
  shelves/vmkjcaseScan.cpp shelves/vmkKeptThread.cpp shelves/dialogs/shelfdialogfonts.cpp
  shelves/dialogs/vmkbookListTable.cpp book/vmkHelperList.h
  book/vmkjbooklists.cpp book/vmkjindex.cpp book/dialogs/vmkjlistdialog.cpp book/dialogs/vmkjtopicid.cpp
  book/vmkjhistory.cpp search/vmksearchBook.cpp
  reader/vmkConsole.cpp reader/vmkReaderArgs.cpp reader/vmkBRIni.cpp reader/vmkWindowPlace.cpp
  reader/vmkTopicCache.cpp reader/vmkBookHeader.cpp reader/vmkBTree.cpp reader/vmkjTOC.cpp
  reader/vmktopicHistory.cpp reader/vmkBrowserControl.cpp reader/vmkbooFilter.cpp reader/vmktipWindow.cpp
  reader/vmkaboutBox.cpp reader/vmkpEditorPane.cpp reader/vmkNoteStrip.cpp reader/vmkBFrameState.cpp
  reader/vmkBFrame.cpp reader/vmkBFrameMenus.cpp reader/vmkBFrameEvents.cpp reader/vmkBFrameLinks.cpp
  reader/vmkaboutBook.cpp reader/vmkjnotes.cpp reader/vmkPrintJob.cpp)

# Every name here must be a source of llapp, in every tree, so that a rename
# shows at once and not only in the TSan tree.
get_target_property(_app_sources llapp SOURCES)
list(TRANSFORM LL_THREAD_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/app/ OUTPUT_VARIABLE _thread_sources)
foreach(_source IN LISTS _thread_sources)
  if(NOT _source IN_LIST _app_sources)
    message(FATAL_ERROR "app/threads.cmake names ${_source}, which is not a source of llapp")
  endif()
endforeach()

if(LL_SANITIZE_THREAD)
  add_library(llapp_threads STATIC ${_thread_sources})
  # Compiled and used as llapp is.
  foreach(_property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES PRECOMPILE_HEADERS
                    INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_LIBRARIES)
    get_target_property(_value llapp ${_property})
    if(_value)
      set_property(TARGET llapp_threads PROPERTY ${_property} ${_value})
    endif()
  endforeach()
  ll_unity(llapp_threads)
  foreach(_test IN LISTS LL_THREAD_TESTS)
    if(NOT TARGET ${_test})
      continue()
    endif()
    get_target_property(_libraries ${_test} LINK_LIBRARIES)
    list(TRANSFORM _libraries REPLACE "^llapp$" llapp_threads)
    set_property(TARGET ${_test} PROPERTY LINK_LIBRARIES ${_libraries})
  endforeach()
endif()
