# Fails when a language lacks a message of the sources or has a fuzzy one: each .po is merged
# with a template made from the sources just now, and msgfmt --check --statistics must report
# every message translated. Run by ctest (test "translations.complete").
set(pot "${WORK_DIR}/noxel.pot")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(OUTPUT "${pot}")
include("${CMAKE_CURRENT_LIST_DIR}/MakePot.cmake")
set(failed "")
file(STRINGS "${PO_DIR}/LINGUAS" languages)
foreach(lang ${languages})
  set(merged "${WORK_DIR}/${lang}.po")
  execute_process(COMMAND ${MSGMERGE} --quiet --output-file=${merged} ${PO_DIR}/${lang}.po ${pot}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND failed "${lang}: msgmerge failed")
    continue()
  endif()
  execute_process(COMMAND ${MSGFMT} --check --statistics --output-file=/dev/null ${merged}
                  RESULT_VARIABLE result ERROR_VARIABLE stats OUTPUT_VARIABLE out)
  string(STRIP "${stats}${out}" stats)
  message(STATUS "${lang}: ${stats}")
  if(NOT result EQUAL 0 OR stats MATCHES "fuzzy|untranslated")
    list(APPEND failed "${lang}: ${stats}")
    # The messages to translate, as the merged file has them.
    execute_process(COMMAND ${MSGATTRIB} --only-fuzzy ${merged} OUTPUT_VARIABLE fuzzy)
    execute_process(COMMAND ${MSGATTRIB} --untranslated ${merged} OUTPUT_VARIABLE untranslated)
    message(STATUS "${fuzzy}${untranslated}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "translations incomplete (update po/*.po, see docs/translations.md):\n${failed}")
endif()
