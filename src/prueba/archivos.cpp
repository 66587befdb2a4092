#include "prueba/archivos.hpp"

#include "comun/utf8.hpp"

namespace skiro::prueba {

namespace {

using plataforma::CarpetaAbierta;
using plataforma::FalloArchivo;
using plataforma::TipoEntrada;

constexpr const char* kDatos = "datos";
constexpr const char* kPreferencias = "preferencias.json";

// The first `n` characters (code points) of a UTF-8 text; a stray byte counts as one.
std::string primeros_caracteres(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t cuenta = 0; i < s.size() && cuenta < n; ++cuenta) {
    const std::size_t largo = utf8::largo_secuencia(s, i);
    i += largo == 0 ? 1 : largo;
  }
  return std::string(s.substr(0, i));
}

std::string texto_de(const FalloArchivo& f, const char* redirigido) {
  return f.tipo == FalloArchivo::redirigido ? redirigido : f.texto;
}

// Replaces the content of a regular file; anything else (a folder, a link, a FIFO, a
// device) gives `redirigido` and is left alone.
hecho escribir_en_sitio(const CarpetaAbierta& dir, const char* nombre, std::string_view bytes, const char* redirigido) {
  const TipoEntrada t = dir.tipo(nombre);
  if (t != TipoEntrada::nada && t != TipoEntrada::archivo) return std::unexpected(redirigido);
  if (auto r = dir.reemplazar(nombre, bytes); !r) return std::unexpected(texto_de(r.error(), redirigido));
  return {};
}

}  // namespace

resultado<CarpetaAbierta> carpeta_datos(const CarpetaPrueba& carpeta) {
  const CarpetaAbierta& prueba = carpeta.carpeta();
  // Nothing there, or a link leading nowhere (which the creation then reports as existing).
  if (!prueba.alcanzable(kDatos)) {
    if (auto r = prueba.crear_carpeta(kDatos); !r) return std::unexpected(r.error().texto);
  }
  if (prueba.tipo(kDatos) != TipoEntrada::carpeta) return std::unexpected("datos_redirigidos");
  // Opened relative to the test folder without following a link: a plain folder directly
  // inside the test folder, whatever happens to the path afterwards.
  auto datos = prueba.subcarpeta(kDatos);
  if (!datos) return std::unexpected(texto_de(datos.error(), "datos_redirigidos"));
  return std::move(*datos);
}

namespace {

// Line and column (1-based; bytes) of the byte at `pos`.
std::string posicion(std::string_view datos, std::size_t pos) {
  std::size_t linea = 1, inicio_linea = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (datos[i] == '\n') {
      ++linea;
      inicio_linea = i + 1;
    }
  }
  return " at line " + std::to_string(linea) + " column " + std::to_string(pos - inicio_linea + 1);
}

// The parser and the value's own comparison and output recurse once per nesting level, so
// a deeply nested file would overflow the stack; it is refused before parsing.
std::optional<std::size_t> demasiado_anidado(std::string_view datos) {
  std::size_t nivel = 0;
  bool en_texto = false, escape = false;
  for (std::size_t i = 0; i < datos.size(); ++i) {
    const char c = datos[i];
    if (en_texto) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        en_texto = false;
      }
    } else if (c == '"') {
      en_texto = true;
    } else if (c == '[' || c == '{') {
      if (++nivel > kMaxAnidamiento) return i;
    } else if ((c == ']' || c == '}') && nivel > 0) {
      --nivel;
    }
  }
  return std::nullopt;
}

// Follows the reader to where it stops, building nothing: its position and its message
// for whatever it refused, a syntax error as much as a number too large to represent.
class Tropiezo final : public nlohmann::json_sax<json> {
 public:
  std::size_t byte = 0;
  std::string mensaje;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t b, const std::string&, const nlohmann::detail::exception& e) override {
    byte = b;
    mensaje = e.what();
    return false;
  }
};

}  // namespace

resultado<json> analizar_json(std::string_view datos) {
  if (auto pos = demasiado_anidado(datos)) return std::unexpected("recursion limit exceeded" + posicion(datos, *pos));
  try {
    return json::parse(datos);
  } catch (const json::exception&) {
    // Any refusal of the reader, not only its parse errors: an overflowing number is an
    // out-of-range error that would otherwise leave the step as an exception.
    Tropiezo t;
    json::sax_parse(datos, &t);
    // nlohmann's position is the 1-based byte of the offending character; past the end it
    // names the end of input, where the column is the number of bytes on the last line.
    const bool al_final = t.byte > datos.size();
    const std::size_t hasta = al_final ? datos.size() : (t.byte == 0 ? 0 : t.byte - 1);
    std::size_t linea = 1, inicio_linea = 0;
    for (std::size_t i = 0; i < hasta; ++i) {
      if (datos[i] == '\n') {
        ++linea;
        inicio_linea = i + 1;
      }
    }
    const std::size_t columna = al_final ? datos.size() - inicio_linea : hasta - inicio_linea + 1;
    std::string descripcion;
    if (al_final) {
      descripcion = "EOF while parsing a value";
    } else {
      // "[json.exception.parse_error.101] parse error at line 1, column 6: <description>",
      // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
      descripcion = t.mensaje;
      if (const auto cierre = descripcion.find("] "); descripcion.starts_with('[') && cierre != std::string::npos)
        descripcion.erase(0, cierre + 2);
      if (descripcion.starts_with("parse error")) {
        if (const auto pos = descripcion.find(": "); pos != std::string::npos) descripcion.erase(0, pos + 2);
      }
    }
    return std::unexpected(descripcion + " at line " + std::to_string(linea) + " column " + std::to_string(columna));
  }
}

resultado<json> leer_preferencias(const CarpetaPrueba& carpeta) {
  auto datos = carpeta_datos(carpeta);
  if (!datos) return std::unexpected(datos.error());
  const TipoEntrada t = datos->tipo(kPreferencias);
  if (t == TipoEntrada::nada) return json(nullptr);
  if (t == TipoEntrada::carpeta || t == TipoEntrada::enlace) return std::unexpected("preferencias_redirigidas");
  auto bytes = datos->leer(kPreferencias, kMaxPreferencias);
  if (!bytes) return std::unexpected(texto_de(bytes.error(), "preferencias_redirigidas"));
  return analizar_json(*bytes);
}

hecho escribir_preferencias(const CarpetaPrueba& carpeta, const json& preferencias) {
  auto datos = carpeta_datos(carpeta);
  if (!datos) return std::unexpected(datos.error());
  const std::string texto = preferencias.dump(-1, ' ', false, json::error_handler_t::replace);
  return escribir_en_sitio(*datos, kPreferencias, texto, "preferencias_redirigidas");
}

std::string json_indentado(const json& valor) { return valor.dump(2, ' ', false, json::error_handler_t::replace); }

hecho escribir_resultado(const CarpetaPrueba& carpeta, std::string_view nombre, const json& valor) {
  const std::string archivo = "resultado-" + std::string(nombre) + ".json";
  return escribir_en_sitio(carpeta.carpeta(), archivo.c_str(), json_indentado(valor), "resultado_redirigido");
}

json resultado_json(const resultado<json>& salida) {
  if (salida) return *salida;
  return json{{"error", primeros_caracteres(salida.error(), 300)}, {"ok", false}};
}

}  // namespace skiro::prueba
