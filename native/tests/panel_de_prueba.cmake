# The HTTPS test panel: a helper for the suites (its objects go into every program that links it, so the
# trusted certificate authority is made at start) and the standalone program that plays the panel.
find_package(OpenSSL REQUIRED)
add_library(kestrova_panel_de_prueba OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/panel_de_prueba.cpp)
target_include_directories(kestrova_panel_de_prueba PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrova_panel_de_prueba PUBLIC kestrova_shell OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

target_link_libraries(kestrova-pruebas PRIVATE kestrova_panel_de_prueba)

add_executable(kestrova-panel-de-prueba ${CMAKE_CURRENT_SOURCE_DIR}/../tools/panel_de_prueba.cpp)
target_link_libraries(kestrova-panel-de-prueba PRIVATE kestrova_panel_de_prueba)
target_compile_definitions(kestrova-pruebas PRIVATE KESTROVA_PANEL_DE_PRUEBA="$<TARGET_FILE:kestrova-panel-de-prueba>")
add_dependencies(kestrova-pruebas kestrova-panel-de-prueba)

# The client benchmark measures against this panel; benchmarks are defined after the tests.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kestrova_panel_en_bench)
function(_kestrova_panel_en_bench)
  if(TARGET kestrova-http-bench)
    target_link_libraries(kestrova-http-bench PRIVATE kestrova_panel_de_prueba)
  endif()
endfunction()
