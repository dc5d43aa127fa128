/*
 * Stores, reads and deletes generic secrets in the Secret Service through libsecret's synchronous
 * calls, keyed by a (service, account) attribute pair. Each public method builds the schema from
 * the stored name, opens the service anew and then runs one search, store or delete. Every GError
 * becomes an Error carrying its message and is freed, and the unique_ptr aliases release the
 * object, table, value and item list on every return path.
 */
#include "llavero.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace shell::gtk {

namespace {

struct LiberarObjeto {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct LiberarTabla {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct LiberarValor {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Unrefs each item and frees the list; an empty search result is a null list, for which unique_ptr
// never calls the deleter.
struct LiberarLista {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using Servicio = std::unique_ptr<SecretService, LiberarObjeto>;
using Atributos = std::unique_ptr<GHashTable, LiberarTabla>;
using Valor = std::unique_ptr<SecretValue, LiberarValor>;
using Items = std::unique_ptr<GList, LiberarLista>;

// Items are matched by their two attributes only, whatever schema name they were written with.
SecretSchema esquema_de(const std::string& nombre) {
  // The schema's name points into `nombre`'s buffer, so the string must outlive the returned
  // schema; callers pass the stored member.
  return SecretSchema{
      nombre.c_str(),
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
}

// Takes ownership of `e` and frees it; a null error, or one without a message, gives an Error with
// empty text.
Error error_de(GError* e) {
  std::string texto = e && e->message ? e->message : "";
  if (e) g_error_free(e);
  return Error{texto};
}

Res<Servicio> abrir() {
  GError* e = nullptr;
  Servicio s(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e));
  if (!s) return std::unexpected(error_de(e));
  return s;
}

Atributos atributos(const SecretSchema& esquema, const std::string& servicio, const std::string& cuenta) {
  return Atributos(secret_attributes_build(&esquema, "service", servicio.c_str(), "account", cuenta.c_str(), nullptr));
}

// Every item of (service, account), unlocked ones first; locked ones are listed, not unlocked.
Res<Items> buscar(SecretService* s, const SecretSchema& esquema, const std::string& servicio, const std::string& cuenta,
                  SecretSearchFlags extra) {
  GError* e = nullptr;
  Atributos a = atributos(esquema, servicio, cuenta);
  // SECRET_SEARCH_ALL asks for every match rather than only the first; `extra` can add loading the
  // secrets along with the items.
  Items items(
      secret_service_search_sync(s, &esquema, a.get(), SecretSearchFlags(SECRET_SEARCH_ALL | extra), nullptr, &e));
  if (e) return std::unexpected(error_de(e));
  return items;
}

}  // namespace

LlaveroSecreto::LlaveroSecreto(std::string esquema) : esquema_(std::move(esquema)) {}

Res<std::optional<std::string>> LlaveroSecreto::leer(const std::string& servicio, const std::string& cuenta) {
  const SecretSchema esquema = esquema_de(esquema_);
  auto s = abrir();
  if (!s) return std::unexpected(s.error());
  auto items = buscar(s->get(), esquema, servicio, cuenta, SECRET_SEARCH_LOAD_SECRETS);
  if (!items) return std::unexpected(items.error());
  // A null list means nothing matched: not found is an empty optional, not an error.
  if (!*items) return std::optional<std::string>{};
  // When several items match, only the first one is read.
  auto* item = static_cast<SecretItem*>((*items)->data);
  Valor v(secret_item_get_secret(item));
  if (!v) {
    // Not loaded with the search (a locked item): ask for it to get the keychain's own refusal.
    GError* e = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &e)) return std::unexpected(error_de(e));
    v.reset(secret_item_get_secret(item));
    if (!v) return std::unexpected(Error{"no secret"});
  }
  gsize largo = 0;
  const gchar* datos = secret_value_get(v.get(), &largo);
  // The length comes from libsecret, so bytes after an embedded NUL are kept.
  return std::optional<std::string>(std::string(datos, largo));
}

Res<> LlaveroSecreto::escribir(const std::string& servicio, const std::string& cuenta, const std::string& valor) {
  const SecretSchema esquema = esquema_de(esquema_);
  auto s = abrir();
  if (!s) return std::unexpected(s.error());
  Atributos a = atributos(esquema, servicio, cuenta);
  Valor v(secret_value_new(valor.data(), static_cast<gssize>(valor.size()), "text/plain"));
  const std::string rotulo = servicio + " " + cuenta;
  GError* e = nullptr;
  // The label is the service and account joined by a space; the item goes to the default
  // collection.
  if (!secret_service_store_sync(s->get(), &esquema, a.get(), SECRET_COLLECTION_DEFAULT, rotulo.c_str(), v.get(),
                                 nullptr, &e))
    return std::unexpected(error_de(e));
  return {};
}

Res<> LlaveroSecreto::borrar(const std::string& servicio, const std::string& cuenta) {
  const SecretSchema esquema = esquema_de(esquema_);
  auto s = abrir();
  if (!s) return std::unexpected(s.error());
  auto items = buscar(s->get(), esquema, servicio, cuenta, SECRET_SEARCH_NONE);
  if (!items) return std::unexpected(items.error());
  // Deletes every match; the first failure returns at once, leaving earlier deletions done, and no
  // match at all is a success.
  for (GList* i = items->get(); i; i = i->next) {
    GError* e = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(i->data), nullptr, &e)) return std::unexpected(error_de(e));
  }
  return {};
}

}  // namespace shell::gtk
