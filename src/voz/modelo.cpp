/*
 * Proves that the speech model on disk is the expected one, and downloads it when it is not. Both
 * the status check and the download go through modelo_valido, which checks the size and then the
 * hash, skipping the hash for a file already proven and unchanged. A download is written to a
 * temporary file beside the final path and renamed only once its size and hash match. Two separate
 * locks are involved: one is held for a whole download, the other only while the remembered
 * verdict is read or written.
 */
#include "voz/modelo.hpp"

#include <memory>
#include <mutex>

#include "comun/huella.hpp"
#include "configuracion/perfil_en_uso.hpp"
#include "plataforma/archivos.hpp"
#include "plataforma/rutas.hpp"
#include "plataforma/sistema.hpp"

namespace skiro::voz {
namespace fs = std::filesystem;
namespace http = plataforma::http;

namespace {

std::mutex& descarga_en_curso() {
  static std::mutex m;
  return m;
}

// Runs with the download lock held by bajar_modelo. Success is a JSON null, whether the file was
// fetched or already valid.
resultado<json> bajar(const EntornoModelo& e, const std::function<void(const json&)>& emitir_avance) {
  auto ruta = ruta_modelo(e);
  if (!ruta) return std::unexpected(ruta.error());
  if (modelo_valido(*ruta, e.huella)) return json(nullptr);
  const fs::path carpeta = ruta->parent_path();
  if (carpeta.empty() || !plataforma::crear_carpeta_privada(carpeta)) return std::unexpected("carpeta_modelo");
  // In the same folder as the target, so the rename stays on one file system; the process id keeps
  // two running programs off each other's partial file.
  const fs::path temporal =
      carpeta / (std::string(nombre_modelo) + "." + std::to_string(plataforma::id_proceso()) + ".tmp");

  // Whatever happens from the request on, the temporary path goes away unless it was moved.
  struct Limpieza {
    const fs::path& ruta;
    bool activa = true;
    ~Limpieza() {
      if (activa) (void)plataforma::borrar_archivo(ruta);
    }
  } limpieza{temporal};

  // Declared after limpieza, so it is destroyed first: an unfinished file is closed before its
  // path is removed.
  std::optional<plataforma::Archivo> archivo;
  huella::Sha256 sha;
  std::uint64_t recibidos = 0;
  std::optional<codigo_error> error_local;  // set by the callbacks; the transfer's own error is then moot

  http::Opciones op;
  op.tiempo_conexion = std::chrono::milliseconds(30'000);
  op.inactividad = e.inactividad;
  op.max_redirecciones = 5;
  auto r = e.get(
      e.url, op,
      [&](const http::Cabecera& c) {
        // Refused without setting error_local: archivo stays empty and the result is
        // "descarga_modelo".
        if (c.estado != 200) return false;
        archivo = plataforma::Archivo::crear_privado(temporal);
        if (!archivo) {
          error_local = "carpeta_modelo";
          return false;
        }
        return true;
      },
      [&](std::span<const std::uint8_t> trozo) {
        recibidos += trozo.size();
        // Checked before writing, so the temporary file never grows past tam_modelo however much
        // the server sends.
        if (recibidos > tam_modelo) {
          error_local = "huella_modelo";
          return false;
        }
        sha.agregar(trozo);
        if (!archivo->escribir(trozo)) {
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
  // Comes before the transfer's result, since a callback that returned false had its own, more
  // exact reason.
  if (error_local) return std::unexpected(*error_local);
  if (!r || !archivo) return std::unexpected("descarga_modelo");

  if (!archivo->cerrar_sincronizado()) return std::unexpected("carpeta_modelo");
  // The upper bound was enforced during the transfer; this also catches a body that ended short.
  if (recibidos != tam_modelo || sha.terminar_hex() != e.huella) return std::unexpected("huella_modelo");
  if (!plataforma::renombrar_sincronizado(temporal, *ruta)) return std::unexpected("carpeta_modelo");
  // The temporary path no longer exists under that name, so the clean-up has nothing left to
  // remove.
  limpieza.activa = false;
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
  // An unset function counts as having no folder.
  auto carpeta = e.carpeta ? e.carpeta() : std::nullopt;
  if (!carpeta || carpeta->empty()) return std::unexpected("carpeta_modelo");
  return *carpeta / nombre_modelo;
}

std::optional<std::string> sha256_archivo(plataforma::Archivo& archivo) {
  try {
    huella::Sha256 sha;
    // On the heap and left uninitialised, since only the bytes just read are hashed. With full
    // reads the model takes 911 of them (59,703,296 bytes), a last one of 4,329, and an empty one
    // that ends the loop.
    auto bufer = std::make_unique_for_overwrite<std::uint8_t[]>(tam_lectura);
    for (;;) {
      const auto n = archivo.leer(std::span(bufer.get(), tam_lectura));
      if (!n) return std::nullopt;
      if (*n == 0) break;
      sha.agregar(std::span<const std::uint8_t>(bufer.get(), *n));
    }
    return sha.terminar_hex();
  } catch (...) {
    // Running out of memory counts as a read error, so the caller sees an unproven file and no
    // exception.
    return std::nullopt;
  }
}

bool Veredictos::valido(const fs::path& ruta, std::string_view huella, const Hashear& hashear) {
  // The size first, links followed: anything but a regular file of the model's size is
  // not opened at all.
  std::error_code ec;
  const auto estado = fs::status(ruta, ec);
  if (ec || !fs::is_regular_file(estado) || fs::file_size(ruta, ec) != tam_modelo || ec) return false;
  // What was opened is checked again: the path may have been swapped in between.
  auto f = plataforma::Archivo::abrir(ruta);
  if (!f) return false;
  // Taken from the open file before hashing, to be compared with a second reading afterwards.
  const auto antes = f->identidad();
  if (!antes || antes->tam != tam_modelo) return false;
  {
    std::lock_guard l(m_);
    // The hash is compared too: a file proven against one expected hash must be read again when
    // another is asked for.
    if (probado_ == antes && huella_ == huella) return true;
  }
  // Hashes without the lock, so checks of a known file are not held up; two callers may then hash
  // the same file at once, which costs time but not correctness.
  const auto hecha = hashear(*f);
  // A failed check leaves the earlier remembered verdict as it was.
  if (!hecha || *hecha != huella) return false;
  // Only a file that did not change while it was read is remembered.
  if (f->identidad() == antes) {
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
  // Taken before bajar looks at the file and held until the rename, so a second caller finds the
  // finished model and returns without a request.
  std::lock_guard cerrojo(descarga_en_curso());
  try {
    return bajar(e, emitir_avance);
  } catch (...) {
    // The job did not complete; the temporary file was removed on the way out.
    return std::unexpected("descarga_modelo");
  }
}

}  // namespace skiro::voz
