# How the GoogleTest programs are compiled. Most of a test file's compile
# time went to parsing GoogleTest's headers again for every file and, in an
# optimised build, to optimising its expansions: the header is precompiled
# once per program, and an optimised build compiles the programs' own code
# for the compiler's speed (-Og). The code under test keeps the build's
# optimisation, and the programs spend their time in it and waiting on
# servers. A debug build keeps -O0, which compiles faster than -Og under
# the sanitizers.
function(im_test_program target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
endfunction()
