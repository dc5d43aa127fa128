# The clipboard commands with the session's real tool (xclip) on a private X display.
add_test(NAME portapapeles-x11 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xvfb.sh $<TARGET_FILE:kestrova-pruebas>
                                       --gtest_filter=PortapapelesX11.*)
set_tests_properties(portapapeles-x11 PROPERTIES TIMEOUT 60 LABELS x11)
