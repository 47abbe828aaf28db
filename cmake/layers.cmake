# The library's layers. Each layer is an object library whose include path holds its own folder
# and the folders of the layers it may use, nothing else, so an include of a header from any
# other layer fails to compile ("fatal error: frame.h: No such file or directory"):
#
#   su55_interface     entry routines and the Frame              uses every kernel layer
#   su55_tear, su55_models, su55_control, su55_correlations   kernels   use su55_kernel, su55_host
#   su55_host          binding, options requests, SuPrint        uses the public headers, catalogue
#   su55_kernel        kernel.h: call types, status, requests, derivative matrix  uses su55_catalogue
#   su55_catalogue     every procedure's facts, constexpr tables in headers   uses nothing
#
# Host services never see a kernel, no kernel sees the frame, models and control never see each
# other. The shared library and su55_core are made of every layer's objects (SU55_LAYERS) and the
# exported definitions that forward to them (su55_exports); the tracing library of the same
# objects and exported definitions of its own (trace/).

# The public headers beneath the entry routines: the base types (kernel/base) and the host
# services' interface, which every layer sees; the procedure declarations (interface/include)
# belong to the entry routines' layer.
add_library(su55_layer_headers INTERFACE)
target_include_directories(su55_layer_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/kernel/base>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/host/include>
  $<BUILD_INTERFACE:${SU55_GENERATED_INCLUDE}>)

# The public headers, the only ones that tools, hosts and tests of the public interface see; the
# procedures' declarations among them are generated from the catalogue (su55/procedure_list.h).
add_library(su55_public_headers INTERFACE)
target_include_directories(su55_public_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/kernel/base>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/interface/include>
  $<BUILD_INTERFACE:${SU55_GENERATED}/interface>
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/host/include>
  $<BUILD_INTERFACE:${SU55_GENERATED_INCLUDE}>)

set_property(GLOBAL PROPERTY SU55_LAYERS "")

# su55_add_layer(NAME SOURCES file... [USES layer...])
# NAME's sources see their own folder and, through NAME_sees, the headers of the layers in USES;
# layers above see NAME's folder through NAME itself. NAME_sees is what the layering tests
# compile their probes with.
function(su55_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES" ${ARGN})
  add_library(${name}_sees INTERFACE)
  target_include_directories(${name}_sees INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_sees INTERFACE su55_layer_headers ${ARG_USES})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${name}_sees)
  target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  # The headers generated from the catalogue are written first.
  add_dependencies(${name} su55_generated)
  set_property(GLOBAL APPEND PROPERTY SU55_LAYERS ${name})
endfunction()
