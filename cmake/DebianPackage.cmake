# The Linux installation and its Debian package (cpack -G DEB in the build folder):
#   bin/lumicrop                      -> ../lib/x86_64-linux-gnu/lumicrop/lumicrop
#   lib/x86_64-linux-gnu/lumicrop/    the executable, its GUI module and icon.ico (src/CMakeLists.txt)
#   share/applications/, metainfo/    the menu entry "Grablet" and its AppStream description
#   share/icons/hicolor/              the icon as SVG and at every size icon.ico is made of
#   share/man/man1/, share/doc/grablet/
# The package's dependencies are read from the libraries the binaries link (dpkg-shlibdeps).

set(LUMICROP_APP_ID io.github.vemko.Grablet)
set(LUMICROP_PACKAGE_NAME grablet)
set(LUMICROP_PACKAGE_MAINTAINER "vemko <vemko@grablet.invalid>"
    CACHE STRING "The Maintainer field of the Debian package and its changelog")
set(_data ${PROJECT_SOURCE_DIR}/data/linux)
set(_doc share/doc/${LUMICROP_PACKAGE_NAME})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The link is made once in the build folder and installed as a link. Being a private folder, the app folder
# is not one of the linker's, so the package needs no ldconfig call (CPack adds one for shared objects
# directly below /usr/lib).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin-link)
file(CREATE_LINK ../${LUMICROP_APP_DIR}/lumicrop ${CMAKE_BINARY_DIR}/bin-link/lumicrop SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/bin-link/lumicrop DESTINATION bin)

install(FILES ${_data}/${LUMICROP_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_data}/${LUMICROP_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/icon.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${LUMICROP_APP_ID}.svg)
foreach(size IN LISTS ICON_SIZES)
  install(FILES ${LUMICROP_ICON_DIR}/icon-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${LUMICROP_APP_ID}.png)
endforeach()
# Manual pages and changelogs go in compressed with gzip -9n (no name, no time stamp), as Debian wants them.
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/lumicrop.1.gz
  COMMAND ${GZIP} -9nc ${_data}/lumicrop.1 > ${CMAKE_BINARY_DIR}/lumicrop.1.gz
  DEPENDS ${_data}/lumicrop.1)
add_custom_target(lumicrop_man ALL DEPENDS ${CMAKE_BINARY_DIR}/lumicrop.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/lumicrop.1.gz DESTINATION share/man/man1)
install(FILES ${_data}/copyright DESTINATION ${_doc})
# The changelog names the version, which is read when the files are installed (a package is being made).
install(CODE "
  set(LUMICROP_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(LUMICROP_VERSION \"${PROJECT_VERSION}\")
  set(LUMICROP_PACKAGE_NAME \"${LUMICROP_PACKAGE_NAME}\")
  set(LUMICROP_PACKAGE_MAINTAINER \"${LUMICROP_PACKAGE_MAINTAINER}\")
  set(LUMICROP_CHANGELOG \"${CMAKE_BINARY_DIR}/changelog\")
  set(GZIP \"${GZIP}\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake)

set(CPACK_PACKAGE_NAME ${LUMICROP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR vemko)
set(CPACK_PACKAGE_CONTACT "${LUMICROP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshot tool with region capture, annotations and long screenshots")
set(CPACK_PACKAGE_DESCRIPTION "\
Grablet stays in the tray and answers a hotkey (Ctrl+Alt+A): the desktop
freezes under a dimmed overlay, a region is dragged out, marked up with
rectangles, ellipses, pen strokes, texts and mosaic, and copied to the
clipboard or saved as PNG or JPEG. A long screenshot stitches content
scrolled under the region into one tall image. The command lumicrop --cli
captures the screen or a region of it into a PNG file without a window.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Control files with the modes Debian's policy asks for, whatever the umask of the one who packs.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The version is read again when the package is made: a tree changed after configuring still says so.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_LUMICROP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
