# Read by cpack before it makes a package: the version it carries is that of the tree at this moment.
include(${CPACK_LUMICROP_SOURCE_DIR}/cmake/PackageVersion.cmake)
lumicrop_package_version("${CPACK_LUMICROP_SOURCE_DIR}" "${CPACK_PACKAGE_VERSION}" CPACK_DEBIAN_PACKAGE_VERSION)
