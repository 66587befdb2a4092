#pragma once
// The system's credential store: text entries addressed by service and account.
// An entry holds at most 1,280 UTF-16 code units (2,560 bytes of UTF-16), the limit the
// product relies on everywhere; a longer text is refused, never cut. A missing entry is
// told apart from a failure, and there is no plain-file fallback: when no store answers,
// every operation fails.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace skiro::plataforma {

// Bytes of UTF-16 one entry may hold, and the same limit in code units.
inline constexpr std::size_t kLimiteBytesUtf16 = 2560;
inline constexpr std::size_t kLimiteUnidadesUtf16 = kLimiteBytesUtf16 / 2;

// Any failure of the store; the store's own error is dropped on purpose (it may
// name items or paths, and nothing of it reaches the page).
struct FalloCredencial {};

class Llavero {
 public:
  virtual ~Llavero() = default;
  // The text, nothing when the entry does not exist, or a failure (also for stored
  // bytes that are not UTF-8).
  virtual std::expected<std::optional<std::string>, FalloCredencial> leer(std::string_view servicio,
                                                                          std::string_view cuenta) = 0;
  // Creates or replaces the entry. A text over the entry limit, or not UTF-8, is a
  // failure and leaves the old entry as it was.
  virtual std::expected<void, FalloCredencial> guardar(std::string_view servicio, std::string_view cuenta,
                                                       std::string_view texto) = 0;
  // true when an entry was removed, false when there was none.
  virtual std::expected<bool, FalloCredencial> borrar(std::string_view servicio, std::string_view cuenta) = 0;
};

// The credential store of the user's session (on Linux the Secret Service). Every call
// keeps nothing of the secrets.
Llavero& llavero_sistema();

// Opens the connection to that store on a thread of its own and returns at once; no entry is
// read. The first read at start (the session, the cache key) then finds it open instead of
// paying for the connection and its encrypted session (about 15 ms).
void preparar_llavero_sistema();

// The checks every entry passes before an operation: the names against the store's
// limits for its own fields, and for a write the text against the entry limit.
bool nombres_validos(std::string_view servicio, std::string_view cuenta);
bool texto_cabe(std::string_view texto);

}  // namespace skiro::plataforma
