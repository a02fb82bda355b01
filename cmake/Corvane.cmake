include(GoogleTest)

function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # g++ 12 reports std::string copies at -O3 as overlapping (a false positive of its -Wrestrict).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(CORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# corvane_library(<target> [SOURCES files...] [DEPENDS targets...])
# Without SOURCES every .cpp, .h, .ui and .qrc file of the calling folder is taken.
function(corvane_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  corvane_warnings(${target})
endfunction()

# corvane_tests(LIBS targets... [MAIN core|gui] [LABEL unit|gui|e2e] [PREFIX name])
# One test executable per <PREFIX>_*.cpp file of the calling folder (PREFIX test unless given).
function(corvane_tests)
  cmake_parse_arguments(ARG "" "MAIN;LABEL;PREFIX" "LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN core)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX test)
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PREFIX}_*.cpp)
  foreach(file ${files})
    get_filename_component(stem ${file} NAME_WE)
    set(target ${area}_${stem})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} corvane_test_main_${ARG_MAIN})
    corvane_warnings(${target})
    set_property(GLOBAL APPEND PROPERTY CORVANE_TESTS_${ARG_LABEL} ${target})
    gtest_discover_tests(${target}
      TEST_PREFIX "${target}."
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
                 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endforeach()
endfunction()

# corvane_benchmarks(LIBS targets...): one benchmark executable per bench_*.cpp of the calling folder.
function(corvane_benchmarks)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(file ${files})
    get_filename_component(stem ${file} NAME_WE)
    set(target ${area}_${stem})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} corvane_bench_main)
    corvane_warnings(${target})
    # One round of each, so that a benchmark that no longer runs fails the tests.
    add_test(NAME bench.${target} COMMAND ${target} --benchmark_min_time=0)
    set_tests_properties(bench.${target} PROPERTIES LABELS bench RUN_SERIAL ON ENVIRONMENT CORVANE_BENCH_ONCE=1 TIMEOUT 900)
  endforeach()
endfunction()

# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(corvane_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
