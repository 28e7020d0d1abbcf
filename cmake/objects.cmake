# The library's objects: one set for plain x86-64 and one for each instruction set of frame/isa.h.
#
#   vorn_sources(file...)            compiled once, for plain x86-64
#   vorn_kernels(UNFUSED file...     compiled for Sse2 and Avx
#                FUSED file...       compiled for Fma3, Fma3Wide and Fma4
#                ALL file...)        compiled for all five
#
# A kernel file instantiates its templates for `Target`, the instruction set of that compilation.

add_library(vorn_headers INTERFACE)
target_include_directories(vorn_headers INTERFACE
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
target_link_libraries(vorn_headers INTERFACE OpenMP::OpenMP_CXX)

# The linker keeps the first copy that it meets of an inline function, so the sets are linked in this
# order, from the least demanding up.
set(vorn_unfused_sets Sse2 Avx)
set(vorn_fused_sets Fma3 Fma3Wide Fma4)
set(vorn_object_sets Plain ${vorn_unfused_sets} ${vorn_fused_sets})

# The vectoriser fuses complex products on its own when it has the instructions, whatever -ffp-contract says.
set(vorn_flags_Avx -mavx -mno-avx256-split-unaligned-load -mno-avx256-split-unaligned-store)
set(vorn_flags_Fma3 ${vorn_flags_Avx} -mfma -fno-tree-vectorize)
set(vorn_flags_Fma4 ${vorn_flags_Avx} -mfma4 -fno-tree-vectorize)
set(vorn_flags_Fma3Wide ${vorn_flags_Fma3})

foreach(set IN LISTS vorn_object_sets)
  add_library(vorn_${set} OBJECT)
  target_link_libraries(vorn_${set} PRIVATE vorn_headers)
  target_compile_options(vorn_${set} PRIVATE ${vorn_flags_${set}})
  if(NOT set STREQUAL Plain)
    target_compile_definitions(vorn_${set} PRIVATE VORN_TARGET=${set})
  endif()
  list(APPEND vorn_objects $<TARGET_OBJECTS:vorn_${set}>)
endforeach()

function(vorn_sources)
  target_sources(vorn_Plain PRIVATE ${ARGN})
endfunction()

function(vorn_kernels)
  cmake_parse_arguments(PARSE_ARGV 0 files "" "" "UNFUSED;FUSED;ALL")
  foreach(set IN LISTS vorn_unfused_sets)
    target_sources(vorn_${set} PRIVATE ${files_UNFUSED} ${files_ALL})
  endforeach()
  foreach(set IN LISTS vorn_fused_sets)
    target_sources(vorn_${set} PRIVATE ${files_FUSED} ${files_ALL})
  endforeach()
endfunction()
