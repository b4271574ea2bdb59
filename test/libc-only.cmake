# The programs need the C library alone at run time: no C++ runtime, which
# a sort that takes a buffer, or an exception, would pull in.
foreach(prog ${PROGS})
  execute_process(COMMAND ${READELF} -d ${prog} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -d ${prog}: status ${rc}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dyn}")
  foreach(lib ${needed})
    if(NOT lib MATCHES "\\[(libc\\.so\\.[0-9]+|ld-linux[^]]*)\\]")
      message(FATAL_ERROR "${prog} needs ${lib}")
    endif()
  endforeach()
endforeach()
