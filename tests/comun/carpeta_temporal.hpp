#pragma once
// A fresh folder of one test (a random name under the system's temporary folder, made by
// this object alone), removed with everything in it at the end.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace prueba_comun {

class CarpetaTemporal {
 public:
  explicit CarpetaTemporal(std::string_view prefijo = "skiro") {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device azar;
    for (int intento = 0; intento < 100 && ruta_.empty(); ++intento) {
      const auto candidata = base / (std::string(prefijo) + "-" + std::to_string(azar()) + std::to_string(azar()));
      // create_directory says false when the name is taken: another folder, not ours.
      if (std::filesystem::create_directory(candidata)) {
        std::filesystem::permissions(candidata, std::filesystem::perms::owner_all);
        ruta_ = std::filesystem::canonical(candidata);
      }
    }
    if (ruta_.empty()) throw std::runtime_error("no temporary folder under " + base.string());
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(std::string_view nombre) const { return ruta_ / nombre; }

 private:
  std::filesystem::path ruta_;
};

}  // namespace prueba_comun
