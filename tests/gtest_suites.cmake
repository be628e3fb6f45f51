# Run after a test program is linked (cmake -P): lists its tests and writes
# one ctest test per test suite, run as `PROGRAM --gtest_filter=Suite.*`.
# A suite's tests share one process, as when the program runs by hand: each
# process of a sanitized program costs about 0.3 CPU-s in loading its
# libraries and checking for leaks at exit, more than most tests themselves.
# Input: TARGET, PROGRAM, WORKDIR, OUT, TIMEOUT (of the listing, in seconds).
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()
set(text "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line is not indented and ends in a dot (a typed or parameterised
  # suite's comment after it taken off); test lines are indented.
  string(REGEX REPLACE "[ \t]+#.*$" "" line "${line}")
  if(line MATCHES "^([^ \t].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND text "add_test([==[${TARGET}:${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${TARGET}:${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==])\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
