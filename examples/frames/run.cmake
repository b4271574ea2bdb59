# The program runs, exits with 0 and prints exactly the expected lines.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${WANT} want)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL want)
  message(FATAL_ERROR "status ${rc}\nstderr: ${err}\nstdout:\n${out}\nwanted:\n${want}")
endif()
