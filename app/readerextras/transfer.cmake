# File and stream copies and downloads.
target_sources(llapp PRIVATE ${_rxx}/vmkFileTransfer.h ${_rxx}/vmkFileTransfer.cpp)
ll_add_test(NAME test_readerextras_transfer LABEL app
  SOURCES ${_rxx}/tests/test_file_transfer.cpp LIBS llapp)
