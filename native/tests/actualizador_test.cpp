// The update service: feeds and packages served over HTTPS by the test panel, signed here with libsodium.
#include "shell/actualizador.hpp"

#include "apoyo.hpp"
#include "panel_de_prueba.hpp"

#include <elf.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace act = shell::actualizador;
using prueba::Guion;

namespace {

// Padded standard Base64; ENCODED_LEN counts the terminating NUL, which the resize at strlen
// drops.
std::string b64(std::string_view d) {
  std::string r(sodium_base64_ENCODED_LEN(d.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(r.data(), r.size(), reinterpret_cast<const unsigned char*>(d.data()), d.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  r.resize(std::strlen(r.c_str()));
  return r;
}

// A minisign key pair made for the test.
struct Llave {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::string id;

  // The default id is eight fixed bytes; the "id de otra clave" case signs with a different id.
  explicit Llave(std::string id_ = "\x11\x22\x33\x44\x55\x66\x77\x88") : id(std::move(id_)) {
    // sodium_init must succeed before keys are made; later calls return 1, which still passes.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
  }
  // The public-key file, as Base64 of its text (the build setting's form).
  std::string publica() const {
    // The binary key is the "Ed" tag, the 8-byte id and the 32-byte key (42 bytes), Base64'd
    // inside the text that is itself Base64'd.
    std::string b = "Ed" + id + std::string(reinterpret_cast<const char*>(pk.data()), pk.size());
    return b64("untrusted comment: minisign public key\n" + b64(b) + "\n");
  }
  std::string firmar_bytes(std::string_view d) const {
    std::string s(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(s.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(d.data()), d.size(), sk.data());
    return s;
  }
  // A .minisig file's text; `hash` for the prehashed form.
  std::string firmar(std::string_view datos, bool hash = true, std::string comentario = "timestamp:1\tfile:kestrova",
                     std::string id_firma = {}) const {
    std::string sig;
    // Prehashed form: the 64-byte BLAKE2b digest is signed instead of the data, and the body is
    // tagged "ED" instead of "Ed".
    if (hash) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> h{};
      crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(datos.data()), datos.size(),
                         nullptr, 0);
      sig = firmar_bytes(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
    } else {
      sig = firmar_bytes(datos);
    }
    // The global signature covers the data signature followed by the trusted comment, so editing
    // the comment breaks it.
    std::string global = firmar_bytes(sig + comentario);
    // id_firma changes only the id written in the body; the signature bytes are still this key's.
    std::string cuerpo = std::string(hash ? "ED" : "Ed") + (id_firma.empty() ? id : id_firma) + sig;
    return "untrusted comment: signature from minisign secret key\n" + b64(cuerpo) +
           "\ntrusted comment: " + comentario + "\n" + b64(global) + "\n";
  }
};

// The smallest file that reads as an x86-64 executable.
std::string elf(std::string resto = "programa nuevo") {
  // Only identification, type and machine are set; the rest of the 64-byte header stays zero and
  // `resto` follows it.
  Elf64_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS64;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_DYN;
  h.e_machine = EM_X86_64;
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + resto;
}

std::string leer(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void escribir(const std::string& ruta, const std::string& d) { std::ofstream(ruta, std::ios::binary) << d; }

// The signature field is Base64 of the whole .minisig text.
nlohmann::ordered_json feed(std::string version, std::string url, std::string firma) {
  return {{"version", version},
          {"notes", "Mejoras"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"version_minima", "43.0.1"},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", b64(firma)}}}}}};
}

act::Ajustes ajustes(std::string clave, std::string destino = {}) {
  act::Ajustes a;
  a.clave = std::move(clave);
  a.destino = std::move(destino);
  return a;
}

}  // namespace

TEST(Actualizador, VersionsCompareByThreeNumbers) {
  struct Caso {
    const char* a;
    const char* b;
    bool mas_nueva;
  } casos[] = {{"43.1.0", "43.0.0", true},   {"43.0.0", "43.0.0", false},       {"42.9.9", "43.0.0", false},
               {"v43.0.10", "43.0.9", true}, {" 43.0.1-beta ", "43.0.0", true}, {"43.1", "43.0.0", false},
               {"43.1.0x", "43.0.0", false}, {"43.0.0+7", "42.0.0", true}};
  // Expected: "v43.0.10" beats "43.0.9" since 10 > 9 numerically; "43.1" (two numbers) and
  // "43.1.0x" (trailing letters) are not newer; "v", blanks, "-beta" and "+7" are accepted.
  for (const auto& c : casos) EXPECT_EQ(act::mas_nueva(c.a, c.b), c.mas_nueva) << c.a << " vs " << c.b;
}

TEST(Actualizador, CheckAgainstTheFeed) {
  prueba::PanelDePrueba panel;
  Llave llave;
  auto f = feed("43.1.0", panel.url() + "/p", llave.firmar("x"));
  auto sin_plataforma = f;
  // Same entry under another platform key, so the error must name the missing linux-x86_64.
  sin_plataforma["platforms"] = nlohmann::ordered_json::object({{"darwin-aarch64", f["platforms"]["linux-x86_64"]}});
  struct Caso {
    const char* nombre;
    Guion guion;
    std::string espera;  // empty: no update; "43.1.0": found; else a part of the error
  } casos[] = {
      {"nueva", Guion::json(f), "43.1.0"},
      {"igual", Guion::json(feed("43.0.0", "u", "s")), ""},
      {"vieja", Guion::json(feed("42.0.0", "u", "s")), ""},
      {"sin plataforma", Guion::json(sin_plataforma), "platform linux-x86_64"},
      {"json roto", Guion::texto("{\"version\": "), "not valid JSON"},
      {"500", Guion::texto("caído", 500), "status 500"},
  };
  // Each pass sets the feed path's answer, then checks it from installed version 43.0.0.
  for (auto& c : casos) {
    panel.responder("/apps/latest.json", c.guion);
    act::Ajustes a = ajustes(llave.publica());
    a.url = panel.url() + "/apps/latest.json";
    a.version = "43.0.0";
    auto r = act::buscar(a);
    if (c.espera.empty()) {
      ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto;
      EXPECT_FALSE(*r) << c.nombre;
    } else if (c.espera == "43.1.0") {
      ASSERT_TRUE(r && *r) << c.nombre;
      EXPECT_EQ((*r)->version, "43.1.0");
      EXPECT_EQ((*r)->fecha, "2026-12-01T10:00:00Z");
      EXPECT_EQ((*r)->notas, "Mejoras");
      // bruto keeps feed fields with no member of their own, such as version_minima.
      EXPECT_EQ((*r)->bruto["version_minima"], "43.0.1");
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_NE(r.error().texto.find(c.espera), std::string::npos) << c.nombre << ": " << r.error().texto;
    }
  }
  // Plain http and an untrusted certificate are refused.
  EXPECT_FALSE(act::obtener("http://127.0.0.1:1/x", 100, std::chrono::seconds(5)));
  // confiable = false serves a certificate the client must refuse.
  prueba::PanelDePrueba ajeno({.confiable = false});
  ajeno.responder("/apps/latest.json", Guion::json(f));
  auto r = act::obtener(ajeno.url() + "/apps/latest.json", 1 << 20, std::chrono::seconds(5));
  ASSERT_FALSE(r);
  // A body over the bound is refused.
  panel.responder("/grande", Guion::texto(std::string(5000, 'a')));
  // 5000 bytes against a 1000-byte bound; the error text must name the bound.
  auto g = act::obtener(panel.url() + "/grande", 1000, std::chrono::seconds(5));
  ASSERT_FALSE(g);
  EXPECT_NE(g.error().texto.find("larger than 1000"), std::string::npos) << g.error().texto;
}

TEST(Actualizador, MinisignSignatures) {
  // otra shares llave's default id, so only the cryptographic check can reject its signatures.
  Llave llave, otra;
  const std::string datos = elf();
  struct Caso {
    const char* nombre;
    std::string datos;
    std::string firma;
    std::string clave;
    bool valida;
  } casos[] = {
      {"Ed", datos, llave.firmar(datos, false), llave.publica(), true},
      {"ED", datos, llave.firmar(datos, true), llave.publica(), true},
      {"ED en Base64", datos, b64(llave.firmar(datos)), llave.publica(), true},
      {"id de otra clave", datos, llave.firmar(datos, true, "c", "\x01\x02\x03\x04\x05\x06\x07\x08"), llave.publica(),
       false},
      {"otra clave con el mismo id", datos, otra.firmar(datos), llave.publica(), false},
      {"paquete alterado", datos + "!", llave.firmar(datos), llave.publica(), false},
      {"comentario alterado", datos,
       [&] {
         std::string s = llave.firmar(datos, true, "timestamp:1\tfile:kestrova");
         // 13 is the length of "file:kestrova"; only its last letter changes, so the trusted
         // comment no longer matches the global signature.
         return s.replace(s.find("file:kestrova"), 13, "file:kestrovo");
       }(),
       llave.publica(), false},
      {"firma vacía", datos, "", llave.publica(), false},
  };
  for (const auto& c : casos) {
    auto r = act::verificar(c.datos, c.firma, c.clave);
    EXPECT_EQ(bool(r), c.valida) << c.nombre;
    if (!r) {
      // Every refusal, whatever its cause, must mention "signature".
      EXPECT_NE(r.error().texto.find("signature"), std::string::npos) << c.nombre << ": " << r.error().texto;
    }
  }
}

TEST(Actualizador, VerifiedDownload) {
  prueba::PanelDePrueba panel;
  Llave llave;
  const std::string paquete = elf();
  panel.responder("/kestrova", Guion::texto(paquete, 200, "application/octet-stream"));
  act::Ajustes a = ajustes(llave.publica());
  act::Hallazgo h;
  h.version = "43.1.0";
  h.url = panel.url() + "/kestrova";
  h.firma = b64(llave.firmar(paquete));
  // descargar fetches h.url and must return the bytes only when h.firma, Base64 of the .minisig,
  // verifies against a.clave.
  auto r = act::descargar(a, h);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, paquete);
  // A signature over different bytes must make the same download fail.
  h.firma = b64(llave.firmar(paquete + "otro"));
  auto mala = act::descargar(a, h);
  ASSERT_FALSE(mala);
  EXPECT_NE(mala.error().texto.find("signature"), std::string::npos);
}

TEST(Actualizador, InstallReplacesTheFileInOneStep) {
  prueba::CarpetaTemporal carpeta;
  Llave llave;
  const std::string destino = carpeta.ruta() + "/kestrova";
  escribir(destino, "programa viejo");
  struct stat antes {};
  ASSERT_EQ(stat(destino.c_str(), &antes), 0);
  // An open descriptor stands for the running process: it keeps reading its old file.
  std::ifstream en_uso(destino, std::ios::binary);
  const std::string nuevo = elf();
  act::Ajustes a = ajustes(llave.publica(), destino);

  // Here the signature is the .minisig text itself, not its Base64.
  auto r = act::instalar(a, nuevo, llave.firmar(nuevo));
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(leer(destino), nuevo);
  struct stat despues {};
  ASSERT_EQ(stat(destino.c_str(), &despues), 0);
  // A new inode shows the file was replaced rather than rewritten in place, which is why en_uso
  // still reads the old bytes.
  EXPECT_NE(antes.st_ino, despues.st_ino);
  // The installed file must carry the owner's execute bit.
  EXPECT_TRUE(despues.st_mode & S_IXUSR);
  std::string viejo((std::istreambuf_iterator<char>(en_uso)), {});
  EXPECT_EQ(viejo, "programa viejo");

  // Refused before anything is written: a bad signature, or a package that is not an x86-64 executable.
  std::string aarch = elf();
  // Correct header and signature but aarch64 machine: the machine check alone must refuse it.
  reinterpret_cast<Elf64_Ehdr*>(aarch.data())->e_machine = EM_AARCH64;
  for (const auto& [paquete, firma, parte] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {elf("otro"), llave.firmar(elf("distinto")), "signature"},
           {"#!/bin/sh\necho hola\n", llave.firmar("#!/bin/sh\necho hola\n"), "not an executable"},
           {aarch, llave.firmar(aarch), "not an executable"}}) {
    auto e = act::instalar(a, paquete, firma);
    ASSERT_FALSE(e) << parte;
    EXPECT_NE(e.error().texto.find(parte), std::string::npos) << e.error().texto;
    // destino still holds the package of the earlier successful install.
    EXPECT_EQ(leer(destino), nuevo);
  }
}

TEST(Actualizador, AFolderWithoutWriteAccessKeepsTheOldFile) {
  prueba::CarpetaTemporal carpeta;
  Llave llave;
  const std::string sub = carpeta.ruta() + "/bin";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  const std::string destino = sub + "/kestrova";
  escribir(destino, "programa viejo");
  // 0555 forbids creating or renaming entries in bin while the file itself stays writable.
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  ASSERT_EQ(chmod(carpeta.ruta().c_str(), 0755), 0);
  const std::string nuevo = elf();
  const std::string firma = llave.firmar(nuevo);
  act::Ajustes a = ajustes(llave.publica(), destino);

  // As a user without write access (root ignores the folder's mode): in a child that drops to nobody.
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t hijo = fork();
  if (hijo == 0) {
    close(tubo[0]);
    // Group before user: after setuid the process could no longer change its group. Exit code 2
    // marks a failed drop; a non-root runner keeps its own identity.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    auto r = act::instalar(a, nuevo, firma);
    std::string t = r ? "ok" : r.error().texto;
    (void)!write(tubo[1], t.data(), t.size());
    _exit(0);
  }
  close(tubo[1]);
  std::string texto;
  char b[512];
  // Reads until end of file, which comes once the child exits and its write end closes.
  for (ssize_t n; (n = read(tubo[0], b, sizeof b)) > 0;) texto.append(b, static_cast<std::size_t>(n));
  close(tubo[0]);
  int estado = 0;
  waitpid(hijo, &estado, 0);
  // Restores write access so the temporary folder can be removed afterwards.
  chmod(sub.c_str(), 0755);
  EXPECT_NE(texto.find("EACCES: Permission denied"), std::string::npos) << texto;
  EXPECT_EQ(leer(destino), "programa viejo");
  // bin must hold exactly the one old file: no temporary or partial file left behind.
  EXPECT_EQ(std::filesystem::directory_iterator(sub) == std::filesystem::directory_iterator(), false);
  std::size_t archivos = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(sub)) ++archivos;
  EXPECT_EQ(archivos, 1u);
}

TEST(Actualizador, AFailedRestartIsAnError) {
  // A missing executable must come back as an error carrying the ENOENT name and its text.
  auto r = act::reejecutar("/nonexistent/kestrova", {"kestrova"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("ENOENT: No such file or directory"), std::string::npos) << r.error().texto;
}
