# Shelves, shelf indexes and the shelf search: sources and tests of the
# engine's shelf part. Included by CMakeLists.txt after the library target.
target_sources(vmkwam_objects PRIVATE
  src/shelf/shelf_entry.cpp
  src/shelf/shelf_files.cpp
  src/shelf/shelf_index.cpp
  src/shelf/shelf_order.cpp
  src/shelf/shelf_read.cpp
  src/shelf/shelf_search.cpp
  src/shelf/shelf_searchform.cpp
  src/shelf/shelf_stamps.cpp
  src/shelf/shelf_text.cpp)

# Catalogs are read through the catalog library's plain C reader, loaded
# the first time a catalog shelf is read: the engine names neither it nor
# the XML parser as needed libraries (only the reader's header is used).
target_sources(vmkwam_objects PRIVATE src/shelf/shelf_catalog.cpp)
target_include_directories(vmkwam_objects PRIVATE ${CMAKE_SOURCE_DIR}/catalog/include)
target_link_libraries(vmkwam_objects PUBLIC llplatform_dl)
target_link_libraries(vmkwam PRIVATE llplatform_dl)

if(TARGET llbkiwriter)
  ll_add_test(NAME engine_shelf_index_test LABEL native
    SOURCES tests/shelf_index_test.cpp
    LIBS vmkwam llbkiwriter)
  target_include_directories(engine_shelf_index_test PRIVATE tests ${VMKWAM_SRC_DIRS})
  ll_add_test(NAME engine_shelf_test LABEL native
    SOURCES tests/shelf_test.cpp $<TARGET_OBJECTS:vmkwam_objects>
    LIBS llplatform_fs llplatform_dl llbkiwriter Threads::Threads)
  target_include_directories(engine_shelf_test PRIVATE tests ${VMKWAM_SRC_DIRS} include)
  ll_add_test(NAME engine_shelf_searchform_test LABEL native
    SOURCES tests/shelf_searchform_test.cpp $<TARGET_OBJECTS:vmkwam_objects>
    LIBS llplatform_fs llplatform_dl llbkiwriter yvdnl27w Threads::Threads)
  target_include_directories(engine_shelf_searchform_test PRIVATE tests ${VMKWAM_SRC_DIRS} include)
  add_dependencies(engine_shelf_searchform_test ll_cptables ll_search_dictionaries)
  ll_add_test(NAME engine_shelf_words_test LABEL native
    SOURCES tests/shelf_words_test.cpp $<TARGET_OBJECTS:vmkwam_objects>
    LIBS llplatform_fs llplatform_dl llbkiwriter Threads::Threads)
  target_include_directories(engine_shelf_words_test PRIVATE tests ${VMKWAM_SRC_DIRS} include)
  add_dependencies(engine_shelf_words_test ll_cptables)
  # Shelves whose index or books change under the search, through the
  # search's seam.
  ll_add_test(NAME engine_shelf_changes_test LABEL native
    SOURCES tests/shelf_changes_test.cpp $<TARGET_OBJECTS:vmkwam_objects>
    LIBS llplatform_fs llplatform_dl llbkiwriter Threads::Threads)
  target_include_directories(engine_shelf_changes_test PRIVATE tests ${VMKWAM_SRC_DIRS} include)
  add_dependencies(engine_shelf_changes_test ll_cptables)
  add_dependencies(engine_shelf_index_test ll_cptables)
  add_dependencies(engine_shelf_test ll_cptables)
  # The shelf search against each book's own search, and its C entries,
  # through the library as programs load it.
  ll_add_test(NAME engine_shelf_agreement_test LABEL native
    SOURCES tests/shelf_agreement_test.cpp
    LIBS vmkwam llbkiwriter)
  target_include_directories(engine_shelf_agreement_test PRIVATE tests)
  add_dependencies(engine_shelf_agreement_test ll_cptables ll_search_dictionaries)
  # Every one-byte change of an index header's offsets and page numbers
  # against each book's own search: one test per field, in shards side by
  # side.
  ll_add_test(NAME engine_shelf_header_test LABEL native
    SOURCES tests/shelf_header_test.cpp
    LIBS vmkwam llbkiwriter SHARDS 4)
  target_include_directories(engine_shelf_header_test PRIVATE tests)
  add_dependencies(engine_shelf_header_test ll_cptables ll_search_dictionaries)
  # Every byte of a small index's occurrence entry page, code-list page
  # and dictionary nodes, read by the search form and searched through the
  # shelf-search entry: one sweep per structure, in shards side by side.
  ll_add_test(NAME engine_shelf_damage_test LABEL native
    SOURCES tests/shelf_damage_test.cpp $<TARGET_OBJECTS:vmkwam_objects>
    LIBS llplatform_fs llplatform_dl llbkiwriter yvdnl27w Threads::Threads SHARDS 4)
  target_include_directories(engine_shelf_damage_test PRIVATE tests ${VMKWAM_SRC_DIRS} include)
  add_dependencies(engine_shelf_damage_test ll_cptables ll_search_dictionaries)
  # Through the engine library, which finds the catalog library this
  # program loaded and initialised (the catalog's headers name Xerces and
  # ICU types).
  find_package(XercesC REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc)
  ll_add_test(NAME engine_shelf_catalog_test LABEL native
    SOURCES tests/shelf_catalog_test.cpp
    LIBS vmkwam QDXAPI XercesC::XercesC ICU::uc llbkiwriter)
  target_include_directories(engine_shelf_catalog_test PRIVATE tests)
  add_dependencies(engine_shelf_catalog_test ll_cptables)
endif()

# Word forms of the fuzzy search, through the linguistic library and the
# English search dictionary of the system folder.
if(TARGET llbkiwriter AND TARGET llbookwriter)
  ll_add_test(NAME engine_wordforms_test LABEL native
    SOURCES tests/wordforms_test.cpp $<TARGET_OBJECTS:vmkwam_objects>
    LIBS llplatform_fs llplatform_dl llbkiwriter llbookwriter yvdnl27w Threads::Threads)
  target_include_directories(engine_wordforms_test PRIVATE tests ${VMKWAM_SRC_DIRS} include)
  add_dependencies(engine_wordforms_test ll_cptables ll_search_dictionaries)
endif()
