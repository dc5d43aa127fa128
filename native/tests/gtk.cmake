# The GTK shell suite: its own program, run under Xvfb with the real WebKitGTK.
if(TARGET kestrova_shell_gtk)
  pkg_check_modules(GTK_PRUEBAS REQUIRED IMPORTED_TARGET gtk4 gtk4-x11 x11 webkitgtk-6.0 libbrotlienc cpp-httplib)
  add_executable(kestrova-gtk-pruebas ${CMAKE_CURRENT_SOURCE_DIR}/gtk/gtk_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gtk/x11.cpp)
  target_include_directories(kestrova-gtk-pruebas PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrova-gtk-pruebas PRIVATE kestrova_programa kestrova_shell_gtk PkgConfig::GTK_PRUEBAS
                                                     OpenSSL::Crypto GTest::gtest)
  target_compile_definitions(kestrova-gtk-pruebas PRIVATE KESTROVA_PROGRAMA="$<TARGET_FILE:kestrova>")
  add_dependencies(kestrova-gtk-pruebas kestrova)
  foreach(grupo Puente Esquema Vistas Descargas Ventanas Instancia Sistema)
    string(TOLOWER ${grupo} _nombre)
    add_test(NAME gtk-${_nombre} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb.sh
                                         $<TARGET_FILE:kestrova-gtk-pruebas> --gtest_filter=${grupo}.*)
  endforeach()
  set_tests_properties(gtk-puente gtk-esquema gtk-vistas gtk-descargas gtk-ventanas gtk-instancia gtk-sistema PROPERTIES TIMEOUT 300 LABELS gtk)
endif()

# Product views of the program on the GTK shell, against the standalone test panel.
if(TARGET kestrova_shell_gtk)
  add_executable(kestrova-gtk-productos ${CMAKE_CURRENT_SOURCE_DIR}/gtk/productos_test.cpp)
  target_include_directories(kestrova-gtk-productos PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrova-gtk-productos PRIVATE kestrova_programa kestrova_shell_gtk PkgConfig::GTK_PRUEBAS
                                                       GTest::gtest)
  target_compile_definitions(kestrova-gtk-productos
                             PRIVATE KESTROVA_PANEL_DE_PRUEBA="$<TARGET_FILE:kestrova-panel-de-prueba>")
  add_dependencies(kestrova-gtk-productos kestrova-panel-de-prueba)
  add_test(NAME gtk-productos COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb.sh $<TARGET_FILE:kestrova-gtk-productos>)
  set_tests_properties(gtk-productos PROPERTIES TIMEOUT 300 LABELS gtk)
endif()

# The program's dynamic linkage: no exported symbols of its own, no library it does not use. A sanitizer
# build exports the sanitizer's interceptors, so only the plain build is checked.
if(TARGET kestrova)
  add_test(NAME enlace COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/enlace.sh $<TARGET_FILE:kestrova>)
  add_test(NAME enlace-arranque COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/enlace.sh $<TARGET_FILE:kestrova-arranque>)
  set_tests_properties(enlace enlace-arranque PROPERTIES LABELS sin-sanitizadores)
endif()

# The program's window on the GTK shell: ended web processes, the canvas of product pages, sign-out.
if(TARGET kestrova_shell_gtk)
  add_executable(kestrova-gtk-ventana ${CMAKE_CURRENT_SOURCE_DIR}/gtk/ventana_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gtk/x11.cpp)
  target_include_directories(kestrova-gtk-ventana PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrova-gtk-ventana PRIVATE kestrova_programa kestrova_shell_gtk PkgConfig::GTK_PRUEBAS
                                                     GTest::gtest)
  target_compile_definitions(kestrova-gtk-ventana
                             PRIVATE KESTROVA_PANEL_DE_PRUEBA="$<TARGET_FILE:kestrova-panel-de-prueba>")
  add_dependencies(kestrova-gtk-ventana kestrova-panel-de-prueba)
  add_test(NAME gtk-ventana COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb.sh $<TARGET_FILE:kestrova-gtk-ventana>)
  set_tests_properties(gtk-ventana PROPERTIES TIMEOUT 300 LABELS gtk ENVIRONMENT
                                              KESTROVA_CAPTURAS=${CMAKE_BINARY_DIR}/ventana/capturas)
endif()

# The real front-end in the main window: the window's shortcuts with the focus in a product, keys from xdotool;
# a product whose web process keeps ending.
if(TARGET kestrova_shell_gtk)
  add_executable(kestrova-gtk-teclas ${CMAKE_CURRENT_SOURCE_DIR}/gtk/teclas_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gtk/x11.cpp)
  target_include_directories(kestrova-gtk-teclas PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrova-gtk-teclas PRIVATE kestrova_programa kestrova_shell_gtk PkgConfig::GTK_PRUEBAS
                                                    GTest::gtest)
  target_compile_definitions(kestrova-gtk-teclas
                             PRIVATE KESTROVA_PANEL_DE_PRUEBA="$<TARGET_FILE:kestrova-panel-de-prueba>")
  add_dependencies(kestrova-gtk-teclas kestrova-panel-de-prueba)
  add_test(NAME gtk-teclas COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb.sh $<TARGET_FILE:kestrova-gtk-teclas>)
  set_tests_properties(gtk-teclas PROPERTIES TIMEOUT 300 LABELS gtk)
endif()
