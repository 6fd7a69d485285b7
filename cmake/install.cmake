# Installs the program for the desktop: the executable, its desktop entry (the handler of orv://
# links), the AppStream metainfo, the application icon at the icon theme's sizes, the manual page
# and the package documents. Prefix-aware (CMAKE_INSTALL_PREFIX, `cmake --install --prefix`) and
# DESTDIR-safe: every destination is relative.
include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)

set(ORV_APP_ID com.tavimor.desktop)
set(ORV_PACKAGE_NAME orv-desktop)
set(ORV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(ORV_GENERATED_DATA ${CMAKE_BINARY_DIR}/install-data)

# Installed folders get 0755 whatever the umask of whoever installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The application icon, drawn by the artwork generator at every size of the icon theme.
set(ORV_ICON_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/generate-assets.ts)
set(ORV_ICON_STAMP ${ORV_GENERATED_DATA}/hicolor.stamp)
add_custom_command(
  OUTPUT ${ORV_ICON_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORV_GENERATED_DATA}/hicolor
  COMMAND ${NPM} exec --no -- tsx ${ORV_ICON_SCRIPT} --hicolor ${ORV_GENERATED_DATA}/hicolor
  COMMAND ${CMAKE_COMMAND} -E touch ${ORV_ICON_STAMP}
  DEPENDS ${ORV_NODE_STAMP} ${ORV_ASSET_GENERATOR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Drawing the application icon for the icon theme"
  VERBATIM)

# Manual page and changelog are shipped compressed, without a time stamp in the gzip header.
set(ORV_COMPRESSED_DOCS)
foreach(source ${ORV_PACKAGING_DIR}/${ORV_PACKAGE_NAME}.1 ${ORV_PACKAGING_DIR}/changelog)
  get_filename_component(name ${source} NAME)
  set(copy ${ORV_GENERATED_DATA}/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND ORV_COMPRESSED_DOCS ${copy}.gz)
endforeach()
set(ORV_MANUAL_PAGE ${ORV_GENERATED_DATA}/${ORV_PACKAGE_NAME}.1.gz)
set(ORV_CHANGELOG ${ORV_GENERATED_DATA}/changelog.gz)

add_custom_target(orv_install_data ALL DEPENDS ${ORV_ICON_STAMP} ${ORV_COMPRESSED_DOCS})

# The shipped program, without the test switches even in a test build (src/CMakeLists.txt).
install(TARGETS ${ORV_SHIPPED_PROGRAM} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Its page extension, where the program looks for it: ORV_WEB_EXTENSIONS_FOLDER from the program's
# folder (bin/../lib/orv-desktop/web-extensions).
install(TARGETS orv-web-extension LIBRARY DESTINATION lib/orv-desktop/web-extensions
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${ORV_PACKAGING_DIR}/${ORV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORV_PACKAGING_DIR}/${ORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ORV_GENERATED_DATA}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${ORV_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ORV_PACKAGING_DIR}/copyright ${ORV_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORV_PACKAGE_NAME})

# Full RELRO for the installed program: its relocations are resolved at start and then read-only.
# (The test build's own program is linked alike.)
foreach(program orv-desktop ${ORV_SHIPPED_PROGRAM})
  target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
endforeach()
