#pragma once
// Shared by the speech tests: a private folder per test, the model-sized fixture, digests.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/huella.hpp"
#include "tests/comun/carpeta_temporal.hpp"
#include "voz/modelo.hpp"

namespace skiro::prueba {

namespace fs = std::filesystem;

// A name no other test process writes under at the same time.
inline std::string nombre_privado() {
  std::random_device azar;
  return std::to_string(azar()) + std::to_string(azar());
}

inline std::string sha256_archivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  huella::Sha256 sha;
  std::vector<char> b(1 << 16);
  while (f.read(b.data(), static_cast<std::streamsize>(b.size())) || f.gcount() > 0)
    sha.agregar(std::string_view(b.data(), static_cast<std::size_t>(f.gcount())));
  return sha.terminar_hex();
}

using prueba_comun::CarpetaTemporal;

// 59,707,625 seeded pseudo-random bytes in the build folder, made once and shared by the test
// processes (written under a private name, then renamed into place).
inline fs::path archivo_tamano_modelo() {
  const fs::path destino = fs::path(SKIRO_DIR_PRUEBAS) / "modelo-aleatorio.bin";
  std::error_code ec;
  if (fs::file_size(destino, ec) == voz::tam_modelo) return destino;
  const fs::path tmp = destino.string() + "." + nombre_privado();
  {
    std::ofstream f(tmp, std::ios::binary);
    std::mt19937_64 gen(20261216);
    std::vector<std::uint64_t> bloque(1 << 13);
    std::uint64_t quedan = voz::tam_modelo;
    while (quedan > 0) {
      for (auto& x : bloque) x = gen();
      const auto n = std::min<std::uint64_t>(quedan, bloque.size() * 8);
      f.write(reinterpret_cast<const char*>(bloque.data()), static_cast<std::streamsize>(n));
      quedan -= n;
    }
  }
  fs::rename(tmp, destino);
  return destino;
}

#ifdef SKIRO_GENERADOR
// One generated model (tests/voz/generar_modelo.py) per set of options, shared by the test
// processes through the build folder. tam_real pads it to the production model's size.
inline fs::path modelo_generado(const std::string& variante, bool tam_real, const std::string& extra = "") {
  std::string nombre = "modelo-" + variante + (tam_real ? "-completo" : "");
  for (char c : extra)
    if (std::isalnum(static_cast<unsigned char>(c))) nombre += c;
  const fs::path destino = fs::path(SKIRO_DIR_PRUEBAS) / (nombre + ".bin");
  if (fs::exists(destino)) return destino;
  const fs::path tmp = destino.string() + "." + nombre_privado();
  const std::string orden = "python3 '" SKIRO_GENERADOR "' '" + tmp.string() + "' --variante " + variante +
                            (tam_real ? " --tam " + std::to_string(voz::tam_modelo) : "") + " " + extra;
  if (std::system(orden.c_str()) != 0) throw std::runtime_error("generator failed: " + orden);
  fs::rename(tmp, destino);
  return destino;
}
#endif

inline std::vector<std::string> listar(const fs::path& carpeta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace skiro::prueba
