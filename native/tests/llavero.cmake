# The keychain suite: the GTK shell's keychain and the program's use of it, its own program, run against a
# real gnome-keyring in a private D-Bus session (each run a fresh keyring), and once with no session bus at all.
if(NOT TARGET kestrova_llavero_secreto)
  return()
endif()
pkg_check_modules(SECRETOS_PRUEBAS REQUIRED IMPORTED_TARGET libsecret-1)
add_executable(kestrova-llavero-pruebas ${CMAKE_CURRENT_SOURCE_DIR}/llavero/llavero_test.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/apoyo.cpp)
target_include_directories(kestrova-llavero-pruebas PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kestrova-llavero-pruebas PRIVATE kestrova_programa kestrova_shell_headless kestrova_llavero_secreto
                                                       PkgConfig::SECRETOS_PRUEBAS
                                                       GTest::gtest GTest::gtest_main)
target_compile_definitions(kestrova-llavero-pruebas PRIVATE KESTROVA_SONDA="$<TARGET_FILE:kestrova-sonda>")

set(_envoltura ${CMAKE_CURRENT_SOURCE_DIR}/llavero/envoltura.sh)
add_test(NAME llavero COMMAND ${_envoltura} $<TARGET_FILE:kestrova-llavero-pruebas> --gtest_filter=Llavero.*)
add_test(NAME llavero-bloqueado COMMAND ${_envoltura} $<TARGET_FILE:kestrova-llavero-pruebas>
                                        --gtest_filter=LlaveroBloqueado.*)
add_test(NAME llavero-sin-servicio
         COMMAND env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY KESTROVA_LLAVERO_SIN_BUS=1
                 $<TARGET_FILE:kestrova-llavero-pruebas> --gtest_filter=LlaveroSinServicio.*)
set_tests_properties(llavero llavero-bloqueado llavero-sin-servicio PROPERTIES TIMEOUT 120)
