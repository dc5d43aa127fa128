# scripts/pagina.sh (the page build of run.sh and test.sh) skips the build only when nothing it reads changed.
add_test(NAME pagina-sello COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/pagina.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(pagina-sello PROPERTIES TIMEOUT 60 LABELS sin-sanitizadores)
