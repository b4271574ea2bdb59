# The broken variant goes through the same steps as frames.S. zelto01 must
# stop it with status 1 and its one message, and leave no broken.s, not even
# one from an earlier build; zelto01-check then says where it stopped, in
# the .S files, through the preprocessor's line markers.
execute_process(COMMAND ${CPP} -I${HERE} ${HERE}/broken.S -o ${THERE}/broken.i RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpp failed: ${rc}")
endif()
file(WRITE ${THERE}/broken.s "stale output of an earlier build\n")
execute_process(COMMAND ${TOOL} ${THERE}/broken.i ${THERE}/broken.s
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "zelto2: error: stkp[0] < 0\n" OR NOT out STREQUAL "")
  message(FATAL_ERROR "wanted status 1 and the empty-stack message; got status ${rc}, stderr '${err}'")
endif()
if(EXISTS ${THERE}/broken.s)
  message(FATAL_ERROR "broken.s was left behind")
endif()

execute_process(COMMAND ${CHECK} ${THERE}/broken.i RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(want "In file included from ${HERE}/broken.S:7:
${HERE}/frames.S:27:13: error: 'zelto2(' pops stack 0, which is empty [zelto2: error: stkp[0] < 0]
   27 |         movq    %rbx, SLOT(0)
      |                       ^~~~~~~
${HERE}/frames.S:27:13: note: in expansion of macro 'SLOT'
In file included from ${HERE}/frames.S:6,
                 from ${HERE}/broken.S:7:
${HERE}/frames.h:22:19: note: macro 'SLOT' is defined here
   22 | #define SLOT(stk) -zelto2(stk)(%rbp)
      |                   ^~~~~~~~~~~~~~~~~~
In file included from ${HERE}/broken.S:7:
${HERE}/frames.S:48:7: note: it is popped 1 more time before a 'zelto1(' pushes onto it; the last is here
   48 |         movq    SLOT(0), %rbx
      |                 ^~~~~~~
1 error generated.
")
if(NOT rc EQUAL 1 OR NOT err STREQUAL want OR NOT out STREQUAL "")
  message(FATAL_ERROR "wanted status 1 and\n${want}got status ${rc}, stderr\n${err}")
endif()
