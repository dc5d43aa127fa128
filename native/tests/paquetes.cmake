# scripts/setup.sh (the first step of run.sh and test.sh) installs the packages that are missing, and only those.
add_test(NAME paquetes COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/paquetes.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(paquetes PROPERTIES TIMEOUT 60 LABELS sin-sanitizadores)
