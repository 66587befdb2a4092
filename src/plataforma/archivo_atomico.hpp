#pragma once
// Whole-file reads and crash-safe replacement of small private files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skiro::plataforma {

enum class FalloArchivo {
  no_existe,        // the file or a folder on its path is missing
  no_disponible,    // anything else: not a regular file, I/O error, permissions...
  demasiado_grande  // over the caller's limit (nothing of it was read)
};

// The whole content (bytes) of a regular file of at most `limite` bytes. Never writes.
std::expected<std::string, FalloArchivo> leer_archivo(const std::filesystem::path& ruta,
                                                                    std::size_t limite);

// Replaces `destino` with `datos` through `temporal` (same folder): the temporary file is
// opened without following links, created 0600, locked exclusively (flock) while it is
// written, synced and renamed over the target; then the folder is synced. A reader sees
// the old content or the new one, never a mix, even when the process dies halfway or
// two processes save at once. A lock held elsewhere for more than about two seconds
// fails the save. On failure the temporary file stays as it is and the target is
// unchanged.
std::expected<void, FalloArchivo> reemplazar_archivo(const std::filesystem::path& destino,
                                                     const std::filesystem::path& temporal,
                                                     std::span<const std::uint8_t> datos);

// Removes a file: true when it was there, false when it was not.
std::expected<bool, FalloArchivo> borrar_archivo(const std::filesystem::path& ruta);

// An exclusive lock between processes (and between threads holding separate locks), held
// on a lock file until the value goes. The file is created 0600 and never removed.
class BloqueoArchivo {
 public:
  // Waits about two seconds at most for a lock held elsewhere; nothing when it cannot be
  // had (or the file cannot be opened).
  static std::optional<BloqueoArchivo> tomar(const std::filesystem::path& ruta);

  BloqueoArchivo(BloqueoArchivo&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  BloqueoArchivo& operator=(BloqueoArchivo&&) = delete;
  BloqueoArchivo(const BloqueoArchivo&) = delete;
  BloqueoArchivo& operator=(const BloqueoArchivo&) = delete;
  ~BloqueoArchivo();

 private:
  explicit BloqueoArchivo(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A regular file open for reading or for writing, closed when the value goes.
class Archivo {
 public:
  // What tells one file from another and a changed file from an unchanged one.
  struct Identidad {
    std::uint64_t dispositivo = 0, nodo = 0, tam = 0;
    std::int64_t modificado_s = 0, modificado_ns = 0, cambiado_s = 0, cambiado_ns = 0;
    bool operator==(const Identidad&) const = default;
  };
  // An existing regular file, for reading (links are followed).
  static std::optional<Archivo> abrir(const std::filesystem::path& ruta);
  // Created or truncated for writing, 0600, never through a link.
  static std::optional<Archivo> crear_privado(const std::filesystem::path& ruta);

  Archivo(Archivo&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Archivo& operator=(Archivo&& o) noexcept;
  Archivo(const Archivo&) = delete;
  Archivo& operator=(const Archivo&) = delete;
  ~Archivo();

  // Nothing when it is not a regular file or cannot be examined.
  std::optional<Identidad> identidad() const;
  // Bytes read (0 at the end), or nothing on an error.
  std::optional<std::size_t> leer(std::span<std::uint8_t> destino);
  bool escribir(std::span<const std::uint8_t> datos);
  // Syncs and closes; false when either fails.
  bool cerrar_sincronizado();

 private:
  explicit Archivo(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Renames over an existing target, then syncs the target's folder (best effort).
bool renombrar_sincronizado(const std::filesystem::path& desde, const std::filesystem::path& hacia);

// Creates the folder and its missing parents, each new one 0700. An existing folder is
// fine; anything else standing on the path is a failure.
bool crear_carpeta_privada(const std::filesystem::path& carpeta);

}  // namespace skiro::plataforma
