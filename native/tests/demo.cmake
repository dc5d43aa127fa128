# ./run.sh --demo when the demo's port is taken (a shell test of the script itself, in its own network namespace).
add_test(NAME demo-puerto-ocupado COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo_ocupado.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(demo-puerto-ocupado PROPERTIES TIMEOUT 150 LABELS sin-sanitizadores RESOURCE_LOCK run-demo)
# ./run.sh --demo up to its booted page, on an X server and on a Wayland compositor. run.sh builds what the
# demo needs in build/, so no two of these tests run at once.
if(TARGET kestrova-demo)
  foreach(pantalla x11 wayland)
    add_test(NAME demo-inicio-${pantalla} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo_inicio.sh ${PROJECT_SOURCE_DIR}
                                                  ${pantalla})
    set_tests_properties(demo-inicio-${pantalla} PROPERTIES TIMEOUT 900 LABELS "sin-sanitizadores;${pantalla}"
                                                            RESOURCE_LOCK run-demo)
  endforeach()
endif()
