# The Unicode tables of util/unicode (lower-casing, simple case folding, white
# space, printable characters), generated at build time from the Unicode
# Character Database that Debian's unicode-data package installs.
#
#   vd_unicode_tables(<target>)
#
# builds the small generator (cmake/UnicodeTables.cpp), runs it on the three
# data files and adds the result, unicode_tables.inc, to <target>'s private
# include path.

set(VD_UNICODE_DATA_DIR /usr/share/unicode CACHE PATH
  "folder with UnicodeData.txt, CaseFolding.txt and PropList.txt (Debian: unicode-data)")
set(VD_UNICODE_FILES UnicodeData.txt CaseFolding.txt PropList.txt)
list(JOIN VD_UNICODE_FILES ", " vd_unicode_file_list)
foreach(f ${VD_UNICODE_FILES})
  if(NOT EXISTS ${VD_UNICODE_DATA_DIR}/${f})
    message(FATAL_ERROR
      "${VD_UNICODE_DATA_DIR}/${f} is missing: the build generates its Unicode tables from it. "
      "Install Debian's unicode-data package (bash scripts/deps.sh does) or point "
      "VD_UNICODE_DATA_DIR at a folder holding ${vd_unicode_file_list}.")
  endif()
endforeach()

function(vd_unicode_tables target)
  add_executable(vd-unicode-tables ${PROJECT_SOURCE_DIR}/cmake/UnicodeTables.cpp)
  set(dir ${PROJECT_BINARY_DIR}/generated/unicode)
  set(out ${dir}/unicode_tables.inc)
  list(TRANSFORM VD_UNICODE_FILES PREPEND ${VD_UNICODE_DATA_DIR}/ OUTPUT_VARIABLE inputs)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND vd-unicode-tables ${inputs} ${out}
    DEPENDS vd-unicode-tables ${inputs}
    COMMENT "Generating the Unicode tables from ${VD_UNICODE_DATA_DIR}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
