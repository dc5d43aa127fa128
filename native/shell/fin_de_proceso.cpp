// A view whose web process ended: the rule, and the shell's side of it (the event, the loads it makes).
#include "fin_de_proceso.hpp"

#include "shell.hpp"

#include <algorithm>

namespace shell {

namespace fin_de_proceso {

// Each end bumps `turno` and is a repeat when it comes less than kSeguidas after the last recorded
// load. Only a non-repeat records `carga`, so a run of repeats is measured from the load that
// began it. For a window's view, one repeat gives 1 s, three give 4 s (1, doubled at i=1 and i=2),
// and eight give min(64 s, 60 s) = 60 s. A first end (no `carga` yet) is never a repeat.
std::optional<Duracion> decidir(Historial& h, Instante ahora, bool de_ventana) {
  ++h.turno;
  const bool repetida = h.carga && ahora - *h.carga < kSeguidas;
  h.repetidas = repetida ? h.repetidas + 1 : 0;
  if (h.repetidas == 0) {
    h.carga = ahora;
    return Duracion::zero();
  }
  if (!de_ventana) return std::nullopt;
  Duracion pausa = std::chrono::seconds(1);
  // The loop stops once the pause reaches kPausaMaxima, so a long run of repeats cannot overflow
  // the duration.
  for (int i = 1; i < h.repetidas && pausa < kPausaMaxima; ++i) pausa *= 2;
  return std::min(pausa, kPausaMaxima);
}

}  // namespace fin_de_proceso

// The configured windows are searched first, then the labels kept in paginas_de_ventana_. A label
// found in neither yields nothing, and no load is made.
std::optional<std::string> App::pagina_de_ventana(const std::string& etiqueta) const {
  for (const auto& v : contexto_.ventanas)
    if (v.etiqueta == etiqueta) return url_de_pagina(contexto_, v.pagina);
  if (auto i = paginas_de_ventana_.find(etiqueta); i != paginas_de_ventana_.end())
    return url_de_pagina(contexto_, i->second);
  return std::nullopt;
}

// The end is counted and decided, then reported to listeners, and only then acted on. The same
// label can therefore see its Historial changed by a listener before the rule's load starts.
void App::al_terminar_proceso_web(const std::string& etiqueta, const std::string& motivo, const std::string& url) {
  if (!hacer_existe_vista(etiqueta)) return;
  const bool de_ventana = hacer_existe_ventana(etiqueta);
  auto& h = fines_de_proceso_[etiqueta];
  const auto pausa = fin_de_proceso::decidir(h, ahora(), de_ventana);
  // The turn is taken before the listeners run. cargado_tras_fin bumps it if one of them loads the
  // view, and the test below then drops the rule's own load.
  const uint64_t turno = h.turno;
  // A child view left unloaded remembers the URL it was showing; recargar_vista takes it back
  // there.
  if (!pausa) h.pagina = url;
  Json fin = {{"vista", etiqueta}, {"motivo", motivo}, {"recarga", nullptr}};
  // `recarga` stays null when nothing is loaded automatically; otherwise it holds the pause in
  // Duracion's count units, and 0 means at once.
  if (pausa) fin["recarga"] = pausa->count();
  notificar(std::string(kProcesoTerminado), fin.dump());
  // The main view hears about every other view's end. Its own end reaches it only through
  // notificar.
  if (etiqueta != "main") emitir_a("main", std::string(kProcesoTerminado), fin);
  // The listeners may have loaded or closed the view meanwhile.
  auto i = fines_de_proceso_.find(etiqueta);
  if (!pausa || i == fines_de_proceso_.end() || i->second.turno != turno || !hacer_existe_vista(etiqueta)) return;
  if (*pausa > Duracion::zero()) {
    lanzar(cargar_tras_pausa(etiqueta, turno, *pausa));
    return;
  }
  // A zero pause means the first end. A child view returns to the URL it had, and does nothing
  // when that is empty; a window's view loads its configured page.
  if (!de_ventana) {
    if (!url.empty()) (void)hacer_vista_navegar(etiqueta, url);
  } else if (auto p = pagina_de_ventana(etiqueta)) {
    (void)hacer_vista_navegar(etiqueta, *p);
  }
}

// The wait runs on the runtime and the load runs on the main thread. A later end or load changes
// `turno`, which makes this load stale.
asio::awaitable<void> App::cargar_tras_pausa(std::string etiqueta, uint64_t turno, Duracion pausa) {
  co_await dormir(pausa);
  en_principal([this, etiqueta, turno] {
    auto i = fines_de_proceso_.find(etiqueta);
    if (i == fines_de_proceso_.end() || i->second.turno != turno || !hacer_existe_vista(etiqueta)) return;
    auto p = pagina_de_ventana(etiqueta);
    if (!p) return;
    // Recording the load time here makes the next end count as a repeat when it comes within
    // kSeguidas of this delayed load.
    i->second.carga = ahora();
    (void)hacer_vista_navegar(etiqueta, *p);
  });
}

// Only a view that has already ended has an entry; for others nothing is recorded. The bump
// cancels any pending delayed load, and the fresh `carga` makes a quick next end a repeat.
void App::cargado_tras_fin(const std::string& etiqueta) {
  auto i = fines_de_proceso_.find(etiqueta);
  if (i == fines_de_proceso_.end()) return;
  ++i->second.turno;
  i->second.carga = ahora();
  i->second.pagina.clear();
}

Res<> App::recargar_vista(const std::string& etiqueta) {
  auto i = fines_de_proceso_.find(etiqueta);
  // The remembered page is read before cargado_tras_fin clears it. With none, the view is simply
  // reloaded.
  const std::string pagina = i == fines_de_proceso_.end() ? std::string() : i->second.pagina;
  cargado_tras_fin(etiqueta);
  if (!pagina.empty()) return hacer_vista_navegar(etiqueta, pagina);
  return hacer_vista(OpVista::Recargar, etiqueta);
}

}  // namespace shell
