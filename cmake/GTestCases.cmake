# How ctest runs the cases of a GoogleTest program. By default each case
# is a test of its own, in a process of its own, and a failure is reported
# by its case's name. With IM_TEST_SHARDS set to N, the program is N tests
# instead, GoogleTest's shards, each running its share of the cases in one
# process (and naming the cases that fail): a build whose every process
# starts slowly (a sanitizer's, where the start costs as much as most
# cases) then pays for N starts, not for one a case.
include(GoogleTest)
set(IM_TEST_SHARDS 0 CACHE STRING "Run each test program as this many shards (0: each case alone)")

# The cases of `target` as tests, with the LABELS given; TIMEOUT, when
# given, is each case's limit in seconds (a shard's is the program's
# whole, SHARD_TIMEOUT, 900 s unless given).
function(im_gtest_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT;SHARD_TIMEOUT" "LABELS")
  if(IM_TEST_SHARDS GREATER 0)
    if(NOT ARG_SHARD_TIMEOUT)
      set(ARG_SHARD_TIMEOUT 900)
    endif()
    math(EXPR last "${IM_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}.shard${shard} COMMAND ${target} --gtest_brief=1)
      set_tests_properties(${target}.shard${shard} PROPERTIES
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${IM_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
                           TIMEOUT ${ARG_SHARD_TIMEOUT})
      if(ARG_LABELS)
        set_tests_properties(${target}.shard${shard} PROPERTIES LABELS "${ARG_LABELS}")
      endif()
    endforeach()
  else()
    set(properties)
    if(ARG_LABELS)
      list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_TIMEOUT)
      list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(properties)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()
