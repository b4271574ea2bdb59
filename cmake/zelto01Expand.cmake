# zelto01_expand(<out> <in> [MUL <digit>] [FLAGS <digit>] [WERROR] [NO_CHECK]
#                [CHECK_OPTIONS <option>...] [PREPROCESS [CPP_OPTIONS <option>...]])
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
# PREPROCESS runs <in> through the C preprocessor first, as the C compiler's
# (or, without C, the assembler's) "-E -x assembler-with-cpp", with
# CPP_OPTIONS (-I, -D, ...), into <out> with ".i" for its extension, which
# the check and zelto01 then read; the headers it reads are its
# dependencies. Each such command is also recorded in
# zelto01_commands.json at the top of the build tree, in the form of
# compile_commands.json with the check's options added, for zelto01-lsp to
# preprocess the file as the build does.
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
  cmake_parse_arguments(PARSE_ARGV 2 arg "WERROR;NO_CHECK;PREPROCESS" "MUL;FLAGS"
    "CHECK_OPTIONS;CPP_OPTIONS")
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

  # the check's options: those it runs with, and those the record gives an
  # editor, so that the editor's warnings are the build's
  set(options -m ${MUL} ${ZELTO01_CHECK_OPTIONS} ${arg_CHECK_OPTIONS})
  if(arg_WERROR)
    list(APPEND options -Werror)
  endif()
  set(cpp)
  if(arg_PREPROCESS)
    _zelto01_preprocess("${in}" "${out}" "${arg_CPP_OPTIONS}" ${options})
    set(in "${_zelto01_i}")
  endif()

  # Two plain commands, run in turn as the generators chain them: the
  # check, whose status on an error is zelto01's, and the expansion.
  set(check)
  if(NOT arg_NO_CHECK)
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

# Preprocess source into <out> with ".i", as zelto01_expand's PREPROCESS
# does, record the command, and set _zelto01_i to the .i in the caller.
function(_zelto01_preprocess source out cppoptions)
  if(CMAKE_C_COMPILER)
    set(cc "${CMAKE_C_COMPILER}")
  elseif(CMAKE_ASM_COMPILER)
    set(cc "${CMAKE_ASM_COMPILER}")
  else()
    message(FATAL_ERROR "zelto01_expand: PREPROCESS needs the C or ASM language enabled")
  endif()
  get_filename_component(dir "${out}" DIRECTORY)
  get_filename_component(name "${out}" NAME_WLE)
  set(i "${dir}/${name}.i")
  set(words "${cc}" ${cppoptions} -E -x assembler-with-cpp "${source}" -o "${i}")
  add_custom_command(OUTPUT "${i}"
    COMMAND ${words} -MD -MF "${i}.d"
    DEPENDS "${source}"
    DEPFILE "${i}.d"
    COMMENT "Preprocessing ${source}"
    VERBATIM)
  set_source_files_properties("${i}" PROPERTIES GENERATED TRUE)

  # the record's entry, as compile_commands.json has one
  set(entry "{\"directory\": ")
  _zelto01_json(entry "${CMAKE_CURRENT_BINARY_DIR}")
  string(APPEND entry ", \"file\": ")
  _zelto01_json(entry "${source}")
  string(APPEND entry ", \"arguments\": [")
  set(sep "")
  foreach(w IN LISTS words)
    string(APPEND entry "${sep}")
    _zelto01_json(entry "${w}")
    set(sep ", ")
  endforeach()
  string(APPEND entry "], \"output\": ")
  _zelto01_json(entry "${i}")
  string(APPEND entry ", \"check_options\": [")
  set(sep "")
  foreach(w IN LISTS ARGN)
    string(APPEND entry "${sep}")
    _zelto01_json(entry "${w}")
    set(sep ", ")
  endforeach()
  string(APPEND entry "]}")
  set_property(GLOBAL APPEND PROPERTY ZELTO01_COMMANDS "${entry}")
  get_property(deferred GLOBAL PROPERTY ZELTO01_COMMANDS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY ZELTO01_COMMANDS_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _zelto01_write_commands)
  endif()
  set(_zelto01_i "${i}" PARENT_SCOPE)
endfunction()

# Append s to the variable var as a JSON string.
function(_zelto01_json var s)
  string(REPLACE "\\" "\\\\" s "${s}")
  string(REPLACE "\"" "\\\"" s "${s}")
  set(${var} "${${var}}\"${s}\"" PARENT_SCOPE)
endfunction()

# Write the record once the whole project is read; only a change rewrites it.
function(_zelto01_write_commands)
  get_property(entries GLOBAL PROPERTY ZELTO01_COMMANDS)
  list(JOIN entries ",\n  " body)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/zelto01_commands.json" CONTENT "[\n  ${body}\n]\n")
endfunction()
