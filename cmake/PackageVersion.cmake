# The version a package carries: the project's, with "+dirty" when the source tree has changes that are not
# committed, so that such a package never passes for the release it is near. Outside a git checkout (a
# source archive) it is the project's version alone. Read at configure time (the Windows resources) and
# again when CPack makes a package, which is the moment that counts for the .deb.
function(lumicrop_package_version source_dir base out)
  set(version "${base}")
  if(EXISTS "${source_dir}/.git")
    find_program(LUMICROP_GIT git)
    if(LUMICROP_GIT)
      # Files git does not track are left out: nothing is built from them unless a tracked file names them.
      execute_process(COMMAND "${LUMICROP_GIT}" -C "${source_dir}" status --porcelain --untracked-files=no
                      RESULT_VARIABLE status OUTPUT_VARIABLE changes ERROR_VARIABLE why)
    else()
      set(status 1)
      set(why "git is not installed")
    endif()
    if(NOT status EQUAL 0)
      # A tree that cannot be checked is not taken for a clean one.
      message(WARNING "cannot tell whether ${source_dir} has uncommitted changes (${why}): the version says dirty")
      set(version "${base}+dirty")
    elseif(NOT changes STREQUAL "")
      set(version "${base}+dirty")
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
