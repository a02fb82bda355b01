# cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake: fails when a file of one folder of src/ includes a
# header of a folder that stands later in CORVANE_LAYERS, or when a folder is missing from the list.
# A call back up goes through a function or an interface declared in the lower folder instead.

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

file(GLOB folders RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(faults "")
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  list(FIND CORVANE_LAYERS ${folder} own)
  if(own LESS 0)
    string(APPEND faults "src/${folder} has no place in CORVANE_LAYERS (cmake/Layers.cmake)\n")
    continue()
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([a-z0-9_]+)/.*$" "\\1" target "${line}")
      list(FIND CORVANE_LAYERS ${target} other)
      if(other GREATER own)
        file(RELATIVE_PATH shown ${SOURCE_DIR}/.. ${file})
        string(APPEND faults "${shown} (${folder}) includes a higher folder: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layer order:\n${faults}")
endif()
