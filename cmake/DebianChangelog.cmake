# Installs share/doc/<package>/changelog.gz: one entry for the version being installed, dated by the last
# commit (the same tree gives the same file), or by the clock outside a git checkout.
include(${LUMICROP_SOURCE_DIR}/cmake/PackageVersion.cmake)
lumicrop_package_version("${LUMICROP_SOURCE_DIR}" "${LUMICROP_VERSION}" version)
set(commit "")
execute_process(COMMAND git -C "${LUMICROP_SOURCE_DIR}" log -1 --format=%h%n%aD
                RESULT_VARIABLE status OUTPUT_VARIABLE last ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(status EQUAL 0 AND last MATCHES "^([0-9a-f]+)\n(.+)$")
  set(commit "${CMAKE_MATCH_1}")
  set(date "${CMAKE_MATCH_2}")
else()
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
if(commit)
  set(what "Built from commit ${commit}")
  if(version MATCHES "\\+dirty$")
    string(APPEND what ", with changes not committed")
  endif()
else()
  set(what "Built from a source tree outside git")
endif()
file(WRITE "${LUMICROP_CHANGELOG}" "\
${LUMICROP_PACKAGE_NAME} (${version}) unstable; urgency=medium

  * ${what}.

 -- ${LUMICROP_PACKAGE_MAINTAINER}  ${date}
")
execute_process(COMMAND "${GZIP}" -9nf "${LUMICROP_CHANGELOG}" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${LUMICROP_CHANGELOG}.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/doc/${LUMICROP_PACKAGE_NAME}")
