# Libraries, all as Debian ships them (for Windows: Debian's MinGW-w64 packages, or header-only).

if(WIN32)
  # Header-only: expose only the nlohmann folder of the host's include directory, never the whole of it.
  find_path(NLOHMANN_JSON_HOST_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_json_dir ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_json_dir})
  file(CREATE_LINK ${NLOHMANN_JSON_HOST_INCLUDE}/nlohmann ${_json_dir}/nlohmann SYMBOLIC)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${_json_dir})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(PkgConfig REQUIRED)
  # xcb-render: the capture's first frame is dimmed inside the X server, so no pixel crosses to the client
  # before it is on the screen. xcb-xkb: the hotkey's auto-repeat told from new presses, and layout switches.
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr xcb-res xcb-render xcb-xkb)
  # sd-bus: the tray icon, its menu and notifications on the session bus.
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
endif()

# zlib: deflate for the command-line PNG writer (libz-mingw-w64-dev for Windows, linked statically so that
# no zlib1.dll has to ship beside the executable).
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
