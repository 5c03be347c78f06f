# How the GoogleTest programs are compiled. In an optimised build most of a
# test file's compile time went to parsing GoogleTest's headers again for
# every file and to optimising its expansions: there the header is
# precompiled once per program, and the programs' own code is compiled for
# the compiler's speed (-Og). The code under test keeps the build's
# optimisation, and the programs spend their time in it and waiting on
# servers. A debug build (the sanitizers') keeps -O0, which compiled faster
# than -Og there; it gets the precompiled header only when its debug
# information is line tables alone (-g1, as the test script builds the
# sanitizers): with full debug information the header made the build
# slower on two cores, with line tables it made it faster.
function(im_test_program target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    if(NOT CMAKE_CXX_FLAGS_DEBUG MATCHES "(^| )-g1( |$)")
      return()
    endif()
  else()
    target_compile_options(${target} PRIVATE -Og)
  endif()
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
endfunction()
