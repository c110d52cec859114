# Builds the release tree of one version, as the release server serves it:
#   <OUT>/latest/version.txt
#   <OUT>/v<VERSION>/checksums.txt
#   <OUT>/v<VERSION>/vellumdock-plugin.zip
#   <OUT>/v<VERSION>/vellumdock_<OS>_<ARCH>.tar.gz
# Usage: cmake -DVERSION=1.9.0 -DBINARY=build/vellumdock -DPLUGIN_DIR=build/plugin-dist
#              -DOUT=out/release [-DOS=linux] [-DARCH=amd64] -P cmake/PackageRelease.cmake
foreach(var VERSION BINARY PLUGIN_DIR OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackageRelease: ${var} is required")
  endif()
endforeach()
if(NOT DEFINED OS)
  set(OS linux)
endif()
if(NOT DEFINED ARCH)
  if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(ARCH arm64)
  else()
    set(ARCH amd64)
  endif()
endif()

set(vdir "${OUT}/v${VERSION}")
set(work "${OUT}/.work-${VERSION}")
file(REMOVE_RECURSE "${vdir}" "${work}")
file(MAKE_DIRECTORY "${vdir}" "${OUT}/latest" "${work}/bin" "${work}/plugin/vellumdock-plugin")

# The program archive: the executable as a regular file named vellumdock.
file(COPY_FILE "${BINARY}" "${work}/bin/vellumdock")
file(CHMOD "${work}/bin/vellumdock" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(archive "vellumdock_${OS}_${ARCH}.tar.gz")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${vdir}/${archive}" vellumdock
                WORKING_DIRECTORY "${work}/bin" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "PackageRelease: tar failed")
endif()

# The plugin zip: the built plugin (PLUGIN_DIR holds what the plugin build
# wrote), every entry under vellumdock-plugin/.
foreach(f manifest.json code.js ui.html)
  if(NOT EXISTS "${PLUGIN_DIR}/${f}")
    message(FATAL_ERROR "PackageRelease: ${PLUGIN_DIR}/${f} is missing (build the plugin first)")
  endif()
  file(COPY "${PLUGIN_DIR}/${f}" DESTINATION "${work}/plugin/vellumdock-plugin")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${vdir}/vellumdock-plugin.zip" --format=zip vellumdock-plugin
                WORKING_DIRECTORY "${work}/plugin" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "PackageRelease: zip failed")
endif()

file(SHA256 "${vdir}/vellumdock-plugin.zip" plugin_sum)
file(SHA256 "${vdir}/${archive}" archive_sum)
file(WRITE "${vdir}/checksums.txt" "${plugin_sum}  vellumdock-plugin.zip\n${archive_sum}  ${archive}\n")
file(WRITE "${OUT}/latest/version.txt" "${VERSION}\n")
file(REMOVE_RECURSE "${work}")
message(STATUS "release tree of ${VERSION} in ${OUT}")
