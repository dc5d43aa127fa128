/*
 * Checks the product-view state kept by Productos and the shell operations around it. Each test
 * builds a fresh Productos, or an AppDePrueba whose registry already holds one, drives it through
 * calls such as tocar, sobrantes, cambiar_abierto and reservar_creacion, and reads the result back
 * from the vistas() snapshot. The shell-facing tests for poner_zona, cerrar_todas and cerrar
 * compare the fake shell's operation log. limpiar_registro empties that log before each step, so
 * only that step's calls are compared. fallar makes a named operation fail with the given text,
 * and the tests switch it off again by passing an empty text.
 */
#include "productos/productos.hpp"
#include "apoyo.hpp"
#include "productos/vista.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using kestrova::AppError;
using kestrova::Productos;
using kestrova::Zona;
using prueba::AppDePrueba;
using shell::Json;
using V = std::vector<std::string>;

namespace {

// A NaN factor or coordinate has to fall back just as a non-positive one does.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A product web view over "main".
void crear_vista(AppDePrueba& app, const std::string& etiqueta) {
  // ASSERT_TRUE inside a void helper only returns from the helper, so the calling test goes on
  // after a failed creation, with the fatal failure already recorded.
  shell::EspecVista e;
  e.etiqueta = etiqueta;
  e.url = "https://crm.example/";
  ASSERT_TRUE(app->crear_vista("main", std::move(e)));
}

// Touches the keys in order, so the last one given ends as the most recent: {"a","b","c"} reads
// back as a, b, c.
void con_recientes(Productos& p, const V& claves) {
  for (const auto& k : claves) p.tocar(k);
}

TEST(Productos, FreshStateAsRegisteredAtStartUp) {
  AppDePrueba app;
  auto& p = app->estado<Productos>();
  EXPECT_EQ(p.zoom(), 1.0);
  EXPECT_EQ(p.abierto(), std::nullopt);
  EXPECT_EQ(p.zona(), std::nullopt);
  EXPECT_FALSE(p.suprimido());
  EXPECT_FALSE(p.esta_cargado("crm"));
  // The empty key is not reported as loaded either.
  EXPECT_FALSE(p.esta_cargado(""));
  auto v = p.vistas();
  EXPECT_TRUE(v.recientes.empty() && v.internos.empty() && v.creando.empty() && v.cargados.empty());
  EXPECT_EQ(v.secuencia, 0u);
  EXPECT_TRUE(p.lista.empty());
}

TEST(Productos, ZoomReadsOneForNonPositiveFactors) {
  // Zero, negative and NaN of either sign read back as 1.0. Any positive factor, even 1e-9, reads
  // back unchanged.
  const std::pair<double, double> casos[] = {
      {0.0, 1.0}, {-1.0, 1.0}, {kNaN, 1.0}, {-kNaN, 1.0}, {1.25, 1.25}, {0.5, 0.5}, {1e-9, 1e-9},
  };
  for (auto [puesto, leido] : casos) {
    // A new Productos for each case keeps one case's zoom from leaking into the next.
    Productos p;
    p.fijar_zoom(puesto);
    EXPECT_EQ(p.zoom(), leido) << puesto;
  }
}

TEST(Productos, TocarMovesTheKeyToTheMostRecentEnd) {
  struct Caso {
    V antes;
    std::string clave;
    V despues;
  };
  // Touching a key that is already there moves it to the end, and touching the last key changes
  // nothing. An unknown key is appended, and on an empty list it becomes the only entry.
  const Caso casos[] = {
      {{"a", "b", "c"}, "a", {"b", "c", "a"}},
      {{"a", "b", "c"}, "c", {"a", "b", "c"}},
      {{"a", "b"}, "x", {"a", "b", "x"}},
      {{}, "a", {"a"}},
  };
  for (const auto& c : casos) {
    Productos p;
    con_recientes(p, c.antes);
    p.tocar(c.clave);
    EXPECT_EQ(p.vistas().recientes, c.despues) << c.clave;
  }
}

TEST(Productos, SobrantesEvictsLeastRecentlyUsedOthers) {
  struct Caso {
    V recientes;
    std::string clave;
    std::size_t limite;
    V fuera;
    V quedan;
  };
  // The keys other than clave are capped at limite, and the oldest of them are evicted. clave
  // itself is always dropped from the list. Traced: for a..e with d and 3, the others are a, b, c,
  // e (four), so a goes and b, c, e remain. For a, b, c with b, only a and c remain, and nothing
  // is evicted. A limit of 0 evicts every other key.
  const Caso casos[] = {
      {{"a", "b", "c", "d", "e"}, "x", 3, {"a", "b"}, {"c", "d", "e"}},
      {{"a", "b", "c", "d", "e"}, "d", 3, {"a"}, {"b", "c", "e"}},
      {{"a", "b", "c"}, "b", 3, {}, {"a", "c"}},
      {{"a", "b", "c"}, "x", 3, {}, {"a", "b", "c"}},
      {{"a", "b", "c"}, "c", 0, {"a", "b"}, {}},
      {{}, "x", 3, {}, {}},
  };
  for (const auto& c : casos) {
    Productos p;
    con_recientes(p, c.recientes);
    // Both the evicted keys and the list left behind are checked, because sobrantes changes the
    // list as it answers.
    EXPECT_EQ(p.sobrantes(c.clave, c.limite), c.fuera) << c.clave << " " << c.limite;
    EXPECT_EQ(p.vistas().recientes, c.quedan) << c.clave << " " << c.limite;
  }
}

TEST(Productos, EvictedKeysLoseOpenAndLoadedButNotCreation) {
  Productos p;
  con_recientes(p, {"a", "b", "c", "d", "e"});
  for (const auto& k : {"a", "b", "e"}) p.marcar_cargado(k);
  p.cambiar_abierto("a");
  // Reserving a before eviction shows that a creation under way outlives the eviction of its key.
  auto reserva = p.reservar_creacion("a");
  ASSERT_TRUE(reserva);

  // The open key a is evicted, so nothing is open afterwards. The loaded mark is cleared for a and
  // b only, and e keeps its mark.
  EXPECT_EQ(p.sobrantes("x", 3), (V{"a", "b"}));
  EXPECT_EQ(p.abierto(), std::nullopt);
  EXPECT_FALSE(p.esta_cargado("a"));
  EXPECT_FALSE(p.esta_cargado("b"));
  EXPECT_TRUE(p.esta_cargado("e"));
  EXPECT_EQ(p.vistas().creando, (std::set<std::string>{"a"}));

  // An open key that stays is kept.
  p.cambiar_abierto("d");
  // The list is now c, d, e: three others for a limit of 3, so nothing is evicted and d stays
  // open.
  EXPECT_EQ(p.sobrantes("x", 3), V{});
  EXPECT_EQ(p.abierto(), "d");
}

TEST(Productos, CambiarAbiertoAnswersTheReplacedKey) {
  struct Caso {
    std::optional<std::string> antes;
    std::string clave;
    std::optional<std::string> respuesta;
  };
  // The replaced key comes back only when a different key was open. If nothing was open, or the
  // same key is opened again, the answer is nullopt, yet the new key is open in every case.
  const Caso casos[] = {
      {std::nullopt, "crm", std::nullopt},
      {"crm", "crm", std::nullopt},
      {"crm", "tareas", "crm"},
  };
  for (const auto& c : casos) {
    Productos p;
    if (c.antes) p.cambiar_abierto(*c.antes);
    EXPECT_EQ(p.cambiar_abierto(c.clave), c.respuesta) << c.clave;
    EXPECT_EQ(p.abierto(), c.clave);
  }
}

TEST(Productos, ReservaCreacionHoldsTheKeyWhileItLives) {
  Productos p;
  {
    // While a guard lives, its key cannot be reserved again, while another key still can.
    auto primera = p.reservar_creacion("crm");
    ASSERT_TRUE(primera);
    EXPECT_EQ(primera->clave(), "crm");
    EXPECT_FALSE(p.reservar_creacion("crm"));
    auto otra = p.reservar_creacion("tareas");
    EXPECT_TRUE(otra);

    // Moving the guard keeps one reservation; the moved-from one releases nothing.
    std::optional<kestrova::ReservaCreacion> movida(std::move(*primera));
    primera.reset();
    EXPECT_FALSE(p.reservar_creacion("crm"));
    EXPECT_EQ(p.vistas().creando, (std::set<std::string>{"crm", "tareas"}));
  }
  // Leaving the scope destroys movida and otra, and that releases both keys.
  EXPECT_TRUE(p.vistas().creando.empty());
  EXPECT_TRUE(p.reservar_creacion("crm"));

  // Released on an early exit by exception too.
  try {
    // r is destroyed during stack unwinding, so the key is released on the exception path too.
    auto r = p.reservar_creacion("crm");
    throw std::runtime_error("fallo al crear");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(p.vistas().creando.empty());
}

TEST(Productos, ReservaCreacionHasOneWinnerAcrossThreads) {
  // All threads spin on salida so they start together. Each then keeps its guard until every
  // thread has counted its attempt, so no thread can win after an earlier winner has released.
  // Exactly one reservation succeeds, and after join every guard is gone.
  constexpr int kHilos = 8;
  Productos p;
  std::atomic<int> ganadores{0}, intentos{0};
  std::atomic<bool> salida{false};
  std::vector<std::thread> hilos;
  for (int i = 0; i < kHilos; ++i)
    hilos.emplace_back([&] {
      while (!salida) {
      }
      auto r = p.reservar_creacion("crm");
      if (r) ++ganadores;
      ++intentos;
      while (intentos < kHilos) {  // every guard lives until all have tried
      }
    });
  salida = true;
  for (auto& h : hilos) h.join();
  EXPECT_EQ(ganadores, 1);
  EXPECT_TRUE(p.vistas().creando.empty());
}

TEST(Productos, FijarSuprimidoOrdenadoRefusesOlderNumbers) {
  struct Caso {
    bool valor;
    std::optional<uint64_t> numero;
    bool aceptado;
    uint64_t secuencia;
    bool suprimido;
  };
  // From secuencia 5 with the flag false.
  const Caso casos[] = {
      {true, 4, false, 5, false},          {true, 5, true, 5, true},    {true, 9, true, 9, true},
      {true, std::nullopt, true, 5, true}, {false, 0, false, 5, false}, {false, 6, true, 6, false},
  };
  for (const auto& c : casos) {
    Productos p;
    ASSERT_TRUE(p.fijar_suprimido_ordenado(false, 5));
    EXPECT_EQ(p.fijar_suprimido_ordenado(c.valor, c.numero), c.aceptado) << c.numero.value_or(999);
    EXPECT_EQ(p.vistas().secuencia, c.secuencia) << c.numero.value_or(999);
    EXPECT_EQ(p.suprimido(), c.suprimido) << c.numero.value_or(999);
  }
}

TEST(Productos, PonerZonaRoundsClampsAndOrdersTheShellCalls) {
  struct Caso {
    Zona zona;
    int64_t x, y, ancho, alto;
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Positions and sizes round half away from zero: 10.5 gives 11, -0.5 gives -1 and -2.5 gives -3.
  // Positions clamp to the 32-bit signed range, and sizes clamp to 1..4294967295, so 0.4 gives 1
  // and -5 gives 1. NaN gives 0 for a position and 1 for a size. The shell must see the move
  // before the resize.
  const Caso casos[] = {
      {{10.5, -0.5, 0.4, 799.5}, 11, -1, 1, 800},
      {{2.5, -2.5, 2.5, 1.49}, 3, -3, 3, 1},
      {{kNaN, kNaN, kNaN, kNaN}, 0, 0, 1, 1},
      {{0, 0, 1e12, -5}, 0, 0, 4294967295, 1},
      {{1e12, -1e12, kInf, -kInf}, 2147483647, -2147483648, 4294967295, 1},
      {{kInf, -kInf, 640.2, 480.7}, 2147483647, -2147483648, 640, 481},
      {{-2147483648.4, 2147483646.6, 4294967294.6, 0.6}, -2147483648, 2147483647, 4294967295, 1},
  };
  // One app and one view serve all the cases. Clearing the log for each case leaves only its two
  // calls to compare.
  AppDePrueba app;
  crear_vista(app, "producto-crm");
  for (const auto& c : casos) {
    app->limpiar_registro();
    ASSERT_TRUE(kestrova::productos::poner_zona(app.app(), "producto-crm", c.zona));
    EXPECT_EQ(app->registro(),
              (std::vector<Json>{
                  {{"op", "vista_mover"}, {"etiqueta", "producto-crm"}, {"x", c.x}, {"y", c.y}},
                  {{"op", "vista_redimensionar"}, {"etiqueta", "producto-crm"}, {"ancho", c.ancho}, {"alto", c.alto}},
              }))
        << c.zona.x << " " << c.zona.y << " " << c.zona.ancho << " " << c.zona.alto;
  }
}

// From a runtime thread the operations wait for the main loop's answer, as on the main thread.
TEST(Productos, PonerZonaReportsTheShellsFailure) {
  for (bool desde_el_runtime : {false, true}) {
    SCOPED_TRACE(desde_el_runtime ? "runtime thread" : "main thread");
    AppDePrueba app;
    crear_vista(app, "producto-crm");
    const Zona z{1, 2, 3, 4};
    auto poner = [&](const std::string& etiqueta) {
      // On the runtime path, r is written in the posted handler and read only after the atomic
      // listo has turned true.
      if (!desde_el_runtime) return kestrova::productos::poner_zona(app.app(), etiqueta, z);
      std::optional<kestrova::Resultado<void>> r;
      std::atomic<bool> listo{false};
      asio::post(app->ejecutor(), [&] {
        r = kestrova::productos::poner_zona(app.app(), etiqueta, z);
        listo = true;
      });
      EXPECT_TRUE(app->esperar([&] { return listo.load(); }));
      return *r;
    };

    // A failed move stops poner_zona before the resize, and the shell's text comes back as an
    // internal error.
    app->fallar("vista_mover", "no se pudo mover");
    app->limpiar_registro();
    auto r = poner("producto-crm");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::interno("no se pudo mover"));
    EXPECT_TRUE(app.ops("vista_redimensionar").empty());
    app->fallar("vista_mover", "");

    app->fallar("vista_redimensionar", "no se pudo redimensionar");
    r = poner("producto-crm");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::interno("no se pudo redimensionar"));
    app->fallar("vista_redimensionar", "");

    // A view that does not exist: the shell's own text.
    r = poner("producto-nada");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::interno("webview not found: producto-nada"));

    // With every fault switched off, the call succeeds and the fake view holds the zone it was
    // given.
    EXPECT_TRUE(poner("producto-crm"));
    EXPECT_EQ(app->vista("producto-crm")["zona"], (Json{{"x", 1}, {"y", 2}, {"ancho", 3}, {"alto", 4}}));
  }
}

TEST(Productos, CerrarTodasClosesOnlyProductViewsAndForgets) {
  AppDePrueba app;
  shell::EspecVentana calculadora;
  calculadora.etiqueta = "calculadora";
  calculadora.pagina = "index.html?utilidad=calculadora";
  ASSERT_TRUE(app->crear_ventana(calculadora));
  // Only labels that start with "producto-" count as product views, and that includes "producto-"
  // with nothing after it. main, calculadora, "producto", "produc" and "productos" are left alone.
  for (const auto& e : {"producto-crm", "producto-", "producto", "produc", "productos"}) crear_vista(app, e);
  auto& p = app->estado<Productos>();
  con_recientes(p, {"crm", "tareas"});
  p.marcar_cargado("crm");
  p.cambiar_abierto("crm");
  // The zone, the internal hosts, the sequence number and the creation reservation are set here to
  // show that closing keeps them, while the recents, the open key, the loaded marks and the
  // suppressed flag are forgotten.
  p.fijar_zona(Zona{1, 2, 3, 4});
  p.fijar_internos({"kestrova.example"});
  ASSERT_TRUE(p.fijar_suprimido_ordenado(true, 7));
  auto reserva = p.reservar_creacion("facturas");

  // A refused close does not stop the others, nor the forgetting.
  app->fallar("vista_cerrar", "no se cierra");
  kestrova::vista::cerrar_todas(app.app(), p);
  V intentadas;
  for (const auto& op : app.ops("vista_cerrar")) intentadas.push_back(op["etiqueta"]);
  EXPECT_EQ(intentadas, (V{"producto-", "producto-crm"}));
  EXPECT_EQ(p.abierto(), std::nullopt);
  EXPECT_FALSE(p.esta_cargado("crm"));
  EXPECT_FALSE(p.suprimido());
  auto v = p.vistas();
  EXPECT_TRUE(v.recientes.empty());
  EXPECT_EQ(v.zona, (Zona{1, 2, 3, 4}));
  EXPECT_EQ(v.internos, (std::set<std::string>{"kestrova.example"}));
  EXPECT_EQ(v.secuencia, 7u);
  EXPECT_EQ(v.creando, (std::set<std::string>{"facturas"}));
  app->fallar("vista_cerrar", "");

  app->limpiar_registro();
  // Run again with closes allowed, the call really removes the two product views.
  kestrova::vista::cerrar_todas(app.app(), p);
  EXPECT_FALSE(app->existe_vista("producto-crm"));
  EXPECT_FALSE(app->existe_vista("producto-"));
  for (const auto& e : {"main", "calculadora", "producto", "produc", "productos"})
    EXPECT_TRUE(app->existe_vista(e)) << e;

  // Only dropping the guard frees facturas, because cerrar_todas left the reservation alone.
  reserva.reset();
  EXPECT_TRUE(p.vistas().creando.empty());
}

TEST(Productos, CerrarClosesOneExistingViewAndKeepsTheRecord) {
  AppDePrueba app;
  crear_vista(app, "producto-crm");
  crear_vista(app, "producto-tareas");
  auto& p = app->estado<Productos>();
  con_recientes(p, {"crm", "tareas"});
  p.cambiar_abierto("crm");
  p.marcar_cargado("crm");

  app->limpiar_registro();
  // cerrar closes only the view for that one key. A key with no view causes no shell call, and the
  // open, loaded and recent records stay as they were.
  kestrova::vista::cerrar(app.app(), "crm");
  kestrova::vista::cerrar(app.app(), "nada");
  EXPECT_EQ(app.ops("vista_cerrar"), (std::vector<Json>{{{"op", "vista_cerrar"}, {"etiqueta", "producto-crm"}}}));
  EXPECT_FALSE(app->existe_vista("producto-crm"));
  EXPECT_TRUE(app->existe_vista("producto-tareas"));
  EXPECT_EQ(p.abierto(), "crm");
  EXPECT_TRUE(p.esta_cargado("crm"));
  EXPECT_EQ(p.vistas().recientes, (V{"crm", "tareas"}));

  app->fallar("vista_cerrar", "no se cierra");
  // A refused close is ignored, and the view is still there.
  kestrova::vista::cerrar(app.app(), "tareas");  // ignored
  EXPECT_TRUE(app->existe_vista("producto-tareas"));
}

TEST(Productos, ZonaAsCommandArgument) {
  struct Caso {
    const char* json;
    std::expected<Zona, std::string> esperado;
  };
  // An object is read by field name, in any order, and extra fields are ignored. An array must
  // hold exactly four numbers, in the order x, y, ancho, alto. Any other shape fails with the
  // decoder's own message.
  const Caso casos[] = {
      {R"({"x":1,"y":-2.5,"ancho":300,"alto":200.25})", Zona{1, -2.5, 300, 200.25}},
      {R"({"alto":4,"ancho":3,"y":2,"x":1,"z":"otro","extra":{}})", Zona{1, 2, 3, 4}},
      {R"([1, 2.5, 3, 4])", Zona{1, 2.5, 3, 4}},
      {R"({"x":1,"y":2,"ancho":3})", std::unexpected("missing field `alto`")},
      {R"({"x":1,"y":"2","ancho":3,"alto":4})", std::unexpected("invalid type: string \"2\", expected f64")},
      {R"({"x":1,"y":2,"ancho":null,"alto":4})", std::unexpected("invalid type: null, expected f64")},
      {R"([1, 2, 3])", std::unexpected("invalid length 3, expected struct Zona with 4 elements")},
      {R"([1, 2, 3, 4, 5])", std::unexpected("invalid length 5, expected struct Zona with 4 elements")},
      {R"([1, 2, true, 4])", std::unexpected("invalid type: boolean `true`, expected f64")},
      {R"("1,2,3,4")", std::unexpected("invalid type: string \"1,2,3,4\", expected struct Zona")},
      {R"(7)", std::unexpected("invalid type: integer `7`, expected struct Zona")},
  };
  for (const auto& c : casos) EXPECT_EQ(kestrova::Decodificar<Zona>::desde(Json::parse(c.json)), c.esperado) << c.json;
}

}  // namespace
