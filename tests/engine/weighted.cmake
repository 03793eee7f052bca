# Unit tests of the weighted search (engine/velmora_weighted*.h).
velmora_add_test(NAME engine_weighted_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/weighted_search_test.cpp
                 LIBS velmora-engine LABELS sanitize TIMEOUT 300)
velmora_add_test(NAME engine_weighted_sum_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/weighted_sum_test.cpp
                 LIBS velmora-engine LABELS sanitize TIMEOUT 120)
velmora_add_test(NAME engine_weighted_thread_failure_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/weighted_thread_failure_test.cpp
                 LIBS velmora-engine LABELS tsan sanitize TIMEOUT 120)
velmora_add_test(NAME engine_branch_and_bound_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/branch_and_bound_test.cpp
                 LIBS velmora-engine LABELS sanitize tsan TIMEOUT 300)
