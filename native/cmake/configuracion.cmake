# The compiled-in configuration: update feed and key, development server, and the front-end files.
set(KESTROVA_ACTUALIZACIONES_URL "https://actualizaciones.kestrova.com/apps/latest.json"
    CACHE STRING "Update feed (manifest) URL")
# Base64 of the minisign public-key file (two lines); tests may configure their own key.
set(KESTROVA_CLAVE_PUBLICA
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzFDODRCMkYzQkIyNEZENwpSV1RYVDdJN0wwdkljV1N5TjVleWtZb3RIMEt0YUFTTHFkWkdKelZ2OC9JcS9MMHZ6Z0dibWVQdAo="
    CACHE STRING "Update verification public key (minisign, Base64)")
option(KESTROVA_DESARROLLO "Load the front-end from the development server on port 3727" OFF)

set(_configuracion ${CMAKE_CURRENT_SOURCE_DIR}/config/configuracion.cpp)
set_property(SOURCE ${_configuracion} APPEND PROPERTY COMPILE_DEFINITIONS
             KESTROVA_ACTUALIZACIONES_URL="${KESTROVA_ACTUALIZACIONES_URL}"
             KESTROVA_CLAVE_PUBLICA="${KESTROVA_CLAVE_PUBLICA}")
if(KESTROVA_DESARROLLO)
  set_property(SOURCE ${_configuracion} APPEND PROPERTY COMPILE_DEFINITIONS KESTROVA_DESARROLLO)
endif()

# The front-end files: the built dist/ when it holds an index.html, else the stand-in page. Both folders
# are globbed at every build, so new or removed files reconfigure and changed files regenerate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_package(OpenSSL REQUIRED)
add_executable(kestrova-incrustar config/incrustar/incrustar.cpp)
target_link_libraries(kestrova-incrustar PRIVATE PkgConfig::BROTLI_ENC OpenSSL::Crypto)

set(_dist ${PROJECT_SOURCE_DIR}/dist)
set(_minima ${CMAKE_CURRENT_SOURCE_DIR}/config/pagina-minima)
file(GLOB_RECURSE _archivos_dist CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${_dist} ${_dist}/*)
file(GLOB_RECURSE _archivos_minima CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${_minima} ${_minima}/*)
if("index.html" IN_LIST _archivos_dist)
  set(KESTROVA_RAIZ_RECURSOS ${_dist})
  set(_archivos ${_archivos_dist})
else()
  set(KESTROVA_RAIZ_RECURSOS ${_minima})
  set(_archivos ${_archivos_minima})
endif()
set(_entradas)
foreach(a ${_archivos})
  list(APPEND _entradas ${KESTROVA_RAIZ_RECURSOS}/${a})
endforeach()
set(_recursos_cpp ${CMAKE_CURRENT_BINARY_DIR}/generado/recursos.cpp)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generado)
add_custom_command(
  OUTPUT ${_recursos_cpp}
  COMMAND kestrova-incrustar ${_recursos_cpp} ${KESTROVA_RAIZ_RECURSOS} ${_archivos}
  DEPENDS kestrova-incrustar ${_entradas}
  COMMENT "Compiling in the front-end files of ${KESTROVA_RAIZ_RECURSOS}"
  VERBATIM)
target_sources(kestrova_programa PRIVATE ${_recursos_cpp})
