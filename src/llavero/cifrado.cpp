/*
 * Encrypts and decrypts whole buffers with AES-256-GCM through OpenSSL's EVP interface. Both
 * directions check the sizes first, get a keyed context from one shared helper, run a single
 * update and then finalise. Encryption puts the tag right after the ciphertext; decryption splits
 * it off and reports success only once finalising has confirmed it.
 */
#include "llavero/cifrado.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace skiro::llavero {

namespace {
struct LiberarCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, LiberarCtx>;

Ctx preparar(const Clave& clave, std::span<const std::uint8_t, kLargoNonce> nonce, bool cifrar) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  const int modo = cifrar ? 1 : 0;
  // The cipher is chosen first, without key or nonce, because the nonce length can only be set on
  // a chosen cipher and must be in place before the nonce is loaded.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, modo) != 1) return nullptr;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kLargoNonce), nullptr) != 1)
    return nullptr;
  if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, clave.bytes.data(), nonce.data(), modo) != 1) return nullptr;
  return ctx;
}
}  // namespace

// A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
Clave::~Clave() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

bool cifrar_gcm(const Clave& clave, std::span<const std::uint8_t, kLargoNonce> nonce,
                std::span<const std::uint8_t> claro, std::span<std::uint8_t> salida) {
  // EVP takes lengths as int, so text plus tag must fit in one: 100 bytes of plaintext need
  // exactly 116 of output, with the tag at offset 100.
  if (claro.size() > static_cast<std::size_t>(INT_MAX) - kLargoTag) return false;
  if (salida.size() != claro.size() + kLargoTag) return false;
  Ctx ctx = preparar(clave, nonce, true);
  if (!ctx) return false;
  int escrito = 0;
  // Empty plaintext skips the update, and the output is then just the 16-byte tag.
  if (!claro.empty() &&
      EVP_EncryptUpdate(ctx.get(), salida.data(), &escrito, claro.data(), static_cast<int>(claro.size())) != 1)
    return false;
  int final = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), salida.data() + escrito, &final) != 1) return false;
  if (escrito < 0 || final < 0 || static_cast<std::size_t>(escrito) + static_cast<std::size_t>(final) != claro.size()) {
    return false;
  }
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kLargoTag),
                             salida.data() + claro.size()) == 1;
}

bool descifrar_gcm(const Clave& clave, std::span<const std::uint8_t, kLargoNonce> nonce,
                   std::span<const std::uint8_t> cifrado, std::span<std::uint8_t> claro) {
  if (cifrado.size() < kLargoTag || cifrado.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const std::size_t n = cifrado.size() - kLargoTag;
  if (claro.size() != n) return false;
  // The tag is taken first: with decryption in place the ciphertext is overwritten.
  // (OpenSSL takes it through a non-const pointer but only reads it.)
  std::array<std::uint8_t, kLargoTag> tag{};
  std::copy(cifrado.end() - kLargoTag, cifrado.end(), tag.begin());
  const auto rechazar = [&] {
    OPENSSL_cleanse(claro.data(), claro.size());  // unauthenticated plaintext goes nowhere
    return false;
  };
  Ctx ctx = preparar(clave, nonce, false);
  if (!ctx) return rechazar();
  int escrito = 0;
  if (n > 0 && EVP_DecryptUpdate(ctx.get(), claro.data(), &escrito, cifrado.data(), static_cast<int>(n)) != 1)
    return rechazar();
  // The expected tag has to be in the context before finalising, since that call does the
  // comparison; until it succeeds, the bytes in `claro` are unverified.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kLargoTag), tag.data()) != 1)
    return rechazar();
  int final = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), claro.data() + escrito, &final) != 1) return rechazar();
  return true;
}

}  // namespace skiro::llavero
