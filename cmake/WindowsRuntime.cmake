# What lumicrop-gui.dll needs beside it on Windows: the toolkit's DLLs and plugins and the MinGW runtime.
# They are copied into the build's bin folder, so that the tests run the program as it ships, and
# installed beside the executable; scripts/package-windows.sh zips that folder.
set(_qt ${LUMICROP_QT_WINDOWS_DIR})
set(LUMICROP_WINDOWS_RUNTIME
  "${_qt}/bin/Qt6Core.dll|."
  "${_qt}/bin/Qt6Gui.dll|."
  "${_qt}/bin/Qt6Widgets.dll|."
  "${_qt}/plugins/platforms/qwindows.dll|platforms"
  "${_qt}/plugins/imageformats/qjpeg.dll|imageformats"
  "${_qt}/plugins/styles/qwindowsvistastyle.dll|styles"
)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE _path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_path "${_path}" REALPATH)
  if(NOT EXISTS "${_path}")
    message(FATAL_ERROR "The MinGW runtime DLL ${dll} is missing (g++-mingw-w64-x86-64-posix)")
  endif()
  list(APPEND LUMICROP_WINDOWS_RUNTIME "${_path}|.")
endforeach()

set(_copies)
foreach(entry ${LUMICROP_WINDOWS_RUNTIME})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 _file)
  list(GET entry 1 _dir)
  get_filename_component(_name "${_file}" NAME)
  set(_target "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${_dir}/${_name}")
  add_custom_command(OUTPUT "${_target}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_file}" "${_target}"
                     DEPENDS "${_file}" VERBATIM)
  list(APPEND _copies "${_target}")
  install(FILES "${_file}" DESTINATION "${_dir}")
endforeach()
add_custom_target(windows_runtime ALL DEPENDS ${_copies})
add_dependencies(lumicrop-gui windows_runtime)
