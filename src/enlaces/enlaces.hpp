#pragma once
// tolvek_abrir_enlace and tolvek_copia_reemplazable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comun/tipos.hpp"
#include "plataforma/lanzador.hpp"

namespace skiro {

// True when the link may be opened: "https://", a host without ':' or '@' that equals
// one of `hosts` byte for byte, and no control character (C0, DEL, C1) after the scheme.
// A link that starts with one of `origenes` ("http://127.0.0.1:54324", the local
// profile's own loopback origins) followed by its end, '/', '?' or '#' passes too, under
// the same control-character rule.
bool enlace_permitido(std::string_view enlace, std::span<const std::string_view> hosts,
                      std::span<const std::string_view> origenes = {});

// Checks the link, starts the system's URL handler (`abridor`) with it as its last
// argument and calls `responder` once: null when the handler has ended (whatever its exit
// code), "enlace_no_permitido" or "no_se_pudo_abrir" otherwise. `responder` may run later,
// from the main loop.
void abrir_enlace(std::string_view enlace, std::span<const std::string_view> hosts, plataforma::Lanzador& lanzador,
                  std::function<void(resultado<json>)> responder,
                  const plataforma::AbridorEnlaces& abridor = plataforma::abridor_enlaces(),
                  std::span<const std::string_view> origenes = {});

// Whether a file can be created beside the executable (so the copy can replace itself).
bool copia_reemplazable(const std::optional<std::filesystem::path>& ejecutable, std::uint64_t pid);
bool copia_reemplazable();  // this process

}  // namespace skiro
