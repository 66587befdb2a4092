// Save and load of the encrypted cache against the AES-GCM work alone. Medians of several
// runs; the store is in memory so the figures show the file work, not D-Bus.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "llavero/llavero.hpp"
#include "plataforma/fuente_aleatoria.hpp"
#include "tests/llavero/almacen_memoria.hpp"

namespace {

using namespace skiro;
namespace fs = std::filesystem;
namespace ll = skiro::llavero;
using reloj = std::chrono::steady_clock;

double mediana_ms(int veces, const std::function<void()>& f) {
  std::vector<double> t;
  f();  // warm caches and the page cache once
  for (int i = 0; i < veces; ++i) {
    const auto a = reloj::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(reloj::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The disk's share of a save: write the same bytes to a file, fsync it, rename it, fsync
// the folder. What a save costs beyond this and the cipher is our own overhead.
bool escribir_y_sincronizar(const fs::path& carpeta, const std::vector<std::uint8_t>& datos) {
  const fs::path tmp = carpeta / "disco.tmp", fin = carpeta / "disco";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, datos.data(), datos.size()) == static_cast<ssize_t>(datos.size()) && ::fsync(fd) == 0;
  ::close(fd);
  ok = ok && ::rename(tmp.c_str(), fin.c_str()) == 0;
  const int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  return ok;
}

std::string cache_de(std::size_t n) {
  // Shaped like the offline cache: JSON with ASCII and some multi-byte text.
  const std::string trozo =
      R"({"id":"6f1c2a90-41b7-4e0c-9d3e-0a1b2c3d4e5f","content":"Revisá el informe ñandú 😀 antes del viernes","sender_name":"Ana Pérez"},)";
  std::string s = R"({"threads":[],"messages":[)";
  while (s.size() + trozo.size() < n) s += trozo;
  s.resize(n, ' ');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path raiz = base / "bench-llavero";
  fs::remove_all(raiz);
  pruebas::AlmacenMemoria almacen;
  ll::Entorno e{almacen, plataforma::bytes_aleatorios, [&] { return std::optional(raiz / "com.dorem.skiroNusta"); }};
  const auto clave = ll::clave_cache(e);
  if (!clave) return 1;

  std::printf("%-8s %10s %10s %10s %10s %12s %14s %10s\n", "size", "save ms", "load ms", "gcm-enc", "gcm-dec",
              "disk write", "save/(enc+disk)", "load/dec");
  struct Caso {
    const char* nombre;
    std::size_t n;
    int veces;
  };
  for (const Caso c : {Caso{"15 MiB", ll::kMaxCacheGuardar, 11}, Caso{"200 KiB", 200 * 1024, 101}}) {
    const std::string valor = cache_de(c.n);
    std::array<std::uint8_t, ll::kLargoNonce> nonce{};
    plataforma::bytes_aleatorios(nonce);
    const std::span<const std::uint8_t> claro(reinterpret_cast<const std::uint8_t*>(valor.data()), valor.size());
    std::vector<std::uint8_t> cifrado(valor.size() + ll::kLargoTag);
    std::vector<std::uint8_t> descifrado(valor.size());
    bool ok = true;

    const double enc = mediana_ms(c.veces, [&] { ok &= ll::cifrar_gcm(*clave, nonce, claro, cifrado); });
    const double dec = mediana_ms(c.veces, [&] { ok &= ll::descifrar_gcm(*clave, nonce, cifrado, descifrado); });
    const double guardar = mediana_ms(c.veces, [&] { ok &= ll::cache_guardar(e, "bench", valor).has_value(); });
    const double disco =
        mediana_ms(c.veces, [&] { ok &= escribir_y_sincronizar(raiz / "com.dorem.skiroNusta", cifrado); });
    const double leer = mediana_ms(c.veces, [&] {
      const auto r = ll::cache_leer(e, "bench");
      ok &= r && r->get_ref<const std::string&>().size() == valor.size();
    });
    if (!ok) {
      std::fprintf(stderr, "bench: an operation failed\n");
      return 1;
    }
    std::printf("%-8s %10.3f %10.3f %10.3f %10.3f %12.3f %14.2f %10.2f\n", c.nombre, guardar, leer, enc, dec, disco,
                guardar / (enc + disco), leer / dec);
    std::printf("         gcm %.2f GB/s encrypt, %.2f GB/s decrypt\n", static_cast<double>(c.n) / enc / 1e6,
                static_cast<double>(c.n) / dec / 1e6);
  }
  fs::remove_all(raiz);
  return 0;
}
