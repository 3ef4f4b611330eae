# Compiles a file that includes HEADER with the include roots listed in
# INCLUDES (one directory a line) but those listed in IMPLICIT (the
# compiler's own), and checks the outcome against EXPECTED: "compiles", or
# "fails" with HEADER itself reported as not found (any other error would say
# nothing about the layers).
#
#   cmake -DCOMPILER=... -DFLAGS="..." -DINCLUDES=<file> -DIMPLICIT=<file>
#         -DHEADER=<header> -DEXPECTED=compiles|fails -DWORK_DIR=<dir>
#         -P check_include.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${INCLUDES} dirs)
file(STRINGS ${IMPLICIT} implicit)
set(args)
separate_arguments(args UNIX_COMMAND "${FLAGS}")
foreach(dir ${dirs})
  if(NOT dir IN_LIST implicit)
    list(APPEND args -I${dir})
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/probe.cc "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} ${args} -fsyntax-only probe.cc
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECTED STREQUAL "compiles")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile here:\n${output}")
  endif()
elseif(EXPECTED STREQUAL "fails")
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} is reachable from a layer below it")
  endif()
  if(NOT output MATCHES "${header_pattern}(: No such file|' file not found)")
    message(FATAL_ERROR "the compiler failed for another reason:\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECTED must be compiles or fails, not ${EXPECTED}")
endif()
