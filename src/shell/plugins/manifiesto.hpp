#pragma once
// The release manifest and semantic versions.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skiro::shell::actualizador {

// A semantic version (major.minor.patch[-pre][+build]); build metadata plays no part in order.
struct Version {
  std::uint64_t mayor = 0, menor = 0, parche = 0;
  std::vector<std::string> previa;  // pre-release identifiers
  std::string texto;

  static std::optional<Version> leer(std::string_view texto);
  std::strong_ordering operator<=>(const Version& otra) const;
  bool operator==(const Version& otra) const { return (*this <=> otra) == 0; }
};

struct Artefacto {
  std::string url;
  std::string firma;
};

// {"version", "notes"?, "pub_date"?, "platforms": {"<os>-<arch>": {"url", "signature"}, ...}}
struct Manifiesto {
  Version version;
  std::string notas;
  std::string fecha;
  Artefacto artefacto;  // the entry of this platform
};

// The platform key of this build (plataforma::clave_plataforma()).
std::string_view plataforma_actual();

// Validates the whole document; nothing when any part of it is wrong (including a missing
// entry for `plataforma`, or an installer URL that is not HTTPS).
std::optional<Manifiesto> leer_manifiesto(std::string_view texto, std::string_view plataforma = plataforma_actual());

}  // namespace skiro::shell::actualizador
