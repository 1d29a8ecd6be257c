# Batched compiles of the whole tree (LL_UNITY): included by the top folder
# once every folder has added its targets.

# Sources that keep a file-local name (a helper, a constant, a struct) that
# another source of the same target also defines: each compiles alone.
set(LL_UNITY_ALONE
  catalog/src/qdx_instance.cpp
  catalog/src/qdx_shelf_dop.cpp
  catalog/src/qdx_shelf_index.cpp
  tools/bkiwriter/src/searchform.cpp
  tools/bookwriter/src/pictures.cpp
  tools/bookwriter/src/profile.cpp
  engine/src/codetable.cpp
  engine/src/search.cpp
  engine/src/shelf_index.cpp
  engine/src/shelf_files.cpp
  linguistic/core/dictionary/userdict_open.cpp
  linguistic/core/morph/morph_analyse.cpp
  linguistic/core/session/entry.cpp
  linguistic/core/spelling/spell_aid.cpp
  linguistic/core/tokenizer/tok_sentence.cpp
  linguistic/core/tokenizer/tok_rules.cpp
  linguistic/core/tokenizer/tok_tokenize.cpp
  linguistic/core/userdict/tests/test_dict_entry.cpp
  linguistic/modules/arabic/ara_core.cpp
  linguistic/modules/hebrew/heb_analyse.cpp
  linguistic/modules/japanese/jpn_lexicon.cpp
  linguistic/modules/module_check.cpp
  linguistic/modules/tamil/tam_words.cpp
  app/search/vmksearchIndexedShelf.cpp)

# The application's folders batch the application library alone (see
# app/): its tests and the benchmarks are one or two sources a program.
ll_collect_targets(${CMAKE_SOURCE_DIR} "^(app|programs|bench)(/|$)" _batched STATIC_LIBRARY
                   SHARED_LIBRARY OBJECT_LIBRARY MODULE_LIBRARY EXECUTABLE)
# Targets whose sources share too many such names to batch at all.
list(REMOVE_ITEM _batched lldictwriter)
ll_unity(${_batched})
if(TARGET llapp)
  list(APPEND _batched llapp)
endif()
# A source property belongs to the folder of the target that compiles it.
foreach(_target IN LISTS _batched)
  get_target_property(_sources ${_target} SOURCES)
  get_target_property(_dir ${_target} SOURCE_DIR)
  foreach(_source IN LISTS _sources)
    if(_source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY ${_dir} NORMALIZE OUTPUT_VARIABLE _path)
    cmake_path(RELATIVE_PATH _path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _rel)
    # Generated tables compile alone too: nothing to share, and their
    # names are the generator's.
    get_source_file_property(_generated ${_path} TARGET_DIRECTORY ${_target} GENERATED)
    if(_rel IN_LIST LL_UNITY_ALONE OR _generated)
      set_source_files_properties(${_path} TARGET_DIRECTORY ${_target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endforeach()
