# The driver's sign-in against the standalone test panel stores a refresh token: it runs inside the
# keychain suite's private keyring.
add_test(NAME sonda-productos COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/llavero/envoltura.sh $<TARGET_FILE:kestrova-pruebas>
                                      --gtest_filter=SondaConPanel.ProductListAfterSigningIn)
set_tests_properties(sonda-productos PROPERTIES TIMEOUT 120)
