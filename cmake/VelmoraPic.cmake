# velmora_collect_sources(out target ...)
#
# The absolute paths of the sources of the given targets, following the
# object libraries that they take in through $<TARGET_OBJECTS:...>. The
# embedding libraries compile these sources once more as position-independent
# code, so the programs keep their own (non-PIC) objects.
function(velmora_collect_sources out)
  set(result "")
  foreach(target ${ARGN})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(src ${sources})
      if(src MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
        velmora_collect_sources(inner ${CMAKE_MATCH_1})
        list(APPEND result ${inner})
      elseif(IS_ABSOLUTE ${src})
        list(APPEND result ${src})
      else()
        list(APPEND result ${dir}/${src})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
