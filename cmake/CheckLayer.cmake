# cmake -DLAYER=<name> -DALLOWED=<a,b,...> -DROOT=<source dir> -DSTAMP=<file>
#       -P CheckLayer.cmake
# Fails when a file of src/<LAYER>/ includes a header of a subsystem outside
# ALLOWED (the subsystem itself and the layers below it). Every folder of
# src/ is a subsystem; includes of anything else (system, third-party) are
# not looked at. On success, touches STAMP.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
file(GLOB subsystems LIST_DIRECTORIES true RELATIVE ${ROOT}/src ${ROOT}/src/*)
file(GLOB files ${ROOT}/src/${LAYER}/*.cpp ${ROOT}/src/${LAYER}/*.hpp)
list(SORT files)

set(below ${allowed})
list(REMOVE_ITEM below ${LAYER})
list(JOIN below ", " below_text)
if(below_text STREQUAL "")
  set(below_text "nothing outside itself")
endif()

set(failures "")
foreach(f ${files})
  file(READ ${f} content)
  string(REGEX MATCHALL "(^|\n)[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/[^\"\n]*\"" includes "${content}")
  foreach(inc ${includes})
    string(REGEX REPLACE "^\n?[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/([^\"\n]*)\"$" "\\1" sub "${inc}")
    string(REGEX REPLACE "^\n?[ \t]*#[ \t]*include[ \t]*\"([^\"\n]*)\"$" "\\1" header "${inc}")
    if(NOT sub IN_LIST subsystems OR sub IN_LIST allowed)
      continue()
    endif()
    # The line number: newlines before the directive, plus one.
    string(STRIP "${inc}" directive)
    string(FIND "${content}" "${directive}" at)
    string(SUBSTRING "${content}" 0 ${at} before)
    string(REGEX MATCHALL "\n" newlines "${before}")
    list(LENGTH newlines line)
    math(EXPR line "${line} + 1")
    file(RELATIVE_PATH rel ${ROOT} ${f})
    string(APPEND failures
      "${rel}:${line}: error: ${LAYER} may not include \"${header}\": ${sub} is not a layer below ${LAYER} "
      "(${LAYER} may use ${below_text})\n")
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Upward or sideways include:\n${failures}"
    "See the Layout section of README.md for what each folder may use.")
endif()
file(TOUCH ${STAMP})
