# cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake: fails when a file of one folder of src/ includes a
# header of a folder that stands later in CORVANE_LAYERS, or when a folder is missing from the list.
# A call back up goes through a function or an interface declared in the lower folder instead.
#
# Every include form counts: "folder/x.h" and <folder/x.h> through the include path src/, and a quoted
# name found beside the including file, "../folder/x.h" among them, by where it leads.

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

cmake_path(SET source NORMALIZE "${SOURCE_DIR}/")

# The folder of src/ that an include line of file leads to, or "" for a header outside src/.
function(included_folder file line result)
  string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*$" "\\1;\\2" parts "${line}")
  list(GET parts 0 delimiter)
  list(GET parts 1 name)
  cmake_path(GET file PARENT_PATH beside)
  cmake_path(APPEND beside "${name}" OUTPUT_VARIABLE header)
  cmake_path(NORMAL_PATH header)
  # A quoted name is looked for beside the file first; a name that climbs out of its folder leads
  # where it climbs to even when nothing is there yet.
  if(NOT delimiter STREQUAL "\"" OR (NOT EXISTS "${header}" AND NOT name MATCHES "^\\.\\.?/"))
    cmake_path(APPEND source "${name}" OUTPUT_VARIABLE header)
    cmake_path(NORMAL_PATH header)
  endif()
  set(folder "")
  cmake_path(IS_PREFIX source "${header}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH header BASE_DIRECTORY "${source}" OUTPUT_VARIABLE relative)
    string(REGEX MATCH "^[^/]+/" folder "${relative}")
    string(REGEX REPLACE "/$" "" folder "${folder}")
  endif()
  set(${result} "${folder}" PARENT_SCOPE)
endfunction()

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
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*[>\"]")
    foreach(line ${includes})
      included_folder(${file} "${line}" target)
      if(target STREQUAL "")
        continue()
      endif()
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
