# Builds the web page with npm + Vite into ${ORV_UI_DIST}. The page is then compressed into the
# executable's asset table (context/), so nothing under ui/ is read at run time.
find_program(NPM npm REQUIRED)
set(ORV_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(ORV_NODE_STAMP ${CMAKE_SOURCE_DIR}/node_modules/.package-lock.json)
set(ORV_GENERATED_ASSETS ${CMAKE_BINARY_DIR}/ui-assets)
set(ORV_CONTACT_SHEETS ${CMAKE_BINARY_DIR}/contact-sheets)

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

# Artwork and fonts: drawn by a deterministic script into the build tree before the page build.
file(GLOB ORV_ASSET_GENERATOR CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/scripts/generate-assets.ts ${CMAKE_SOURCE_DIR}/scripts/assets/*.ts)
add_custom_command(
  OUTPUT ${ORV_CONTACT_SHEETS}/digests.txt
  COMMAND ${NPM} run --silent build:assets -- --out ${ORV_GENERATED_ASSETS} --sheets ${ORV_CONTACT_SHEETS}
  DEPENDS ${ORV_NODE_STAMP} ${ORV_ASSET_GENERATOR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Drawing the icon themes, pictures and fonts"
  VERBATIM)

add_custom_command(
  OUTPUT ${ORV_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND} -E env ORV_UI_OUT_DIR=${ORV_UI_DIST} ORV_GENERATED_ASSETS_DIR=${ORV_GENERATED_ASSETS}
          ${NPM} run --silent build:ui
  DEPENDS ${ORV_NODE_STAMP} ${ORV_UI_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.ts ${ORV_CONTACT_SHEETS}/digests.txt
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Building the interface"
  VERBATIM)

add_custom_target(orv_ui DEPENDS ${ORV_UI_DIST}/index.html)
