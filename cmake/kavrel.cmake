# Helpers shared by the project's folders.

# Where GoogleTest comes from: Debian's sources, built with the project's own compiler,
# so the same route serves the native and the armhf build.
set(KAVREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")

# kavrel_test(name [EACH] SOURCES... [LIBS ...]): one gtest executable, registered with
# CTest as one test, or with EACH as one CTest test per TEST(), so that a long suite
# runs in parallel. Under the armhf build CTest runs it through
# CMAKE_CROSSCOMPILING_EMULATOR (qemu-arm).
include(GoogleTest)
function(kavrel_test name)
  cmake_parse_arguments(T "EACH" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(T_EACH)
    gtest_add_tests(TARGET ${name} TEST_LIST tests)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "KAVREL_PLUGIN=$<TARGET_FILE:kavrel>")
endfunction()

# The newest glibc symbol version a plugin library may ask for: 2.31 covers Ubuntu 20.04
# and Debian 11 (Raspberry Pi OS bullseye) and everything later.
set(KAVREL_GLIBC_FLOOR 2.31)

# kavrel_plugin_library(target): the link of a plugin shared object. The C++ runtime is
# linked in, so the plugin does not depend on its host's; the unwinder stays in the
# system's libgcc_s, because the static one finds frames through _dl_find_object
# (glibc 2.35); host/glibc_floor.cpp answers the runtime's two references to newer glibc.
# The built library is stripped; its debug info stays beside it in <library>.debug,
# which gdb and perf find through the library's debug link.
function(kavrel_plugin_library target)
  # A sanitized library takes the sanitizer runtime from the executable that loads it, and
  # shares its C++ runtime too: a private static copy would leak its exception pool on
  # every dlclose and hide new/delete from the sanitizer.
  if(KAVREL_SANITIZE)
    target_link_options(${target} PRIVATE -static-libgcc)
  else()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/host/glibc_floor.cpp)
    target_link_options(${target} PRIVATE -Wl,--no-undefined -static-libstdc++
      -Wl,--wrap=arc4random -Wl,--wrap=__libc_single_threaded)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-unneeded $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# kavrel_library_tests(target): what the built plugin library asks of the machine it
# loads on (glibc symbol versions up to KAVREL_GLIBC_FLOOR), and that it is stripped with
# its debug info beside it.
function(kavrel_library_tests target)
  if(KAVREL_SANITIZE)
    return()
  endif()
  set(script ${CMAKE_SOURCE_DIR}/tests/plugin/library_test.sh)
  add_test(NAME ${target}_library_needs_at_most_glibc_${KAVREL_GLIBC_FLOOR}
    COMMAND sh ${script} needs ${CMAKE_READELF} $<TARGET_FILE:${target}> ${KAVREL_GLIBC_FLOOR})
  add_test(NAME ${target}_library_is_stripped_with_debug_info_beside_it
    COMMAND sh ${script} stripped ${CMAKE_READELF} $<TARGET_FILE:${target}>)
endfunction()
