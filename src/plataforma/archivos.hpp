#pragma once
// Files and folders: whole-file reads, crash-safe replacement of small private files,
// locks between processes, streamed files, and folders held open by a handle so that a
// path swapped for a link after a check cannot redirect a later read or write.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comun/descriptor.hpp"

namespace skiro::plataforma {

// The system's handle of an open file or folder, in a type wide enough for any system's
// (a descriptor number, a pointer-sized handle); -1 holds nothing on every one of them.
struct RasgosArchivo {
  using tipo = std::intptr_t;
  static constexpr tipo nulo = -1;
  static bool cerrar(tipo h) noexcept;
};
using ManejadorArchivo = Descriptor<RasgosArchivo>;

// Why a file operation failed, with the system's own words when it gave any
// ("<message> (os error <code>)", in the C locale).
struct FalloArchivo {
  enum Tipo {
    no_existe,         // the entry or a folder on its path is missing
    redirigido,        // the entry is not what the operation works on: a link, a folder, a FIFO...
    demasiado_grande,  // over the caller's limit (nothing of it is returned)
    no_disponible      // anything else: I/O error, permissions...
  };
  Tipo tipo = no_disponible;
  std::string texto;
};

// The whole content (bytes) of a regular file of at most `limite` bytes. Never writes;
// follows links (anything but a regular file at the end is `redirigido`).
std::expected<std::string, FalloArchivo> leer_archivo(const std::filesystem::path& ruta, std::size_t limite);

// Replaces `destino` with `datos` through `temporal` (same folder): the temporary file is
// opened without following links, created 0600, locked exclusively while it is written,
// synced and renamed over the target; then the folder is synced (best effort: a failure
// there does not undo a save already in place). A reader sees the old
// content or the new one, never a mix, even when the process dies halfway or two processes
// save at once. A lock held elsewhere for more than about two seconds fails the save. On
// failure the temporary file stays as it is and the target is unchanged.
std::expected<void, FalloArchivo> reemplazar_archivo(const std::filesystem::path& destino,
                                                     const std::filesystem::path& temporal,
                                                     std::span<const std::uint8_t> datos);

// Removes a file: true when it was there, false when it was not.
std::expected<bool, FalloArchivo> borrar_archivo(const std::filesystem::path& ruta);

// Renames over an existing target, then syncs the target's folder (best effort).
bool renombrar_sincronizado(const std::filesystem::path& desde, const std::filesystem::path& hacia);

// Creates the folder and its missing parents, each new one 0700. An existing folder is
// fine; anything else standing on the path is a failure.
bool crear_carpeta_privada(const std::filesystem::path& carpeta);

// An exclusive lock between processes (and between threads holding separate locks), held
// on a lock file until the value goes. The file is created 0600 and never removed.
class BloqueoArchivo {
 public:
  // Waits about two seconds at most for a lock held elsewhere; nothing when it cannot be
  // had (or the file cannot be opened).
  static std::optional<BloqueoArchivo> tomar(const std::filesystem::path& ruta);

 private:
  explicit BloqueoArchivo(ManejadorArchivo m);
  ManejadorArchivo m_;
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
  // An existing regular file, for reading (links are followed). Anything else (a FIFO, a
  // device, a folder) is nothing, and never makes the caller wait.
  static std::optional<Archivo> abrir(const std::filesystem::path& ruta);
  // Created or truncated for writing, 0600, never through a link.
  static std::optional<Archivo> crear_privado(const std::filesystem::path& ruta);

  // Nothing when it is not a regular file or cannot be examined.
  std::optional<Identidad> identidad() const;
  // Bytes read (0 at the end), or nothing on an error.
  std::optional<std::size_t> leer(std::span<std::uint8_t> destino);
  bool escribir(std::span<const std::uint8_t> datos);
  // Syncs and closes; false when either fails.
  bool cerrar_sincronizado();

 private:
  explicit Archivo(ManejadorArchivo m);
  ManejadorArchivo m_;
};

// What an entry is, examined without following links. `otro`: a FIFO, device or socket.
enum class TipoEntrada { nada, archivo, carpeta, enlace, otro };

// A folder held open: every operation is relative to it and never follows a link in the
// name it is given.
class CarpetaAbierta {
 public:
  // Opens an absolute path whose last component is a folder and not a link.
  static std::optional<CarpetaAbierta> abrir(const std::string& ruta);

  // The entry itself; `nada` when it is missing or cannot be examined.
  TipoEntrada tipo(std::string_view nombre) const;
  // The entry can be examined following links (it leads somewhere).
  bool alcanzable(std::string_view nombre) const;
  // The canonical form of `ruta` when it names this very folder.
  std::optional<std::string> canonica(const std::string& ruta) const;

  // A folder directly inside; `redirigido` for anything but a plain folder.
  std::expected<CarpetaAbierta, FalloArchivo> subcarpeta(std::string_view nombre) const;
  std::expected<void, FalloArchivo> crear_carpeta(std::string_view nombre) const;
  // A regular file's bytes, at most `maximo`.
  std::expected<std::string, FalloArchivo> leer(std::string_view nombre, std::size_t maximo) const;
  // Creates the regular file or replaces its content in place with one write.
  std::expected<void, FalloArchivo> reemplazar(std::string_view nombre, std::string_view bytes) const;

 private:
  explicit CarpetaAbierta(ManejadorArchivo m);
  ManejadorArchivo m_;
};

}  // namespace skiro::plataforma
