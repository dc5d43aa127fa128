# Builds of the program with an update feed of their own: the same program, with its feed at the test panel
# on a fixed loopback port and a minisign key pair made in the build folder on the first configure (its
# secret half signs the packages the panel serves and never leaves the build folder). The window test and
# the demo use them; the program `kestrova` keeps the feed and key of configuracion.cmake.
#
#   kestrova_variante(NAME PUERTO port CLAVE key-prefix [VERSION version] [EXCLUDE_FROM_ALL])
#
# The feed is https://127.0.0.1:PORT/actualizaciones/latest.json; the key is KEY-PREFIX.pub and .key;
# VERSION replaces the program's own version. Without minisign no target is made.
function(kestrova_variante nombre)
  cmake_parse_arguments(PARSE_ARGV 1 V "EXCLUDE_FROM_ALL" "PUERTO;CLAVE;VERSION" "")
  find_program(KESTROVA_MINISIGN minisign)
  if(NOT KESTROVA_MINISIGN OR NOT TARGET kestrova_shell_gtk)
    return()
  endif()
  if(NOT EXISTS ${V_CLAVE}.pub OR NOT EXISTS ${V_CLAVE}.key)
    get_filename_component(_carpeta ${V_CLAVE} DIRECTORY)
    file(MAKE_DIRECTORY ${_carpeta})
    execute_process(COMMAND ${KESTROVA_MINISIGN} -G -W -f -p ${V_CLAVE}.pub -s ${V_CLAVE}.key OUTPUT_QUIET
                            ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD ${V_CLAVE}.key PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  execute_process(COMMAND base64 -w0 ${V_CLAVE}.pub OUTPUT_VARIABLE _clave OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(_version)
  if(V_VERSION)
    set(_version "#define KESTROVA_VERSION \"${V_VERSION}\"\n")
  endif()
  set(_fuente ${CMAKE_BINARY_DIR}/generado/configuracion-${nombre}.cpp)
  file(CONFIGURE OUTPUT ${_fuente} CONTENT
       "#define KESTROVA_ACTUALIZACIONES_URL \"https://127.0.0.1:${V_PUERTO}/actualizaciones/latest.json\"
#define KESTROVA_CLAVE_PUBLICA \"${_clave}\"
${_version}#include \"${PROJECT_SOURCE_DIR}/native/config/configuracion.cpp\"
")
  set(_fuera)
  if(V_EXCLUDE_FROM_ALL)
    set(_fuera EXCLUDE_FROM_ALL)
  endif()
  # Its configuration object comes before the library, so the library's own one is never linked in.
  add_executable(${nombre} ${_fuera} ${PROJECT_SOURCE_DIR}/native/src/main.cpp ${_fuente})
  target_link_libraries(${nombre} PRIVATE kestrova_programa kestrova_shell_gtk)
  kestrova_enlace_del_programa(${nombre})
endfunction()
