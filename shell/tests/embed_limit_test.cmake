# The asset table's size limit: embed_assets refuses a table over --max-compressed and writes
# nothing, and accepts one exactly at it.
#   cmake -DTOOL=<embed_assets> -DSRC=<folder> -DWORK=<scratch folder> -P embed_limit_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${TOOL} ${SRC} ${WORK}/free.cpp RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "embed_assets without a limit failed (${status}): ${err}")
endif()
if(NOT out MATCHES "([0-9]+) bytes Brotli-compressed")
  message(FATAL_ERROR "embed_assets did not report the compressed size: ${out}")
endif()
set(size ${CMAKE_MATCH_1})
math(EXPR under "${size} - 1")

execute_process(COMMAND ${TOOL} ${SRC} ${WORK}/over.cpp --max-compressed ${under}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "a table one byte over its limit gave status ${status}, not 1: ${err}")
endif()
if(NOT err MATCHES "over its limit of ${under} bytes by 1")
  message(FATAL_ERROR "the refusal does not name the limit and the excess: ${err}")
endif()
if(EXISTS ${WORK}/over.cpp OR EXISTS ${WORK}/over.cpp.tmp)
  message(FATAL_ERROR "a refused table was written")
endif()

execute_process(COMMAND ${TOOL} ${SRC} ${WORK}/exact.cpp --max-compressed ${size}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/exact.cpp)
  message(FATAL_ERROR "a table exactly at its limit was refused (${status}): ${err}")
endif()

execute_process(COMMAND ${TOOL} ${SRC} ${WORK}/bad.cpp --max-compressed 12x
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "a malformed limit gave status ${status}, not the usage error")
endif()
file(REMOVE_RECURSE ${WORK})
