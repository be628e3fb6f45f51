# The real window's tests. They need the program alone, not the test
# library, so a tree built without the C++ suites (CI's optimised tree) has them.
if(NOT TARGET scrivane)
  return()
endif()
# Both bind the single-instance port 47620. Each runs in a network namespace
# of its own where the machine allows it, so that neither meets a copy of the
# program the machine runs, nor the tests beside them. They still take turns:
# beside the other, WebKitWebDriver's second launch of the program never ends.
set(own_net ${PROJECT_SOURCE_DIR}/tests/shell/own_net.sh)
execute_process(COMMAND ${own_net} true RESULT_VARIABLE own_net_status OUTPUT_QUIET ERROR_QUIET)
set(window_wrap "")
if(own_net_status EQUAL 0)
  set(window_wrap ${own_net})
endif()
set(window_lock RESOURCE_LOCK port_47620)
# Single instance, size, placement, screenshot under Xvfb.
add_test(NAME window_acceptance
         COMMAND ${window_wrap} ${PROJECT_SOURCE_DIR}/tests/shell/window_test.sh $<TARGET_FILE:scrivane>
                 ${CMAKE_BINARY_DIR}/window.png)
set_tests_properties(window_acceptance PROPERTIES TIMEOUT 180 ${window_lock})
# The large work in the real window, driven by WebKitWebDriver: prints its timings.
find_program(NODE_PROGRAM node REQUIRED)
add_test(NAME window_large
         COMMAND ${window_wrap} ${NODE_PROGRAM} ${PROJECT_SOURCE_DIR}/web/e2e/window.mjs $<TARGET_FILE:scrivane>
                 $<TARGET_FILE:scrivane-invoke>)
set_tests_properties(window_large PROPERTIES TIMEOUT 300 ${window_lock})
