// The GTK shell with real WebKitGTK under Xvfb: the page bridge and its checks, events, the app scheme,
// child web views, browsing data and a second launch of the real program.
#include "shell/gtk/gtk.hpp"
#include "config/configuracion.hpp"
#include "gtk/casa.hpp"
#include "gtk/x11.hpp"
#include "nucleo/calculadora.hpp"
#include "shell/gtk/esquema.hpp"
#include "shell/gtk/servicios.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <webkit/webkit.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

// Declared so posix_spawn can hand the test's own environment, as set up in main, to the spawned
// programs.
extern char** environ;

namespace {

using prueba_x11::ventana_gtk;

using shell::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- the compiled-in files of these tests

struct Archivo {
  // ruta is the URL path served, tipo the content type, datos the plain bytes, brotli their
  // compressed form as given to the shell, and hash a policy source filled only for scripts.
  std::string ruta, tipo, datos, brotli, hash;
};

// Digests d with SHA-256 through OpenSSL EVP and base64-encodes it with EVP_EncodeBlock, giving
// the quoted 'sha256-…' form a script-src accepts. A 32-byte digest encodes to 44 characters plus
// a terminating NUL, which fits the 64 reserved; the resize trims to the returned length.
std::string sha256_fuente(const std::string& d) {
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(d.data(), d.size(), h, &n, EVP_sha256(), nullptr);
  std::string b(64, '\0');
  b.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()), h, n)));
  return "'sha256-" + b + "'";
}

std::vector<Archivo>& archivos() {
  // Built once on first use and never changed, so the indexes the tests use stay fixed: 0 is
  // index.html, 1 is app.js and 2 is datos.bin.
  static std::vector<Archivo> a = [] {
    std::string binario(4096, '\0');
    // A fixed seed gives the same 4096 non-text bytes on every run, compared byte for byte after
    // serving and fetching.
    std::mt19937 g(7);
    for (auto& c : binario) c = static_cast<char>(g() & 0xff);
    std::vector<Archivo> v = {
        {"/index.html", "text/html; charset=utf-8",
         "<!doctype html><html><head><meta charset=\"utf-8\"><script type=\"module\" src=\"/assets/app.js\">"
         "</script></head><body>prueba</body></html>",
         "", ""},
        {"/assets/app.js", "text/javascript; charset=utf-8", "window.__cargada = true;\n", "", ""},
        {"/assets/datos.bin", "application/octet-stream", binario, "", ""},
    };
    for (auto& f : v) {
      // The buffer is sized to Brotli's worst-case output at quality 9; n comes back as the real
      // compressed length, and the resize below trims to it.
      std::size_t n = BrotliEncoderMaxCompressedSize(f.datos.size());
      f.brotli.resize(n);
      BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.datos.size(),
                            reinterpret_cast<const uint8_t*>(f.datos.data()), &n,
                            reinterpret_cast<uint8_t*>(f.brotli.data()));
      f.brotli.resize(n);
      // Only the script gets a hash, because the policy lists script sources; the HTML and the
      // binary keep an empty one.
      if (f.ruta.ends_with(".js")) f.hash = sha256_fuente(f.datos);
    }
    return v;
  }();
  return a;
}

std::vector<shell::Recurso>& recursos() {
  // Gives the shell each file's compressed bytes plus its original size; the scheme tests expect
  // the plain datos back from it.
  static std::vector<shell::Recurso> r = [] {
    std::vector<shell::Recurso> v;
    for (const auto& f : archivos()) v.push_back({f.ruta, f.tipo, f.brotli, f.datos.size(), f.hash});
    return v;
  }();
  return r;
}

// Starts from the program's configured context and swaps in these files and the configured policy
// text; the scheme later adds the script hash to that policy. Both main and hijo build their
// application from it.
shell::Contexto contexto_de_prueba() {
  shell::Contexto c = kestrova::config::contexto();
  c.recursos = recursos();
  c.csp = std::string(kestrova::config::kPolitica);
  return c;
}

// ---- a page server for remote pages

class Servidor {
 public:
  // Binding to any free loopback port before the listening thread starts makes puerto_ known at
  // once, so url() works as soon as the constructor returns.
  Servidor() {
    http_.Get("/remota.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<!doctype html><html><body>remota</body></html>", "text/html");
    });
    http_.Get("/otra.html", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("<!doctype html><html><body>otra</body></html>", "text/html");
    });
    // The attachment disposition makes a web view treat this response as a download rather than
    // show it.
    http_.Get("/descargas/informe.pdf", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("Content-Disposition", "attachment; filename=\"informe.pdf\"");
      r.set_content("%PDF-1.4 prueba\n", "application/octet-stream");
    });
    puerto_ = http_.bind_to_any_port("127.0.0.1");
    hilo_ = std::thread([this] { http_.listen_after_bind(); });
  }
  // stop must come before join: until the server is stopped, listen_after_bind does not return and
  // join would block.
  ~Servidor() {
    http_.stop();
    hilo_.join();
  }
  std::string url(const std::string& ruta) const { return "http://127.0.0.1:" + std::to_string(puerto_) + ruta; }

 private:
  httplib::Server http_;
  int puerto_ = 0;
  std::thread hilo_;
};

// ---- the application shared by the suite

struct Registro {
  // Filled by the second-launch and link callbacks installed in main and read by the Instancia
  // tests, always while holding m.
  std::mutex m;
  // Each second launch's arguments paired with its working directory.
  std::vector<std::pair<std::vector<std::string>, std::string>> segundas;
  // Each batch of links handed to the links callback.
  std::vector<std::vector<std::string>> enlaces;
};

// Set by main or hijo while their Aplicacion lives and reset afterwards; app() dereferences g_app
// unchecked, so every helper below is only valid in that span.
shell::gtk::Aplicacion* g_app = nullptr;
Servidor* g_servidor = nullptr;
Registro* g_registro = nullptr;
std::string g_tmp;

shell::gtk::Aplicacion& app() { return *g_app; }

bool igual(const std::optional<shell::Rect>& a, const shell::Rect& b) {
  // An empty optional never matches; otherwise all four fields must be equal.
  return a && a->x == b.x && a->y == b.y && a->ancho == b.ancho && a->alto == b.alto;
}

bool esperar(const std::function<bool()>& f, std::chrono::milliseconds limite = 15s) {
  // Delegates to the application's own wait with a default limit of 15 s.
  return app().esperar(f, limite);
}

// One evaluation's answer, shared with its callback so that an answer after the wait lands nowhere harmful.
struct Evaluacion {
  bool hecha = false;
  bool ok = false;
  std::string texto;
};

std::shared_ptr<Evaluacion> evaluar_en(const std::string& vista, const std::string& js,
                                       std::chrono::milliseconds limite) {
  auto e = std::make_shared<Evaluacion>();
  // The callback owns e through the shared_ptr, so an answer that comes after the wait gives up
  // writes into a live object; callers check hecha.
  app().evaluar_con_resultado(vista, js, [e](bool ok, std::string v) {
    e->hecha = true;
    e->ok = ok;
    e->texto = std::move(v);
  });
  app().esperar([&] { return e->hecha; }, limite);
  return e;
}

// Evaluates an expression in the page (a promise is awaited) and answers {"ok": bool, "v": value}.
Json en_pagina(const std::string& vista, const std::string& expr) {
  // This first evaluation only starts the work and answers 0 at once, since the expression may be
  // a promise. The outcome is parked in window.__r as {ok, v}: undefined becomes null so v always
  // has a JSON value, and an Error becomes its String because JSON.stringify of an Error gives {}.
  const std::string inicio = "window.__r = undefined; Promise.resolve().then(() => (" + expr +
                             ")).then(v => { window.__r = {ok: true, v: v === undefined ? null : v}; },"
                             " e => { window.__r = {ok: false, v: (e instanceof Error) ? String(e) : e}; }); 0";
  // An answer may come after its wait gave up: the callbacks hold what they write.
  auto lanzado = std::make_shared<Evaluacion>();
  app().evaluar_con_resultado(vista, inicio, [lanzado](bool ok, std::string v) {
    lanzado->hecha = true;
    lanzado->ok = ok;
    lanzado->texto = std::move(v);
  });
  // Nothing came back within 15 s: reported as a failed answer rather than thrown.
  if (!esperar([&] { return lanzado->hecha; })) return Json{{"ok", false}, {"v", "no evaluation"}};
  // The launching script itself failed; its text is returned as v.
  if (!lanzado->ok && !lanzado->texto.empty()) return Json{{"ok", false}, {"v", lanzado->texto}};
  Json r;
  // Then polls window.__r, each read limited to 3 s and the whole wait to 8 s. It stays null until
  // the promise settles, so r is no object and the poll repeats.
  const bool listo = esperar(
      [&] {
        auto e = evaluar_en(vista, "JSON.stringify(window.__r === undefined ? null : window.__r)", 3s);
        if (!e->hecha || !e->ok) return false;
        // The evaluation answers with JSON text, and JSON.stringify already made a string, so it
        // is parsed twice: once to get the string, then its content.
        Json t = Json::parse(e->texto, nullptr, false);
        if (!t.is_string()) return false;
        r = Json::parse(t.get<std::string>(), nullptr, false);
        return r.is_object();
      },
      8s);
  return listo ? r : Json{{"ok", false}, {"v", "no answer"}};
}

// Waits until the app page of `vista` has run its module script.
bool pagina_lista(const std::string& vista) {
  // True only once the document is complete and app.js has set __cargada, which requires the
  // policy to have let the module script run. The result arrives as JSON text, hence the
  // comparison with "true".
  return esperar([&] {
    auto e = evaluar_en(vista, "document.readyState === 'complete' && window.__cargada === true", 5s);
    return e->hecha && e->ok && e->texto == "true";
  });
}

// Handles the page's own commands; false for an unknown name, which the page sees as "Command X
// not found" (the 'Eco' case shows the match is case-sensitive).
bool manejar(shell::App& a, shell::Llamada& ll) {
  if (ll.nombre == "eco") {
    ll.respondedor.ok(ll.args);
  } else if (ll.nombre == "tarde") {
    auto r = ll.respondedor;
    auto* ap = &a;
    // The coroutine lambda has no captures: the App pointer and the responder are parameters, so
    // they are copied into its frame and outlive this call while it waits shell::Duracion(30)
    // before answering.
    a.lanzar([](shell::App* ap, shell::Respondedor r) -> asio::awaitable<void> {
      co_await ap->dormir(shell::Duracion(30));
      r.ok("despues");
    }(ap, r));
  } else if (ll.nombre == "fallar") {
    // Answers a structured error, which reaches the page's rejection as the same object.
    ll.respondedor.fallo(Json{{"kind", "red"}, {"message", "sin red"}});
  } else {
    return false;
  }
  return true;
}

// ---- the bridge

TEST(Puente, ThePageCallsCommandsAndGetsTheirAnswers) {
  ASSERT_TRUE(pagina_lista("main"));
  struct Caso {
    std::string expr;
    Json esperado;
  };
  // The first case sends ñ and U+2028 and expects them back unchanged; the plugin cases show
  // argument checks ('azul' is no valid tema) reported with the argument and command names.
  const Caso casos[] = {
      {"window.__kestrova.invocar('eco', {a: 1, t: 'ñ\\u2028'})",
       Json{{"ok", true}, {"v", {{"a", 1}, {"t", "ñ\u2028"}}}}},
      {"window.__kestrova.invocar('tarde', {})", Json{{"ok", true}, {"v", "despues"}}},
      {"window.__kestrova.invocar('fallar')", Json{{"ok", false}, {"v", {{"kind", "red"}, {"message", "sin red"}}}}},
      {"window.__kestrova.invocar('Eco', {})", Json{{"ok", false}, {"v", "Command Eco not found"}}},
      {"window.__kestrova.invocar('plugin:app|version')", Json{{"ok", true}, {"v", "43.0.0"}}},
      {"window.__kestrova.invocar('plugin:so|plataforma')", Json{{"ok", true}, {"v", "linux"}}},
      {"window.__kestrova.invocar('plugin:ventana|tema', {tema: 'dark'})", Json{{"ok", true}, {"v", nullptr}}},
      {"window.__kestrova.invocar('plugin:ventana|tema', {tema: null})", Json{{"ok", true}, {"v", nullptr}}},
      {"window.__kestrova.invocar('plugin:ventana|tema', {tema: 'azul'})",
       Json{{"ok", false}, {"v", "invalid args `tema` for command `plugin:ventana|tema`"}}},
      // Arguments nested past 512 levels (the argument object is the first) are refused unread.
      {"window.__kestrova.invocar('eco', {a: anidar(10000)})",
       Json{{"ok", false}, {"v", "invalid args `a` for command `eco`: nested deeper than 512 levels"}}},
      {"window.__kestrova.invocar('eco', {b: 1, a: anidar(511)})",
       Json{{"ok", false}, {"v", "invalid args `a` for command `eco`: nested deeper than 512 levels"}}},
      {"window.__kestrova.invocar('eco', {a: anidar(510)}).then(v => JSON.stringify(v).length)",
       Json{{"ok", true}, {"v", 2 * 511 + 6}}},
  };
  // Defines anidar in the page before the cases run; the comma expression ends in true so ok can
  // be checked.
  ASSERT_TRUE(en_pagina("main",
                        "(window.anidar = n => { let v = []; for (let i = 0; i < n; i++) v = [v]; return v; },"
                        " true)")["ok"]);
  for (const auto& c : casos) EXPECT_EQ(en_pagina("main", c.expr), c.esperado) << c.expr;
}

TEST(Puente, EventsArriveOnlyWhileThePageListens) {
  ASSERT_TRUE(pagina_lista("main"));
  // escuchar resolves to a function that stops listening, kept in __dejar for later.
  ASSERT_TRUE(en_pagina("main",
                        "(window.__vistos = [], window.__kestrova.escuchar('ev-prueba', c => window.__vistos.push(c))"
                        ".then(f => { window.__dejar = f; return true; }))")["ok"]);
  // The payload holds </script>, U+2028, both quote kinds and a newline, which must all reach the
  // listener unchanged, along with a float and a null.
  const Json carga = {{"texto", "</script>\u2028\"'\n"}, {"n", 1.5}, {"nada", nullptr}};
  app().emitir("ev-prueba", carga);
  // An event with no listener must not reach __vistos.
  app().emitir("otro-evento", 1);
  // The 100 ms timeout gives the emitted events time to arrive before the array is read.
  EXPECT_EQ(en_pagina("main", "new Promise(r => setTimeout(() => r(window.__vistos), 100))")["v"],
            Json::array({carga}));
  ASSERT_TRUE(en_pagina("main", "(window.__dejar(), new Promise(r => setTimeout(() => r(true), 100)))")["ok"]);
  // Emitted after __dejar ran, so the count must stay at 1.
  app().emitir("ev-prueba", 2);
  EXPECT_EQ(en_pagina("main", "new Promise(r => setTimeout(() => r(window.__vistos.length), 100))")["v"], 1);
}

TEST(Puente, GrantsPerWindowAndRemotePages) {
  ASSERT_TRUE(pagina_lista("main"));
  ASSERT_TRUE(app().crear_ventana(kestrova::calculadora::espec(app(), "Calculadora")));
  ASSERT_TRUE(pagina_lista("calculadora"));
  // Answers the page's error text, or "granted" when the command succeeded (or failed with an ok
  // answer).
  auto falla = [](const std::string& vista, const std::string& op, const std::string& args = "{}") {
    Json r = en_pagina(vista, "window.__kestrova.invocar('" + op + "', " + args + ")");
    return r["ok"] == false ? r["v"] : Json("granted");
  };
  // The common suffix of a refusal for a command this window has no grant for.
  const std::string nada = " not allowed. Permissions associated with this command: none";
  EXPECT_EQ(falla("main", "plugin:ventana|ocultar"), "plugin:ventana|ocultar" + nada);
  EXPECT_EQ(falla("calculadora", "plugin:vista|zoom", "{factor: 1.5}"), "plugin:vista|zoom" + nada);
  EXPECT_EQ(falla("calculadora", "plugin:actualizador|buscar"), "plugin:actualizador|buscar" + nada);
  EXPECT_EQ(falla("calculadora", "plugin:proceso|reiniciar"), "plugin:proceso|reiniciar" + nada);
  // The opener refuses a file URL even in main, which holds the opener grant.
  EXPECT_EQ(falla("main", "plugin:abridor|abrir_url", "{url: 'file:///etc/passwd'}"),
            "url not allowed: file:///etc/passwd");
  // Granted to "main": the updater itself answers (its feed cannot be reached from here).
  const Json buscar = falla("main", "plugin:actualizador|buscar");
  EXPECT_TRUE(buscar.is_string() && buscar.get<std::string>().find("not allowed") == std::string::npos) << buscar;

  // Zoom is granted to main only; it is set back to 1 right after so later tests see the default
  // zoom.
  EXPECT_EQ(falla("main", "plugin:vista|zoom", "{factor: 1.25}"), "granted");
  EXPECT_EQ(app().zoom("main"), 1.25);
  EXPECT_EQ(falla("main", "plugin:vista|zoom", "{factor: 1}"), "granted");

  // The opener runs the program named by BROWSER with the URL.
  const std::string marca = g_tmp + "/navegador.txt";
  // The script writes its first argument into marca; owner_all makes it executable, and BROWSER is
  // removed again so no later call runs it.
  const std::string guion = g_tmp + "/navegador.sh";
  std::ofstream(guion) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << marca << "'\n";
  fs::permissions(guion, fs::perms::owner_all);
  setenv("BROWSER", guion.c_str(), 1);
  EXPECT_EQ(falla("main", "plugin:abridor|abrir_url", "{url: 'https://example.com/a?b=1'}"), "granted");
  EXPECT_TRUE(esperar([&] {
    std::ifstream f(marca);
    std::string s((std::istreambuf_iterator<char>(f)), {});
    return s == "https://example.com/a?b=1";
  }));
  unsetenv("BROWSER");

  // The same command refused to main is granted to the calculator, and hiding leaves its window in
  // place.
  EXPECT_EQ(falla("calculadora", "plugin:ventana|ocultar"), "granted");
  EXPECT_TRUE(esperar([] { return app().visible("calculadora") == false; }));
  EXPECT_TRUE(app().existe_ventana("calculadora"));

  // The same app view on a remote page is refused every command and shell operation.
  ASSERT_TRUE(app().vista_navegar("calculadora", g_servidor->url("/remota.html")));
  ASSERT_TRUE(esperar([] { return app().vista_url("calculadora").value_or("") == g_servidor->url("/remota.html"); }));
  EXPECT_EQ(en_pagina("calculadora", "window.__kestrova.invocar('eco', {})")["v"], "Command eco not allowed by ACL");
  EXPECT_EQ(en_pagina("calculadora", "window.__kestrova.invocar('plugin:app|version')")["v"],
            "Command plugin:app|version not allowed by ACL");

  // A remote page in a child web view gets neither the bridge nor the page runtime.
  auto cargada = std::make_shared<bool>(false);
  shell::Manejadores m;
  // Latches true at the first finished load and stays true.
  m.carga = [cargada](const shell::Carga& c) { *cargada = *cargada || c.terminada; };
  ASSERT_TRUE(app().crear_vista("main", shell::EspecVista{.etiqueta = "producto-remoto",
                                                          .url = g_servidor->url("/remota.html"),
                                                          .agente = "",
                                                          .zona = {0, 0, 200, 100},
                                                          .fondo = std::nullopt,
                                                          .manejadores = m}));
  ASSERT_TRUE(esperar([&] { return *cargada; }));
  // Checks the remote text loaded while neither the bridge object nor the message handler exists
  // in that page.
  EXPECT_EQ(en_pagina("producto-remoto",
                      "[document.body.textContent, typeof window.__kestrova, typeof (window.webkit && "
                      "window.webkit.messageHandlers && window.webkit.messageHandlers.kestrova)]")["v"],
            Json::array({"remota", "undefined", "undefined"}));
  ASSERT_TRUE(app().vista_cerrar("producto-remoto"));
  ASSERT_TRUE(app().ventana_destruir("calculadora"));
  // Destroying the window also removes its view of the same label.
  EXPECT_TRUE(esperar([] { return !app().existe_ventana("calculadora") && !app().existe_vista("calculadora"); }));
}

// ---- the app scheme

TEST(Esquema, ServesTheCompressedFilesWithTheirPolicy) {
  const auto& e = app().esquema();
  const auto& f = archivos();
  // The policy lists the script's hash after script-src 'self' and starts with default-src.
  EXPECT_NE(e.politica().find("script-src 'self' " + f[1].hash + ";"), std::string::npos) << e.politica();
  EXPECT_TRUE(e.politica().starts_with("default-src 'self'; ")) << e.politica();

  // The binary comes back decompressed, with the same policy text attached.
  auto bin = e.servir("app://localhost/assets/datos.bin");
  EXPECT_EQ(bin.estado, 200);
  EXPECT_EQ(bin.tipo, "application/octet-stream");
  EXPECT_TRUE(bin.cuerpo == f[2].datos);
  EXPECT_EQ(bin.politica, e.politica());
  struct Caso {
    std::string url;
    int estado;
    std::string cuerpo;
  };
  // "/" and unknown client routes fall back to index.html (query and fragment ignored); %61
  // decodes to "a" and finds app.js, but an encoded slash is no path separator, and another host
  // is refused.
  const Caso casos[] = {
      {"app://localhost/", 200, f[0].datos},
      {"app://localhost/p/crm?x=1#y", 200, f[0].datos},
      {"app://localhost/assets/app.js", 200, f[1].datos},
      {"app://localhost/assets/%61pp.js", 200, f[1].datos},
      {"app://localhost/assets/falta.js", 404, "Not Found"},
      {"app://localhost/assets%2Fapp.js", 404, "Not Found"},
      {"app://otro/index.html", 404, "Not Found"},
  };
  for (const auto& c : casos) {
    auto r = e.servir(c.url);
    EXPECT_EQ(r.estado, c.estado) << c.url;
    EXPECT_TRUE(r.cuerpo == c.cuerpo) << c.url;
  }
}

TEST(Esquema, ThePageGetsTheBytesAndTheHeader) {
  ASSERT_TRUE(pagina_lista("main"));  // the module script ran under the policy
  // /ruta/cliente is a client route, so its text must be index.html; the policy header must also
  // be readable by fetch.
  Json r = en_pagina("main",
                     "Promise.all([fetch('/assets/datos.bin'), fetch('/assets/falta.js'), fetch('/ruta/cliente')])"
                     ".then(async ([a, b, c]) => [Array.from(new Uint8Array(await a.arrayBuffer())),"
                     " a.headers.get('content-security-policy'), a.headers.get('content-type'), b.status,"
                     " await c.text()])");
  ASSERT_TRUE(r["ok"]) << r.dump();
  std::string bytes;
  // The bytes come through JSON as an array of numbers and are rebuilt into a string for the
  // comparison.
  for (const auto& b : r["v"][0]) bytes.push_back(static_cast<char>(b.get<int>()));
  EXPECT_TRUE(bytes == archivos()[2].datos);
  EXPECT_EQ(r["v"][1], app().esquema().politica());
  EXPECT_EQ(r["v"][2], "application/octet-stream");
  EXPECT_EQ(r["v"][3], 404);
  EXPECT_EQ(r["v"][4], archivos()[0].datos);
  // An inline script is not among the hash sources: the policy stops it.
  EXPECT_EQ(en_pagina("main",
                      "new Promise(r => { const s = document.createElement('script'); s.textContent = "
                      "'window.__en_linea = 1'; document.head.appendChild(s); setTimeout(() => "
                      "r(window.__en_linea === undefined), 50); })")["v"],
            true);
}

TEST(Esquema, PolicyWithHashes) {
  using shell::gtk::politica_con_hashes;
  // With script-src present, the hashes are appended to it in the given order and the other
  // directives are left as they were.
  EXPECT_EQ(
      politica_con_hashes("default-src 'self'; script-src 'self'; object-src 'none'", {"'sha256-a'", "'sha256-b'"}),
      "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; object-src 'none'");
  // Without script-src, one is added as 'self' plus the hashes.
  EXPECT_EQ(politica_con_hashes("default-src 'self'", {"'sha256-a'"}),
            "default-src 'self'; script-src 'self' 'sha256-a'");
  // An empty hash list leaves the text unchanged.
  EXPECT_EQ(politica_con_hashes("script-src-elem 'self'; script-src 'self'", {}),
            "script-src-elem 'self'; script-src 'self'");
}

// ---- child web views

TEST(Vistas, AChildViewIsPlacedHiddenShownZoomedNavigatedAndClosed) {
  ASSERT_TRUE(pagina_lista("main"));
  struct Visto {
    std::vector<std::string> navegaciones;
    std::vector<shell::Carga> cargas;
  };
  auto visto = std::make_shared<Visto>();
  shell::Manejadores m;
  // Records each URL it is asked about and refuses any containing /prohibida.
  m.navegacion = [visto](const std::string& url) {
    visto->navegaciones.push_back(url);
    return url.find("/prohibida") == std::string::npos;
  };
  m.carga = [visto](const shell::Carga& c) { visto->cargas.push_back(c); };
  // Counts the finished loads of one URL, so each navigation can be awaited separately.
  auto terminadas = [visto](const std::string& url) {
    int n = 0;
    for (const auto& c : visto->cargas) n += c.terminada && c.url == url;
    return n;
  };
  const std::string remota = g_servidor->url("/remota.html");
  ASSERT_TRUE(app().crear_vista("main", shell::EspecVista{.etiqueta = "producto-p",
                                                          .url = remota,
                                                          .agente = "Prueba/1 KestrovaApp/43.0.0",
                                                          .zona = {10, 20, 300, 200},
                                                          .fondo = shell::Color{0x12, 0x12, 0x14, 255},
                                                          .manejadores = m}));
  // A second view with a label already in use is refused.
  EXPECT_FALSE(app().crear_vista("main", shell::EspecVista{.etiqueta = "producto-p",
                                                           .url = remota,
                                                           .agente = "",
                                                           .zona = {},
                                                           .fondo = std::nullopt,
                                                           .manejadores = {}}));
  ASSERT_TRUE(esperar([&] { return terminadas(remota) == 1; }));
  EXPECT_EQ(visto->navegaciones.front(), remota);
  // The agente of the spec becomes the page's user agent.
  EXPECT_EQ(en_pagina("producto-p", "navigator.userAgent")["v"], "Prueba/1 KestrovaApp/43.0.0");
  // Polled, since the allocation is only reported once layout has placed the view.
  EXPECT_TRUE(esperar([] { return igual(app().asignacion("producto-p"), {10, 20, 300, 200}); }));

  ASSERT_TRUE(app().vista_ocultar("producto-p"));
  EXPECT_EQ(app().visible("producto-p"), false);
  ASSERT_TRUE(app().vista_mostrar("producto-p"));
  EXPECT_EQ(app().visible("producto-p"), true);
  ASSERT_TRUE(app().vista_mover("producto-p", 50, 60));
  ASSERT_TRUE(app().vista_redimensionar("producto-p", 120, 80));
  EXPECT_TRUE(esperar([] { return igual(app().asignacion("producto-p"), {50, 60, 120, 80}); }));
  ASSERT_TRUE(app().vista_zoom("producto-p", 1.5));
  EXPECT_EQ(app().zoom("producto-p"), 1.5);
  // A NaN zoom factor is refused.
  EXPECT_FALSE(app().vista_zoom("producto-p", std::nan("")));

  const std::string otra = g_servidor->url("/otra.html");
  ASSERT_TRUE(app().vista_navegar("producto-p", otra));
  ASSERT_TRUE(esperar([&] { return terminadas(otra) == 1; }));
  EXPECT_EQ(app().vista_url("producto-p"), otra);
  // The page's own navigation asks the handler, which refuses this one.
  const std::string prohibida = g_servidor->url("/prohibida");
  // A navigation begun by the page's own script also goes through the handler.
  ASSERT_TRUE(app().vista_evaluar("producto-p", "location.href = '" + prohibida + "'"));
  EXPECT_TRUE(esperar([&] { return visto->navegaciones.back() == prohibida; }));
  // An always-false predicate makes this a plain 200 ms pause, giving a refused navigation time to
  // show if it had happened.
  app().esperar([] { return false; }, 200ms);
  EXPECT_EQ(app().vista_url("producto-p"), otra);

  ASSERT_TRUE(app().vista_cerrar("producto-p"));
  EXPECT_FALSE(app().existe_vista("producto-p"));
  // Operations on a closed label fail, while main is untouched.
  EXPECT_FALSE(app().vista_mostrar("producto-p"));
  EXPECT_TRUE(app().existe_vista("main"));
}

TEST(Vistas, ClearingTheDataEmptiesLocalStorage) {
  ASSERT_TRUE(pagina_lista("main"));
  ASSERT_TRUE(en_pagina("main", "(localStorage.setItem('ksv.prueba', '1'), localStorage.getItem('ksv.prueba'))")["v"] ==
              "1");
  // The clear answers once the engine has finished: the key is gone when it does.
  auto hecho = std::make_shared<std::optional<shell::Res<>>>();
  // The App and the result holder are coroutine parameters, so they live in its frame across the
  // co_await.
  app().lanzar([](shell::App& a, std::shared_ptr<std::optional<shell::Res<>>> hecho) -> asio::awaitable<void> {
    const std::string principal = "main";
    shell::Res<> r = co_await a.vista_borrar_datos(principal);
    a.en_principal([hecho, r] { *hecho = r; });
  }(app(), hecho));
  ASSERT_TRUE(esperar([&] { return hecho->has_value(); }));
  ASSERT_TRUE(**hecho);
  EXPECT_TRUE(en_pagina("main", "localStorage.getItem('ksv.prueba')")["v"].is_null());
  // The marker __antes disappears only after a real reload, so the check below reads storage from
  // a fresh page.
  ASSERT_TRUE(en_pagina("main", "(window.__antes = 1)")["ok"]);
  ASSERT_TRUE(app().vista_recargar("main"));
  ASSERT_TRUE(esperar([] { return en_pagina("main", "window.__antes === undefined")["v"] == true; }));
  ASSERT_TRUE(pagina_lista("main"));
  // Still empty after the reload, so the clear reached stored data, not just the open page.
  EXPECT_TRUE(en_pagina("main", "localStorage.getItem('ksv.prueba')")["v"].is_null());
}

// ---- downloads

struct VistoDeDescargas {
  std::vector<shell::PeticionDescarga> pedidas;
  std::vector<shell::FinDescarga> fines;
};

// A child view whose download handler sends every download to `destino` (or refuses it when empty).
std::shared_ptr<VistoDeDescargas> vista_que_descarga(const std::string& etiqueta,
                                                     std::shared_ptr<std::string> destino) {
  auto visto = std::make_shared<VistoDeDescargas>();
  shell::Manejadores m;
  // Records each request before choosing a path, so pedidas keeps the suggested destination (its
  // file name comes from the attachment header).
  m.descarga = [visto, destino](shell::PeticionDescarga& p) {
    visto->pedidas.push_back(p);
    // An empty destination refuses the download.
    if (destino->empty()) return false;
    p.destino = *destino;
    return true;
  };
  m.fin_descarga = [visto](const shell::FinDescarga& f) { visto->fines.push_back(f); };
  auto cargada = std::make_shared<bool>(false);
  // Latches true at the first finished load.
  m.carga = [cargada](const shell::Carga& c) { *cargada = *cargada || c.terminada; };
  EXPECT_TRUE(app().crear_vista("main", shell::EspecVista{.etiqueta = etiqueta,
                                                          .url = g_servidor->url("/remota.html"),
                                                          .agente = "",
                                                          .zona = {0, 0, 200, 100},
                                                          .fondo = std::nullopt,
                                                          .manejadores = m}));
  EXPECT_TRUE(esperar([&] { return *cargada; }));
  return visto;
}

TEST(Descargas, TheViewSavesWhereItsHandlerSaysAndNeverOverwritesAFile) {
  const std::string carpeta = g_tmp + "/bajadas";
  fs::create_directories(carpeta);
  auto destino = std::make_shared<std::string>(carpeta + "/elegido.pdf");
  auto visto = vista_que_descarga("producto-d", destino);
  const std::string url = g_servidor->url("/descargas/informe.pdf");

  ASSERT_TRUE(app().vista_navegar("producto-d", url));
  ASSERT_TRUE(esperar([&] { return visto->fines.size() == 1; }));
  ASSERT_EQ(visto->pedidas.size(), 1u);
  EXPECT_EQ(visto->pedidas[0].url, url);
  // The suggested path is named after the server's filename; the saved file below sits at the
  // chosen path instead.
  EXPECT_EQ(fs::path(visto->pedidas[0].destino).filename(), "informe.pdf");
  EXPECT_TRUE(visto->fines[0].ok);
  EXPECT_EQ(visto->fines[0].ruta, carpeta + "/elegido.pdf");
  std::ifstream f(carpeta + "/elegido.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "%PDF-1.4 prueba\n");

  // The same destination again: the file that is there stays, and the download fails.
  { std::ofstream(carpeta + "/elegido.pdf") << "ya estaba"; }
  ASSERT_TRUE(app().vista_navegar("producto-d", url));
  ASSERT_TRUE(esperar([&] { return visto->fines.size() == 2; }));
  EXPECT_FALSE(visto->fines[1].ok);
  std::ifstream g(carpeta + "/elegido.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), "ya estaba");

  // Refused by the handler: nothing written, and no end reported.
  destino->clear();
  ASSERT_TRUE(app().vista_navegar("producto-d", url));
  ASSERT_TRUE(esperar([&] { return visto->pedidas.size() == 3; }));
  app().esperar([] { return false; }, 500ms);
  EXPECT_EQ(visto->fines.size(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 1);
  ASSERT_TRUE(app().vista_cerrar("producto-d"));
}

TEST(Descargas, AViewWithoutAHandlerNeverSaves) {
  auto cargada = std::make_shared<bool>(false);
  shell::Manejadores m;
  m.carga = [cargada](const shell::Carga& c) { *cargada = *cargada || c.terminada; };
  ASSERT_TRUE(app().crear_vista("main", shell::EspecVista{.etiqueta = "producto-sin",
                                                          .url = g_servidor->url("/remota.html"),
                                                          .agente = "",
                                                          .zona = {0, 0, 200, 100},
                                                          .fondo = std::nullopt,
                                                          .manejadores = m}));
  ASSERT_TRUE(esperar([&] { return *cargada; }));
  ASSERT_TRUE(app().vista_navegar("producto-sin", g_servidor->url("/descargas/informe.pdf")));
  // A 1.5 s pause gives a download time to land before checking that neither the downloads folder
  // nor home got the file.
  app().esperar([] { return false; }, 1500ms);
  EXPECT_FALSE(fs::exists(app().carpetas().descargas + "/informe.pdf"));
  EXPECT_FALSE(fs::exists(g_tmp + "/home/informe.pdf"));
  ASSERT_TRUE(app().vista_cerrar("producto-sin"));
}

// ---- single instance

TEST(Ventanas, TheCalculatorHasItsSizeAndHidesWhenClosed) {
  // An earlier test may have left the calculator hidden rather than destroyed, so it is created
  // only when missing.
  if (!app().existe_ventana("calculadora")) {
    ASSERT_TRUE(app().crear_ventana(kestrova::calculadora::espec(app(), "Calculadora")));
  }
  GtkWindow* w = ventana_gtk("calculadora");
  ASSERT_NE(w, nullptr);
  int ancho = 0, alto = 0;
  gtk_window_get_default_size(w, &ancho, &alto);
  EXPECT_EQ(ancho, 380);
  EXPECT_EQ(alto, 540);
  ASSERT_TRUE(esperar([&] { return gtk_widget_get_visible(GTK_WIDGET(w)); }));
  // Closing only hides it: the window still exists and is the same GtkWindow afterwards.
  gtk_window_close(w);
  EXPECT_TRUE(esperar([&] { return !gtk_widget_get_visible(GTK_WIDGET(w)); }));
  EXPECT_TRUE(app().existe_ventana("calculadora"));
  EXPECT_EQ(ventana_gtk("calculadora"), w);
}

// The calculator's handler is asked about every page its view would load, "about:blank" included, and its
// refusal keeps the calculator's page.
TEST(Ventanas, TheCalculatorAsksItsHandlerEvenForAnEmptyPage) {
  auto e = kestrova::calculadora::espec(app(), "Calculadora de prueba");
  e.etiqueta = "calculadora-vacia";
  auto preguntadas = std::make_shared<std::vector<std::string>>();
  // Wraps the calculator's own handler, recording each URL before passing it on, so the refusal
  // stays the calculator's decision.
  e.manejadores.navegacion = [preguntadas, f = e.manejadores.navegacion](const std::string& url) {
    preguntadas->push_back(url);
    return f(url);
  };
  ASSERT_TRUE(app().crear_ventana(e));
  ASSERT_TRUE(pagina_lista(e.etiqueta));
  const std::string pagina = app().vista_url(e.etiqueta).value_or("");
  ASSERT_TRUE(app().vista_evaluar(e.etiqueta, "location.href = 'about:blank'"));
  EXPECT_TRUE(esperar([&] { return !preguntadas->empty() && preguntadas->back() == "about:blank"; }));
  // A 300 ms pause, then the URL and the loaded page must both be unchanged.
  app().esperar([] { return false; }, 300ms);
  EXPECT_EQ(app().vista_url(e.etiqueta), pagina);
  EXPECT_TRUE(pagina_lista(e.etiqueta));
  ASSERT_TRUE(app().ventana_destruir(e.etiqueta));
}

TEST(Ventanas, TheTranslucentBackdropOnlyWhereTheCompositorOffersIt) {
  ASSERT_TRUE(pagina_lista("main"));
  GtkWindow* w = ventana_gtk("main");
  ASSERT_NE(w, nullptr);
  // Under plain Xvfb the window manager advertises no blur, so asking for the backdrop fails with
  // this text.
  auto sin = app().ventana_fondo("main", true);
  ASSERT_FALSE(sin);
  EXPECT_EQ(sin.error().texto, "this desktop offers no translucent window backdrop");
  EXPECT_TRUE(app().ventana_fondo("main", std::nullopt));  // clearing a window without one
  EXPECT_EQ(app().ventana_fondo("nadie", true).error().texto, "window not found: nadie");

  // A window manager that lists blur behind windows among what it supports.
  prueba_x11::anunciar_difuminado(w, true);
  EXPECT_TRUE(app().ventana_fondo("main", true));
  EXPECT_TRUE(prueba_x11::pide_difuminado(w));
  EXPECT_TRUE(app().ventana_fondo("main", false));
  // The request disappears once the backdrop is cleared with nullopt; only that state is checked,
  // not the one after false.
  EXPECT_TRUE(app().ventana_fondo("main", std::nullopt));
  EXPECT_FALSE(prueba_x11::pide_difuminado(w));
  prueba_x11::anunciar_difuminado(w, false);
}

// The main view's background: the page's canvas of the display's theme, clear while the backdrop is on.
TEST(Ventanas, MainHasTheThemesCanvasUntilATranslucentBackdrop) {
  ASSERT_TRUE(pagina_lista("main"));
  GtkWindow* w = ventana_gtk("main");
  ASSERT_NE(w, nullptr);
  // The main web view is the child of the overlay that fills the window.
  auto* vista = WEBKIT_WEB_VIEW(gtk_overlay_get_child(GTK_OVERLAY(gtk_window_get_child(w))));
  const auto fondo = [&] {
    GdkRGBA c{};
    webkit_web_view_get_background_color(vista, &c);
    // Channels are floats in 0–1; adding 0.5 before truncating rounds, so 250/255 comes back as
    // 250 despite float error.
    return std::array<int, 4>{static_cast<int>(c.red * 255 + 0.5f), static_cast<int>(c.green * 255 + 0.5f),
                              static_cast<int>(c.blue * 255 + 0.5f), static_cast<int>(c.alpha * 255 + 0.5f)};
  };
  const auto tema = [](gboolean oscuro) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", oscuro, nullptr);
  };
  constexpr std::array<int, 4> claro{250, 250, 250, 255}, oscuro{18, 18, 20, 255}, nada{0, 0, 0, 0};
  // The light theme gives claro and the dark one oscuro, the page canvas colors.
  tema(FALSE);
  EXPECT_EQ(fondo(), claro);
  tema(TRUE);
  EXPECT_EQ(fondo(), oscuro);

  prueba_x11::anunciar_difuminado(w, true);
  ASSERT_TRUE(app().ventana_fondo("main", true));
  EXPECT_EQ(fondo(), nada);
  tema(FALSE);
  EXPECT_EQ(fondo(), nada);  // the theme does not cover the backdrop
  ASSERT_TRUE(app().ventana_fondo("main", std::nullopt));
  // Clearing the backdrop brings back the theme's canvas, here the light one since the theme was
  // switched back.
  EXPECT_EQ(fondo(), claro);
  prueba_x11::anunciar_difuminado(w, false);
}

TEST(Ventanas, FocusingAChildViewBringsItsWindowToTheFront) {
  ASSERT_TRUE(pagina_lista("main"));
  if (!app().existe_ventana("calculadora")) {
    ASSERT_TRUE(app().crear_ventana(kestrova::calculadora::espec(app(), "Calculadora")));
  }
  ASSERT_TRUE(app().ventana_mostrar("calculadora"));
  ASSERT_TRUE(app().ventana_enfocar("calculadora"));
  GtkWindow* principal = ventana_gtk("main");
  GtkWindow* calculadora = ventana_gtk("calculadora");
  // The calculator is active first, so main becoming active below can only come from focusing the
  // child view.
  ASSERT_TRUE(esperar([&] { return gtk_window_is_active(calculadora); }));
  ASSERT_TRUE(app().crear_vista("main", shell::EspecVista{.etiqueta = "producto-foco",
                                                          .url = g_servidor->url("/remota.html"),
                                                          .agente = "",
                                                          .zona = {0, 0, 200, 100},
                                                          .fondo = std::nullopt,
                                                          .manejadores = {}}));
  ASSERT_TRUE(app().vista_enfocar("producto-foco"));
  EXPECT_TRUE(esperar([&] { return gtk_window_is_active(principal); }));
  EXPECT_FALSE(gtk_window_is_active(calculadora));
  ASSERT_TRUE(app().vista_cerrar("producto-foco"));
  ASSERT_TRUE(app().ventana_ocultar("calculadora"));
}

TEST(Instancia, ASecondLaunchRaisesMainAndHandsOverTheLink) {
  // Main is hidden first, so seeing it visible at the end shows the second launch raised it.
  ASSERT_TRUE(app().ventana_ocultar("main"));
  const std::string enlace = "kestrova://abrir/crm?ruta=%2Fx";
  pid_t pid = 0;
  const char* argv[] = {KESTROVA_PROGRAMA, enlace.c_str(), nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // The child runs in /tmp so the working directory handed over can be checked.
  posix_spawn_file_actions_addchdir_np(&acciones, "/tmp");
  ASSERT_EQ(posix_spawn(&pid, KESTROVA_PROGRAMA, &acciones, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&acciones);
  int estado = -1;
  // The second program exits 0 once it has handed its arguments to the running instance.
  ASSERT_TRUE(esperar([&] { return waitpid(pid, &estado, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  ASSERT_TRUE(esperar([] {
    std::lock_guard l(g_registro->m);
    return !g_registro->segundas.empty() && !g_registro->enlaces.empty();
  }));
  {
    std::lock_guard l(g_registro->m);
    EXPECT_EQ(g_registro->segundas.front().first, std::vector<std::string>{enlace});
    EXPECT_EQ(g_registro->segundas.front().second, "/tmp");
    // The link arrives twice: as a second-launch argument and through the links callback.
    EXPECT_EQ(g_registro->enlaces, std::vector<std::vector<std::string>>{{enlace}});
  }
  EXPECT_TRUE(esperar([] { return app().visible("main") == true; }));
}

TEST(Instancia, ArgumentsTooLongToHandOverFailTheLaunch) {
  std::size_t antes = 0;
  {
    std::lock_guard l(g_registro->m);
    antes = g_registro->segundas.size();
  }
  // Ten arguments of 110,000 bytes: each fits the system's bound on one argument, together they pass the
  // message's.
  const std::string largo = "kestrova://abrir/crm?ruta=%2F" + std::string(110000 - 29, 'x');
  std::vector<const char*> argv{KESTROVA_PROGRAMA};
  for (int i = 0; i < 10; ++i) argv.push_back(largo.c_str());
  argv.push_back(nullptr);
  const std::string errores = g_tmp + "/segunda-larga.err";
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // Standard error goes to a file so the test can check that the failure is a single line.
  posix_spawn_file_actions_addopen(&acciones, 2, errores.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, KESTROVA_PROGRAMA, &acciones, nullptr, const_cast<char**>(argv.data()), environ), 0);
  posix_spawn_file_actions_destroy(&acciones);
  int estado = -1;
  ASSERT_TRUE(esperar([&] { return waitpid(pid, &estado, WNOHANG) == pid; }));
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_NE(WEXITSTATUS(estado), 0);
  std::ifstream f(errores);
  const std::string texto((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(texto.find("the arguments are too long to hand to the running instance"), std::string::npos) << texto;
  EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1) << texto;
  std::lock_guard l(g_registro->m);
  // No second launch reached the running instance.
  EXPECT_EQ(g_registro->segundas.size(), antes);
}

TEST(Instancia, AnAbandonedSocketIsRecovered) {
  const std::string id = "com.kestrova.prueba-rancio";
  const std::string ruta = shell::gtk::servicios::ruta_de_instancia(id);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, ruta.c_str(), sizeof a.sun_path - 1);
  // Binding creates the socket file; closing without unlinking leaves the path with no listener.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);  // the file stays, with no one listening
  // Nobody answers at that path, so tomar_instancia takes the place over: nothing handed over, a
  // new listening socket at the same path.
  auto t = shell::gtk::servicios::tomar_instancia(id, {}, "/");
  EXPECT_FALSE(t.entregado);
  ASSERT_GE(t.escucha, 0);
  EXPECT_EQ(t.ruta, ruta);
  close(t.escucha);
  // Closing and releasing remove the socket file so no later run finds it.
  shell::gtk::servicios::soltar_instancia(ruta);
}

// ---- the program and its environment

TEST(Sistema, AppPagesKeepOnlyTheEditingActionsOfTheContextMenu) {
  struct Caso {
    std::vector<WebKitContextMenuAction> menu, queda;
  };
  const Caso casos[] = {
      {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
  };
  for (const auto& c : casos) {
    WebKitContextMenu* m = webkit_context_menu_new();
    // A separator stands in for NO_ACTION in the cases, since that action has no stock item.
    for (auto a : c.menu)
      webkit_context_menu_append(m, a == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                        ? webkit_context_menu_item_new_separator()
                                        : webkit_context_menu_item_new_from_stock_action(a));
    // The result tells whether any item is left: navigation-only menus end up empty, and
    // separators, inspection and opening links are dropped.
    EXPECT_EQ(shell::gtk::podar_menu_contextual(m), !c.queda.empty());
    std::vector<WebKitContextMenuAction> queda;
    for (GList* i = webkit_context_menu_get_items(m); i; i = i->next)
      queda.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data)));
    EXPECT_EQ(queda, c.queda);
    // Releases the menu built for this case.
    g_object_unref(m);
  }
}

TEST(Sistema, PreferredLanguagesFromTheEnvironment) {
  struct Caso {
    std::map<std::string, std::string> entorno;
    std::vector<std::string> idiomas;
  };
  // A lambda without captures can only reach the case's map through a static, so actual points at
  // the current one.
  static const std::map<std::string, std::string>* actual = nullptr;
  // LC_ALL beats LC_MESSAGES, which beats LANG; LANGUAGE is used only when a locale is set and not
  // "C", its empty entries and duplicates are dropped, and the locale's own language follows.
  // Underscores become hyphens, and encoding and @modifier are removed.
  const Caso casos[] = {
      {{{"LANG", "fr_FR.UTF-8"}}, {"fr-FR"}},
      {{{"LANGUAGE", "de:en_GB::de"}, {"LANG", "fr_FR.UTF-8"}}, {"de", "en-GB", "fr-FR"}},
      {{{"LC_MESSAGES", "pt_BR@latin"}, {"LANG", "fr_FR"}}, {"pt-BR"}},
      {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "pt_BR"}}, {"es-ES"}},
      {{{"LC_ALL", "C"}, {"LANGUAGE", "de"}}, {}},
      {{{"LANGUAGE", "de"}}, {}},
      {{}, {}},
  };
  for (const auto& c : casos) {
    actual = &c.entorno;
    auto leer = [](const char* n) -> const char* {
      auto i = actual->find(n);
      return i == actual->end() ? nullptr : i->second.c_str();
    };
    EXPECT_EQ(shell::gtk::servicios::idiomas_preferidos(leer), c.idiomas) << Json(c.entorno).dump();
  }
}

// This program as a child showing the test page in a home of its own: it evaluates `js` once the page is
// ready, writes its outcome as a line, then runs until it ends.
struct Hijo {
  pid_t pid = -1;
  int salida = -1;
  ~Hijo() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (salida >= 0) close(salida);
  }
  // Reads one byte at a time until a newline, waiting at most 90 s for each; a timeout, end of
  // stream or text that is not JSON all answer nullopt.
  std::optional<Json> linea() {
    std::string s;
    char c;
    for (;;) {
      pollfd p{salida, POLLIN, 0};
      if (poll(&p, 1, 90000) <= 0 || read(salida, &c, 1) != 1) return std::nullopt;
      if (c == '\n') break;
      s += c;
    }
    Json j = Json::parse(s, nullptr, false);
    return j.is_discarded() ? std::nullopt : std::optional<Json>(j);
  }
  // Sends `senal` and answers the exit status, or -1 when it did not end normally in time.
  int terminar(int senal) {
    kill(pid, senal);
    int estado = 0;
    // 4500 polls 10 ms apart give the child about 45 s to end.
    for (int i = 0; i < 4500; ++i) {
      if (waitpid(pid, &estado, WNOHANG) == pid) {
        // Cleared once reaped, so the destructor does not kill or wait on it again.
        pid = -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
};

std::unique_ptr<Hijo> lanzar_hijo(const std::string& hogar, const std::string& js,
                                  const std::map<std::string, std::string>& extra) {
  // Gives the child its own home and XDG folders so its stored data is separate from the suite's
  // and kept for the next child on the same home.
  for (const char* d : {"", "/.config", "/.local/share", "/.local/state", "/.cache", "/run"})
    fs::create_directories(hogar + d);
  // The runtime folder is made owner-only, as the XDG runtime directory rules require.
  fs::permissions(hogar + "/run", fs::perms::owner_all);
  std::map<std::string, std::string> variables = {
      {"HOME", hogar},
      {"XDG_CONFIG_HOME", hogar + "/.config"},
      {"XDG_DATA_HOME", hogar + "/.local/share"},
      {"XDG_STATE_HOME", hogar + "/.local/state"},
      {"XDG_CACHE_HOME", hogar + "/.cache"},
      {"XDG_RUNTIME_DIR", hogar + "/run"},
  };
  for (const auto& [k, v] : extra) variables[k] = v;
  std::vector<std::string> entorno;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    const std::string nombre = v.substr(0, v.find('='));
    // Drops every variable set below and every locale variable, so only extra decides the child's
    // language.
    if (!variables.count(nombre) && nombre != "LANGUAGE" && !nombre.starts_with("LC_") && nombre != "LANG")
      entorno.push_back(v);
  }
  for (const auto& [k, v] : variables) entorno.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& v : entorno) envp.push_back(v.data());
  envp.push_back(nullptr);
  // The child is this same test program, run in hijo mode through --hijo.
  static std::string yo = fs::read_symlink("/proc/self/exe").string();
  const char* argv[] = {yo.c_str(), "--hijo", js.c_str(), nullptr};
  int tubo[2];
  if (pipe(tubo) != 0) return nullptr;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  // The pipe's write end becomes the child's standard output.
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addclose(&acciones, tubo[0]);
  auto h = std::make_unique<Hijo>();
  const bool ok = posix_spawn(&h->pid, yo.c_str(), &acciones, nullptr, const_cast<char**>(argv), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&acciones);
  // The parent closes its copy of the write end so linea sees end of stream once the child is
  // gone.
  close(tubo[1]);
  h->salida = tubo[0];
  // On failure the pid is reset so the destructor kills nothing; h is destroyed, closing the read
  // end.
  if (!ok) h->pid = -1;
  return ok ? std::move(h) : nullptr;
}

// A desktop session ends programs with SIGTERM (or SIGHUP, SIGINT): they end as closing the window does,
// so what the page stored is still there at the next start.
TEST(Sistema, SignalsEndTheProgramAsClosingMainDoes) {
  for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(senal);
    const std::string hogar = g_tmp + "/hijo-" + std::to_string(senal);
    // The first child stores a value and reports navigator.languages; it must exit 0 on the
    // signal, and a second child on the same home must read the value back.
    auto a = lanzar_hijo(hogar,
                         "(localStorage.setItem('clave', 'valor " + std::to_string(senal) + "'), navigator.languages)",
                         {{"LANG", "fr_FR.UTF-8"}});
    ASSERT_TRUE(a);
    // An uninstalled French locale still reaches the page as the person's language.
    EXPECT_EQ(a->linea(), (Json{{"ok", true}, {"v", {"fr-FR"}}}));
    EXPECT_EQ(a->terminar(senal), 0);
    auto b = lanzar_hijo(hogar, "localStorage.getItem('clave')", {});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->linea(), (Json{{"ok", true}, {"v", "valor " + std::to_string(senal)}}));
    EXPECT_EQ(b->terminar(SIGTERM), 0);
  }
}

// Exits 2 without a display and 3 when the application or its page does not start; otherwise
// prints one JSON line with en_pagina's answer and runs the application's loop until it ends.
int hijo(const std::string& js) {
  if (!gtk_init_check()) return 2;
  int rc = 3;
  {
    shell::gtk::Aplicacion aplicacion(shell::Constructor{}, contexto_de_prueba());
    g_app = &aplicacion;
    if (aplicacion.iniciar() && pagina_lista("main")) {
      std::printf("%s\n", en_pagina("main", js).dump().c_str());
      std::fflush(stdout);
      rc = aplicacion.bucle();
    }
    g_app = nullptr;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Hijo mode skips the test framework entirely.
  if (argc == 3 && std::string(argv[1]) == "--hijo") return hijo(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  char plantilla[] = "/tmp/kestrova-gtk-XXXXXX";
  // Every folder the application uses is made under this fresh temporary folder, and the XDG
  // variables point there, so the suite never touches the real home.
  g_tmp = mkdtemp(plantilla);
  for (const char* d : {"/home", "/home/.config", "/home/.local/share", "/home/.local/state", "/home/.cache"})
    fs::create_directories(g_tmp + d);
  fs::create_directories(g_tmp + "/run");
  fs::permissions(g_tmp + "/run", fs::perms::owner_all);
  setenv("HOME", (g_tmp + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_tmp + "/home/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_tmp + "/home/.local/share").c_str(), 1);
  setenv("XDG_STATE_HOME", (g_tmp + "/home/.local/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_tmp + "/home/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_tmp + "/run").c_str(), 1);
  unsetenv("BROWSER");
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int rc = 1;
  {
    Servidor servidor;
    Registro registro;
    g_servidor = &servidor;
    g_registro = &registro;
    shell::Contexto ctx = contexto_de_prueba();
    // The single-instance place is taken before the application is built; its listening socket and
    // path are handed to the constructor.
    auto toma = shell::gtk::servicios::tomar_instancia(ctx.paquete.identificador, {}, "/");
    shell::Constructor c;
    // Records each second launch and brings main back: unminimized, shown and focused.
    c.instancia_unica([](shell::App& a, std::vector<std::string> args, std::string cwd) {
      {
        std::lock_guard l(g_registro->m);
        g_registro->segundas.emplace_back(args, cwd);
      }
      (void)a.ventana_desminimizar("main");
      (void)a.ventana_mostrar("main");
      (void)a.ventana_enfocar("main");
    });
    c.manejador(manejar);
    c.enlaces([](shell::App&, std::vector<std::string> urls) {
      std::lock_guard l(g_registro->m);
      g_registro->enlaces.push_back(std::move(urls));
    });
    shell::gtk::Aplicacion aplicacion(std::move(c), std::move(ctx), toma.escucha, toma.ruta);
    g_app = &aplicacion;
    // A start failure prints the shell's error text and ends before any test runs.
    if (auto r = aplicacion.iniciar(); !r) {
      std::fprintf(stderr, "%s\n", r.error().texto.c_str());
      return 1;
    }
    rc = RUN_ALL_TESTS();
    g_app = nullptr;
  }
  // Runs only after the application, server and registry are gone, using the retrying removal
  // since web processes may still be writing.
  prueba_casa::borrar(g_tmp);
  return rc;
}
