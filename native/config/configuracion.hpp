// The compiled-in application configuration.
#pragma once

#include "shell/shell.hpp"
#include "valores.hpp"

#include <span>
#include <string_view>

namespace kestrova::config {

inline constexpr const char* kIdentificador = "com.kestrova.desktop";
inline constexpr const char* kVersion = valores::kVersion;
// The page's canvas colours.
inline constexpr shell::Lienzo kLienzo{
    .claro = {valores::kLienzoClaro.r, valores::kLienzoClaro.g, valores::kLienzoClaro.b, 0xff},
    .oscuro = {valores::kLienzoOscuro.r, valores::kLienzoOscuro.g, valores::kLienzoOscuro.b, 0xff},
};

// Page policy of the compiled-in front-end; the shell adds the scripts' hash sources to script-src.
extern const std::string_view kPolitica;
// Policy used with the development server instead.
extern const std::string_view kPoliticaDesarrollo;
// Address of the development server.
inline constexpr const char* kDesarrolloUrl = "http://localhost:3727/";

// True for the compiled-in front-end's pages: the "app" scheme whatever the host, http(s) on
// "app.localhost", and the development server's origin in a development build only.
bool origen_propio_de_la_app(std::string_view url);

// The shell operations granted to the application pages of each window ("main", "calculadora").
std::vector<shell::Concesion> permisos();

// The front-end files compiled into the program (generated at build time).
std::span<const shell::Recurso> recursos_incrustados();

// The application context: identity, window "main", security policy, deep-link scheme, update feed and
// key, permissions, the compiled-in front-end files and the canvas colours.
shell::Contexto contexto();

}  // namespace kestrova::config
