# The listing of frames.S, through cpp run where the sources are (so that
# the line markers name frames.S as it stands, and the check finds it and
# frames.h there), as zelto01-check --listing prints it: compared with
# listing.txt byte for byte.
execute_process(COMMAND ${CPP} -I. frames.S -o ${THERE}/listed.i WORKING_DIRECTORY ${HERE}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpp failed: ${rc}")
endif()
execute_process(COMMAND ${CHECK} --listing ${THERE}/listed.i WORKING_DIRECTORY ${HERE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${HERE}/listing.txt want)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL want)
  message(FATAL_ERROR "wanted status 0 and\n${want}got status ${rc}, stderr '${err}', stdout\n${out}")
endif()
