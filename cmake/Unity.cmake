# Batched compiles of the whole tree (LL_UNITY): included by the top folder
# once every folder has added its targets.

# Sources that keep a file-local name (a helper, a constant, a struct) that
# another source of the same target also defines compile alone when listed
# here. None is: such names are kept unique within a target (a batch's
# sources change whenever one is added).
set(LL_UNITY_ALONE)

# The application's folders batch the application library alone (see
# app/): its tests and the benchmarks are one or two sources a program.
ll_collect_targets(${CMAKE_SOURCE_DIR} "^(app|programs|bench)(/|$)" _batched STATIC_LIBRARY
                   SHARED_LIBRARY OBJECT_LIBRARY MODULE_LIBRARY EXECUTABLE)
ll_unity(${_batched})
if(TARGET llapp)
  list(APPEND _batched llapp)
endif()
# A source property belongs to the folder of the target that compiles it.
foreach(_target IN LISTS _batched)
  ll_source_paths(${_target} _paths)
  foreach(_path IN LISTS _paths)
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
