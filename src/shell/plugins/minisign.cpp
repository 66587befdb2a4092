/*
 * Checks a minisign signature over data that arrives in pieces. Verificador::crear decodes the key
 * and signature files, matches their key ids and prepares the state; agregar then takes the data
 * in order, and terminar gives the verdict. The signed comment can be read as soon as crear
 * succeeds, but it is proven only once terminar has succeeded. verificar runs the whole sequence
 * for data already in memory.
 */
#include "shell/plugins/minisign.hpp"

#include <cstring>

#include "comun/base64.hpp"

namespace skiro::shell::minisign {
namespace {

constexpr std::string_view prefijo_no_confiable = "untrusted comment: ";
constexpr std::string_view prefijo_confiable = "trusted comment: ";

// Lines of a minisign file: "\n" ends a line, a "\r" before it is dropped, the last line
// may go without one.
std::vector<std::string_view> lineas(std::string_view texto) {
  std::vector<std::string_view> r;
  // A final "\n" adds no empty line, so "a\n" and "a" both give one line, while a blank line in
  // between counts. The exact line counts required in crear depend on this.
  while (!texto.empty()) {
    auto fin = texto.find('\n');
    auto linea = texto.substr(0, fin);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    r.push_back(linea);
    if (fin == std::string_view::npos) break;
    texto.remove_prefix(fin + 1);
  }
  return r;
}

// A view without a copy: the vector must outlive it and every line cut from it, which is why crear
// keeps the decoded files in local variables.
std::string_view como_texto(const std::vector<std::uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// The key and signature files travel as padded Base64; an empty text is no file.
std::optional<std::vector<std::uint8_t>> base64(std::string_view texto) {
  if (texto.empty()) return std::nullopt;
  return skiro::base64::decodificar(texto);
}

}  // namespace

std::string_view texto(Fallo f) {
  switch (f) {
    case Fallo::clave_invalida: return "the configured public key is not valid";
    case Fallo::firma_invalida: return "the signature is missing or malformed";
    case Fallo::otra_clave: return "the signature was made with another key";
    case Fallo::firma_incorrecta: return "the signature does not match the file";
    case Fallo::comentario_alterado: return "the signature's trusted comment was altered";
  }
  return "invalid signature";
}

std::expected<Verificador, Fallo> Verificador::crear(std::string_view clave_b64, std::string_view firma_b64) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(Fallo::clave_invalida);

  // Public key: an untrusted comment, then "Ed" + key id (8) + Ed25519 key (32).
  auto archivo_clave = base64(clave_b64);
  if (!archivo_clave) return std::unexpected(Fallo::clave_invalida);
  auto lc = lineas(como_texto(*archivo_clave));
  if (lc.size() != 2 || !lc[0].starts_with(prefijo_no_confiable)) return std::unexpected(Fallo::clave_invalida);
  auto clave = base64(lc[1]);
  // 2 + 8 + 32 = 42 bytes; the size is tested before the indexing and before the fixed-length
  // copies below.
  if (!clave || clave->size() != 42 || (*clave)[0] != 'E' || (*clave)[1] != 'd') {
    return std::unexpected(Fallo::clave_invalida);
  }

  // Signature: an untrusted comment, "Ed"|"ED" + key id (8) + signature (64), the trusted
  // comment, and the global signature (64) over the signature and the trusted comment.
  auto archivo_firma = base64(firma_b64);
  if (!archivo_firma) return std::unexpected(Fallo::firma_invalida);
  auto lf = lineas(como_texto(*archivo_firma));
  if (lf.size() != 4 || !lf[0].starts_with(prefijo_no_confiable) || !lf[2].starts_with(prefijo_confiable)) {
    return std::unexpected(Fallo::firma_invalida);
  }
  auto firma = base64(lf[1]);
  auto global = base64(lf[3]);
  // 2 + 8 + 64 = 74 bytes for the signature line; the global signature is a bare 64 bytes with no
  // header.
  if (!firma || firma->size() != 74 || !global || global->size() != 64 || (*firma)[0] != 'E') {
    return std::unexpected(Fallo::firma_invalida);
  }
  Verificador v;
  if ((*firma)[1] == 'D') {
    v.prehash_ = true;
  } else if ((*firma)[1] == 'd') {
    v.prehash_ = false;
  } else {
    return std::unexpected(Fallo::firma_invalida);
  }
  // Bytes 2 to 9 hold the key id in both files. Comparing them only tells a different key apart
  // from a mismatch; the proof is left to terminar.
  if (std::memcmp(firma->data() + 2, clave->data() + 2, 8) != 0) return std::unexpected(Fallo::otra_clave);
  std::memcpy(v.clave_.data(), clave->data() + 10, 32);
  std::memcpy(v.firma_.data(), firma->data() + 10, 64);
  std::memcpy(v.firma_global_.data(), global->data(), 64);
  // The prefix is dropped because the global signature covers just the text after it.
  v.comentario_ = std::string(lf[2].substr(prefijo_confiable.size()));
  // Unkeyed, with a 64-byte digest; the length is part of the hash's parameters, so it must equal
  // the one passed to final in terminar. The legacy form leaves this state unused.
  crypto_generichash_init(&v.estado_, nullptr, 0, crypto_generichash_BYTES_MAX);
  return v;
}

void Verificador::agregar(std::span<const std::uint8_t> datos) {
  if (prehash_) {
    crypto_generichash_update(&estado_, datos.data(), datos.size());
  } else {
    datos_.insert(datos_.end(), datos.begin(), datos.end());
  }
}

// Call once, after the last piece: finalising uses up the hash state. The data signature is
// checked first, so an altered comment is reported only when the data itself matches.
std::expected<void, Fallo> Verificador::terminar() {
  int r;
  if (prehash_) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> resumen{};
    crypto_generichash_final(&estado_, resumen.data(), resumen.size());
    r = crypto_sign_verify_detached(firma_.data(), resumen.data(), resumen.size(), clave_.data());
  } else {
    r = crypto_sign_verify_detached(firma_.data(), datos_.data(), datos_.size(), clave_.data());
  }
  if (r != 0) return std::unexpected(Fallo::firma_incorrecta);

  // The signed message is the 64 signature bytes followed directly by the comment, without
  // algorithm letters or key id. This ties the comment to this one signature, so it cannot be
  // moved to another.
  std::vector<std::uint8_t> global(firma_.begin(), firma_.end());
  global.insert(global.end(), comentario_.begin(), comentario_.end());
  if (crypto_sign_verify_detached(firma_global_.data(), global.data(), global.size(), clave_.data()) != 0) {
    return std::unexpected(Fallo::comentario_alterado);
  }
  return {};
}

std::expected<void, Fallo> verificar(std::string_view clave_b64, std::string_view firma_b64,
                                     std::span<const std::uint8_t> datos) {
  auto v = Verificador::crear(clave_b64, firma_b64);
  if (!v) return std::unexpected(v.error());
  v->agregar(datos);
  return v->terminar();
}

}  // namespace skiro::shell::minisign
