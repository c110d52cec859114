# One static library per subsystem folder of src/, and the rule that keeps
# them in layers: a subsystem includes only its own headers and those of the
# subsystems it depends on (directly or through them).
#
#   vd_subsystem(<name> SOURCES <file>... [DEPENDS <subsystem>...])
#
# defines vd_<name> from src/<name>/<file>..., links it PUBLIC to vd_<dep> for
# each dependency, and checks, as part of building vd_<name>, every
# `#include "<subsystem>/..."` of src/<name>/ (sources, headers, entry
# points): naming a subsystem that is not in the dependency closure stops the
# build with the file and line. Third-party libraries and compile definitions
# are attached by the caller to the library that uses them.

# The subsystems that may be named in an include, known once declared.
set_property(GLOBAL PROPERTY VD_SUBSYSTEMS "")

function(vd_subsystem name)
  cmake_parse_arguments(S "" "" "SOURCES;DEPENDS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${name})
  list(TRANSFORM S_SOURCES PREPEND ${dir}/)
  add_library(vd_${name} STATIC ${S_SOURCES})
  target_include_directories(vd_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)

  # The closure: this subsystem, its dependencies and theirs.
  set(allowed ${name})
  foreach(dep ${S_DEPENDS})
    get_property(known GLOBAL PROPERTY VD_SUBSYSTEMS)
    if(NOT dep IN_LIST known)
      message(FATAL_ERROR "vd_subsystem(${name}): ${dep} is not declared before it")
    endif()
    target_link_libraries(vd_${name} PUBLIC vd_${dep})
    get_property(dep_allowed GLOBAL PROPERTY VD_LAYERS_${dep})
    list(APPEND allowed ${dep_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY VD_LAYERS_${name} ${allowed})
  set_property(GLOBAL APPEND PROPERTY VD_SUBSYSTEMS ${name})

  # The include check runs again whenever a file of the folder changes.
  file(GLOB checked CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp)
  set(stamp ${PROJECT_BINARY_DIR}/layers/${name}.checked)
  list(JOIN allowed "," allowed_arg)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DALLOWED=${allowed_arg} -DROOT=${PROJECT_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake
    COMMENT "Checking the includes of src/${name}"
    VERBATIM)
  add_custom_target(vd_${name}_layer DEPENDS ${stamp})
  add_dependencies(vd_${name} vd_${name}_layer)
endfunction()
