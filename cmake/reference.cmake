# The reference BLAS and LAPACK with 64-bit integers, linked statically.

find_library(VORN_REFERENCE_LAPACK liblapack64_pic.a REQUIRED)
find_library(VORN_REFERENCE_BLAS libblas64.a PATH_SUFFIXES blas64 REQUIRED)

add_library(vorn_reference INTERFACE)
target_link_libraries(vorn_reference INTERFACE ${VORN_REFERENCE_LAPACK} ${VORN_REFERENCE_BLAS} gfortran m)
