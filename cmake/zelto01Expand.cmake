# zelto01_expand(<out> <in> [MUL <digit>] [FLAGS <digit>])
#
# Add a custom command that expands <in> into <out> with zelto01 and marks
# <out> generated. Relative paths are taken as add_custom_command takes
# them: <out> in the current binary directory; <in> there if a custom
# command generates it, else in the current source directory. The command
# depends on <in> and on zelto01. When the expansion fails, zelto01-check
# runs on <in>, so that the build log shows where, and the build fails.
#
# The targets zelto01::zelto01 and zelto01::check must exist: the package
# imports them, and a build of zelto01 itself defines them as aliases.
#
function(zelto01_expand out in)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MUL;FLAGS" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelto01_expand: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # zelto01's own defaults, given always
  set(MUL 1)
  set(FLAGS 0)
  foreach(setting MUL FLAGS)
    if(DEFINED arg_${setting})
      if(NOT arg_${setting} MATCHES "^[0-9]$")
        message(FATAL_ERROR "zelto01_expand: ${setting} is one digit, not '${arg_${setting}}'")
      endif()
      set(${setting} ${arg_${setting}})
    endif()
  endforeach()
  foreach(target zelto01::zelto01 zelto01::check)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "zelto01_expand: no target ${target}; use find_package(zelto01)")
    endif()
  endforeach()

  if(NOT IS_ABSOLUTE "${out}")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${out}")
  endif()
  if(NOT IS_ABSOLUTE "${in}")
    get_source_file_property(generated "${CMAKE_CURRENT_BINARY_DIR}/${in}" GENERATED)
    if(generated)
      set(in "${CMAKE_CURRENT_BINARY_DIR}/${in}")
    else()
      set(in "${CMAKE_CURRENT_SOURCE_DIR}/${in}")
    endif()
  endif()
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${out}")
  # sh runs zelto01, and zelto01-check after it only if it fails; the
  # step then fails with zelto01's status.
  set(script [["$1" "$2" "$3" "$4" "$5" || { s=$?; "$6" -m "$4" "$2"; exit $s; }]])
  add_custom_command(OUTPUT "${out}"
    COMMAND sh -c "${script}" zelto01_expand "$<TARGET_FILE:zelto01::zelto01>" "${in}" "${out}"
            ${MUL} ${FLAGS} "$<TARGET_FILE:zelto01::check>"
    DEPENDS "${in}" zelto01::zelto01 zelto01::check
    COMMENT "Expanding ${shown} with zelto01"
    VERBATIM)
  set_source_files_properties("${out}" PROPERTIES GENERATED TRUE)
endfunction()
