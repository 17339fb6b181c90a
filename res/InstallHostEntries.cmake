# Run by `cmake --install` (and cpack) with the install-time prefix: writes the man page with
# the installed paths and links XScreenSaver's hack entry to the saver.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(PROJECT_VERSION "${NOXEL_VERSION}")
set(NOXEL_BINDIR "${prefix}/${NOXEL_BIN_REL}")
set(NOXEL_HACKDIR "${prefix}/${NOXEL_LIBEXEC_REL}/xscreensaver")
set(NOXEL_CONFIGDIR "${prefix}/${NOXEL_DATA_REL}/xscreensaver/config")
set(NOXEL_DOCDIR "${prefix}/${NOXEL_DOC_REL}")

# Compressed, as Debian's policy wants man pages; man reads both. -n keeps the package
# reproducible (no name or time stamp in the gzip header).
set(man "$ENV{DESTDIR}${prefix}/${NOXEL_MAN_REL}/man1/noxel-saver.1")
message(STATUS "Installing: ${man}.gz")
configure_file("${NOXEL_SOURCE}/noxel-saver.1" "${man}" @ONLY)
execute_process(COMMAND gzip -9nf "${man}" RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
  message(FATAL_ERROR "gzip ${man} failed")
endif()

set(link "$ENV{DESTDIR}${NOXEL_HACKDIR}/noxel")
file(RELATIVE_PATH target "${NOXEL_HACKDIR}" "${NOXEL_BINDIR}/noxel-saver")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${NOXEL_HACKDIR}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
message(STATUS "Installing: ${link} -> ${target}")
