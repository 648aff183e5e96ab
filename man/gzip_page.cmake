# Compresses one manual page the way Debian installs them (gzip -9n: no
# name or time stamp, so the same page gives the same bytes).
#   cmake -DIN=page.1 -DOUT=page.1.gz -P gzip_page.cmake
execute_process(COMMAND gzip -9n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip ${IN}: ${status}")
endif()
