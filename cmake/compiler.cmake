# The language, warnings and floating-point rules of everything that this project compiles.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_package(OpenMP REQUIRED COMPONENTS C CXX)

add_compile_options(-Wall -Wextra $<$<BOOL:${VORN_WERROR}>:-Werror>)

# Rounding is part of the results: a product is fused with a sum only where the code says so.
add_compile_options(-ffp-contract=off -fno-math-errno -fno-semantic-interposition)

if(VORN_SANITIZE)
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -g1")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # A link of the whole instrumented library takes 2 to 3 GiB of memory and the largest kernels up to 3 GiB to
  # compile: one link for each 8 GiB of memory and one compilation for each 4 GiB, so that those that run at
  # once fit beside each other.
  cmake_host_system_information(RESULT memory QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR links "${memory} / 8192")
  math(EXPR compiles "${memory} / 4096")
  foreach(pool links compiles)
    if(${pool} LESS 1)
      set(${pool} 1)
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS sanitized_links=${links} sanitized_compiles=${compiles})
  set(CMAKE_JOB_POOL_COMPILE sanitized_compiles)
  set(CMAKE_JOB_POOL_LINK sanitized_links)
else()
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -fvect-cost-model=dynamic")
endif()
