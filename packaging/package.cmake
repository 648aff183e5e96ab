# A Debian package of everything `cmake --install` puts in place: the real
# programs and their manual pages. The programs are linked statically, so the
# package depends on nothing.
#   cmake --build --preset default --target package   -> build/default/*.deb

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME synthloader)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Seed 616bef38 maintainers <maintainers@users.noreply.c-seed-616bef38.example>")
set(SYNTH_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYNTH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load a radio's two frequency synthesizers through the parallel port")
set(CPACK_PACKAGE_DESCRIPTION "Console programs for a PC wired to a radio unit whose transmit and receive \
oscillators are frequency synthesizers with dual-modulus prescalers. They compute each \
synthesizer's N and A counter values from a frequency in kHz and shift both words into the \
synthesizers through the data lines of the first parallel port: synthset asks for a shift and \
a frequency over and over, chanset1 to chanset8 each load one preset channel, and framedecode \
shows what a recorded port trace would load.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# No dependencies: every program is a static binary.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_STRIP_FILES ON)
execute_process(COMMAND dpkg --print-architecture
                OUTPUT_VARIABLE synth_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE synth_dpkg_status ERROR_QUIET)
if(synth_dpkg_status EQUAL 0 AND synth_deb_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${synth_deb_arch})
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

if(BUILD_TESTING)
  # Builds the package into a scratch folder, unpacks it and runs what it holds.
  add_test(NAME packaging_deb
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/deb_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging_deb PROPERTIES SKIP_RETURN_CODE 77 LABELS packaging)
  # A ninth channel: one more row in a copy of the source, one more program.
  if(TARGET framedecode)
    add_test(NAME packaging_add_channel
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/add_channel_test.sh ${PROJECT_SOURCE_DIR}
                     ${CMAKE_BINARY_DIR}/add-channel-test ${CMAKE_CXX_COMPILER} $<TARGET_FILE:framedecode>)
    set_tests_properties(packaging_add_channel PROPERTIES LABELS packaging)
  endif()
endif()
