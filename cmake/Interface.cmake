# Builds the web page with npm + Vite into ${ORV_UI_DIST}. The page is then compressed into the
# executable's asset table (context/), so nothing under ui/ is read at run time.
find_program(NPM npm REQUIRED)
set(ORV_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(ORV_NODE_STAMP ${CMAKE_SOURCE_DIR}/node_modules/.package-lock.json)

file(GLOB_RECURSE ORV_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.tsx ${CMAKE_SOURCE_DIR}/ui/*.css
  ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/assets/*)

add_custom_command(
  OUTPUT ${ORV_NODE_STAMP}
  COMMAND ${NPM} ci --no-audit --no-fund
  DEPENDS ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Installing the interface's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${ORV_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env ORV_UI_OUT_DIR=${ORV_UI_DIST} ${NPM} run --silent build:ui
  DEPENDS ${ORV_NODE_STAMP} ${ORV_UI_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Building the interface"
  VERBATIM)

add_custom_target(orv_ui DEPENDS ${ORV_UI_DIST}/index.html)
