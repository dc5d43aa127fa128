/*
 * Stores, reads and deletes string secrets in the system keychain through libsecret's Secret
 * Service. Each item is keyed by a "service" attribute equal to config::kIdentificador and an
 * "account" attribute. Each synchronous operation opens the service, builds the attribute table
 * and releases every GLib object through unique_ptr deleters. Keychain errors become
 * AppError::interno with a "llavero: " prefix. The awaitable overloads hand the synchronous ones
 * to app.bloqueante and await its result, and bloqueo_activo treats only the stored text "1" under
 * kCuentaBloqueo as active.
 */
#include "secretos.hpp"

#include "config/configuracion.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace kestrova::secretos {

namespace {

// Items are matched by their two attributes only, whatever schema name they were written with.
const SecretSchema kEsquema = {
    config::kIdentificador,
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Deleters that let unique_ptr release each libsecret or GLib object with its own unref;
// LiberarLista also unrefs every item before freeing the list.
struct LiberarObjeto {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct LiberarTabla {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct LiberarValor {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct LiberarLista {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using Servicio = std::unique_ptr<SecretService, LiberarObjeto>;
using Atributos = std::unique_ptr<GHashTable, LiberarTabla>;
using Valor = std::unique_ptr<SecretValue, LiberarValor>;
using Items = std::unique_ptr<GList, LiberarLista>;

// Takes ownership of the GError and frees it; a null error or a null message yields the text
// "llavero: " alone.
AppError error_del_llavero(GError* e) {
  std::string texto = e && e->message ? e->message : "";
  if (e) g_error_free(e);
  return AppError::interno("llavero: " + texto);
}

// SECRET_SERVICE_NONE gets the proxy without opening a session or loading collections; a null
// result carries its GError into the failure.
Resultado<Servicio> abrir() {
  GError* e = nullptr;
  Servicio s(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e));
  if (!s) return fallo(error_del_llavero(e));
  return s;
}

// The trailing nullptr ends libsecret's variadic name/value list; the same table serves lookup,
// store and delete.
Atributos atributos(const std::string& cuenta) {
  return Atributos(
      secret_attributes_build(&kEsquema, "service", config::kIdentificador, "account", cuenta.c_str(), nullptr));
}

// Every item of (service, account), unlocked ones first; locked ones are listed, not unlocked.
Resultado<Items> buscar(SecretService* s, const std::string& cuenta, SecretSearchFlags extra) {
  GError* e = nullptr;
  Atributos a = atributos(cuenta);
  Items items(
      secret_service_search_sync(s, &kEsquema, a.get(), SecretSearchFlags(SECRET_SEARCH_ALL | extra), nullptr, &e));
  // Failure is judged by the GError, not by a null list: a search with no matches returns null
  // without error, which becomes an empty Items.
  if (e) return fallo(error_del_llavero(e));
  return items;
}

}  // namespace

namespace llavero {

Resultado<std::optional<std::string>> leer(const std::string& cuenta) {
  auto s = abrir();
  if (!s) return fallo(s.error());
  auto items = buscar(s->get(), cuenta, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return fallo(items.error());
  // No item for the account is success with an empty optional, not an error.
  if (!*items) return std::optional<std::string>{};
  // Only the first item is read; further matches are ignored.
  auto* item = static_cast<SecretItem*>((*items)->data);
  Valor v(secret_item_get_secret(item));
  if (!v) {
    // Not loaded with the search (a locked item): ask for it to get the keychain's own refusal.
    GError* e = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &e)) return fallo(error_del_llavero(e));
    v.reset(secret_item_get_secret(item));
    if (!v) return fallo(AppError::interno("llavero: no secret"));
  }
  gsize largo = 0;
  const gchar* datos = secret_value_get(v.get(), &largo);
  // Copied with its reported length, so embedded NUL bytes are kept.
  return std::optional<std::string>(std::string(datos, largo));
}

Resultado<void> escribir(const std::string& cuenta, const std::string& valor) {
  auto s = abrir();
  if (!s) return fallo(s.error());
  Atributos a = atributos(cuenta);
  // The explicit size keeps the whole string; a length of -1 would stop at the first NUL.
  Valor v(secret_value_new(valor.data(), static_cast<gssize>(valor.size()), "text/plain"));
  // For the account "token" the label is kIdentificador followed by " token".
  const std::string rotulo = std::string(config::kIdentificador) + " " + cuenta;
  GError* e = nullptr;
  if (!secret_service_store_sync(s->get(), &kEsquema, a.get(), SECRET_COLLECTION_DEFAULT, rotulo.c_str(), v.get(),
                                 nullptr, &e))
    return fallo(error_del_llavero(e));
  return {};
}

Resultado<void> borrar(const std::string& cuenta) {
  auto s = abrir();
  if (!s) return fallo(s.error());
  auto items = buscar(s->get(), cuenta, SECRET_SEARCH_NONE);
  if (!items) return fallo(items.error());
  // Deletes every match, locked ones included; the first failure stops the loop and earlier
  // deletions stay done.
  for (GList* i = items->get(); i; i = i->next) {
    GError* e = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(i->data), nullptr, &e)) return fallo(error_del_llavero(e));
  }
  return {};
}

asio::awaitable<Resultado<std::optional<std::string>>> leer(shell::App& app, std::string cuenta) {
  // The job owns its own copy of the account, independent of this coroutine's parameters.
  auto trabajo = [cuenta = std::move(cuenta)] { return leer(cuenta); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

asio::awaitable<Resultado<void>> escribir(shell::App& app, std::string cuenta, std::string valor) {
  auto trabajo = [cuenta = std::move(cuenta), valor = std::move(valor)] { return escribir(cuenta, valor); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

asio::awaitable<Resultado<void>> borrar(shell::App& app, std::string cuenta) {
  auto trabajo = [cuenta = std::move(cuenta)] { return borrar(cuenta); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

}  // namespace llavero

// A read failure or a missing item counts as not locked, the same as any value other than "1".
bool bloqueo_activo() {
  auto v = llavero::leer(kCuentaBloqueo);
  return v && *v && **v == "1";
}

asio::awaitable<bool> bloqueo_activo(shell::App& app) {
  auto trabajo = [] { return bloqueo_activo(); };
  co_return co_await app.bloqueante(std::move(trabajo));
}

}  // namespace kestrova::secretos
