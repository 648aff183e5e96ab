# Writes the manual page of the fixed-channel loaders with its table of
# channels taken from the programs themselves: each simulated twin is run
# and its line is what the table shows, so the page follows the channel
# table of the source whatever rows it holds. The rows come as the build
# read them (chanset/channel_table.cmake): each loader's name and the
# lengths of the texts before and after its number.
#   cmake -DIN=chanset.1.in -DOUT=chanset.1 -DSIM_DIR=...
#         -DSHAPES=chanset1:20:7,chanset2:20:7,... [-DEMULATOR=...] -P fill_channel_table.cmake
# EMULATOR: in a cross build, the command (a list) that runs the target's
# programs on this machine.
string(REPLACE "," ";" shapes "${SHAPES}")

# Text for a table cell or a line of the page: every character as itself.
function(troff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE " " "\\ " text "${text}")
  set(${out} "\\&${text}" PARENT_SCOPE)
endfunction()

set(rows "")
set(names "")
foreach(shape IN LISTS shapes)
  string(REPLACE ":" ";" shape "${shape}")
  list(GET shape 0 program)
  list(GET shape 1 start)
  list(GET shape 2 suffix_length)
  # fd 3 goes to /dev/null: the twin writes its port bytes there, never
  # into whatever descriptor the build tool left open. The line goes through
  # a file, as captured output would lose its carriage return.
  set(line_file "${CMAKE_CURRENT_BINARY_DIR}/${program}.line")
  execute_process(COMMAND sh -c "exec \"$@\" 3>/dev/null </dev/null" sh ${EMULATOR} "${SIM_DIR}/${program}"
                  OUTPUT_FILE "${line_file}" RESULT_VARIABLE status)
  file(READ "${line_file}" line_hex HEX)
  if(NOT status EQUAL 0 OR NOT line_hex MATCHES "^([0-7][0-9a-f])+0d0a$" OR line_hex MATCHES "0d0a.")
    message(FATAL_ERROR "${program}: exit status ${status}, not one line of text: ${line_hex}")
  endif()
  file(READ "${line_file}" line)
  string(REGEX REPLACE "\r\n$" "" line "${line}")
  file(REMOVE "${line_file}")

  # The number is what stands between the row's prefix and its suffix.
  string(LENGTH "${line}" line_length)
  math(EXPR number_length "${line_length} - ${start} - ${suffix_length}")
  if(number_length LESS 1)
    message(FATAL_ERROR "${program}: cannot find the frequency in [${line}]")
  endif()
  string(SUBSTRING "${line}" ${start} ${number_length} number)
  string(STRIP "${number}" number)

  troff_text(line_cell "${line}")
  troff_text(number_cell "${number}")
  string(APPEND rows "\\fB${program}\\fP\t${number_cell}\t${line_cell}\n")
  list(APPEND names "${program}")
endforeach()
string(REGEX REPLACE "\n$" "" CHANNEL_ROWS "${rows}")
list(JOIN names ", " CHANNEL_NAMES)
list(GET names 0 CHANNEL_FIRST)
list(GET names -1 CHANNEL_LAST)
configure_file("${IN}" "${OUT}" @ONLY)
