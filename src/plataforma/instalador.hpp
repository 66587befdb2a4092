#pragma once
// The file of a downloaded update installer and its start: the part of the updater that
// belongs to the system. The updater (src/shell/plugins/) writes the download here, reads it
// back to check its signature, and only then makes it runnable and starts it.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace skiro::plataforma {

class Instalador {
 public:
  // Everything the download left behind goes with the object, unless it was started.
  virtual ~Instalador() = default;
  // Appends to the file, which nobody may run yet. False on a write failure.
  virtual bool escribir(std::span<const std::uint8_t> trozo) = 0;
  // The written file is flushed to disk and closed for writing.
  virtual bool cerrar_escritura() = 0;
  // Reads back what lies on disk through one handle, chunk by chunk, and keeps that handle:
  // the bytes checked are the bytes hacer_ejecutable() then marks.
  virtual bool leer(const std::function<void(std::span<const std::uint8_t>)>& trozo) = 0;
  // Makes the file read by leer() runnable by its owner.
  virtual bool hacer_ejecutable() = 0;
  // Starts it detached from this process (its own session, no input), so it outlives us.
  virtual bool lanzar() = 0;
};

// An empty installer file in a fresh private folder under the user's cache; nothing when
// there is no cache folder or it cannot be made.
std::unique_ptr<Instalador> preparar_instalador();

}  // namespace skiro::plataforma
