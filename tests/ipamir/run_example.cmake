# Runs an example program (or an interpreter on the example SCRIPT) and
# compares its standard output with the file of expected output:
#   cmake -DPROGRAM=... [-DSCRIPT=...] -DEXPECTED=... -P run_example.cmake
execute_process(COMMAND ${PROGRAM} ${SCRIPT} OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}; output:\n${output}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "output of ${PROGRAM} differs from ${EXPECTED}:\n${output}")
endif()
