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
# The frequency must be one the synthesizers can be loaded with: from
# 21400 kHz (the receive synthesizer, 21400 kHz below, at 0) to below
# 819200 kHz (the transmit N counter at most 1023, its 10 bits), so that
# every counter value of the row fits its field; anything else would load
# another channel, or nothing, while the line names this one. The names
# synthset, framedecode and chanset (the loaders' manual page) are taken.
#
# synth_read_channel_table(FILE) sets in the caller's scope:
#   CHANNEL_NAMES            the program names, in table order
#   CHANNEL_SHAPES           NAME:PREFIX_LENGTH:SUFFIX_LENGTH for each, in bytes
#   CHANNEL_PLACES           FILE:LINE of each row, in table order
# and the global property SYNTH_CHANNEL_ROW_<N>, the text of row N (from 1).

function(synth_read_channel_table file)
  file(READ "${file}" text)
  # CMake lists split on ";" and nest on brackets: hide them, line by line.
  # "<" is hidden first, so that a text holding "<semicolon>" itself comes
  # back as it was written.
  string(REPLACE "<" "<less>" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(reserved synthset framedecode chanset)
  set(names "")
  set(shapes "")
  set(places "")
  set(state before)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REPLACE "<semicolon>" ";" line "${line}")
    string(REPLACE "<open>" "[" line "${line}")
    string(REPLACE "<close>" "]" line "${line}")
    string(REPLACE "<less>" "<" line "${line}")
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
    synth_frequency_loads("${khz}" loads)
    if(NOT loads)
      message(FATAL_ERROR "${where}: ${name} at ${khz} kHz cannot be loaded: its counter values do not fit "
                          "their fields; a channel takes from 21400 kHz (the receive synthesizer at 0) to "
                          "below 819200 kHz (the transmit N counter at most 1023):\n${line}")
    endif()
    list(APPEND names "${name}")
    string(LENGTH "${prefix}" prefix_length)
    string(LENGTH "${suffix}" suffix_length)
    list(APPEND shapes "${name}:${prefix_length}:${suffix_length}")
    list(LENGTH names row)
    set_property(GLOBAL PROPERTY SYNTH_CHANNEL_ROW_${row} "${line}")
    list(APPEND places "${where}")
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
  set(CHANNEL_PLACES "${places}" PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE when the frequency KHZ, a decimal as the table writes it,
# held in single precision gives counter values that all fit their fields:
# at least 21400 kHz, and below 819199.96875 kHz, the midpoint under which
# every decimal rounds to a value below 819200 (single precision has steps
# of 0.0625 there). Worked on the digits: CMake has no floating point.
function(synth_frequency_loads khz out)
  string(REGEX MATCH "^0*([0-9]*)(\\.([0-9]*))?$" digits "${khz}")
  set(whole "${CMAKE_MATCH_1}")
  set(fraction "${CMAKE_MATCH_3}0000000")
  string(SUBSTRING "${fraction}" 0 5 fraction)
  string(LENGTH "${whole}" whole_digits)
  set(fits FALSE)
  if(whole_digits LESS_EQUAL 6 AND whole_digits GREATER 0)
    if(whole GREATER_EQUAL 21400 AND whole LESS 819199)
      set(fits TRUE)
    elseif(whole EQUAL 819199 AND fraction STRLESS "96875")
      set(fits TRUE)
    endif()
  endif()
  set(${out} ${fits} PARENT_SCOPE)
endfunction()
