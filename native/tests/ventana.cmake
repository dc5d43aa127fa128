# The program of the whole-application window test (frontend/tests/ventana/recorrido.*): the same program
# with its update feed at the test panel on a fixed loopback port (the test runs in a network namespace of its
# own, so the port is private to it) and a test key made here on the first configure; the test signs its
# packages with the secret half at test time.
if(TARGET kestrova)
  find_program(KESTROVA_MINISIGN minisign)
  if(KESTROVA_MINISIGN)
    set(KESTROVA_PUERTO_RECORRIDO 47431 CACHE STRING "Test panel port of the window test, inside its namespace")
    set(_carpeta ${CMAKE_BINARY_DIR}/ventana)
    if(NOT EXISTS ${_carpeta}/clave-de-prueba.pub OR NOT EXISTS ${_carpeta}/clave-de-prueba.key)
      file(MAKE_DIRECTORY ${_carpeta})
      execute_process(COMMAND ${KESTROVA_MINISIGN} -G -W -f -p ${_carpeta}/clave-de-prueba.pub -s
                              ${_carpeta}/clave-de-prueba.key OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    execute_process(COMMAND base64 -w0 ${_carpeta}/clave-de-prueba.pub OUTPUT_VARIABLE _clave
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(_fuente ${CMAKE_CURRENT_BINARY_DIR}/generado/configuracion_recorrido.cpp)
    file(CONFIGURE OUTPUT ${_fuente} CONTENT
         "#define KESTROVA_ACTUALIZACIONES_URL \"https://127.0.0.1:${KESTROVA_PUERTO_RECORRIDO}/actualizaciones/latest.json\"
#define KESTROVA_CLAVE_PUBLICA \"${_clave}\"
#include \"${PROJECT_SOURCE_DIR}/native/config/configuracion.cpp\"
")
    # Its configuration object comes before the library, so the library's own one is never linked in.
    add_executable(kestrova-recorrido ${PROJECT_SOURCE_DIR}/native/src/main.cpp ${_fuente})
    target_link_libraries(kestrova-recorrido PRIVATE kestrova_programa kestrova_shell_gtk)
  endif()
endif()
