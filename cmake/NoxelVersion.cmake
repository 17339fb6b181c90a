# The version of this build: the release number, and in a git checkout also how many commits
# lead to HEAD and its short hash (0.1.0+git412.1a2b3c4), so that every commit packages as a new
# version that apt installs over the last one. In a tarball (no git) it is the release number.
# Run as a script at every build (-DSOURCE_DIR, -DRELEASE, -DOUT_DIR): writes NoxelVersion.h and
# version.txt there, touching them only when the version changed, so an unchanged version
# rebuilds nothing.

set(version "${RELEASE}")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-list --count HEAD
                  OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE countResult ERROR_QUIET)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE hashResult ERROR_QUIET)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1 --format=%cD HEAD
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(countResult EQUAL 0 AND hashResult EQUAL 0 AND count MATCHES "^[0-9]+$")
    set(version "${RELEASE}+git${count}.${hash}")
  endif()
endif()
if(NOT date)
  set(date "Thu, 01 Jan 2026 00:00:00 +0000")
endif()

file(WRITE "${OUT_DIR}/version.txt.new" "${version}\n${date}\n")
file(WRITE "${OUT_DIR}/NoxelVersion.h.new"
     "#pragma once\n// Made at build time by cmake/NoxelVersion.cmake.\n"
     "#define NOXEL_VERSION \"${version}\"\n")
foreach(f version.txt NoxelVersion.h)
  file(COPY_FILE "${OUT_DIR}/${f}.new" "${OUT_DIR}/${f}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT_DIR}/${f}.new")
endforeach()
