/*
 * Looks up embedded files by key, expands them and turns a request address into the key that
 * answers it. clave_para reduces the address to a decoded path and tries candidate keys through
 * buscar_activo; the entry found can go to descomprimir, and its key to tipo_contenido. Nothing is
 * kept between calls: the table is passed in and must be sorted by key.
 */
#include "configuracion/activos.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "comun/hex.hpp"

namespace skiro::configuracion {

const Activo* buscar_activo(const TablaActivos& t, std::string_view clave) {
  // lower_bound stops at the first key not less than the one asked for, so the equality test is
  // what tells a hit from a near miss.
  auto it = std::ranges::lower_bound(t.activos, clave, {}, &Activo::clave);
  return it != t.activos.end() && it->clave == clave ? &*it : nullptr;
}

resultado<std::vector<std::uint8_t>> descomprimir(const Activo& a) {
  std::vector<std::uint8_t> plano(a.tam_plano);
  // Goes in as the room available and comes back as the count written, which exposes a stream that
  // is too short.
  std::size_t tam = plano.size();
  // A stream that would decode to more bytes than recorded fails for lack of room.
  if (BrotliDecoderDecompress(a.tam_comprimido, a.datos, &tam, plano.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      tam != a.tam_plano) {
    return std::unexpected(codigo_error("activo_corrupto"));
  }
  return plano;
}

std::string decodificar_porcentajes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must exist: "%41" gives 4 * 16 + 1 = 65, "A", while a final "%4" is copied
    // unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      int a = hex::valor_digito(s[i + 1]), b = hex::valor_digito(s[i + 2]);
      if (a >= 0 && b >= 0) {
        out.push_back(static_cast<char>(a * 16 + b));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::optional<std::string> clave_para(const TablaActivos& t, std::string_view direccion) {
  auto corte = direccion.find_first_of("?#");
  std::string_view ruta = direccion.substr(0, corte);
  if (auto p = ruta.find("://"); p != std::string_view::npos) {
    // The search starts past "://" so that its slashes are not taken for the path.
    auto inicio = ruta.find('/', p + 3);
    ruta = inicio == std::string_view::npos ? std::string_view{} : ruta.substr(inicio);
  }
  if (ruta.ends_with('/')) ruta.remove_suffix(1);
  std::string camino = decodificar_porcentajes(ruta);
  if (camino.empty()) {
    camino = "index.html";
  } else if (camino.front() == '/') {
    camino.erase(0, 1);
  }
  // "/ayuda" tries "/ayuda", "/ayuda.html", "/ayuda/index.html", then "/index.html".
  for (const std::string& clave :
       {"/" + camino, "/" + camino + ".html", "/" + camino + "/index.html", std::string("/index.html")}) {
    if (buscar_activo(t, clave)) return clave;
  }
  return std::nullopt;
}

std::string_view tipo_contenido(std::string_view clave) {
  struct Tipo {
    std::string_view extension, tipo;
  };
  static constexpr Tipo tipos[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},   {".svg", "image/svg+xml"},  {".png", "image/png"},     {".json", "application/json"},
      {".ico", "image/x-icon"}, {".wasm", "application/wasm"},
  };
  for (const auto& t : tipos) {
    if (clave.ends_with(t.extension)) return t.tipo;
  }
  return "application/octet-stream";
}

}  // namespace skiro::configuracion
