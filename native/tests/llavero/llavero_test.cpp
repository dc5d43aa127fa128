// The keychain against a real Secret Service. Run through envoltura.sh (a private session and keyring);
// the no-service case runs with no session bus at all.
#include "acceso/secretos.hpp"
#include "apoyo.hpp"
#include "config/configuracion.hpp"
#include "llavero/real.hpp"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using kestrova::AppError;
using prueba::correr;
namespace llavero = kestrova::secretos::llavero;
using kestrova::secretos::bloqueo_activo;

namespace {

// Another program's view of the keychain: items by the two attributes, whatever their schema.
const SecretSchema kAjeno = {
    "org.example.Ajeno",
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

// Looks up an item through libsecret directly, matching only the service and account attributes,
// because kAjeno ignores the schema name. It returns nullopt when nothing matches. Otherwise it
// copies the password into a std::string and then frees it with secret_password_free.
std::optional<std::string> buscar_ajeno(const char* servicio, const std::string& cuenta) {
  gchar* p =
      secret_password_lookup_sync(&kAjeno, nullptr, nullptr, "service", servicio, "account", cuenta.c_str(), nullptr);
  if (!p) return std::nullopt;
  std::string r = p;
  secret_password_free(p);
  return r;
}

// Stores an item labelled "ajeno" in the default collection under the given service and account,
// as another program would. It returns libsecret's success flag.
bool guardar_ajeno(const char* servicio, const std::string& cuenta, const std::string& valor) {
  return secret_password_store_sync(&kAjeno, SECRET_COLLECTION_DEFAULT, "ajeno", valor.c_str(), nullptr, nullptr,
                                    "service", servicio, "account", cuenta.c_str(), nullptr);
}

// Counts every item (SECRET_SEARCH_ALL) whose service is the application identifier and whose
// account matches. This lets a test tell a replaced entry from a second one. Before returning, it
// frees the item list together with its objects, and then the attribute table.
int contar(const std::string& cuenta) {
  GHashTable* a =
      secret_attributes_build(&kAjeno, "service", kestrova::config::kIdentificador, "account", cuenta.c_str(), nullptr);
  GList* items = secret_service_search_sync(nullptr, &kAjeno, a, SECRET_SEARCH_ALL, nullptr, nullptr);
  int n = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(a);
  return n;
}

// The one LlaveroSecreto from real.hpp, shared by every test in this file.
shell::Llavero& real() { return prueba::llavero_real(); }

// Outcomes as readable text: "=value", "none", or the error's kind and message.
std::string ver(const kestrova::Resultado<std::optional<std::string>>& r) {
  // A failed outcome becomes the dump of its error object, so a single string comparison checks
  // the kind and the message together.
  if (!r) return r.error().objeto().dump();
  return *r ? "=" + **r : "none";
}
std::string ver(const kestrova::Resultado<void>& r) { return r ? "ok" : r.error().objeto().dump(); }
// Builds the dump that an internal AppError with this text would give, to compare with what ver
// returns.
std::string error(const std::string& texto) { return AppError::interno(texto).objeto().dump(); }

// Only inside the private session of envoltura.sh: never the user's own keychain.
class Llavero : public ::testing::Test {
 protected:
  void SetUp() override {
    // The check is an environment variable that the wrapper script sets, so a plain test run skips
    // these cases.
    if (!std::getenv("KESTROVA_LLAVERO_PRIVADO")) GTEST_SKIP() << "run through envoltura.sh";
  }
};
using LlaveroBloqueado = Llavero;

TEST_F(Llavero, WriteReadReplaceDelete) {
  const std::string cuenta = "panel-refresh";
  ASSERT_EQ(ver(llavero::escribir(real(), cuenta, "rt-1")), "ok");
  EXPECT_EQ(ver(llavero::leer(real(), cuenta)), "=rt-1");
  ASSERT_TRUE(llavero::escribir(real(), cuenta, "rt-2 ñ ✓"));
  EXPECT_EQ(ver(llavero::leer(real(), cuenta)), "=rt-2 ñ ✓");
  // Two writes to the same account leave exactly one item.
  EXPECT_EQ(contar(cuenta), 1);  // replaced, not added
  // Stored under the application identifier as service.
  EXPECT_EQ(buscar_ajeno(kestrova::config::kIdentificador, cuenta), "rt-2 ñ ✓");

  ASSERT_TRUE(llavero::borrar(real(), cuenta));
  EXPECT_EQ(ver(llavero::leer(real(), cuenta)), "none");
  EXPECT_EQ(contar(cuenta), 0);
  // Deleting an account that is already gone still succeeds.
  EXPECT_TRUE(llavero::borrar(real(), cuenta));
}

TEST_F(Llavero, NeverWrittenAccountReadsNoneAndDeletesFine) {
  EXPECT_EQ(ver(llavero::leer(real(), "nunca-escrita")), "none");
  EXPECT_TRUE(llavero::borrar(real(), "nunca-escrita"));
}

TEST_F(Llavero, EntriesOfOtherServicesAreNotTouched) {
  ASSERT_TRUE(guardar_ajeno("org.example.otra", "panel-refresh", "ajeno"));
  EXPECT_EQ(ver(llavero::leer(real(), "panel-refresh")), "none");
  ASSERT_TRUE(llavero::escribir(real(), "panel-refresh", "propio"));
  ASSERT_TRUE(llavero::borrar(real(), "panel-refresh"));
  EXPECT_EQ(buscar_ajeno("org.example.otra", "panel-refresh"), "ajeno");
}

TEST_F(Llavero, LockIsOnOnlyForExactlyOne) {
  // Only the exact string "1" turns the lock on. A space on either side, "true", an empty value,
  // "01" and no entry at all all leave it off.
  const std::pair<std::optional<std::string>, bool> casos[] = {
      {"1", true}, {"1 ", false}, {" 1", false}, {"true", false}, {"", false}, {"01", false}, {std::nullopt, false},
  };
  for (const auto& [valor, activo] : casos) {
    // Each case first writes its value, or deletes the entry when the value is nullopt, and then
    // reads the lock.
    if (valor)
      ASSERT_TRUE(llavero::escribir(real(), kestrova::secretos::kCuentaBloqueo, *valor));
    else
      ASSERT_TRUE(llavero::borrar(real(), kestrova::secretos::kCuentaBloqueo));
    EXPECT_EQ(bloqueo_activo(real()), activo) << "«" << valor.value_or("(none)") << "»";
  }
  // Removes the lock entry so that later cases start without it.
  ASSERT_TRUE(llavero::borrar(real(), kestrova::secretos::kCuentaBloqueo));
}

TEST_F(Llavero, CoroutineFormsRunOnTheBlockingPool) {
  // Must come before AppDePrueba is built, because it only affects apps created after it runs.
  prueba::apps_con_llavero_real();
  prueba::AppDePrueba app;
  auto& a = app.app();
  // The same operations, here taking the app and run through correr. The lock follows the written
  // and then deleted entry, as in the direct form.
  EXPECT_TRUE(correr(a, llavero::escribir(a, kestrova::secretos::kCuentaBloqueo, "1")));
  EXPECT_EQ(ver(correr(a, llavero::leer(a, kestrova::secretos::kCuentaBloqueo))), "=1");
  EXPECT_TRUE(correr(a, bloqueo_activo(a)));
  EXPECT_TRUE(correr(a, llavero::borrar(a, kestrova::secretos::kCuentaBloqueo)));
  EXPECT_FALSE(correr(a, bloqueo_activo(a)));
}

// A locked keyring is a failure with the keychain's own text, never "not found" or a success.
TEST_F(LlaveroBloqueado, LockedKeyringIsAnError) {
  // Both entries are written while the keyring is open, so any later failure comes from the lock
  // and not from a missing entry.
  ASSERT_TRUE(llavero::escribir(real(), "panel-refresh", "rt"));
  ASSERT_TRUE(llavero::escribir(real(), kestrova::secretos::kCuentaBloqueo, "1"));
  // Locks the default collection straight through libsecret. It gets the service, takes the
  // collection behind the "default" alias and locks a one-element list. The call must report
  // exactly one object locked.
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  SecretCollection* c = secret_collection_for_alias_sync(s, "default", SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  GList* l = g_list_append(nullptr, c);
  ASSERT_EQ(secret_service_lock_sync(s, l, nullptr, nullptr, nullptr), 1);
  // g_list_free releases only the list cells. The collection and the service each drop their own
  // reference afterwards.
  g_list_free(l);
  g_object_unref(c);
  g_object_unref(s);

  EXPECT_EQ(ver(llavero::leer(real(), "panel-refresh")), error("llavero: Cannot get secret of a locked object"));
  EXPECT_EQ(ver(llavero::escribir(real(), "panel-refresh", "otro")),
            error("llavero: Cannot create an item in a locked collection"));
  EXPECT_EQ(ver(llavero::borrar(real(), "panel-refresh")), error("llavero: Cannot delete a locked item"));
  // With the lock entry unreadable, the lock reads as off.
  EXPECT_FALSE(bloqueo_activo(real()));
  // An entry that does not exist at all is still none.
  EXPECT_EQ(ver(llavero::leer(real(), "nunca-escrita")), "none");
}

TEST(LlaveroSinServicio, EveryOperationFailsWithTheKeychainsText) {
  if (!std::getenv("KESTROVA_LLAVERO_SIN_BUS")) GTEST_SKIP() << "run with no session bus";
  auto leido = llavero::leer(real(), "panel-refresh");
  ASSERT_FALSE(leido);
  // Reading, writing and deleting all give this same error text.
  const std::string esperado = error("llavero: Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_EQ(ver(leido), esperado);
  EXPECT_EQ(ver(llavero::escribir(real(), "panel-refresh", "rt")), esperado);
  EXPECT_EQ(ver(llavero::borrar(real(), "panel-refresh")), esperado);
  // With no service reachable, the lock reads as off as well.
  EXPECT_FALSE(bloqueo_activo(real()));
  // The text the front-end reads.
  EXPECT_EQ(leido.error().objeto()["kind"], "interno");
  // The message carries the keychain's text, and may have more around it.
  EXPECT_NE(leido.error().mensaje().find("llavero: Cannot autolaunch D-Bus"), std::string::npos);
}

}  // namespace
