#pragma once
// Shared pieces of the llavero tests: a private temporary folder, files as bytes, and a
// session text shaped like the one the auth client stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "almacen_memoria.hpp"
#include "llavero/llavero.hpp"
#include "plataforma/fuente_aleatoria.hpp"
#include "tests/comun/carpeta_temporal.hpp"

// Readable failures: the value or the error word, never a byte dump.
namespace std {
template <class T>
void PrintTo(const expected<T, string>& r, ostream* os) {
  if (!r) {
    *os << "error \"" << r.error() << "\"";
  } else if constexpr (is_same_v<T, skiro::json>) {
    const string t = r->dump(-1, ' ', false, skiro::json::error_handler_t::replace);
    *os << (t.size() > 120 ? t.substr(0, 120) + "...(" + to_string(t.size()) + " bytes)" : t);
  } else {
    *os << "(value)";
  }
}
}  // namespace std

namespace skiro::pruebas {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes_de(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void escribir(const fs::path& p, const std::vector<std::uint8_t>& datos) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(datos.data()), static_cast<std::streamsize>(datos.size()));
}

inline unsigned modo(const fs::path& p) {
  std::error_code ec;
  return static_cast<unsigned>(fs::status(p, ec).permissions() & fs::perms::mask);
}

// About 3.5 KB: two tokens and the user object with names in several scripts and emoji.
inline std::string sesion_realista() {
  std::string jwt = "eyJhbGciOiJIUzI1NiIsImtpZCI6InNraXJvIiwidHlwIjoiSldUIn0.";
  for (int i = 0; i < 34; ++i) jwt += "eyJpc3MiOiJodHRwczovL3NraXJvLmV4YW1wbGUvYXV0aC92MSIsInN1YiI6";
  jwt += ".c2lnbmF0dXJlLW9mLXRoZS10b2tlbi1pcy1oZXJlLWFuZC1pdC1pcy1sb25n";
  return std::string(R"({"access_token":")") + jwt +
         R"(","token_type":"bearer","expires_in":3600,"expires_at":1797400000,"refresh_token":"v2n4kq7zp3xa",)"
         R"("user":{"id":"8f14e45f-ceea-467e-a9f4-3b1c2d5e6f70","aud":"authenticated","role":"authenticated",)"
         R"("email":"ñandú.pérez@empresa.example","email_confirmed_at":"2026-03-01T10:00:00.000Z","phone":"",)"
         R"("confirmed_at":"2026-03-01T10:00:00.000Z","last_sign_in_at":"2026-12-16T09:12:44.123Z",)"
         R"("app_metadata":{"provider":"email","providers":["email"]},)"
         R"("user_metadata":{"display_name":"Añoranza Ñandú 😀 名前 Ελληνικά 𝄞","email_verified":true,)"
         R"("phone_verified":false,"sub":"8f14e45f-ceea-467e-a9f4-3b1c2d5e6f70","avatar":"🦜🦜🦜🦜🦜🦜🦜🦜"},)"
         R"("identities":[{"identity_id":"0c3a7e2b-1d4f-4a8b-9c6d-5e7f8a9b0c1d","id":"8f14e45f-ceea-467e-a9f4-3b1c2d5e6f70",)"
         R"("user_id":"8f14e45f-ceea-467e-a9f4-3b1c2d5e6f70","identity_data":{"email":"ñandú.pérez@empresa.example",)"
         R"("email_verified":false,"phone_verified":false,"sub":"8f14e45f-ceea-467e-a9f4-3b1c2d5e6f70"},)"
         R"("provider":"email","last_sign_in_at":"2026-03-01T10:00:00.000Z","created_at":"2026-03-01T10:00:00.000Z",)"
         R"("updated_at":"2026-03-01T10:00:00.000Z","email":"ñandú.pérez@empresa.example"}],)"
         R"("created_at":"2026-03-01T10:00:00.000Z","updated_at":"2026-12-16T09:12:44.456Z","is_anonymous":false}})";
}

// A store, a folder and the real random source, for the logic tests.
struct Banco {
  AlmacenMemoria almacen;
  prueba_comun::CarpetaTemporal raiz;
  fs::path carpeta = raiz / "datos" / "com.dorem.skiroNusta";
  llavero::Entorno entorno{almacen, plataforma::bytes_aleatorios, [this] { return std::optional(carpeta); }};
};

}  // namespace skiro::pruebas
