# Part of the install: with --strip (and so in the package) the installed
# programs also lose their .comment and .note sections, which only name the
# compilers that built them. SYNTH_STRIP_PROGRAMS: the programs' paths under
# the prefix; SYNTH_OBJCOPY: the objcopy of the build's toolchain.
if(NOT CMAKE_INSTALL_DO_STRIP)
  return()
endif()
foreach(program IN LISTS SYNTH_STRIP_PROGRAMS)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}")
  execute_process(COMMAND "${SYNTH_OBJCOPY}" --remove-section=.comment --remove-section=.note "${path}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy could not strip ${path}: ${status}")
  endif()
endforeach()
