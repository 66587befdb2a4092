/*
 * Parses and orders semantic versions, and turns the text of a release manifest into a Manifiesto
 * that holds the entry of one platform. leer_manifiesto hands the version to Version::leer and
 * checks the date and the URLs with the helpers of the unnamed namespace. Both parsers reject bad
 * input with an empty optional that does not say which part was wrong. No state is kept between
 * calls.
 */
#include "shell/plugins/manifiesto.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "comun/tipos.hpp"
#include "plataforma/sistema.hpp"

namespace skiro::shell::actualizador {
namespace {

bool es_numerico(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool identificador_valido(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// The callers rely on this: the empty piece then fails their own check. The views point into s and
// must not outlive it.
std::vector<std::string_view> partir(std::string_view s, char sep) {
  std::vector<std::string_view> r;
  std::size_t inicio = 0;
  while (true) {
    auto p = s.find(sep, inicio);
    r.push_back(s.substr(inicio, p == std::string_view::npos ? std::string_view::npos : p - inicio));
    if (p == std::string_view::npos) return r;
    inicio = p + 1;
  }
}

// A leading zero is refused, so "0" passes and "01" does not. from_chars reports a value above 64
// bits as an error, which rejects the number instead of wrapping it.
std::optional<std::uint64_t> numero(std::string_view s) {
  if (!es_numerico(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// RFC 3339 date-time, as "2026-12-01T10:00:00Z" or with fractions and an offset.
bool fecha_valida(std::string_view s) {
  auto digitos = [&](std::size_t desde, std::size_t n) {
    return s.size() >= desde + n && es_numerico(s.substr(desde, n));
  };
  // digitos checks its own bounds, but the plain indexing does not, so the size test must stay
  // ahead of s[4]. Twenty characters are the 19 up to the seconds plus at least a "Z".
  if (!digitos(0, 4) || s.size() < 20 || s[4] != '-' || !digitos(5, 2) || s[7] != '-' || !digitos(8, 2) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digitos(11, 2) || s[13] != ':' || !digitos(14, 2) ||
      s[16] != ':' || !digitos(17, 2)) {
    return false;
  }
  std::size_t i = 19;
  if (s[i] == '.') {
    ++i;
    std::size_t d = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A dot needs at least one digit after it: "10:00:00.Z" is refused.
    if (i == d) return false;
  }
  auto resto = s.substr(i);
  if (resto == "Z" || resto == "z") return true;
  return resto.size() == 6 && (resto[0] == '+' || resto[0] == '-') && es_numerico(resto.substr(1, 2)) &&
         resto[3] == ':' && es_numerico(resto.substr(4, 2));
}

// The cast to unsigned keeps bytes from 0x80 up from counting as negative, so just control
// characters and the space are refused. The prefix must be in lower case and followed by
// something.
bool url_https(std::string_view u) {
  constexpr std::string_view prefijo = "https://";
  return u.size() > prefijo.size() && u.starts_with(prefijo) &&
         std::ranges::none_of(u, [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

std::optional<Version> Version::leer(std::string_view texto) {
  Version v;
  v.texto = std::string(texto);
  // The build part is cut off first because it may itself contain "-": in "1.0.0+a-b" the hyphen
  // must not start a pre-release.
  auto mas = texto.find('+');
  if (mas != std::string_view::npos) {
    for (auto id : partir(texto.substr(mas + 1), '.')) {
      if (!identificador_valido(id)) return std::nullopt;
    }
    texto = texto.substr(0, mas);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-rc-1.2" gives
  // "rc-1" and "2". Numeric identifiers may have no leading zero, which the comparison below
  // depends on.
  auto guion = texto.find('-');
  if (guion != std::string_view::npos) {
    for (auto id : partir(texto.substr(guion + 1), '.')) {
      if (!identificador_valido(id) || (es_numerico(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.previa.emplace_back(id);
    }
    texto = texto.substr(0, guion);
  }
  auto partes = partir(texto, '.');
  if (partes.size() != 3) return std::nullopt;
  auto a = numero(partes[0]), b = numero(partes[1]), c = numero(partes[2]);
  if (!a || !b || !c) return std::nullopt;
  v.mayor = *a;
  v.menor = *b;
  v.parche = *c;
  return v;
}

std::strong_ordering Version::operator<=>(const Version& otra) const {
  if (auto c = std::tie(mayor, menor, parche) <=> std::tie(otra.mayor, otra.menor, otra.parche); c != 0) return c;
  // A version without pre-release identifiers ranks above any with them.
  if (previa.empty() || otra.previa.empty()) return previa.empty() <=> otra.previa.empty();
  for (std::size_t i = 0; i < std::min(previa.size(), otra.previa.size()); ++i) {
    const auto &x = previa[i], &y = otra.previa[i];
    bool nx = es_numerico(x), ny = es_numerico(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (nx && ny) {
      // Without leading zeros the longer number is the greater, and equal lengths compare as text:
      // "9" < "10" by size. No conversion is needed, so identifiers of any length cannot overflow.
      c = x.size() != y.size() ? x.size() <=> y.size() : x <=> y;
    } else if (nx != ny) {
      c = nx ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = x <=> y;
    }
    if (c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list ranks higher: "1.0.0-alpha" <
  // "1.0.0-alpha.1".
  return previa.size() <=> otra.previa.size();
}

std::string_view plataforma_actual() { return plataforma::clave_plataforma(); }

std::optional<Manifiesto> leer_manifiesto(std::string_view texto, std::string_view plataforma) {
  // With exceptions turned off, a syntax error gives a discarded value, tested on the next line.
  json doc = json::parse(texto, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  Manifiesto m;

  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return std::nullopt;
  auto v = Version::leer(version->get_ref<const std::string&>());
  if (!v) return std::nullopt;
  m.version = std::move(*v);

  if (auto n = doc.find("notes"); n != doc.end() && !n->is_null()) {
    if (!n->is_string()) return std::nullopt;
    m.notas = n->get<std::string>();
  }
  if (auto f = doc.find("pub_date"); f != doc.end() && !f->is_null()) {
    if (!f->is_string() || !fecha_valida(f->get_ref<const std::string&>())) return std::nullopt;
    m.fecha = f->get<std::string>();
  }

  auto plataformas = doc.find("platforms");
  if (plataformas == doc.end() || !plataformas->is_object() || plataformas->empty()) return std::nullopt;
  bool encontrada = false;
  // Entries of other platforms are checked as strictly as ours, so one bad entry rejects the whole
  // manifest; the loop therefore goes on after the match.
  for (auto& [nombre, entrada] : plataformas->items()) {
    if (!entrada.is_object()) return std::nullopt;
    auto url = entrada.find("url");
    auto firma = entrada.find("signature");
    if (url == entrada.end() || !url->is_string() || !url_https(url->get_ref<const std::string&>()) ||
        firma == entrada.end() || !firma->is_string() || firma->get_ref<const std::string&>().empty()) {
      return std::nullopt;
    }
    if (nombre == plataforma) {
      m.artefacto = {url->get<std::string>(), firma->get<std::string>()};
      encontrada = true;
    }
  }
  if (!encontrada) return std::nullopt;
  return m;
}

}  // namespace skiro::shell::actualizador
