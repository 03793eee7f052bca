# VirtualMAXSAT, the instance the WCNF readers fill.
add_library(velmora-instance STATIC ${CMAKE_CURRENT_LIST_DIR}/virtualmaxsat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/best_model.cpp)
target_link_libraries(velmora-instance PUBLIC velmora-input velmora-cards)

# The maximum-clique search (header only).
add_library(velmora-maxclique INTERFACE)

# The MaxSAT engine Velmora and its SAT back end VovOredozu41.
add_library(velmora-engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/vovoredozu41.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmora.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmora_relax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmora_minimize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/am1_detection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmora_am1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmora_solve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velmora_weighted.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_minimize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_am1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_linear.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_sum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/weighted_incremental.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/branch_and_bound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/branch_and_bound_race.cpp)
target_link_libraries(velmora-engine PUBLIC velmora-instance velmora-input velmora-maxclique velmora-cards arvok-core kortu Threads::Threads)
