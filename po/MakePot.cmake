# Writes the message catalogue template from the sources: cmake -DXGETTEXT=... -DSOURCE_DIR=...
# -DSOURCES_FILE=<file naming the sources, one a line, relative to SOURCE_DIR> -DVERSION=...
# -DOUTPUT=... -P MakePot.cmake
# The build runs it for noxel.pot, and the translation check runs it again so that it always
# compares with the sources as they are.
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --keyword=_ --keyword=N_ --add-comments=TRANSLATORS:
          --package-name=noxel --package-version=${VERSION} --sort-by-file --add-location=file --output=${OUTPUT}
          --files-from=${SOURCES_FILE}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
