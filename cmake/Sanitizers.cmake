# Address and UndefinedBehavior sanitizers over the whole build
# (-DACQBRIDGE_SANITIZE=ON; `make sanitize` builds into its own folder).
#
# Every target is instrumented. The Tcl suites run in tclsh, which is not:
# the ASan run-time must be the first library of such a process, and the C++
# run-time must already be loaded when ASan starts so that its exception
# interceptors find the real functions. acqbridge_sanitize_tests() and
# acqbridge_sanitize_discovered_tests() give tests that preload (harmless
# for instrumented programs) and the sanitizer options: any error stops
# the process with a non-zero status, leaks are checked at exit, and the one
# suppression covers what the package entry makes to live until the process
# ends.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "ACQBRIDGE_SANITIZE=ON is set up for GCC's sanitizer run-times; "
                      "configure with g++ (CMAKE_CXX_COMPILER=g++).")
endif()
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(FATAL_ERROR "ACQBRIDGE_SANITIZE=ON needs CMake 3.19 or later.")
endif()

set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer)
add_link_options(${sanitizer_flags})

# The run-time libraries a host program that is not instrumented preloads.
set(sanitizer_preload "")
foreach(runtime libasan.so libstdc++.so)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The sanitizer build needs ${runtime}, which ${CMAKE_CXX_COMPILER} "
                        "does not find (install libasan for this compiler).")
  endif()
  get_filename_component(path ${path} REALPATH)
  list(APPEND sanitizer_preload ${path})
endforeach()
string(REPLACE ";" ":" sanitizer_preload "${sanitizer_preload}")

set(ACQBRIDGE_SANITIZER_ENVIRONMENT
  "LD_PRELOAD=${sanitizer_preload}"
  "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan-suppressions.txt:print_suppressions=0"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# Gives the tests that gtest_discover_tests finds in <target> the sanitizer
# environment: CTest reads this file after the discovered list.
function(acqbridge_sanitize_discovered_tests target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_sanitize.cmake)
  file(WRITE ${script} "set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"")
  file(APPEND ${script} "${ACQBRIDGE_SANITIZER_ENVIRONMENT}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Gives every test of the calling folder the sanitizer environment, once the
# folder has registered all of them.
function(acqbridge_sanitize_tests)
  cmake_language(DEFER CALL acqbridge_apply_sanitizer_environment)
endfunction()

function(acqbridge_apply_sanitizer_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${ACQBRIDGE_SANITIZER_ENVIRONMENT})
  endif()
endfunction()
