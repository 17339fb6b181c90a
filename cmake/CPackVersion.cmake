# Read by cpack: the package takes the version the build was made with (version.txt, written by
# cmake/NoxelVersion.cmake), so that every commit packages as a newer version.
if(EXISTS "${CPACK_NOXEL_VERSION_FILE}")
  file(STRINGS "${CPACK_NOXEL_VERSION_FILE}" lines)
  list(GET lines 0 version)
  set(CPACK_PACKAGE_VERSION "${version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${version}")
endif()
