// How long the updater's signature check takes on an installer-sized file, beside Debian's
// minisign verifying the same file: medians of 7 runs, both signature forms.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <random>

#include "shell/plugins/minisign.hpp"
#include "tests/plugins/apoyo.hpp"

using namespace apoyo;
namespace ms = skiro::shell::minisign;

namespace {

// Times seven runs and returns the fourth after sorting, so a few slow runs do not move the
// result: 5, 5, 6, 6, 7, 9 and 80 ms give 6.
template <class F>
double mediana_ms(F f) {
  std::vector<double> t;
  for (int i = 0; i < 7; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::ranges::sort(t);
  return t[3];
}

}  // namespace

int main() {
  ParDeClaves claves;
  CarpetaTemporal c;
  auto archivo = c.ruta() / "instalador";
  std::string datos(64u << 20, '\0');
  // The fixed seed gives the same 64 MiB (67,108,864 bytes) on every run, written eight bytes at a
  // time.
  std::mt19937_64 g(7);
  for (std::size_t i = 0; i + 8 <= datos.size(); i += 8) {
    auto v = g();
    std::memcpy(datos.data() + i, &v, 8);
  }
  escribir(archivo, datos);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size());
  for (bool legado : {false, true}) {
    auto firma = claves.firmar(archivo, legado);
    auto sig = c.ruta() / "firma.minisig";
    // firmar() returns the signature in base64, as verificar() takes it; minisign wants the
    // decoded text in a file.
    const auto crudo = skiro::base64::decodificar(firma).value();
    escribir(sig, std::string(crudo.begin(), crudo.end()));
    bool ok = true;
    // After a failure `ok &&` skips the work in later runs, so the times mean nothing and the line
    // is marked [FAILED].
    double nuestro = mediana_ms([&] { ok = ok && ms::verificar(claves.publica_b64(), firma, bytes).has_value(); });
    // This time also includes starting a process and reading the file, while verificar() gets the
    // bytes already in memory.
    double cli = mediana_ms([&] {
      ok = ok && correr({"minisign", "-V", "-q", "-p", claves.publica.string(), "-m", archivo.string(), "-x",
                         sig.string()}) == 0;
    });
    std::cout << (legado ? "Ed (legacy)" : "ED (prehashed)") << ", 64 MiB: verificar " << nuestro << " ms, minisign -V "
              << cli << " ms, ratio " << nuestro / cli << (ok ? "" : "  [FAILED]") << '\n';
    if (!ok) return 1;
  }
}
