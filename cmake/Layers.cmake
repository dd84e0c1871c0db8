# Layers the build enforces.
#
# Every folder src/<area> is one layer, and its headers are included as
# "<area>/file.h". No target has src/ itself on its include path: the build
# tree holds one include root per area, include/<area>/, in which there is
# nothing but <area> (a link to src/<area>), and a library publishes only its
# own area's root. A file therefore finds another area's headers only when its
# library links that area's library, directly or through a public dependency:
# an include of a layer its library does not link (one above it, or one beside
# it) fails to compile. tests/layers checks that it does.
#
# Where links cannot be made (Windows without the right to make them), the
# root gets one forwarding header per header instead, refreshed at every
# configure.

set(QM7RT_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include")

# The include root of src/<area>, made on first use.
function(qm7rt_area_root area out)
  set(root "${QM7RT_INCLUDE_ROOTS}/${area}")
  set(source "${CMAKE_SOURCE_DIR}/src/${area}")
  set(entry "${root}/${area}")
  if(NOT IS_DIRECTORY "${source}")
    message(FATAL_ERROR "no folder src/${area}")
  endif()
  # A link left by a build of another checkout points elsewhere.
  if(IS_SYMLINK "${entry}")
    file(READ_SYMLINK "${entry}" target)
    if(NOT target STREQUAL source)
      file(REMOVE "${entry}")
    endif()
  endif()
  if(NOT EXISTS "${entry}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${source}" "${entry}" RESULT failed SYMBOLIC)
    if(failed)
      file(MAKE_DIRECTORY "${entry}")
    endif()
  endif()
  if(NOT IS_SYMLINK "${entry}")
    file(GLOB headers CONFIGURE_DEPENDS "${source}/*.h")
    foreach(h IN LISTS headers)
      get_filename_component(name "${h}" NAME)
      file(CONFIGURE OUTPUT "${entry}/${name}" CONTENT "#include \"${h}\"\n")
    endforeach()
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# Gives target the headers of src/<area> as "<area>/file.h", and everything
# that links target with them (an INTERFACE library: only those).
function(qm7rt_area target area)
  qm7rt_area_root(${area} root)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${root}>")
  else()
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${root}>")
  endif()
endfunction()
