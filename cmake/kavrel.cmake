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

# The newest glibc symbol version a shipped binary (plugin library or tool) may ask for:
# 2.17 on x86_64 and aarch64 (aarch64's first glibc: RHEL/CentOS 7, Debian 8, Ubuntu 14.04
# and everything later), 2.21 on armhf (MOD Duo and Duo X, Debian 9 and later, Ubuntu
# 16.04 and later). Its libgcc_s may be that of GCC 4.8 (the compiler of those systems).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(KAVREL_GLIBC_FLOOR 2.21)
else()
  set(KAVREL_GLIBC_FLOOR 2.17)
endif()
set(KAVREL_LIBGCC_FLOOR 4.8.0)

# kavrel_glibc_floor(target): links the C++ runtime in and wraps the references that would
# ask for a newer glibc than KAVREL_GLIBC_FLOOR onto host/glibc_floor.cpp. Sanitized
# builds keep the build machine's runtime: they run on it only.
set(KAVREL_GLIBC_WRAPS exp log pow expf logf powf getentropy arc4random __libc_single_threaded)
# Further symbols to wrap follow the target.
function(kavrel_glibc_floor target)
  set(wraps ${KAVREL_GLIBC_WRAPS} ${ARGN})
  list(TRANSFORM wraps PREPEND -Wl,--wrap=)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/host/glibc_floor.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${target} PRIVATE -static-libstdc++ ${wraps})
endfunction()

# kavrel_plugin_library(target): the link of a plugin shared object. The C++ runtime is
# linked in, so the plugin does not depend on its host's; the unwinder stays in the
# system's libgcc_s, because the static one finds frames through _dl_find_object
# (glibc 2.35).
# The built library is stripped; its debug info stays beside it in <library>.debug,
# which gdb and perf find through the library's debug link.
function(kavrel_plugin_library target)
  # A sanitized library takes the sanitizer runtime from the executable that loads it, and
  # shares its C++ runtime too: a private static copy would leak its exception pool on
  # every dlclose and hide new/delete from the sanitizer.
  if(KAVREL_SANITIZE)
    target_link_options(${target} PRIVATE -static-libgcc)
  else()
    kavrel_glibc_floor(${target})
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-unneeded $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# kavrel_program(target): the link of a tool that runs on the devices (kavrel-render,
# kavrel-info): the same glibc floor as the plugin libraries, with the executable's start,
# dlopen, pthread_once and stat wrapped onto tools/program_floor.cpp. libdl.so.2 and
# libpthread.so.0 stay needed even where they are empty (glibc 2.34 and later): older
# glibc has dlopen and pthread_once there.
function(kavrel_program target)
  if(KAVREL_SANITIZE)
    return()
  endif()
  kavrel_glibc_floor(${target} __libc_start_main dlopen dlsym dlerror dlclose pthread_once stat lstat fstat fstat64)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/program_floor.cpp)
  target_link_options(${target} PRIVATE
    -Wl,--push-state,--no-as-needed -l:libdl.so.2 -l:libpthread.so.0 -Wl,--pop-state)
endfunction()

# kavrel_version_needs_test(name target): what the built binary asks of the machine it
# loads on: glibc symbol versions up to KAVREL_GLIBC_FLOOR, libgcc_s up to
# KAVREL_LIBGCC_FLOOR, nothing of the C++ runtime.
function(kavrel_version_needs_test name target)
  if(KAVREL_SANITIZE)
    return()
  endif()
  add_test(NAME ${name}_needs_at_most_glibc_${KAVREL_GLIBC_FLOOR}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/plugin/library_test.sh needs ${CMAKE_READELF} $<TARGET_FILE:${target}>
            ${KAVREL_GLIBC_FLOOR} ${KAVREL_LIBGCC_FLOOR})
endfunction()

# kavrel_library_tests(target): the version needs of the built plugin library, and that it
# is stripped with its debug info beside it.
function(kavrel_library_tests target)
  if(KAVREL_SANITIZE)
    return()
  endif()
  kavrel_version_needs_test(${target}_library ${target})
  add_test(NAME ${target}_library_is_stripped_with_debug_info_beside_it
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/plugin/library_test.sh stripped ${CMAKE_READELF} $<TARGET_FILE:${target}>)
endfunction()
