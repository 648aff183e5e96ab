# The one reader of the channel table, chanset/channel_table.h. Everything
# the build makes from the table (the programs, the chanset(1) table, the
# package, the tests) takes the rows from here, so a row this reader does not
# understand stops the configure instead of building the wrong programs.
#
# The table's rows stand one a line between the line that opens
# CHANNEL_TABLE and the line "};" that closes it, each in this form:
#     {"NAME", KHZf, "TEXT BEFORE ", " TEXT AFTER"},
# NAME is a plain file name (letters, digits, "_", ".", "+", "-", not first a
# "." or "-"), KHZ a decimal number; the text before the number ends with a
# blank, the text after it begins with one; neither holds a quote or a
# backslash. Blank lines and // comment lines may stand between rows.
#
# synth_read_channel_table(FILE) sets in the caller's scope:
#   CHANNEL_NAMES            the program names, in table order
#   CHANNEL_SHAPES           NAME:PREFIX_LENGTH:SUFFIX_LENGTH for each, in bytes
#   CHANNEL_<NAME>_KHZ       the row's frequency as written, without the f
#   CHANNEL_<NAME>_PREFIX    the text before the number
#   CHANNEL_<NAME>_SUFFIX    the text after it

function(synth_read_channel_table file)
  file(READ "${file}" text)
  # CMake lists split on ";" and nest on brackets: hide them, line by line.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(reserved synthset framedecode)
  set(names "")
  set(shapes "")
  set(state before)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REPLACE "<semicolon>" ";" line "${line}")
    string(REPLACE "<open>" "[" line "${line}")
    string(REPLACE "<close>" "]" line "${line}")
    set(where "${file}:${number}")
    if(state STREQUAL before)
      if(line MATCHES "CHANNEL_TABLE\\[\\] *= *\\{ *$")
        set(state rows)
      endif()
      continue()
    endif()
    if(state STREQUAL after)
      continue()
    endif()
    if(line MATCHES "^ *}; *$")
      set(state after)
      continue()
    endif()
    if(line MATCHES "^ *$" OR line MATCHES "^ *//")
      continue()
    endif()
    if(NOT line MATCHES "^ *\\{\"([^\"]*)\", *([0-9]+(\\.[0-9]+)?)f, *\"([^\"]*)\", *\"([^\"]*)\"\\}, *$")
      message(FATAL_ERROR "${where}: this row of the channel table is not of the form\n"
                          "    {\"NAME\", KHZf, \"TEXT BEFORE \", \" TEXT AFTER\"},\n"
                          "(one row a line):\n${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(khz "${CMAKE_MATCH_2}")
    set(prefix "${CMAKE_MATCH_4}")
    set(suffix "${CMAKE_MATCH_5}")
    if(NOT name MATCHES "^[A-Za-z0-9_][A-Za-z0-9_.+-]*$")
      message(FATAL_ERROR "${where}: the program name \"${name}\" is not a plain file name "
                          "(letters, digits, _ . + -, not first a . or -):\n${line}")
    endif()
    if(name IN_LIST names OR name IN_LIST reserved)
      message(FATAL_ERROR "${where}: there is already a program named ${name}:\n${line}")
    endif()
    if(prefix MATCHES "\\\\" OR suffix MATCHES "\\\\")
      message(FATAL_ERROR "${where}: a backslash in the texts of ${name}; write the characters themselves:\n${line}")
    endif()
    if(NOT prefix MATCHES " $" OR NOT suffix MATCHES "^ ")
      message(FATAL_ERROR "${where}: the text before the number must end with a blank and the text "
                          "after it begin with one:\n${line}")
    endif()
    list(APPEND names "${name}")
    string(LENGTH "${prefix}" prefix_length)
    string(LENGTH "${suffix}" suffix_length)
    list(APPEND shapes "${name}:${prefix_length}:${suffix_length}")
    set(CHANNEL_${name}_KHZ "${khz}" PARENT_SCOPE)
    set(CHANNEL_${name}_PREFIX "${prefix}" PARENT_SCOPE)
    set(CHANNEL_${name}_SUFFIX "${suffix}" PARENT_SCOPE)
  endforeach()
  if(state STREQUAL before)
    message(FATAL_ERROR "${file}: no line opens the channel table (CHANNEL_TABLE[] = {)")
  endif()
  if(state STREQUAL rows)
    message(FATAL_ERROR "${file}: no line \"};\" closes the channel table")
  endif()
  if(NOT names)
    message(FATAL_ERROR "${file}: the channel table has no rows")
  endif()
  set(CHANNEL_NAMES "${names}" PARENT_SCOPE)
  set(CHANNEL_SHAPES "${shapes}" PARENT_SCOPE)
endfunction()
