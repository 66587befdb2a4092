#include "prueba/archivos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "prueba/texto.hpp"

namespace skiro::prueba {

Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr const char* kDatos = "datos";
constexpr const char* kPreferencias = "preferencias.json";

std::string error_os() { return texto_error_os(errno); }

// Replaces the content of a regular file `nombre` in `dir` with `bytes`. Anything that is
// not a regular file (a folder, a link, a FIFO, a device) gives `redirigido` and is left alone;
// O_NONBLOCK keeps a FIFO from stalling the open.
hecho escribir_en_sitio(int dir, const char* nombre, std::string_view bytes, const char* redirigido) {
  struct stat st {};
  if (::fstatat(dir, nombre, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return std::unexpected(redirigido);
  }
  Descriptor fd(::openat(dir, nombre, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.valido()) {
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return std::unexpected(redirigido);
    return std::unexpected(error_os());
  }
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_os());
  if (!S_ISREG(st.st_mode)) return std::unexpected(redirigido);
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(error_os());
  std::size_t hecho_bytes = 0;
  while (hecho_bytes < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + hecho_bytes, bytes.size() - hecho_bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_os());
    }
    hecho_bytes += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

resultado<Descriptor> carpeta_datos(const CarpetaPrueba& carpeta) {
  struct stat st {};
  if (::fstatat(carpeta.fd(), kDatos, &st, 0) != 0) {
    // Nothing there (or a link leading nowhere, which mkdir then reports as existing).
    if (::mkdirat(carpeta.fd(), kDatos, 0755) != 0) return std::unexpected(error_os());
  }
  if (::fstatat(carpeta.fd(), kDatos, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected("datos_redirigidos");
  }
  // Opened relative to the test folder without following a link: the folder is a plain
  // folder directly inside the test folder, whatever happens to the path afterwards.
  Descriptor fd(::openat(carpeta.fd(), kDatos, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valido()) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected("datos_redirigidos");
    return std::unexpected(error_os());
  }
  return fd;
}

resultado<json> analizar_json(std::string_view datos) {
  try {
    return json::parse(datos);
  } catch (const json::parse_error& e) {
    // nlohmann's position is the 1-based byte of the offending character; past the end it
    // names the end of input, where the column is the number of bytes on the last line.
    const bool al_final = e.byte > datos.size();
    const std::size_t hasta = al_final ? datos.size() : (e.byte == 0 ? 0 : e.byte - 1);
    std::size_t linea = 1, inicio_linea = 0;
    for (std::size_t i = 0; i < hasta; ++i) {
      if (datos[i] == '\n') {
        ++linea;
        inicio_linea = i + 1;
      }
    }
    const std::size_t columna = al_final ? datos.size() - inicio_linea : hasta - inicio_linea + 1;
    std::string descripcion;
    if (al_final) {
      descripcion = "EOF while parsing a value";
    } else {
      // "[json.exception.parse_error.101] parse error at line 1, column 6: <description>"
      const std::string mensaje = e.what();
      const auto pos = mensaje.find(": ");
      descripcion = pos == std::string::npos ? mensaje : mensaje.substr(pos + 2);
    }
    return std::unexpected(descripcion + " at line " + std::to_string(linea) + " column " + std::to_string(columna));
  }
}

resultado<json> leer_preferencias(const CarpetaPrueba& carpeta) {
  auto datos = carpeta_datos(carpeta);
  if (!datos) return std::unexpected(datos.error());
  struct stat st {};
  if (::fstatat(datos->get(), kPreferencias, &st, AT_SYMLINK_NOFOLLOW) != 0) return json(nullptr);
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::unexpected("preferencias_redirigidas");
  Descriptor fd(::openat(datos->get(), kPreferencias, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valido()) {
    if (errno == ELOOP || errno == EISDIR) return std::unexpected("preferencias_redirigidas");
    return std::unexpected(error_os());
  }
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_os());
  if (!S_ISREG(st.st_mode)) return std::unexpected("preferencias_redirigidas");
  if (static_cast<std::size_t>(st.st_size) > kMaxPreferencias) return std::unexpected(texto_error_os(EFBIG));
  std::string bytes;
  bytes.resize(kMaxPreferencias + 1);
  std::size_t leidos = 0;
  while (leidos < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + leidos, bytes.size() - leidos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(error_os());
    }
    if (n == 0) break;
    leidos += static_cast<std::size_t>(n);
  }
  if (leidos > kMaxPreferencias) return std::unexpected(texto_error_os(EFBIG));  // grew while read
  bytes.resize(leidos);
  return analizar_json(bytes);
}

hecho escribir_preferencias(const CarpetaPrueba& carpeta, const json& preferencias) {
  auto datos = carpeta_datos(carpeta);
  if (!datos) return std::unexpected(datos.error());
  const std::string texto = preferencias.dump(-1, ' ', false, json::error_handler_t::replace);
  return escribir_en_sitio(datos->get(), kPreferencias, texto, "preferencias_redirigidas");
}

std::string json_indentado(const json& valor) { return valor.dump(2, ' ', false, json::error_handler_t::replace); }

hecho escribir_resultado(const CarpetaPrueba& carpeta, std::string_view nombre, const json& valor) {
  const std::string archivo = "resultado-" + std::string(nombre) + ".json";
  return escribir_en_sitio(carpeta.fd(), archivo.c_str(), json_indentado(valor), "resultado_redirigido");
}

json resultado_json(const resultado<json>& salida) {
  if (salida) return *salida;
  return json{{"error", primeros_caracteres(salida.error(), 300)}, {"ok", false}};
}

}  // namespace skiro::prueba
