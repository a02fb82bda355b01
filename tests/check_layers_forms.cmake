# cmake -DSOURCE_DIR=<src> -DSCRATCH=<folder> -P check_layers_forms.cmake: the layer check passes on a
# copy of src/, fails on every form of include that reaches a higher folder from core, and passes again
# on the forms that stay within the order.

set(check ${CMAKE_CURRENT_LIST_DIR}/../cmake/CheckLayers.cmake)
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${SOURCE_DIR}/ DESTINATION ${SCRATCH}/src)
set(src ${SCRATCH}/src)
# A folder of core named like a higher one: a quoted name finds its header there first.
file(WRITE ${src}/core/menu/beside.h "#pragma once\n")

# Runs the check on the scratch copy; sets passed and the check's output.
function(run_check)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${src} -P ${check} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    set(passed TRUE PARENT_SCOPE)
  else()
    set(passed FALSE PARENT_SCOPE)
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check()
if(NOT passed)
  string(APPEND failures "the unchanged copy fails:\n${output}\n")
endif()

# file of the copy | include line | FAIL or PASS
set(cases
    "core/tempcopy.cpp|#include \"menu/menudraw.h\"|FAIL"
    "core/tempcopy.cpp|#include \"../menu/menudraw.h\"|FAIL"
    "core/tempcopy.cpp|#include \"../menu/absent.h\"|FAIL"
    "core/tempcopy.cpp|#include <menu/menudraw.h>|FAIL"
    "core/tempcopy.h|  #  include <app/absent.h>|FAIL"
    "core/menu/beside.h|#include \"../../menu/absent.h\"|FAIL"
    "core/tempcopy.cpp|#include \"./../runtime/absent.h\"|FAIL"
    "core/tempcopy.cpp|#include \"../platform/syserror.h\"|PASS"
    "core/tempcopy.cpp|#include <platform/syserror.h>|PASS"
    "core/tempcopy.cpp|#include \"../core/globals.h\"|PASS"
    "core/tempcopy.cpp|#include \"menu/beside.h\"|PASS"
    "core/menu/beside.h|#include \"../globals.h\"|PASS"
    "core/tempcopy.cpp|#include <QString>|PASS"
    "menu/traymenu.cpp|#include \"../core/globals.h\"|PASS")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  file(READ ${src}/${file} original)
  file(APPEND ${src}/${file} "${line}\n")
  run_check()
  file(WRITE ${src}/${file} "${original}")
  if(expected STREQUAL "FAIL" AND passed)
    string(APPEND failures "${file}: '${line}' passes the check\n")
  elseif(expected STREQUAL "FAIL" AND NOT output MATCHES "src/${file} \\(core\\) includes a higher folder")
    string(APPEND failures "${file}: '${line}' fails without naming the file:\n${output}\n")
  elseif(expected STREQUAL "PASS" AND NOT passed)
    string(APPEND failures "${file}: '${line}' fails the check:\n${output}\n")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
