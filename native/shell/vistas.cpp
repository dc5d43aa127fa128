// Web views by label: their operations posted to the main thread and checked, and the window shortcuts.
#include "politica.hpp"
#include "shell.hpp"

#include <asio/post.hpp>

namespace shell {

// Web-view operations of App run on the main thread: creation and the queries go through
// en_principal_esperando, which returns the lambda's result, and the rest go through
// en_principal_res, with the hacer_* backend calls doing the work. The shell's own rules come
// first. A window's own view is neither moved nor resized, zoom factors are checked by politica,
// and a shown URL may come from mostradas_. Window shortcuts pressed in a child view are handed to
// the window's page as script.
std::string_view nombre_de_operacion(OpVista op) {
  switch (op) {
    case OpVista::Mostrar: return "vista_mostrar";
    case OpVista::Ocultar: return "vista_ocultar";
    case OpVista::Enfocar: return "vista_enfocar";
    case OpVista::Recargar: return "vista_recargar";
    case OpVista::Cerrar: return "vista_cerrar";
  }
  // Reached only for a value outside the enumeration, which gets an empty name.
  return "";
}

Error no_hay_vista(const std::string& e) { return Error{"webview not found: " + e}; }
Error ya_hay_vista(const std::string& e) { return Error{"a webview with label `" + e + "` already exists"}; }

Res<> App::crear_vista(const std::string& ventana, EspecVista espec) {
  // The lambda captures by reference, which holds only because en_principal_esperando returns the
  // lambda's result to this call.
  return en_principal_esperando<Res<>>([&]() -> Res<> {
    // The label is copied first because espec is moved into the backend; vista_nueva hears of it
    // only when creation succeeded.
    const std::string etiqueta = espec.etiqueta;
    auto r = hacer_crear_vista(ventana, std::move(espec));
    if (r) vista_nueva(etiqueta);
    return r;
  });
}
bool App::existe_vista(const std::string& e) {
  return en_principal_esperando<bool>([&] { return hacer_existe_vista(e); });
}
std::vector<std::string> App::vistas() {
  return en_principal_esperando<std::vector<std::string>>([&] { return hacer_vistas(); });
}
Res<> App::vista_mostrar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Mostrar, e); });
}
Res<> App::vista_ocultar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Ocultar, e); });
}
Res<> App::vista_mover(const std::string& e, int64_t x, int64_t y) {
  return en_principal_res([this, e, x, y]() -> Res<> {
    // A label that names both a web view and a window is the window's own view and refuses to
    // move; a missing view falls through to the backend's not-found error.
    if (es_vista_de_ventana(e)) return std::unexpected(politica::no_se_mueve());
    return hacer_vista_mover(e, x, y);
  });
}
Res<> App::vista_redimensionar(const std::string& e, int64_t ancho, int64_t alto) {
  return en_principal_res([this, e, ancho, alto]() -> Res<> {
    if (es_vista_de_ventana(e)) return std::unexpected(politica::no_se_redimensiona());
    return hacer_vista_redimensionar(e, ancho, alto);
  });
}
Res<> App::vista_zoom(const std::string& e, double factor) {
  return en_principal_res([this, e, factor] { return zoom_comprobado(e, factor); });
}
// A missing web view is the backend's own answer, as for every operation.
bool App::es_vista_de_ventana(const std::string& e) { return hacer_existe_vista(e) && hacer_existe_ventana(e); }
Res<> App::zoom_comprobado(const std::string& e, double factor) {
  // The factor is checked only for an existing view, so a missing view with a bad factor reports
  // "webview not found" rather than the zoom error.
  if (hacer_existe_vista(e))
    if (auto r = politica::comprobar_zoom(factor); !r) return r;
  return hacer_vista_zoom(e, factor);
}
Res<> App::vista_enfocar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Enfocar, e); });
}
Res<> App::vista_recargar(const std::string& e) {
  return en_principal_res([this, e] { return recargar_vista(e); });
}
Res<> App::vista_navegar(const std::string& e, const std::string& url) {
  return en_principal_res([this, e, url] {
    cargado_tras_fin(e);
    return hacer_vista_navegar(e, url);
  });
}
Res<> App::vista_evaluar(const std::string& e, const std::string& js) {
  return en_principal_res([this, e, js] { return hacer_vista_evaluar(e, js); });
}
asio::awaitable<Res<>> App::vista_borrar_datos(std::string e) {
  auto inicio = [this, e = std::move(e)](auto manejador) {
    // use_awaitable's completion handler is move-only, so a shared_ptr lets the lambdas carrying
    // it be copied. The result is posted to the handler's associated executor, or runtime_'s, so
    // the coroutine resumes there rather than where the backend calls back.
    auto ex = asio::get_associated_executor(manejador, runtime_.get_executor());
    auto m = std::make_shared<decltype(manejador)>(std::move(manejador));
    en_principal([this, e, m, ex] {
      hacer_vista_borrar_datos(
          e, [m, ex](Res<> r) { asio::post(ex, [m, r = std::move(r)]() mutable { std::move (*m)(std::move(r)); }); });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Res<>)>(std::move(inicio),
                                                                                       asio::use_awaitable);
}
Res<std::string> App::vista_url(const std::string& e) {
  return en_principal_esperando<Res<std::string>>([&]() -> Res<std::string> {
    auto r = hacer_vista_url(e);
    // A successful backend answer is replaced by the URL kept in mostradas_ for the label, when
    // there is one; a backend error passes through unchanged.
    if (auto i = mostradas_.find(e); r && i != mostradas_.end()) return i->second;
    return r;
  });
}
Res<> App::vista_cerrar(const std::string& e) {
  return en_principal_res([this, e] { return hacer_vista(OpVista::Cerrar, e); });
}

bool App::tecla_en_vista_hija(const std::string& ventana, const Tecla& t) {
  // Only a window shortcut, and only in a window whose own view is propia, goes to the page; any
  // other key returns false and stays with the child view.
  if (!es_atajo_de_ventana(t) || !hacer_es_vista_propia(ventana)) return false;
  const Json datos = {{"key", t.clave}, {"ctrl", t.ctrl}, {"alt", t.alt}, {"shift", t.shift}, {"meta", t.meta}};
  // The `replace` handler turns invalid UTF-8 in the key into U+FFFD instead of throwing, and the
  // script checks window.__kestrova first. For Control+K it calls __tecla with "key":"k" and
  // "ctrl":true.
  const std::string js = "window.__kestrova&&window.__kestrova.__tecla(" +
                         datos.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  return hacer_vista_evaluar(ventana, js).has_value();
}

}  // namespace shell
