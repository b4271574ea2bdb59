# zelto01_expand(<out> <in> [MUL <digit>] [FLAGS <digit>] [WERROR] [NO_CHECK]
#                [CHECK_OPTIONS <option>...])
#
# Add a custom command that checks <in> with zelto01-check, so that its
# warnings show in the build log as a compiler's do, then, if it found no
# error, expands <in> into <out> with zelto01, and marks <out> generated. A
# failing input prints the check's located diagnostics once and fails the
# step with zelto01's status. WERROR makes warnings fail the step;
# CHECK_OPTIONS passes options to the check (-Wno-NAME, ...), after those of
# the cache variable ZELTO01_CHECK_OPTIONS, which apply to every call; with
# CMAKE_COLOR_DIAGNOSTICS on, the check colours its output as compilers do.
# NO_CHECK runs zelto01 alone. The check follows the preprocessor's line
# markers, so run cpp without -P to have places in the .S and its headers.
#
# Relative paths are taken as add_custom_command takes them: <out> in the
# current binary directory; <in> there if a custom command generates it,
# else in the current source directory. The command depends on <in> and on
# both programs.
#
# The targets zelto01::zelto01 and zelto01::check must exist: the package
# imports them, and a build of zelto01 itself defines them as aliases.
#
set(ZELTO01_CHECK_OPTIONS "" CACHE STRING "Options zelto01_expand passes to every zelto01-check")

function(zelto01_expand out in)
  cmake_parse_arguments(PARSE_ARGV 2 arg "WERROR;NO_CHECK" "MUL;FLAGS" "CHECK_OPTIONS")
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

  # Two plain commands, run in turn as the generators chain them: the
  # check, whose status on an error is zelto01's, and the expansion.
  set(check)
  if(NOT arg_NO_CHECK)
    set(options -m ${MUL} ${ZELTO01_CHECK_OPTIONS} ${arg_CHECK_OPTIONS})
    if(arg_WERROR)
      list(APPEND options -Werror)
    endif()
    if(CMAKE_COLOR_DIAGNOSTICS)
      list(APPEND options -fdiagnostics-color=always)
    endif()
    set(check COMMAND "$<TARGET_FILE:zelto01::check>" ${options} "${in}")
  endif()
  add_custom_command(OUTPUT "${out}"
    ${check}
    COMMAND "$<TARGET_FILE:zelto01::zelto01>" "${in}" "${out}" ${MUL} ${FLAGS}
    DEPENDS "${in}" zelto01::zelto01 zelto01::check
    COMMENT "Expanding ${shown} with zelto01"
    VERBATIM)
  set_source_files_properties("${out}" PROPERTIES GENERATED TRUE)
endfunction()
