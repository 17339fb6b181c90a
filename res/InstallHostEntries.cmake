# Run by `cmake --install` (and cpack) with the install-time prefix: writes the man page with
# the installed paths, links XScreenSaver's hack entry to the saver and writes MATE's theme,
# which names that entry.
set(prefix "${CMAKE_INSTALL_PREFIX}")
# The build's version (cmake/NoxelVersion.cmake) and the date of its commit.
file(STRINGS "${NOXEL_VERSION_FILE}" versionLines)
list(GET versionLines 0 PROJECT_VERSION)
list(GET versionLines 1 versionDate)
set(NOXEL_BINDIR "${prefix}/${NOXEL_BIN_REL}")
set(NOXEL_HACKDIR "${prefix}/${NOXEL_LIBEXEC_REL}/xscreensaver")
set(NOXEL_DATADIR "${prefix}/${NOXEL_DATA_REL}")
set(NOXEL_CONFIGDIR "${NOXEL_DATADIR}/xscreensaver/config")
set(NOXEL_DOCDIR "${prefix}/${NOXEL_DOC_REL}")

# The package's changelog in Debian's form, one entry for the version at hand; the project's
# history is its git log.
set(changelog "$ENV{DESTDIR}${NOXEL_DOCDIR}/changelog")
message(STATUS "Installing: ${changelog}.gz")
file(WRITE "${changelog}"
     "noxel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Noxel ${PROJECT_VERSION}. The history of every change is the project's\n"
     "    git log.\n\n"
     " -- ${NOXEL_CONTACT}  ${versionDate}\n")
execute_process(COMMAND gzip -9nf "${changelog}" RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
  message(FATAL_ERROR "gzip ${changelog} failed")
endif()

# Compressed, as Debian's policy wants man pages; man reads both. -n keeps the package
# reproducible (no name or time stamp in the gzip header).
set(man "$ENV{DESTDIR}${prefix}/${NOXEL_MAN_REL}/man1/noxel-saver.1")
message(STATUS "Installing: ${man}.gz")
configure_file("${NOXEL_SOURCE}/noxel-saver.1" "${man}" @ONLY)
execute_process(COMMAND gzip -9nf "${man}" RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
  message(FATAL_ERROR "gzip ${man} failed")
endif()
# XScreenSaver's "Documentation" button runs `man noxel`: the same page in section 6, where the
# hacks' pages are.
set(man6 "$ENV{DESTDIR}${prefix}/${NOXEL_MAN_REL}/man6/noxel.6.gz")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${prefix}/${NOXEL_MAN_REL}/man6")
file(CREATE_LINK "../man1/noxel-saver.1.gz" "${man6}" SYMBOLIC)
message(STATUS "Installing: ${man6} -> ../man1/noxel-saver.1.gz")

set(link "$ENV{DESTDIR}${NOXEL_HACKDIR}/noxel")
file(RELATIVE_PATH target "${NOXEL_HACKDIR}" "${NOXEL_BINDIR}/noxel-saver")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${NOXEL_HACKDIR}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
message(STATUS "Installing: ${link} -> ${target}")

# mate-screensaver lists the desktop files of this folder whose category is Screensaver; the id
# it stores for this one is "screensavers-noxel".
set(theme "$ENV{DESTDIR}${NOXEL_DATADIR}/applications/screensavers/noxel.desktop")
message(STATUS "Installing: ${theme}")
# The build's copy carries the translated Comment (po/).
configure_file("${NOXEL_MATE_TEMPLATE}" "${theme}" @ONLY)
