# Runs both dumps and compares them exactly. The cases keep their arrays to the
# end and some end through nrerror on purpose: under a sanitizer the dump is no
# leak test.
set(env ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=)
execute_process(COMMAND ${env} ${DUMP} OUTPUT_FILE ${OUT}/dump-vector.txt RESULT_VARIABLE rv)
execute_process(COMMAND ${env} ${PORTABLE} OUTPUT_FILE ${OUT}/dump-portable.txt RESULT_VARIABLE rp)
if(NOT rv EQUAL 0 OR NOT rp EQUAL 0)
  message(FATAL_ERROR "bitdump failed: ${rv} / ${rp}")
endif()
execute_process(COMMAND ${COMPARE} ${OUT}/dump-portable.txt ${OUT}/dump-vector.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the vector paths differ from the portable build")
endif()
