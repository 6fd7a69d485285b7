# The Debian package, built by `cpack -G DEB` from the install rules of cmake/install.cmake.
# Run-time dependencies are computed by dpkg-shlibdeps from the libraries the executable links;
# only what it cannot see (programs and services used at run time) is listed by hand.
# Installing runs the desktop's own triggers (desktop database, icon cache): nothing of ours runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tavimor)
set(CPACK_PACKAGE_CONTACT "Orv Desktop developers <desktop@orv.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "end-to-end encrypted workspace for AI agents")
set(CPACK_PACKAGE_DESCRIPTION "\
Orv Desktop pairs this computer with AI agents, a local agent or agents
behind the Orv relay, and talks to them over end-to-end encrypted
WebSockets: the relay only ever sees sealed envelopes. It keeps device
keys in the system keyring, offers live voice with echo cancellation,
screenshots, files and notifications to the agents, and sits in the tray
with an Alt+Space quick launcher.

It is the desktop's handler of orv:// links.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orv.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A session bus carries the single-instance hand-over; python3 asks the local agent for its ticket;
# a Secret Service keeps credentials out of the fallback vault file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-dbus-session-bus | dbus-session-bus, python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")

include(CPack)
