// The app scheme's answers: the compiled-in front-end by path, with its content type and the page policy.
#pragma once

#include "../shell.hpp"

#include <map>
#include <string>
#include <string_view>

namespace shell::gtk {

struct RespuestaApp {
  int estado = 200;
  std::string tipo;
  std::string cuerpo;
  std::string politica;  // Content-Security-Policy
};

class Esquema {
 public:
  explicit Esquema(const Contexto& contexto);
  // The policy sent with every answer: the configured one with the scripts' hash sources in script-src.
  const std::string& politica() const { return politica_; }
  // The answer for a URL of the app scheme: the file of that path; index.html for a path whose last
  // segment is not a file name (client routes); 404 for a missing file or another host.
  RespuestaApp servir(std::string_view url) const;

 private:
  RespuestaApp archivo(const Recurso& r) const;
  std::map<std::string, const Recurso*, std::less<>> recursos_;
  std::string politica_;
};

// The policy with `fuentes` added to its script-src directive (which is added when missing).
std::string politica_con_hashes(std::string_view politica, const std::vector<std::string>& fuentes);

}  // namespace shell::gtk
