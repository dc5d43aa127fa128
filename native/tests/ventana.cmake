# The program of the whole-application window test (frontend/tests/ventana/recorrido.*): its update feed is
# at the test panel on a fixed loopback port (the test runs in a network namespace of its own, so the port is
# private to it), with a test key; the test signs its packages with the secret half at test time.
if(TARGET kestrova)
  set(KESTROVA_PUERTO_RECORRIDO 47431 CACHE STRING "Test panel port of the window test, inside its namespace")
  kestrova_variante(kestrova-recorrido PUERTO ${KESTROVA_PUERTO_RECORRIDO} CLAVE
                    ${CMAKE_BINARY_DIR}/ventana/clave-de-prueba)
endif()
