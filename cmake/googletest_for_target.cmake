# GoogleTest for the target of a cross build, from the source that Debian's
# googletest package installs (libgtest-dev depends on it). Sets GTest_FOUND;
# the source defines the targets GTest::gtest and GTest::gtest_main that
# find_package(GTest) would give.
set(SYNTH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for the target of a cross build")
if(NOT EXISTS ${SYNTH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  return()
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${SYNTH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set(GTest_FOUND TRUE)
