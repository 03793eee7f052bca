# The instance reader: VirtualMAXSAT with its WCNF readers and the
# decompressing stream buffer (plain, gzip, xz, bzip2).
add_library(velmora-input STATIC
  ${CMAKE_CURRENT_LIST_DIR}/streambuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtualmaxsat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wcnf_headerless.cpp)
target_link_libraries(velmora-input PRIVATE mod-satface PUBLIC ZLIB::ZLIB LibLZMA::LibLZMA BZip2::BZip2)

# The maximum-clique search (header only).
add_library(velmora-maxclique INTERFACE)

# A statically linked program needs the archives of the compression libraries,
# not the shared objects that find_package recorded.
if(VELMORA_STATIC)
  foreach(pair "ZLIB::ZLIB;libz.a" "LibLZMA::LibLZMA;liblzma.a" "BZip2::BZip2;libbz2.a")
    list(GET pair 0 lib)
    list(GET pair 1 archive)
    string(MAKE_C_IDENTIFIER "VELMORA_ARCHIVE_${archive}" var)
    find_library(${var} NAMES ${archive})
    if(${var})
      get_target_property(configs ${lib} IMPORTED_CONFIGURATIONS)
      set_target_properties(${lib} PROPERTIES IMPORTED_LOCATION ${${var}})
      if(configs)
        foreach(config ${configs})
          set_target_properties(${lib} PROPERTIES IMPORTED_LOCATION_${config} ${${var}})
        endforeach()
      endif()
    endif()
  endforeach()
endif()
