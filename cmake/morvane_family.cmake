# morvane_family(<family> [DEPENDS <family>...] [HEADERS <header>...])
#
# Declares one family of the numerics: the object library morvane_<family>
# built from numerics/<family>/*.cpp (numerics/*.cpp for `core`), and, when
# the tests are built, morvane_<family>_portable, the same sources with the
# plain loops only. A family sees exactly its own folder, the headers of the
# families it DEPENDS on, and common/; an include of anything else fails to
# compile. Of a family with sources, the others see only its public header
# <family>/<family>.h; of a family without sources (the vector layer), its
# whole folder. HEADERS names headers at the root of numerics/ that belong to
# the family (the whole of `core`).
#
# The include paths point into per-family views in the build tree
# (family-views/<family>/{own,seen}), made of symbolic links to the sources,
# so an edited header is seen at once.
set(MORVANE_FAMILY_VIEWS ${PROJECT_BINARY_DIR}/family-views)

function(morvane_family family)
  cmake_parse_arguments(F "" "" "DEPENDS;HEADERS" ${ARGN})
  set(src ${PROJECT_SOURCE_DIR}/numerics)
  set(view ${MORVANE_FAMILY_VIEWS}/${family})
  file(MAKE_DIRECTORY ${view}/own ${view}/seen)
  foreach(h ${F_HEADERS})
    file(CREATE_LINK ${src}/${h} ${view}/seen/${h} SYMBOLIC)
  endforeach()
  if(family STREQUAL "core")
    file(GLOB sources CONFIGURE_DEPENDS ${src}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${src}/${family}/*.cpp)
    if(sources)
      file(MAKE_DIRECTORY ${view}/seen/${family})
      file(CREATE_LINK ${src}/${family}/${family}.h ${view}/seen/${family}/${family}.h SYMBOLIC)
      file(CREATE_LINK ${src}/${family} ${view}/own/${family} SYMBOLIC)
    else()
      file(CREATE_LINK ${src}/${family} ${view}/seen/${family} SYMBOLIC)
    endif()
  endif()

  # What the families that depend on this one see of it.
  add_library(morvane_${family}_headers INTERFACE)
  target_include_directories(morvane_${family}_headers INTERFACE
    ${view}/seen ${PROJECT_SOURCE_DIR}/common)

  if(NOT sources)
    return()
  endif()
  set(variants morvane_${family})
  if(MORVANE_BUILD_TESTS)
    list(APPEND variants morvane_${family}_portable)
  endif()
  foreach(target ${variants})
    morvane_objects(${target} ${sources})
    target_include_directories(${target} PRIVATE ${view}/own)
    target_link_libraries(${target} PRIVATE morvane_${family}_headers)
    foreach(dep ${F_DEPENDS})
      target_link_libraries(${target} PRIVATE morvane_${dep}_headers)
    endforeach()
  endforeach()
  if(MORVANE_BUILD_TESTS)
    target_compile_definitions(morvane_${family}_portable PRIVATE MORVANE_PORTABLE=1)
  endif()
  set_property(GLOBAL APPEND PROPERTY MORVANE_FAMILY_TARGETS morvane_${family})
endfunction()
