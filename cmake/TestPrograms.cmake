# How the GoogleTest programs are compiled. In an optimised build most of a
# test file's compile time went to parsing GoogleTest's headers again for
# every file and to optimising its expansions: there the header is
# precompiled once per program, and the programs' own code is compiled for
# the compiler's speed (-Og). The code under test keeps the build's
# optimisation, and the programs spend their time in it and waiting on
# servers. A debug build (the sanitizers') is left as it is: with its
# debug information and instrumentation the precompiled header made the
# build slower on two cores, and -Og slower than -O0.
function(im_test_program target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Og)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
endfunction()
