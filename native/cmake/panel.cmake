# The panel's default base URL: https, a host, no path and no trailing "/".
set(KESTROVA_PANEL_PREDETERMINADO "https://panel.kestrova.com" CACHE STRING "Default base URL of the panel")
if(NOT KESTROVA_PANEL_PREDETERMINADO MATCHES "^https://[^/?#]+$")
  message(FATAL_ERROR "KESTROVA_PANEL_PREDETERMINADO must be https://host with no path: ${KESTROVA_PANEL_PREDETERMINADO}")
endif()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/panel.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             KESTROVA_PANEL_PREDETERMINADO="${KESTROVA_PANEL_PREDETERMINADO}")
