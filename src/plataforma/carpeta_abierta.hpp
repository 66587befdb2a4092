#pragma once
// A folder held open by a handle: every operation is relative to that handle and never
// follows a link in the name it is given, so a path swapped for a link after a check
// cannot redirect a later read or write.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/sistema.hpp"

namespace skiro::plataforma {

// What an entry is, examined without following links. `otro`: a FIFO, device or socket.
enum class TipoEntrada { nada, archivo, carpeta, enlace, otro };

// A failed operation: `redirigido` when the entry is not what the operation works on (a
// link, a folder, a FIFO...), otherwise `texto` is the system's error text.
struct FalloArchivo {
  bool redirigido = false;
  std::string texto;
};

// "<message> (os error <code>)" for a system error code, in the C locale.
std::string texto_error_sistema(int codigo);

// The code of a file that is too large for a bounded read.
int codigo_archivo_grande();

class CarpetaAbierta {
 public:
  // Opens an absolute path whose last component is a folder and not a link.
  static std::optional<CarpetaAbierta> abrir(const std::string& ruta);

  CarpetaAbierta(CarpetaAbierta&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  CarpetaAbierta& operator=(CarpetaAbierta&& o) noexcept;
  CarpetaAbierta(const CarpetaAbierta&) = delete;
  CarpetaAbierta& operator=(const CarpetaAbierta&) = delete;
  ~CarpetaAbierta();

  // The entry itself; `nada` when it is missing or cannot be examined.
  TipoEntrada tipo(std::string_view nombre) const;
  // The entry can be examined following links (it leads somewhere).
  bool alcanzable(std::string_view nombre) const;
  // The canonical form of `ruta` when it names this very folder.
  std::optional<std::string> canonica(const std::string& ruta) const;

  // A folder directly inside; `redirigido` for anything but a plain folder.
  std::expected<CarpetaAbierta, FalloArchivo> subcarpeta(std::string_view nombre) const;
  std::expected<void, FalloArchivo> crear_carpeta(std::string_view nombre) const;
  // A regular file's bytes, at most `maximo`; larger gives codigo_archivo_grande()'s text.
  std::expected<std::string, FalloArchivo> leer(std::string_view nombre, std::size_t maximo) const;
  // Creates the regular file or replaces its content in place with one write.
  std::expected<void, FalloArchivo> reemplazar(std::string_view nombre, std::string_view bytes) const;

 private:
  explicit CarpetaAbierta(int fd) : fd_(fd) {}
  int fd_ = -1;
};


}  // namespace skiro::plataforma
