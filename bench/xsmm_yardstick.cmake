# cmake -DCOMPILER=... -DFOLDER=... -DOUTPUT=... -P xsmm_yardstick.cmake
# Links LIBXSMM's static archives, as `make bench` unpacks them into FOLDER, into the shared object OUTPUT, once.
# Where they were not unpacked it does nothing, and the bench says that the cases against LIBXSMM are left out.
if(EXISTS ${OUTPUT})
  return()
endif()
set(archives ${FOLDER}/usr/lib/libxsmm.a ${FOLDER}/usr/lib/libxsmmnoblas.a)
foreach(archive ${archives})
  if(NOT EXISTS ${archive})
    return()
  endif()
endforeach()
execute_process(
  COMMAND ${COMPILER} -shared -o ${OUTPUT}.part -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
          -lpthread -lm -ldl
  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
if(failed)
  message("LIBXSMM's archives do not link into a shared object: the bench leaves out the cases against it")
  file(REMOVE ${OUTPUT}.part)
else()
  file(RENAME ${OUTPUT}.part ${OUTPUT})
endif()
