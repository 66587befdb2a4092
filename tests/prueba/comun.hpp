#pragma once
// Fixtures of the test-mode suites: a fresh test folder per case and small file helpers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "prueba/archivos.hpp"
#include "tests/comun/carpeta_temporal.hpp"

namespace prueba_comun {

namespace fs = std::filesystem;

inline void escribir(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::optional<std::string> leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline bool existe_entrada(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// A prepared test folder (with its marker) and the opened handle of it.
inline skiro::prueba::CarpetaPrueba abrir(const fs::path& p) {
  auto c = skiro::plataforma::CarpetaAbierta::abrir(p.string());
  if (!c) throw std::runtime_error("open " + p.string());
  return skiro::prueba::CarpetaPrueba(p, std::move(*c));
}

}  // namespace prueba_comun
