# The layers of the programs' own code, each a target with an include root of
# its own. A layer's headers are linked into build/roots/<layer>/ under their
# source paths ("report/lines.h"), and a layer's sources see only that root and
# the roots of the layers it uses. The repository root is no include path of
# program code, so an include of virtualpc/ or of a layer above finds nothing
# and the build stops there.

set(HMPC_ROOTS_DIR ${CMAKE_BINARY_DIR}/roots)

# Links each header of `files` (paths relative to the source root) into the
# root of `layer`; a fresh root at every configure, so that a header that
# moved to another layer leaves no link behind.
function(hmpc_layer_root layer)
  set(root ${HMPC_ROOTS_DIR}/${layer})
  file(REMOVE_RECURSE ${root})
  foreach(file ${ARGN})
    if(file MATCHES "\\.h$")
      get_filename_component(dir ${root}/${file} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${file} ${root}/${file} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# A header-only layer: hmpc_interface_layer(name HEADERS files...).
function(hmpc_interface_layer layer)
  cmake_parse_arguments(L "" "" "HEADERS" ${ARGN})
  hmpc_layer_root(${layer} ${L_HEADERS})
  add_library(${layer} INTERFACE)
  target_include_directories(${layer} INTERFACE ${HMPC_ROOTS_DIR}/${layer})
endfunction()

# A layer of program code: hmpc_program_layer(name FILES files... USES layers...).
# FILES lists its sources and headers relative to the source root.
function(hmpc_program_layer layer)
  cmake_parse_arguments(L "" "" "FILES;USES" ${ARGN})
  hmpc_layer_root(${layer} ${L_FILES})
  set(sources)
  foreach(file ${L_FILES})
    if(file MATCHES "\\.cpp$")
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
    endif()
  endforeach()
  add_library(${layer} STATIC ${sources})
  target_include_directories(${layer} PUBLIC ${HMPC_ROOTS_DIR}/${layer})
  target_link_libraries(${layer} PUBLIC ${L_USES})
endfunction()

# The files of `dir` (relative to the source root) matching the globs, as
# relative paths: hmpc_layer_files(out dir glob...).
function(hmpc_layer_files out dir)
  set(found)
  foreach(pattern ${ARGN})
    file(GLOB matches CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
    list(APPEND found ${matches})
  endforeach()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
