# The reference BLAS and LAPACK with 64-bit integers, linked statically.

find_library(VORN_REFERENCE_LAPACK liblapack64_pic.a REQUIRED)
find_library(VORN_REFERENCE_BLAS libblas64.a PATH_SUFFIXES blas64 REQUIRED)

add_library(vorn_reference INTERFACE)
target_link_libraries(vorn_reference INTERFACE
  vorn_stebz vorn_ggev ${VORN_REFERENCE_LAPACK} ${VORN_REFERENCE_BLAS} gfortran m)

# vorn_reference_copies(target routine... [RENAME old=new...])
#
# Links into `target` a copy of each reference LAPACK routine under the name reference_<routine>_. The copies
# of one call use each other, and for everything else whatever the library uses. RENAME redirects more symbols.
function(vorn_reference_copies target)
  cmake_parse_arguments(PARSE_ARGV 1 copies "" "" RENAME)
  foreach(routine IN LISTS copies_UNPARSED_ARGUMENTS)
    list(APPEND copies_RENAME ${routine}_=reference_${routine}_)
  endforeach()
  list(TRANSFORM copies_RENAME PREPEND --redefine-sym=)
  foreach(routine IN LISTS copies_UNPARSED_ARGUMENTS)
    vorn_reference_object(object ${routine} ${copies_RENAME})
    target_sources(${target} PRIVATE ${object})
  endforeach()
endfunction()

# vorn_reference_object(variable routine objcopy-option...)
#
# Takes one routine's object from the reference LAPACK, edits its symbols, and sets `variable` to its path.
function(vorn_reference_object variable routine)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/reference/${routine}.o)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/reference)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_AR} x ${VORN_REFERENCE_LAPACK} ${routine}.o
    COMMAND ${CMAKE_OBJCOPY} ${ARGN} ${routine}.o
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/reference
    DEPENDS ${VORN_REFERENCE_LAPACK})
  set(${variable} ${object} PARENT_SCOPE)
endfunction()

# xSTEBZ asks ILAENV only for the NBMIN that it passes to xLAEBZ. These copies ask src/lapack/eigen/laebz.cpp
# instead, and are linked ahead of the originals.
vorn_reference_object(sstebz sstebz --redefine-sym=ilaenv_=stebz_nbmin)
vorn_reference_object(dstebz dstebz --redefine-sym=ilaenv_=stebz_nbmin)
add_library(vorn_stebz STATIC ${sstebz} ${dstebz})
set_target_properties(vorn_stebz PROPERTIES LINKER_LANGUAGE CXX)

# Copies of the real xGGEV and xGGEVX, under names of their own, that call src/lapack/eigen/ggev.cpp in place of
# xGGBAK and xLASCL.
foreach(driver sggev dggev sggevx dggevx)
  string(SUBSTRING ${driver} 0 1 letter)
  vorn_reference_object(${driver} ${driver} --redefine-sym=${driver}_=ggev_reference_${driver}
    --redefine-sym=${letter}ggbak_=ggev_${letter}ggbak --redefine-sym=${letter}lascl_=ggev_${letter}lascl)
  list(APPEND ggev_copies ${${driver}})
endforeach()
add_library(vorn_ggev STATIC ${ggev_copies})
set_target_properties(vorn_ggev PROPERTIES LINKER_LANGUAGE CXX)
