# The windows preset's toolchain: Debian's MinGW-w64 with the cross-built Qt of third_party/qt6-mingw.
# The archive is unpacked once per content into the source tree's build folder (a fixed place, since
# toolchain files are read again for every try-compile), then Qt's own toolchain file takes over and
# chain-loads the MinGW-w64 one.
set(_qt_archive "${CMAKE_CURRENT_LIST_DIR}/../third_party/qt6-mingw/qt6-mingw.tar.xz")
file(SHA256 "${_qt_archive}" _qt_hash)
string(SUBSTRING "${_qt_hash}" 0 12 _qt_hash)
get_filename_component(_qt_root "${CMAKE_CURRENT_LIST_DIR}/../build/qt6-mingw-${_qt_hash}" ABSOLUTE)
if(NOT EXISTS "${_qt_root}/qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake")
  file(REMOVE_RECURSE "${_qt_root}.partial")
  file(ARCHIVE_EXTRACT INPUT "${_qt_archive}" DESTINATION "${_qt_root}.partial")
  file(RENAME "${_qt_root}.partial" "${_qt_root}")  # whole or not at all
endif()
set(LUMICROP_QT_WINDOWS_DIR "${_qt_root}/qt6-mingw")

set(QT_CHAINLOAD_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
# The host tools (moc, rcc, uic) are Debian's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
include("${LUMICROP_QT_WINDOWS_DIR}/lib/cmake/Qt6/qt.toolchain.cmake")
