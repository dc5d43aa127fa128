#include "nucleo/registro.hpp"

#include "base/caracteres.hpp"
#include "nucleo/soporte.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kestrova::registro {

namespace {

constexpr std::size_t kMaxOrigen = 24;
constexpr std::size_t kMaxTexto = 600;

struct Fecha {
  int64_t anio;
  unsigned mes, dia;
};

// The proleptic Gregorian date of a count of days since 1970-01-01.
Fecha fecha_de_dias(int64_t dias) {
  dias += 719468;
  const int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
  const int64_t dia_de_era = dias - era * 146097;
  const int64_t anio_de_era = (dia_de_era - dia_de_era / 1460 + dia_de_era / 36524 - dia_de_era / 146096) / 365;
  const int64_t dia_del_anio = dia_de_era - (365 * anio_de_era + anio_de_era / 4 - anio_de_era / 100);
  const int64_t mp = (5 * dia_del_anio + 2) / 153;
  const unsigned dia = static_cast<unsigned>(dia_del_anio - (153 * mp + 2) / 5 + 1);
  const unsigned mes = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t anio = anio_de_era + era * 400 + (mes <= 2 ? 1 : 0);
  return {anio, mes, dia};
}

}  // namespace

std::string limpiar_origen(std::string_view origen) {
  std::string r;
  for (char32_t c : soporte::decodificar(origen)) {
    if (r.size() == kMaxOrigen) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      r.push_back(static_cast<char>(c));
  }
  return r.empty() ? std::string("app") : r;
}

std::string limpiar_texto(std::string_view texto) {
  std::u32string r;
  bool hueco = false;
  for (char32_t c : soporte::decodificar(texto)) {
    if (base::es_control(c)) c = U' ';
    if (soporte::es_espacio(c)) {
      hueco = !r.empty();
      continue;
    }
    if (hueco) r.push_back(U' ');
    hueco = false;
    r.push_back(c);
    if (r.size() >= kMaxTexto) break;
  }
  if (r.size() > kMaxTexto) r.resize(kMaxTexto);
  return soporte::codificar(r);
}

int64_t segundos_desde_1970(Momento momento) {
  const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(momento.time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

std::string marca_de_tiempo(int64_t s) {
  if (s < 0) s = 0;
  const Fecha f = fecha_de_dias(s / 86400);
  const int64_t del_dia = s % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(f.anio), f.mes, f.dia,
                static_cast<long long>(del_dia / 3600), static_cast<long long>(del_dia / 60 % 60),
                static_cast<long long>(del_dia % 60));
  return buf;
}

std::string linea(Momento momento, std::string_view origen, std::string_view texto) {
  return marca_de_tiempo(segundos_desde_1970(momento)) + " [" + limpiar_origen(origen) + "] " + limpiar_texto(texto) +
         "\n";
}

std::string cola(std::string_view contenido) {
  const std::size_t desde = contenido.size() > kTamanoTrasRecorte ? contenido.size() - kTamanoTrasRecorte : 0;
  const std::size_t salto = contenido.find('\n', desde);
  if (salto == std::string_view::npos) return {};
  return std::string(contenido.substr(salto + 1));
}

namespace {

// The file opened for appending into `fd`, created when missing. Read access only serves to look at the
// file's end; a file that may only be written is appended to all the same.
Resultado<void> abrir_para_anotar(const std::string& ruta, int& fd) {
  auto abierto = soporte::abrir_regular(ruta, O_RDWR | O_APPEND | O_CREAT, 0666);
  if (!abierto && errno == EACCES) abierto = soporte::abrir_regular(ruta, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!abierto) return std::unexpected(abierto.error());
  fd = *abierto;
  return {};
}

// The last bytes of a file of `tamano` bytes that a trimming keeps at most; nothing when they cannot be read.
std::optional<std::string> final_de(int fd, off_t tamano) {
  std::string fin(kTamanoTrasRecorte, '\0');
  const off_t desde = tamano - static_cast<off_t>(fin.size());
  std::size_t leidos = 0;
  while (leidos < fin.size()) {
    const ssize_t n = ::pread(fd, fin.data() + leidos, fin.size() - leidos, desde + static_cast<off_t>(leidos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  fin.resize(leidos);
  return fin;
}

}  // namespace

Resultado<void> anotar(const std::string& carpeta, std::string_view origen, std::string_view texto, Momento momento) {
  std::error_code ec;
  std::filesystem::create_directories(carpeta, ec);
  if (ec) return fallo(AppError::interno(ec.message()));
  const std::string ruta = carpeta + "/kestrova.log";

  int fd = -1;
  if (auto r = abrir_para_anotar(ruta, fd); !r) return r;
  struct stat st {};
  off_t antes = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  // Only the end of an oversized file is read, whatever its bytes; one that cannot be read is not trimmed.
  if (antes > static_cast<off_t>(kUmbralDeRecorte)) {
    if (auto fin = final_de(fd, antes)) {
      ::close(fd);
      if (auto r = soporte::reemplazar_archivo(ruta, cola(*fin)); !r) return r;
      if (auto r = abrir_para_anotar(ruta, fd); !r) return r;
      antes = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    }
  }
  // A failed append takes back what it wrote, so that no torn line is left for the next one to glue onto;
  // a line torn all the same (a crash, a failed take-back) is closed before the next record.
  std::string bytes = linea(momento, origen, texto);
  char ultimo = '\n';
  if (antes > 0 && ::pread(fd, &ultimo, 1, antes - 1) == 1 && ultimo != '\n') bytes.insert(bytes.begin(), '\n');
  auto escrito = soporte::escribir_todo(fd, bytes);
  if (!escrito && antes >= 0) {
    const int deshecho = ::ftruncate(fd, antes);
    (void)deshecho;
  }
  const int cerrado = ::close(fd);
  if (!escrito) return escrito;
  if (cerrado != 0 && errno != EINTR) return fallo(AppError::interno(soporte::texto_de_error(errno)));
  return {};
}

std::vector<Fila> filas() {
  std::vector<Fila> f;
  f.push_back(sincrono(
      "anotar_registro",
      [](Llamador& quien, std::string origen, std::string texto) -> Resultado<Json> {
        const std::string& carpeta = quien.app.carpetas().registro;
        if (carpeta.empty()) return fallo(AppError::interno("the log folder could not be resolved"));
        Resultado<Json> respuesta = Json(nullptr);
        if (auto r = anotar(carpeta, origen, texto, std::chrono::system_clock::now()); !r)
          respuesta = std::unexpected(r.error());
        return respuesta;
      },
      Arg<std::string>{"origen"}, Arg<std::string>{"texto"}));
  return f;
}

}  // namespace kestrova::registro
