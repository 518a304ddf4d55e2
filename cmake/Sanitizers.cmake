# Sanitizer builds, one option for both kinds:
#   -DACQBRIDGE_SANITIZE=address  Address and UndefinedBehavior sanitizers
#                                 (`make sanitize`, every suite)
#   -DACQBRIDGE_SANITIZE=thread   ThreadSanitizer (`make tsan`, the suites
#                                 labelled `threads`)
# Each builds into its own folder (CMakePresets.json: sanitize, tsan).
#
# Every target is instrumented. The Tcl suites run in tclsh, which is not:
# the sanitizer's run-time must be the first library of such a process, and
# the C++ run-time must already be loaded when it starts so that its
# exception interceptors find the real functions. Every test gets
# ACQBRIDGE_SANITIZER_ENVIRONMENT: that preload (harmless for instrumented
# programs) and the sanitizer's options, under which any report stops the
# process with a non-zero status; leaks are checked at exit, with
# suppressions (tools/lsan-suppressions.txt) only for libraries that are not
# ours.
set(ACQBRIDGE_SANITIZER_ENVIRONMENT "")
if(ACQBRIDGE_SANITIZE STREQUAL "address")
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  set(sanitizer_runtime libasan.so)
  set(sanitizer_options
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan-suppressions.txt:print_suppressions=0"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
elseif(ACQBRIDGE_SANITIZE STREQUAL "thread")
  set(sanitizer_flags -fsanitize=thread)
  set(sanitizer_runtime libtsan.so)
  set(sanitizer_options
    "TSAN_OPTIONS=halt_on_error=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
elseif(ACQBRIDGE_SANITIZE)
  message(FATAL_ERROR "ACQBRIDGE_SANITIZE is \"${ACQBRIDGE_SANITIZE}\"; use address, thread or OFF.")
else()
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "ACQBRIDGE_SANITIZE is set up for GCC's sanitizer run-times; "
                      "configure with g++ (CMAKE_CXX_COMPILER=g++).")
endif()

add_compile_options(${sanitizer_flags} -fno-omit-frame-pointer)
add_link_options(${sanitizer_flags})

# The run-time libraries a host program that is not instrumented preloads.
set(sanitizer_preload "")
foreach(runtime ${sanitizer_runtime} libstdc++.so)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The sanitizer build needs ${runtime}, which ${CMAKE_CXX_COMPILER} "
                        "does not find (install its sanitizer run-time library).")
  endif()
  get_filename_component(path ${path} REALPATH)
  list(APPEND sanitizer_preload ${path})
endforeach()
string(REPLACE ";" ":" sanitizer_preload "${sanitizer_preload}")
set(ACQBRIDGE_SANITIZER_ENVIRONMENT "LD_PRELOAD=${sanitizer_preload}" ${sanitizer_options})
