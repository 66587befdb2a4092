#pragma once
// Test doubles for the plug-ins: calls whose answer is kept, channels whose messages are
// kept, and minisign key pairs made with Debian's minisign.
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "comun/base64.hpp"
#include "shell/ipc.hpp"
#include "tests/comun/carpeta_temporal.hpp"
#include "tests/comun/servicios.hpp"

namespace apoyo {

using skiro::json;
namespace fs = std::filesystem;
using namespace skiro::shell;

using prueba_comun::CarpetaTemporal;
using prueba_comun::ServiciosPrueba;
using prueba_comun::Terminado;

// What the page got back for one call.
struct Respondido {
  std::mutex m;
  std::condition_variable cv;
  std::optional<int> estado;
  json cuerpo;

  bool esperar(std::chrono::milliseconds limite = std::chrono::seconds(20)) {
    std::unique_lock l(m);
    return cv.wait_for(l, limite, [&] { return estado.has_value(); });
  }
};

// Messages sent on the call's channels, in order, keyed by channel id.
struct Canales {
  std::mutex m;
  std::vector<std::pair<std::uint64_t, json>> mensajes;
  std::vector<json> de(std::uint64_t id) {
    std::lock_guard g(m);
    std::vector<json> r;
    for (auto& [i, j] : mensajes)
      if (i == id) r.push_back(j);
    return r;
  }
};

inline Llamada llamada(std::string nombre, json args, std::shared_ptr<Respondido> r,
                       std::shared_ptr<Canales> canales = std::make_shared<Canales>()) {
  Respuesta resp(
      [r](int estado, std::string cuerpo) {
        std::lock_guard g(r->m);
        r->estado = estado;
        r->cuerpo = json::parse(cuerpo);
        r->cv.notify_all();
      },
      nombre);
  auto hacer_canal = [canales](const json& v) -> std::optional<Canal> {
    if (!v.is_object() || !v.contains("__canal") || !v["__canal"].is_number_integer() ||
        v["__canal"].get<std::int64_t>() < 0)
      return std::nullopt;
    return Canal(v["__canal"].get<std::uint64_t>(), [canales](std::uint64_t id, const json& m) {
      std::lock_guard g(canales->m);
      canales->mensajes.emplace_back(id, m);
    });
  };
  return Llamada{std::move(nombre), std::move(args), std::move(resp), hacer_canal};
}

// Runs `args` (the program found on PATH) through the system's shell with its output in a file
// of its own, and gives its exit status: 0 when it ended well. No argument may hold a double
// quote, a dollar sign, a backquote or a backslash (each is quoted whole in double quotes).
inline int correr(const std::vector<std::string>& args) {
  const CarpetaTemporal carpeta("skiro-correr");
  std::string orden;
  for (const auto& a : args) orden += (orden.empty() ? "\"" : " \"") + a + "\"";
  orden += " > \"" + (carpeta.ruta() / "salida.txt").string() + "\" 2>&1";
  return std::system(orden.c_str());
}

inline std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void escribir(const fs::path& p, std::string_view datos) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << datos;
}

inline std::string a_base64(std::string_view datos) { return skiro::base64::codificar(datos); }

// A minisign key pair made now, without a password, in its own folder.
struct ParDeClaves {
  CarpetaTemporal carpeta;
  fs::path publica, secreta;
  ParDeClaves() : publica(carpeta.ruta() / "clave.pub"), secreta(carpeta.ruta() / "clave.key") {
    if (correr({"minisign", "-G", "-W", "-p", publica.string(), "-s", secreta.string()}) != 0) {
      throw std::runtime_error("minisign -G failed");
    }
  }
  std::string publica_b64() const { return a_base64(leer(publica)); }
  // Signs `archivo`; returns Base64 of the signature file.
  std::string firmar(const fs::path& archivo, bool legado = false, const std::string& comentario = "firmado") const {
    auto firma = carpeta.ruta() / "firma.minisig";
    std::vector<std::string> args = {"minisign", "-S",           "-s", secreta.string(), "-m", archivo.string(),
                                     "-x",       firma.string(), "-t", comentario};
    if (legado) args.insert(args.begin() + 2, "-l");
    if (correr(args) != 0) throw std::runtime_error("minisign -S failed");
    return a_base64(leer(firma));
  }
  // Signs `archivo` as a release of `version` for `plataforma` with the release tooling
  // (tools/firmar_actualizacion.sh); returns Base64 of the signature file.
  std::string firmar_version(const fs::path& archivo, const std::string& version,
                             const std::string& plataforma = "linux-x86_64") const {
    if (correr({SKIRO_RAIZ "/tools/firmar_actualizacion.sh", version, plataforma, archivo.string(), secreta.string(),
                "https://descargas.invalid/instalador"}) != 0) {
      throw std::runtime_error("tools/firmar_actualizacion.sh failed");
    }
    return a_base64(leer(fs::path(archivo.string() + ".minisig")));
  }
};

}  // namespace apoyo
