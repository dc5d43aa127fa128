/*
 * Supplies UTF-8 decoding and encoding, plus file helpers built on POSIX calls. The text helpers
 * rest on `uno`, which decodes one scalar value: `utf8_valido` stops at its first zero length,
 * while `decodificar` turns that byte into U+FFFD and moves on by one byte. The file helpers share
 * `resolver`, which follows symbolic links so that `destino_de`, `quitar_temporales` and
 * `reemplazar_archivo` agree on the file a path names. `reemplazar_archivo` writes temporaries
 * named ".<name>.<pid>.<n>.tmp", and `quitar_temporales` later removes them once their process is
 * gone.
 */
#include "nucleo/soporte.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kestrova::soporte {

namespace {

// Decodes one scalar value at `i`; answers its length, or 0 when the bytes there are ill-formed.
std::size_t uno(std::string_view s, std::size_t i, char32_t& c) {
  // `b(k)` reads byte i+k. Continuation bytes are read only after the length check below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = b(0);
  std::size_t n;
  char32_t minimo;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    // The lead byte's payload bits start `c`. `minimo` is the smallest value that needs this
    // length, so an overlong form is refused: C0 80 decodes to 0, which is below 0x80.
    n = 2, c = b0 & 0x1F, minimo = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, minimo = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, minimo = 0x10000;
  } else {
    // A stray continuation byte (10xxxxxx) or a lead byte from F8 to FF ends up here.
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed, and nothing past the end is read.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 82 AC, c goes 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (b(k) & 0x3F);
  }
  // Surrogates and values past 0x10FFFF are refused as well; for example, an F5 lead byte gives at
  // least 0x140000.
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool utf8_valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    const std::size_t n = uno(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u32string decodificar(std::string_view s) {
  std::u32string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    const std::size_t n = uno(s, i, c);
    // Skipping a single byte after a failure means "C3 41" reads as U+FFFD followed by "A".
    r.push_back(n ? c : U'\uFFFD');
    i += n ? n : 1;
  }
  return r;
}

std::string codificar(std::u32string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xF0 | (c >> 18)));
      r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works on scalar values, so U+00A0 or U+3000 at either end is trimmed along with ASCII spaces. A
// text made only of spaces gives an empty result.
std::u32string recortar(std::u32string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && es_espacio(s[a])) ++a;
  while (b > a && es_espacio(s[b - 1])) --b;
  return std::u32string(s.substr(a, b - a));
}

std::string texto_de_error(int numero) { return std::generic_category().message(numero); }

// Loops because write may take only part of the buffer. EINTR retries the same bytes, and a write
// of zero bytes is an error rather than an endless loop.
Resultado<void> escribir_todo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fallo(AppError::interno(texto_de_error(errno)));
    }
    if (n == 0) return fallo(AppError::interno("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// `destino_de` with the error number of its failure (0 on success).
std::string resolver(const std::string& ruta, int& error) {
  error = 0;
  std::filesystem::path actual(ruta);
  // Follows at most 41 links; a longer chain ends with ELOOP.
  for (int saltos = 0; saltos <= 40; ++saltos) {
    struct stat st {};
    // A path that cannot be lstat'ed, such as one that does not exist, is answered as it stands,
    // so a dangling link yields its target.
    if (::lstat(actual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return actual.string();
    std::string enlace(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(actual.c_str(), enlace.data(), enlace.size());
    if (n < 0) {
      error = errno;
      return {};
    }
    enlace.resize(static_cast<std::size_t>(n));
    const std::filesystem::path siguiente(enlace);
    // A relative link is read from the link's own folder: /a/b pointing to c gives /a/c.
    actual = siguiente.is_absolute() ? siguiente : actual.parent_path() / siguiente;
  }
  error = ELOOP;
  return {};
}

}  // namespace

Resultado<std::string> destino_de(const std::string& ruta) {
  int error = 0;
  std::string r = resolver(ruta, error);
  if (error != 0) return fallo(AppError::interno(texto_de_error(error)));
  return r;
}

namespace {

std::string carpeta_de(const std::filesystem::path& p) {
  // A bare file name lives in the current folder, ".".
  return p.parent_path().empty() ? std::string(".") : p.parent_path().string();
}

// The pid of a temporary that `reemplazar_archivo` made for `nombre`: ".<nombre>.<pid>.<n>.tmp".
std::optional<pid_t> pid_de_temporal(std::string_view entrada, std::string_view nombre) {
  const std::string prefijo = "." + std::string(nombre) + ".";
  if (!entrada.starts_with(prefijo) || !entrada.ends_with(".tmp")) return std::nullopt;
  // `medio` is what lies between the prefix and ".tmp". For nombre "x" and the entry
  // ".x.123.7.tmp", it is "123.7", which is split at its first dot.
  std::string_view medio = entrada.substr(prefijo.size(), entrada.size() - prefijo.size() - 4);
  const auto punto = medio.find('.');
  if (punto == std::string_view::npos) return std::nullopt;
  const std::string_view pid = medio.substr(0, punto), n = medio.substr(punto + 1);
  const auto cifras = [](std::string_view t) {
    return !t.empty() && t.size() <= 19 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Allowing at most nine digits keeps the pid within range for std::stol and pid_t.
  if (!cifras(pid) || !cifras(n) || pid.size() > 9) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

}  // namespace

std::size_t quitar_temporales(const std::string& ruta) {
  int error = 0;
  // Resolves links the same way as `reemplazar_archivo`, so the folder scanned is the one its
  // temporaries were written in.
  const std::filesystem::path p(resolver(ruta, error));
  if (error != 0) return 0;
  const std::string carpeta = carpeta_de(p), nombre = p.filename().string();
  DIR* d = ::opendir(carpeta.c_str());
  if (!d) return 0;
  std::size_t quitados = 0;
  while (const dirent* e = ::readdir(d)) {
    const auto pid = pid_de_temporal(e->d_name, nombre);
    // Leaves alone this process's own temporaries and any pid of 0 or less, which kill would treat
    // as a process group.
    if (!pid || *pid <= 0 || *pid == ::getpid()) continue;
    // Only a process that is gone for sure: one that runs, or that we may not signal, keeps its file.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++quitados;
  }
  ::closedir(d);
  return quitados;
}

Resultado<void> reemplazar_archivo(const std::string& ruta_pedida, std::string_view bytes) {
  // Through a symbolic link the file it names is replaced, beside itself; the link stays.
  int sin_destino = 0;
  const std::string ruta = resolver(ruta_pedida, sin_destino);
  if (sin_destino != 0) return fallo(AppError::interno(texto_de_error(sin_destino)));
  const std::filesystem::path destino(ruta);
  const std::string carpeta = carpeta_de(destino);

  // A file that exists and is read-only is refused as an in-place write would be (even for the superuser,
  // which no permission bit stops).
  struct stat antes {};
  const bool existia = ::stat(ruta.c_str(), &antes) == 0;
  if (existia && S_ISREG(antes.st_mode)) {
    if (::access(ruta.c_str(), W_OK) != 0) return fallo(AppError::interno(texto_de_error(errno)));
    if ((antes.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fallo(AppError::interno(texto_de_error(EACCES)));
  }

  // Shared by every call in the process, so two replacements running at once get different names.
  static std::atomic<unsigned> contador{0};
  std::string temporal;
  int fd = -1;
  // O_EXCL never takes an existing name. On EEXIST, the next counter value is tried, up to 100
  // times.
  for (int intento = 0; intento < 100 && fd < 0; ++intento) {
    temporal = carpeta + "/." + destino.filename().string() + "." + std::to_string(::getpid()) + "." +
               std::to_string(contador.fetch_add(1)) + ".tmp";
    fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fallo(AppError::interno(texto_de_error(errno)));
  }
  if (fd < 0) return fallo(AppError::interno(texto_de_error(EEXIST)));

  auto abandonar = [&](int numero) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporal.c_str());
    return fallo(AppError::interno(texto_de_error(numero)));
  };
  // The temporary takes the old file's permission bits, with 07777 dropping the file-type bits, so
  // the rename keeps them.
  if (existia && S_ISREG(antes.st_mode) && ::fchmod(fd, antes.st_mode & 07777) != 0) return abandonar(errno);
  // The error from `escribir_todo` already carries its text, so the temporary is cleaned up here
  // directly instead of through `abandonar`.
  if (auto r = escribir_todo(fd, bytes); !r) {
    ::close(fd);
    ::unlink(temporal.c_str());
    return r;
  }
  // Flushing before the rename means the new name is put on bytes that have already been written
  // out.
  if (::fsync(fd) != 0) return abandonar(errno);
  const int cerrado = ::close(fd);
  // Cleared so that `abandonar` does not close the descriptor a second time.
  fd = -1;
  if (cerrado != 0) return abandonar(errno);
  // Until this rename succeeds, the old file is untouched.
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) return abandonar(errno);

  // The rename itself reaches the disk with the folder.
  const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened skips this flush without failing the call.
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Resultado<int> abrir_regular(const std::string& ruta, int flags, mode_t modo) {
  const auto no_regular = [&] { return fallo(AppError::interno(ruta + ": not a regular file")); };
  // O_NONBLOCK: opening a FIFO waits for its other end otherwise; O_NOCTTY: a terminal is never taken on.
  const int fd = ::open(ruta.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, modo);
  if (fd < 0) {
    const int e = errno;
    // A FIFO without a reader or a socket, opened for writing only.
    auto r = e == ENXIO ? no_regular() : fallo(AppError::interno(texto_de_error(e)));
    // Restores errno after the error is built so the caller can still test it, as `anotar` does
    // with EACCES.
    errno = e;
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fallo(AppError::interno(texto_de_error(e)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return no_regular();
  }
  // Drops O_NONBLOCK once the file is known to be regular, so later reads and writes block
  // normally.
  if (const int f = ::fcntl(fd, F_GETFL); f >= 0) (void)::fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> leer_todo(const std::string& ruta) {
  const auto abierto = abrir_regular(ruta, O_RDONLY);
  if (!abierto) return std::nullopt;
  const int fd = *abierto;
  std::string datos;
  // Reads 64 KiB at a time, with no limit on the total size.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // A read error discards everything read so far.
      return std::nullopt;
    }
    if (n == 0) break;
    datos.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return datos;
}

}  // namespace kestrova::soporte
