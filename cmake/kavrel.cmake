# Helpers shared by the project's folders.

# Where GoogleTest comes from: Debian's sources, built with the project's own compiler,
# so the same route serves the native and the armhf build.
set(KAVREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")

# kavrel_test(name SOURCES... [LIBS ...]): one gtest executable, registered with CTest.
# Under the armhf build CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR (qemu-arm).
function(kavrel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "KAVREL_PLUGIN=$<TARGET_FILE:kavrel>")
endfunction()
