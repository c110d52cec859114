# vd_plugin_build(<target> <version> <out-dir>): builds the Figma plugin
# (plugin/, TypeScript) into <out-dir> (manifest.json, code.js, ui.html) with
# the given version stamped in. Node.js builds it; the server never needs it.
# plugin/node_modules is installed from the committed lock file when missing.
find_program(VD_NODE node)
find_program(VD_NPM npm)
file(GLOB_RECURSE vd_plugin_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/plugin/src/*.ts ${PROJECT_SOURCE_DIR}/plugin/src/*.html ${PROJECT_SOURCE_DIR}/plugin/src/*.css)
list(APPEND vd_plugin_sources ${PROJECT_SOURCE_DIR}/plugin/manifest.json ${PROJECT_SOURCE_DIR}/plugin/build.mjs
  ${PROJECT_SOURCE_DIR}/plugin/package-lock.json)

function(vd_plugin_build target version out)
  if(NOT VD_NODE OR NOT VD_NPM)
    add_custom_target(${target}
      COMMAND ${CMAKE_COMMAND} -E echo "Building the Figma plugin needs Node.js and npm (apt-get install nodejs npm)."
      COMMAND ${CMAKE_COMMAND} -E false)
    return()
  endif()
  add_custom_command(OUTPUT ${out}/manifest.json ${out}/code.js ${out}/ui.html
    COMMAND sh -c "test -d node_modules || '${VD_NPM}' ci --no-audit --no-fund"
    COMMAND ${CMAKE_COMMAND} -E env VD_VERSION=${version} ${VD_NODE} build.mjs --out ${out}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/plugin
    DEPENDS ${vd_plugin_sources}
    COMMENT "Building the Figma plugin ${version}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out}/manifest.json)
endfunction()
