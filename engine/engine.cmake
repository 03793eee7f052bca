# The MaxSAT engine Velmora and its SAT back end VovOredozu41.
#
# Defined only once every layer it builds on exists, so the tree builds at
# every stage of development.
set(VELMORA_ENGINE_DEPS velmora-input velmora-maxclique velmora-cards arvok-core kortu)
set(VELMORA_ENGINE_READY TRUE)
foreach(dep ${VELMORA_ENGINE_DEPS})
  if(NOT TARGET ${dep})
    set(VELMORA_ENGINE_READY FALSE)
  endif()
endforeach()

if(VELMORA_ENGINE_READY)
  add_library(velmora-engine STATIC
    ${CMAKE_CURRENT_LIST_DIR}/vovoredozu41.cpp
    ${CMAKE_CURRENT_LIST_DIR}/velmora.cpp
    ${CMAKE_CURRENT_LIST_DIR}/velmora_relax.cpp
    ${CMAKE_CURRENT_LIST_DIR}/velmora_minimize.cpp
    ${CMAKE_CURRENT_LIST_DIR}/velmora_am1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/velmora_solve.cpp)
  target_link_libraries(velmora-engine PUBLIC ${VELMORA_ENGINE_DEPS} Threads::Threads)
else()
  message(STATUS "velmora-engine: waiting for ${VELMORA_ENGINE_DEPS}")
endif()
