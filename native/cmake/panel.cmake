# The panel's default base URL: https, a host, no path and no trailing "/".
set(KESTROVA_PANEL_PREDETERMINADO "https://panel.kestrova.com" CACHE STRING "Default base URL of the panel")
if(NOT KESTROVA_PANEL_PREDETERMINADO MATCHES "^https://[^/?#]+$")
  message(FATAL_ERROR "KESTROVA_PANEL_PREDETERMINADO must be https://host with no path: ${KESTROVA_PANEL_PREDETERMINADO}")
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/nucleo/panel.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             KESTROVA_PANEL_PREDETERMINADO="${KESTROVA_PANEL_PREDETERMINADO}")

# The platform's own registrable domain: it and its subdomains are the platform's pages. An ASCII host
# name in lower case (an internationalised one in its ASCII form).
set(KESTROVA_DOMINIO_DE_SERVICIO "kestrova.com" CACHE STRING "The platform's own domain")
if(NOT KESTROVA_DOMINIO_DE_SERVICIO MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "KESTROVA_DOMINIO_DE_SERVICIO must be a lower-case ASCII host name: ${KESTROVA_DOMINIO_DE_SERVICIO}")
endif()
set(_navegacion ${CMAKE_CURRENT_SOURCE_DIR}/src/acceso/navegacion.cpp)
set_property(SOURCE ${_navegacion} APPEND PROPERTY COMPILE_DEFINITIONS
             KESTROVA_DOMINIO_DE_SERVICIO="${KESTROVA_DOMINIO_DE_SERVICIO}")

# The public solutions host of the platform's maker: https, a host, no path and no trailing "/".
set(KESTROVA_SOLUCIONES_PREDETERMINADO "https://soluciones.kestrova.com" CACHE STRING
    "Base URL of the public solutions host")
if(NOT KESTROVA_SOLUCIONES_PREDETERMINADO MATCHES "^https://[^/?#]+$")
  message(FATAL_ERROR "KESTROVA_SOLUCIONES_PREDETERMINADO must be https://host with no path: ${KESTROVA_SOLUCIONES_PREDETERMINADO}")
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/productos/soluciones.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             KESTROVA_SOLUCIONES_PREDETERMINADO="${KESTROVA_SOLUCIONES_PREDETERMINADO}")
