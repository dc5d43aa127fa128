// The shell operations each application window may use, as data. The page calls them by these names.
#include "configuracion.hpp"

namespace kestrova::config {

namespace {

// Granted to both windows.
constexpr const char* kComunes[] = {
    // application
    "plugin:app|nombre",
    "plugin:app|version",
    "plugin:app|identificador",
    "plugin:app|tipo_de_paquete",
    "plugin:app|version_del_shell",
    "plugin:app|varias_ventanas",
    "plugin:app|escuchar",
    "plugin:app|dejar",
    // events
    "plugin:eventos|escuchar",
    "plugin:eventos|dejar",
    "plugin:eventos|emitir",
    "plugin:eventos|emitir_a",
    // images
    "plugin:imagen|desde_bytes",
    "plugin:imagen|desde_ruta",
    "plugin:imagen|nueva",
    "plugin:imagen|pixeles",
    "plugin:imagen|tamano",
    // menus
    "plugin:menu|nuevo",
    "plugin:menu|predeterminado",
    "plugin:menu|elemento_nuevo",
    "plugin:menu|elemento_marcable_nuevo",
    "plugin:menu|elemento_con_icono_nuevo",
    "plugin:menu|separador_nuevo",
    "plugin:menu|submenu_nuevo",
    "plugin:menu|elemento_predefinido_nuevo",
    "plugin:menu|anadir",
    "plugin:menu|anteponer",
    "plugin:menu|insertar",
    "plugin:menu|quitar",
    "plugin:menu|quitar_en",
    "plugin:menu|elementos",
    "plugin:menu|obtener",
    "plugin:menu|texto",
    "plugin:menu|fijar_texto",
    "plugin:menu|fijar_icono",
    "plugin:menu|fijar_acelerador",
    "plugin:menu|marcado",
    "plugin:menu|fijar_marcado",
    "plugin:menu|activo",
    "plugin:menu|fijar_activo",
    "plugin:menu|emergente",
    "plugin:menu|fijar_como_menu_de_app",
    "plugin:menu|fijar_como_menu_de_ventana",
    "plugin:menu|fijar_como_menu_de_ayuda",
    // paths
    "plugin:ruta|nombre_base",
    "plugin:ruta|directorio",
    "plugin:ruta|extension",
    "plugin:ruta|es_absoluta",
    "plugin:ruta|unir",
    "plugin:ruta|normalizar",
    "plugin:ruta|resolver",
    "plugin:ruta|resolver_directorio",
    // resources
    "plugin:recursos|liberar",
    // tray icon
    "plugin:bandeja|nueva",
    "plugin:bandeja|buscar",
    "plugin:bandeja|quitar",
    "plugin:bandeja|fijar_icono",
    "plugin:bandeja|fijar_menu",
    "plugin:bandeja|fijar_titulo",
    "plugin:bandeja|fijar_descripcion",
    "plugin:bandeja|fijar_visible",
    "plugin:bandeja|fijar_clic",
    // web views
    "plugin:vista|lista",
    "plugin:vista|posicion",
    "plugin:vista|tamano",
    "plugin:vista|herramientas",
    // windows
    "plugin:ventana|lista",
    "plugin:ventana|monitor_actual",
    "plugin:ventana|monitor_principal",
    "plugin:ventana|monitor_en_punto",
    "plugin:ventana|monitores",
    "plugin:ventana|cursor",
    "plugin:ventana|posicion_interior",
    "plugin:ventana|posicion_exterior",
    "plugin:ventana|tamano_interior",
    "plugin:ventana|tamano_exterior",
    "plugin:ventana|escala",
    "plugin:ventana|titulo",
    "plugin:ventana|tema_actual",
    "plugin:ventana|enfocada",
    "plugin:ventana|visible",
    "plugin:ventana|maximizada",
    "plugin:ventana|minimizada",
    "plugin:ventana|pantalla_completa",
    "plugin:ventana|redimensionable",
    "plugin:ventana|cerrable",
    "plugin:ventana|decorada",
    "plugin:ventana|habilitada",
    "plugin:ventana|siempre_encima",
    "plugin:ventana|maximizable",
    "plugin:ventana|minimizable",
    "plugin:ventana|alternar_maximizar",
    // appearance of the calling window
    "plugin:ventana|tema",
};

// Granted to "main" only.
constexpr const char* kSoloPrincipal[] = {
    "plugin:vista|zoom",
    "plugin:abridor|abrir_url",
    "plugin:abridor|mostrar",
    "plugin:so|arquitectura",
    "plugin:so|extension_ejecutable",
    "plugin:so|familia",
    "plugin:so|idioma",
    "plugin:so|tipo",
    "plugin:so|plataforma",
    "plugin:so|version",
    "plugin:proceso|reiniciar",
    "plugin:actualizador|buscar",
    "plugin:actualizador|descargar",
    "plugin:actualizador|instalar",
    "plugin:actualizador|descargar_e_instalar",
};

// Granted to "calculadora" only.
constexpr const char* kSoloCalculadora[] = {
    "plugin:ventana|ocultar",
};

}  // namespace

// Builds the two grants from the three tables and returns them with "main" first and "calculadora"
// second. Each window's list starts with every common operation in table order, followed by its
// own extras. For example, "plugin:so|plataforma" appears only in the main list, and
// "plugin:ventana|ocultar" appears only in the calculadora list. To add an operation, put its name
// in the table for the windows that should get it. To add a window, it needs its own Concesion
// here and its own place in the returned list.
std::vector<shell::Concesion> permisos() {
  // Both grants start with empty operation lists. The window label given here is the only thing
  // that ties a list to its window.
  shell::Concesion principal{.ventana = "main", .operaciones = {}};
  shell::Concesion calculadora{.ventana = "calculadora", .operaciones = {}};
  // A single loop pushes each common name onto both lists, so the shared part of the two lists
  // stays in the same order.
  for (const char* op : kComunes) {
    principal.operaciones.emplace_back(op);
    calculadora.operaciones.emplace_back(op);
  }
  // Extras are appended after the common names and nothing is deduplicated. A name placed both in
  // kComunes and in an extra table would be listed twice for that window.
  for (const char* op : kSoloPrincipal) principal.operaciones.emplace_back(op);
  for (const char* op : kSoloCalculadora) calculadora.operaciones.emplace_back(op);
  // The two Concesion values are moved into the returned vector, so their string lists are handed
  // over rather than rebuilt.
  return {std::move(principal), std::move(calculadora)};
}

}  // namespace kestrova::config
