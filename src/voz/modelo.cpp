#include "voz/modelo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include "configuracion/perfil_en_uso.hpp"
#include "plataforma/rutas.hpp"

namespace skiro::voz {
namespace fs = std::filesystem;
namespace http = plataforma::http;

namespace {

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  void agregar(const void* datos, std::size_t n) { EVP_DigestUpdate(ctx_.get(), datos, n); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), md, &n);
    static constexpr char digitos[] = "0123456789abcdef";
    std::string s;
    for (unsigned int i = 0; i < n; ++i) {
      s += digitos[md[i] >> 4];
      s += digitos[md[i] & 15];
    }
    return s;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int soltar() { return std::exchange(fd, -1); }
};

bool escribir_todo(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// mkdir -p, private to the user; an existing folder (or link to one) is fine.
bool crear_carpetas(const fs::path& carpeta) {
  fs::path hecho;
  for (const auto& parte : carpeta) {
    hecho /= parte;
    if (::mkdir(hecho.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return false;
    struct stat st{};
    if (::stat(hecho.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

void sincronizar_carpeta(const fs::path& carpeta) {
  Descriptor d{::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

std::mutex& descarga_en_curso() {
  static std::mutex m;
  return m;
}

resultado<json> bajar(const EntornoModelo& e, const std::function<void(const json&)>& emitir_avance) {
  auto ruta = ruta_modelo(e);
  if (!ruta) return std::unexpected(ruta.error());
  if (modelo_valido(*ruta, e.huella)) return json(nullptr);
  const fs::path carpeta = ruta->parent_path();
  if (carpeta.empty() || !crear_carpetas(carpeta)) return std::unexpected("carpeta_modelo");
  const fs::path temporal = carpeta / (std::string(nombre_modelo) + "." + std::to_string(::getpid()) + ".tmp");

  // Whatever happens from the request on, the temporary path goes away unless it was moved.
  struct Limpieza {
    const fs::path& ruta;
    bool activa = true;
    ~Limpieza() {
      if (activa) ::unlink(ruta.c_str());
    }
  } limpieza{temporal};

  Descriptor archivo;
  Sha256 sha;
  std::uint64_t recibidos = 0;
  std::optional<codigo_error> error_local;  // set by the callbacks; the transfer's own error is then moot

  http::Opciones op;
  op.tiempo_conexion = std::chrono::milliseconds(30'000);
  op.inactividad = e.inactividad;
  op.max_redirecciones = 5;
  auto r = e.get(
      e.url, op,
      [&](const http::Cabecera& c) {
        if (c.estado != 200) return false;
        archivo.fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (archivo.fd < 0) {
          error_local = "carpeta_modelo";
          return false;
        }
        return true;
      },
      [&](std::span<const std::uint8_t> trozo) {
        recibidos += trozo.size();
        if (recibidos > tam_modelo) {
          error_local = "huella_modelo";
          return false;
        }
        sha.agregar(trozo.data(), trozo.size());
        if (!escribir_todo(archivo.fd, trozo.data(), trozo.size())) {
          error_local = "carpeta_modelo";
          return false;
        }
        try {
          emitir_avance(json{{"recibidos", recibidos}, {"total", tam_modelo}});
        } catch (...) {
          // A lost progress event does not stop the download.
        }
        return true;
      });
  if (error_local) return std::unexpected(*error_local);
  if (!r || archivo.fd < 0) return std::unexpected("descarga_modelo");

  if (::fsync(archivo.fd) != 0 || ::close(archivo.soltar()) != 0) return std::unexpected("carpeta_modelo");
  if (recibidos != tam_modelo || sha.hex() != e.huella) return std::unexpected("huella_modelo");
  if (::rename(temporal.c_str(), ruta->c_str()) != 0) return std::unexpected("carpeta_modelo");
  limpieza.activa = false;
  sincronizar_carpeta(carpeta);
  return json(nullptr);
}

}  // namespace

EntornoModelo entorno_modelo_produccion() {
  EntornoModelo e;
  e.carpeta = [] { return plataforma::carpeta_aplicacion(); };
  auto modelo = configuracion::modelo_en_uso();
  e.url = std::move(modelo.url);
  e.huella = std::move(modelo.huella);
  e.get = &http::get;
  return e;
}

resultado<fs::path> ruta_modelo(const EntornoModelo& e) {
  auto carpeta = e.carpeta ? e.carpeta() : std::nullopt;
  if (!carpeta || carpeta->empty()) return std::unexpected("carpeta_modelo");
  return *carpeta / nombre_modelo;
}

std::optional<std::string> sha256_archivo(int fd) {
  try {
    Sha256 sha;
    auto bufer = std::make_unique_for_overwrite<std::uint8_t[]>(tam_lectura);
    for (;;) {
      const ssize_t n = ::read(fd, bufer.get(), tam_lectura);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      sha.agregar(bufer.get(), static_cast<std::size_t>(n));
    }
    return sha.hex();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Veredictos::Identidad> Veredictos::identidad(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identidad{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool Veredictos::valido(const fs::path& ruta, std::string_view huella, const Hashear& hashear) {
  Descriptor f{::open(ruta.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return false;
  const auto antes = identidad(f.fd);
  if (!antes || antes->tam != tam_modelo) return false;
  {
    std::lock_guard l(m_);
    if (probado_ == antes && huella_ == huella) return true;
  }
  const auto hecha = hashear(f.fd);
  if (!hecha || *hecha != huella) return false;
  // Only a file that did not change while it was read is remembered.
  if (identidad(f.fd) == antes) {
    std::lock_guard l(m_);
    probado_ = antes;
    huella_ = std::string(huella);
  }
  return true;
}

Veredictos& veredictos_modelo() {
  static Veredictos v;
  return v;
}

bool modelo_valido(const fs::path& ruta, std::string_view huella) {
  return veredictos_modelo().valido(ruta, huella, sha256_archivo);
}

resultado<json> modelo_estado(const EntornoModelo& e) {
  auto ruta = ruta_modelo(e);
  if (!ruta) return std::unexpected(ruta.error());
  return json(modelo_valido(*ruta, e.huella));
}

resultado<json> bajar_modelo(const EntornoModelo& e, const std::function<void(const json&)>& emitir_avance) {
  std::lock_guard cerrojo(descarga_en_curso());
  try {
    return bajar(e, emitir_avance);
  } catch (...) {
    // The job did not complete; the temporary file was removed on the way out.
    return std::unexpected("descarga_modelo");
  }
}

}  // namespace skiro::voz
