# The saved history of active directories.
target_sources(llapp PRIVATE ${_rxx}/vmkActiveDirHistory.h ${_rxx}/vmkActiveDirHistory.cpp)
ll_add_test(NAME test_readerextras_history LABEL app
  SOURCES ${_rxx}/tests/test_active_dir_history.cpp LIBS llapp)
