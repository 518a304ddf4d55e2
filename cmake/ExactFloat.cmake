# Floating-point code whose results must be the same bits on every build and
# platform: acqbridge_exact_float(<target>...) turns off the contraction of
# a * b + c into fused multiply-add (which a target with FMA, such as
# -march=native, otherwise allows) and, on 32-bit x86, computes in SSE
# registers instead of x87's extended precision. The sources check the
# evaluation method themselves (FLT_EVAL_METHOD) and refuse to compile
# without single precision.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)

# The checks' results are cache variables, seen from every folder.
if(NOT MSVC)
  check_cxx_compiler_flag(-ffp-contract=off ACQBRIDGE_HAS_FP_CONTRACT_OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CMAKE_REQUIRED_FLAGS -msse2)
    check_cxx_compiler_flag(-mfpmath=sse ACQBRIDGE_HAS_SSE_MATH)
    unset(CMAKE_REQUIRED_FLAGS)
  endif()
endif()

function(acqbridge_exact_float)
  set(options)
  if(ACQBRIDGE_HAS_FP_CONTRACT_OFF)
    list(APPEND options -ffp-contract=off)
  endif()
  if(ACQBRIDGE_HAS_SSE_MATH)
    list(APPEND options -msse2 -mfpmath=sse)
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${options})
  endforeach()
endfunction()
