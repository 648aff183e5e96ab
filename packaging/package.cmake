# A Debian package of everything `cmake --install` puts in place: the real
# programs, their simulated twins (off the PATH, for dry runs), the manual
# pages, the copyright, the changelog and lintian's overrides. The programs
# are linked statically, so the package depends on nothing.
#   cmake --build --preset default --target package   -> build/default/*.deb

# The documents Debian asks of every package. The copyright file is made
# from LICENSE, in the machine-readable form, so the two always agree.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/synthloader)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/changelog)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: not the MIT licence's text as the copyright file expects it")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n" "\n " license_body " ${license_body}")
set(copyright_text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: synthloader

Files: *
Copyright: ${copyright_holder}
License: Expat
${license_body}
")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/copyright CONTENT "${copyright_text}" @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_LIST_DIR}/changelog -DOUT=${CMAKE_BINARY_DIR}/packaging/changelog.gz
          -P ${PROJECT_SOURCE_DIR}/man/gzip_page.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${doc_dir})
# The USB adapters' nodes for group plugdev (udev reads /usr/lib/udev/rules.d).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/udev/60-synthloader-usb.rules DESTINATION lib/udev/rules.d)
# lintian's overrides mean something only in the package: a plain
# cmake --install leaves them out, the package takes them (its components).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME synthloader
        COMPONENT debian_package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME synthloader)
# The changelog's latest entry (read in the top folder's CMakeLists.txt).
set(CPACK_PACKAGE_VERSION ${SYNTH_VERSION})
# The project's own name, as LICENSE names its holder; a packager who
# takes the package over puts their own name and address here.
set(CPACK_PACKAGE_CONTACT "The synthloader authors <maintainers@synthloader.example>")
set(SYNTH_DEB_MAINTAINER "${CPACK_PACKAGE_CONTACT}" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SYNTH_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load a radio's two frequency synthesizers through a PC's port")
# Lines of at most 80 columns, as lintian wants them; an empty line is a
# new paragraph.
list(GET CHANSET_PROGRAMS 0 first_loader)
list(GET CHANSET_PROGRAMS -1 last_loader)
set(CPACK_PACKAGE_DESCRIPTION "For radio technicians with a PC (old, or new with a parallel-port card)
wired to a radio unit whose transmit and receive oscillators are two frequency
synthesizers with dual-modulus prescalers. From a frequency in kHz the
programs compute each synthesizer's N and A counter values and shift both
words into the synthesizers through the data lines of the first parallel
port or, on a PC without one, the four low lines of a USB bit-bang adapter
of the FT232R family.

synthset asks for a transmit shift and a frequency over and over and loads
each pair; ${first_loader} to ${last_loader} each load one preset channel; framedecode
shows what a recorded port trace would load. Simulated twins of the loaders
in /usr/libexec/synthloader write their port bytes to file descriptor 3
instead: they show a channel's counter values and frame without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# No dependencies: every program is a static binary.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_STRIP_FILES ON)
# The architecture the programs are built for: this machine's, or in a
# cross build the target's (arm64 for aarch64-linux-gnu), as Debian names it.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE synth_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE synth_dpkg_status ERROR_QUIET)
  if(NOT synth_dpkg_status EQUAL 0 OR NOT synth_deb_arch)
    message(FATAL_ERROR "No Debian architecture for the target \"${CMAKE_LIBRARY_ARCHITECTURE}\": "
                        "a cross build's package needs dpkg-architecture (Debian: dpkg-dev) "
                        "and CMAKE_LIBRARY_ARCHITECTURE set by the toolchain file")
  endif()
else()
  execute_process(COMMAND dpkg --print-architecture
                  OUTPUT_VARIABLE synth_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE synth_dpkg_status ERROR_QUIET)
endif()
if(synth_dpkg_status EQUAL 0 AND synth_deb_arch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${synth_deb_arch})
endif()
set(SYNTH_DEB_ARCHITECTURE "${synth_deb_arch}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# One package of what cmake --install puts in place and the package's own part.
set(CPACK_COMPONENTS_ALL Unspecified debian_package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
