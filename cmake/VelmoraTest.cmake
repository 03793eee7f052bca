# velmora_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...] [TIMEOUT s])
#
# Builds one GoogleTest executable and registers it with ctest under its own name.
# Every executable links the test-support library and its main function
# (tests/support): a run in which some test called GTEST_SKIP() and none failed
# exits with status 77, which ctest shows as "Skipped" (SKIP_RETURN_CODE).
# Labels used by the test runner:
#   sanitize  - part of the short suite run under ASan/UBSan
#   tsan      - part of the threaded suite run under TSan
# The exit status of a test that skipped (also for scripts run as tests).
set(VELMORA_SKIP_STATUS 77)

function(velmora_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velmora-test-support velmora-test-main GTest::gtest Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    SKIP_RETURN_CODE ${VELMORA_SKIP_STATUS})
endfunction()

# velmora_link_program(target): static linking for the shipped programs in release builds.
function(velmora_link_program target)
  if(VELMORA_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
