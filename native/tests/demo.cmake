# ./run.sh --demo when the demo's port is taken (a shell test of the script itself, in its own network namespace).
add_test(NAME demo-puerto-ocupado COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo_ocupado.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(demo-puerto-ocupado PROPERTIES TIMEOUT 150 LABELS sin-sanitizadores)
