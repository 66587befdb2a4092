#pragma once
// The one temporary folder of the native tests: a fresh private folder (0700) under the
// system's temporary folder, with a name no other test or process has, removed with
// everything in it when the value goes.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace prueba_lib {

class CarpetaTemporal {
 public:
  explicit CarpetaTemporal(std::string_view prefijo = "skiro-prueba") {
    namespace fs = std::filesystem;
    std::random_device azar;
    std::mt19937_64 gen((static_cast<std::uint64_t>(azar()) << 32) ^ azar());
    const fs::path base = fs::temp_directory_path();
    for (int intento = 0; intento < 100; ++intento) {
      const fs::path p = base / (std::string(prefijo) + "-" + std::to_string(gen()));
      std::error_code ec;
      // create_directory says false when the name is taken: try another one.
      if (fs::create_directory(p, ec)) {
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        ruta = fs::canonical(p);
        return;
      }
      if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
    }
    throw std::runtime_error("no free temporary folder name");
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  std::filesystem::path operator/(const std::filesystem::path& nombre) const { return ruta / nombre; }

  std::filesystem::path ruta;
};

}  // namespace prueba_lib
