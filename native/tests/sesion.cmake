# Sign-in and session suites: the HTTPS test panel, real loopback TCP and a real gnome-keyring in a
# private D-Bus session (each run its own keyring), through the keychain suite's wrapper.
if(NOT TARGET kestrova_llavero_secreto)
  return()
endif()
pkg_check_modules(SECRETOS_SESION REQUIRED IMPORTED_TARGET libsecret-1)
add_executable(kestrova-sesion-pruebas ${CMAKE_CURRENT_SOURCE_DIR}/sesion/sesion_test.cpp
                                       ${CMAKE_CURRENT_SOURCE_DIR}/apoyo.cpp)
target_include_directories(kestrova-sesion-pruebas PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrova-sesion-pruebas PRIVATE kestrova_programa kestrova_shell_headless kestrova_panel_de_prueba
                                                      kestrova_llavero_secreto PkgConfig::SECRETOS_SESION GTest::gtest GTest::gtest_main)
target_compile_definitions(kestrova-sesion-pruebas PRIVATE KESTROVA_SONDA="$<TARGET_FILE:kestrova-sonda>")

set(_envoltura ${CMAKE_CURRENT_SOURCE_DIR}/llavero/envoltura.sh)
add_test(NAME sesion COMMAND ${_envoltura} $<TARGET_FILE:kestrova-sesion-pruebas>
                           --gtest_filter=-SesionLlaveroBloqueado.*:SesionLlaveroPerdido.*)
add_test(NAME sesion-llavero-bloqueado COMMAND ${_envoltura} $<TARGET_FILE:kestrova-sesion-pruebas>
                                               --gtest_filter=SesionLlaveroBloqueado.*)
add_test(NAME sesion-llavero-perdido COMMAND ${_envoltura} $<TARGET_FILE:kestrova-sesion-pruebas>
                                            --gtest_filter=SesionLlaveroPerdido.*)
set_tests_properties(sesion sesion-llavero-bloqueado sesion-llavero-perdido PROPERTIES TIMEOUT 300)
