/*
 * Implements the product registry's locked accessors, the creation guard, the decoding of a `Zona`
 * argument and its conversion to a shell rectangle. Every accessor takes either the zoom lock or
 * the views' lock for its own body only. `ReservaCreacion` is made only by `reservar_creacion`,
 * which puts its key in `creando`; the guard removes it under the same views lock when destroyed,
 * unless it was moved from. Creation numbers let a caller ask whether the view it created is still
 * the current one.
 */
#include "productos/productos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kestrova {

// ---- Zona as a command argument

std::expected<Zona, std::string> Decodificar<Zona>::desde(const Json& v, const std::vector<std::string>& repetidas) {
  // The array form reads the numbers in this order, and the object form maps each known key to its
  // index; `campo` turns an index into the member, 3 and above giving `alto`.
  static constexpr std::array<const char*, 4> kCampos = {"x", "y", "ancho", "alto"};
  auto campo = [](Zona& z, std::size_t i) -> double& {
    switch (i) {
      case 0: return z.x;
      case 1: return z.y;
      case 2: return z.ancho;
      default: return z.alto;
    }
  };
  Zona z;
  if (v.is_array()) {
    // Example: [10, 20, 300.5, 200] decodes; [10, 20, 300] fails with "invalid length 3".
    if (v.size() != kCampos.size())
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct Zona with 4 elements");
    for (std::size_t i = 0; i < kCampos.size(); ++i) {
      auto n = Decodificar<double>::desde(v[i]);
      if (!n) return std::unexpected(n.error());
      campo(z, i) = *n;
    }
    return z;
  }
  if (!v.is_object()) return std::unexpected(tipo_invalido(v, "struct Zona"));
  std::array<bool, 4> visto{};
  for (const auto& [k, valor] : v.items()) {
    auto i = std::find_if(kCampos.begin(), kCampos.end(), [&](const char* c) { return k == c; }) - kCampos.begin();
    // Unknown keys are skipped.
    if (i == static_cast<std::ptrdiff_t>(kCampos.size())) continue;
    // A key listed in `repetidas` fails even on first sight, since the parsed object keeps only
    // one of its values.
    if (visto[i] || std::find(repetidas.begin(), repetidas.end(), k) != repetidas.end())
      return std::unexpected("duplicate field `" + k + "`");
    auto n = Decodificar<double>::desde(valor);
    if (!n) return std::unexpected(n.error());
    campo(z, i) = *n;
    visto[i] = true;
  }
  // Only the first missing field, in field order, is reported.
  for (std::size_t i = 0; i < kCampos.size(); ++i)
    if (!visto[i]) return std::unexpected(std::string("missing field `") + kCampos[i] + "`");
  return z;
}

// ---- zoom

double Productos::zoom() const {
  std::lock_guard lock(zoom_mutex_);
  // `fijar_zoom` stores any value, so the initial 0.0, negatives and NaN all read as 1.0.
  return zoom_ > 0.0 ? zoom_ : 1.0;  // NaN compares false
}

void Productos::fijar_zoom(double factor) {
  std::lock_guard lock(zoom_mutex_);
  zoom_ = factor;
}

// ---- the views' record

std::optional<std::string> Productos::abierto() const {
  std::lock_guard lock(vistas_mutex_);
  return vistas_.abierto;
}

std::optional<std::string> Productos::cambiar_abierto(const std::string& clave) {
  std::lock_guard lock(vistas_mutex_);
  // Example: open "a", then "b" answers "a"; "b" again answers nothing.
  auto antes = std::exchange(vistas_.abierto, clave);
  if (antes && *antes != clave) return antes;
  return std::nullopt;
}

void Productos::tocar(const std::string& clave) {
  std::lock_guard lock(vistas_mutex_);
  // Removing first keeps each key once, with the most recent at the back.
  std::erase(vistas_.recientes, clave);
  vistas_.recientes.push_back(clave);
}

std::vector<std::string> Productos::sobrantes(const std::string& clave, std::size_t limite) {
  std::lock_guard lock(vistas_mutex_);
  std::vector<std::string> otras;
  // Example: recientes [a, b, c, d], clave c, limite 2 give otras [a, b, d], evict a and leave [b,
  // d].
  for (auto& k : vistas_.recientes)
    if (k != clave) otras.push_back(std::move(k));
  std::vector<std::string> fuera;
  if (otras.size() > limite) {
    auto corte = otras.begin() + static_cast<std::ptrdiff_t>(otras.size() - limite);
    fuera.assign(std::make_move_iterator(otras.begin()), std::make_move_iterator(corte));
    otras.erase(otras.begin(), corte);
  }
  vistas_.recientes = std::move(otras);
  for (const auto& k : fuera) {
    // Evicted keys keep their `ejemplares` and `creando` entries.
    vistas_.cargados.erase(k);
    if (vistas_.abierto == k) vistas_.abierto.reset();
  }
  return fuera;
}

void Productos::fijar_internos(std::set<std::string> hosts) {
  std::lock_guard lock(vistas_mutex_);
  vistas_.internos = std::move(hosts);
}

void Productos::sumar_interno(const std::string& host) {
  std::lock_guard lock(vistas_mutex_);
  vistas_.internos.insert(host);
}

std::set<std::string> Productos::internos() const {
  std::lock_guard lock(vistas_mutex_);
  return vistas_.internos;
}

std::optional<ReservaCreacion> Productos::reservar_creacion(const std::string& clave) {
  std::lock_guard lock(vistas_mutex_);
  // An already reserved key gets nothing, so only one creation per key runs at a time.
  if (!vistas_.creando.insert(clave).second) return std::nullopt;
  // The temporary guard is moved into the optional and destroyed while this lock is held; the move
  // leaves its pointer null, so its destructor returns before taking this same mutex.
  return ReservaCreacion(*this, clave);
}

bool Productos::esta_cargado(const std::string& clave) const {
  std::lock_guard lock(vistas_mutex_);
  return vistas_.cargados.contains(clave);
}

void Productos::marcar_cargado(const std::string& clave) {
  std::lock_guard lock(vistas_mutex_);
  vistas_.cargados.insert(clave);
}

void Productos::olvidar_cargado(const std::string& clave) {
  std::lock_guard lock(vistas_mutex_);
  vistas_.cargados.erase(clave);
}

std::optional<Zona> Productos::zona() const {
  std::lock_guard lock(vistas_mutex_);
  return vistas_.zona;
}

void Productos::fijar_zona(const Zona& zona) {
  std::lock_guard lock(vistas_mutex_);
  vistas_.zona = zona;
}

bool Productos::suprimido() const {
  std::lock_guard lock(vistas_mutex_);
  return vistas_.suprimido;
}

bool Productos::fijar_suprimido_ordenado(bool valor, std::optional<uint64_t> numero) {
  std::lock_guard lock(vistas_mutex_);
  if (numero) {
    // Equal numbers are accepted; e.g. with 5 stored, 4 is refused and 5 is taken. Without a
    // number the flag is set and the stored number left alone.
    if (*numero < vistas_.secuencia) return false;
    vistas_.secuencia = *numero;
  }
  vistas_.suprimido = valor;
  return true;
}

void Productos::olvidar_todo() {
  // `internos`, `zona`, `secuencia`, `creando` and `ejemplares` survive.
  std::lock_guard lock(vistas_mutex_);
  vistas_.abierto.reset();
  vistas_.recientes.clear();
  vistas_.cargados.clear();
  vistas_.suprimido = false;
}

void Productos::reiniciar_secuencia() {
  std::lock_guard lock(vistas_mutex_);
  vistas_.secuencia = 0;
}

uint64_t Productos::nuevo_ejemplar(const std::string& clave) {
  std::lock_guard lock(vistas_mutex_);
  // Not reset by `olvidar_ejemplares` or `olvidar_todo`, so a number is never given twice.
  const uint64_t n = ++vistas_.ultimo_ejemplar;
  vistas_.ejemplares[clave] = n;
  return n;
}

bool Productos::es_ejemplar(const std::string& clave, uint64_t ejemplar) const {
  std::lock_guard lock(vistas_mutex_);
  auto i = vistas_.ejemplares.find(clave);
  return i != vistas_.ejemplares.end() && i->second == ejemplar;
}

void Productos::olvidar_ejemplar(const std::string& clave, std::optional<uint64_t> ejemplar) {
  std::lock_guard lock(vistas_mutex_);
  auto i = vistas_.ejemplares.find(clave);
  // With a number, only that creation's entry leaves, so a stale creation cannot remove a newer
  // one's.
  if (i != vistas_.ejemplares.end() && (!ejemplar || i->second == *ejemplar)) vistas_.ejemplares.erase(i);
}

void Productos::olvidar_ejemplares() {
  std::lock_guard lock(vistas_mutex_);
  vistas_.ejemplares.clear();
}

EstadoDeVistas Productos::vistas() const {
  std::lock_guard lock(vistas_mutex_);
  return vistas_;
}

// ---- the creation guard

ReservaCreacion::ReservaCreacion(ReservaCreacion&& o) noexcept
    : productos_(std::exchange(o.productos_, nullptr)), clave_(std::move(o.clave_)) {}

// A moved-from guard has a null pointer and touches nothing.
ReservaCreacion::~ReservaCreacion() {
  if (!productos_) return;
  std::lock_guard lock(productos_->vistas_mutex_);
  productos_->vistas_.creando.erase(clave_);
}

// ---- laying an area on a web view

namespace productos {

namespace {

// Rounds half away from zero and clamps into [menor, mayor]; NaN gives `si_nan`.
template <class T>
T redondear(double v, T menor, T mayor, T si_nan) {
  if (std::isnan(v)) return si_nan;
  double r = std::round(v);
  // Clamped in double before the cast, since converting an out-of-range double to an integer is
  // undefined; e.g. 2.5 gives 3, -2.5 gives -3, 3e10 gives the maximum.
  if (r <= static_cast<double>(menor)) return menor;
  if (r >= static_cast<double>(mayor)) return mayor;
  return static_cast<T>(r);
}

int32_t coordenada(double v) {
  return redondear<int32_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0);
}

// Example: 0.4 rounds to 0 and -7 stays below 1, so both give 1.
uint32_t medida(double v) { return redondear<uint32_t>(v, 1, std::numeric_limits<uint32_t>::max(), 1); }

}  // namespace

std::string etiqueta(const std::string& clave) { return std::string(kPrefijoDeEtiqueta) + clave; }

shell::Rect rectangulo(const Zona& z) {
  return shell::Rect{.x = coordenada(z.x), .y = coordenada(z.y), .ancho = medida(z.ancho), .alto = medida(z.alto)};
}

Resultado<void> poner_zona(shell::App& app, const std::string& etiqueta, const Zona& zona) {
  shell::Rect r = rectangulo(zona);
  if (auto m = app.vista_mover(etiqueta, r.x, r.y); !m) return fallo(AppError::de_shell(m.error()));
  if (auto t = app.vista_redimensionar(etiqueta, r.ancho, r.alto); !t) return fallo(AppError::de_shell(t.error()));
  return {};
}

}  // namespace productos

}  // namespace kestrova
