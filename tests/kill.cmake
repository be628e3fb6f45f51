# The all-or-nothing writes killed with SIGKILL at random moments, through
# the command tool. They run against the optimised tool: what they test is
# the transactions against a kill, and there an import's span is mostly its
# writes, where under the sanitizers at -O0 it is mostly the parse of its
# input (some 95 % of a product import's), so that most kills fell before
# the first write and a run took 15 minutes of two cores. The code the kills
# cut through has its suites under the sanitizers.
if(NOT TARGET scrivane-invoke)
  return()
endif()
set(kill_tools ${PROJECT_SOURCE_DIR}/tests/acceptance)
# One kill test: its script run against the tool, killed `times` times.
function(scrivane_kill_test name script times)
  add_test(NAME ${name} COMMAND ${kill_tools}/${script} $<TARGET_FILE:scrivane-invoke> ${times})
  set_tests_properties(${name} PROPERTIES LABELS kill TIMEOUT 300)
endfunction()
# SIGKILL during a novel import, 50 times: no chapters or all of them.
scrivane_kill_test(novel_import_kill novel_import_kill_test.sh 50)
# ... and during an outline import.
scrivane_kill_test(outline_import_kill outline_kill_test.sh 50)
# SIGKILL during a project package import, 50 times: no half work on the shelf.
scrivane_kill_test(package_import_kill package_import_kill_test.sh 50)
# SIGKILL during a product import, 50 times: all products with their points or none.
scrivane_kill_test(product_import_kill product_import_kill_test.sh 50)
# SIGKILL while a publish pack is written, 30 times: no half pack under a pack's name.
scrivane_kill_test(publish_pack_kill publish_pack_kill_test.sh 30)
# SIGKILL during each export into a folder of the user's choice, 12 times
# each: the earlier file or a whole new one under the name, nothing else but
# hidden files that the next export removes.
scrivane_kill_test(export_kill export_kill_test.sh 12)
# SIGKILL while 3,000 shots take a new order, 50 times: the old order or the new one.
scrivane_kill_test(shot_reorder_kill reorder_kill_test.sh 50)
# SIGKILL of a headless run during each assistants' export, 8 times each:
# the same, through the endpoint.
if(TARGET scrivane)
  add_test(NAME mcp_export_kill
           COMMAND ${kill_tools}/mcp_export_kill_test.py $<TARGET_FILE:scrivane> $<TARGET_FILE:scrivane-invoke> 8)
  set_tests_properties(mcp_export_kill PROPERTIES LABELS kill TIMEOUT 300)
endif()
