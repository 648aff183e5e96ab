# A Debian package of everything `cmake --install` puts in place: the real
# programs, their simulated twins (off the PATH, for dry runs), the manual
# pages, the copyright, the changelog and lintian's overrides. The programs
# are linked statically, so the package depends on nothing.
#   cmake --build --preset default --target package   -> build/default/*.deb

# What Debian's tools read is the one source of the package's facts: the
# name, section, priority, maintainer and description in debian/control,
# the changelog in debian/changelog, the copyright in debian/copyright, the
# overrides in debian/synthloader.lintian-overrides. This package (cpack)
# and the one dpkg-buildpackage makes from debian/ are the same package.
set(debian_dir ${PROJECT_SOURCE_DIR}/debian)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/synthloader)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
             ${debian_dir}/changelog ${debian_dir}/control ${debian_dir}/copyright)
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
# debian/copyright is LICENSE in the machine-readable form: the two must
# never tell different stories.
file(READ ${debian_dir}/copyright debian_copyright)
if(NOT debian_copyright STREQUAL copyright_text)
  message(FATAL_ERROR "debian/copyright does not say what LICENSE says; its text should be:\n${copyright_text}")
endif()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${debian_dir}/changelog -DOUT=${CMAKE_BINARY_DIR}/packaging/changelog.gz
          -P ${PROJECT_SOURCE_DIR}/man/gzip_page.cmake
  DEPENDS ${debian_dir}/changelog
  VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${debian_dir}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${doc_dir})
# The USB adapters' nodes for group plugdev, a board's GPIO chips for group
# gpio (udev reads /usr/lib/udev/rules.d). The package built from debian/
# has debhelper put the rules in place, and turns this off.
option(SYNTH_INSTALL_UDEV_RULES "Install the udev rules with the programs" ON)
if(SYNTH_INSTALL_UDEV_RULES)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/udev/60-synthloader-usb.rules
                ${CMAKE_CURRENT_LIST_DIR}/udev/60-synthloader-gpio.rules
          DESTINATION lib/udev/rules.d)
endif()
# lintian's overrides mean something only in the package: a plain
# cmake --install leaves them out, the package takes them (its components).
install(FILES ${debian_dir}/synthloader.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME synthloader
        COMPONENT debian_package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME synthloader)
# The changelog's latest entry (read in the top folder's CMakeLists.txt).
set(CPACK_PACKAGE_VERSION ${SYNTH_VERSION})
# The control fields, from debian/control: the source stanza's section,
# priority and maintainer, the binary stanza's description (its summary,
# then its text, whose " ." lines are empty ones). The description names
# the first and the last loader through the substitution variables that
# debian/rules fills from packaging/substvars, written here.
# Read by hand, not with file(STRINGS): a ";" in the text must not split
# a line into list items.
file(READ ${debian_dir}/control control_text)
string(REPLACE ";" "\\;" control_text "${control_text}")
string(REPLACE "\n" ";" control_lines "${control_text}")
set(in_description OFF)
set(description_text "")
set(line_break "")
foreach(line IN LISTS control_lines)
  if(line MATCHES "^(Section|Priority|Maintainer): (.+)$")
    set(control_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
  if(in_description AND line MATCHES "^ (.*)$")
    if(CMAKE_MATCH_1 STREQUAL ".")
      string(APPEND description_text "${line_break}")
    else()
      string(APPEND description_text "${line_break}${CMAKE_MATCH_1}")
    endif()
    set(line_break "\n")
  else()
    set(in_description OFF)
  endif()
  if(line MATCHES "^Description: (.+)$")
    set(control_Summary "${CMAKE_MATCH_1}")
    set(in_description ON)
  endif()
endforeach()
foreach(field Section Priority Maintainer Summary)
  if(NOT control_${field})
    message(FATAL_ERROR "debian/control: no ${field}")
  endif()
endforeach()
list(GET CHANSET_PROGRAMS 0 first_loader)
list(GET CHANSET_PROGRAMS -1 last_loader)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/substvars
     CONTENT "synthloader:FirstLoader=${first_loader}\nsynthloader:LastLoader=${last_loader}\n")
string(REPLACE "\${synthloader:FirstLoader}" "${first_loader}" description_text "${description_text}")
string(REPLACE "\${synthloader:LastLoader}" "${last_loader}" description_text "${description_text}")

# A packager who takes the package over puts their own name and address in
# debian/control (and signs the changelog with it); this setting overrides
# it for this package alone. Empty, it is debian/control's, read at every
# configure: a changed debian/control is never hidden behind a value that an
# earlier configure left in the cache.
set(SYNTH_DEB_MAINTAINER "" CACHE STRING "Maintainer field of the Debian package (empty: debian/control's)")
if(SYNTH_DEB_MAINTAINER)
  set(deb_maintainer "${SYNTH_DEB_MAINTAINER}")
else()
  set(deb_maintainer "${control_Maintainer}")
endif()
set(CPACK_PACKAGE_CONTACT "${deb_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${deb_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${control_Summary}")
set(CPACK_PACKAGE_DESCRIPTION "${description_text}")
set(CPACK_DEBIAN_PACKAGE_SECTION ${control_Section})
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${control_Priority})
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
