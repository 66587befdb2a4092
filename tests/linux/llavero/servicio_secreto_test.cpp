// The real credential store (Secret Service). Runs only inside the private session that
// scripts/entorno-grafico.sh sets up, so it never touches a developer's own keyring.
#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include "plataforma/linux/esquema_llavero.hpp"

#include <cstdlib>
#include <regex>

#include "comun/huella.hpp"
#include "llavero/comandos.hpp"
#include "tests/comun/llamadas.hpp"
#include "tests/llavero/ayudas.hpp"

namespace {

using namespace skiro;
namespace ll = skiro::llavero;
namespace fs = std::filesystem;

bool entorno_privado() {
  const char* v = std::getenv("SKIRO_ENTORNO_LISTO");
  return v != nullptr && std::string_view(v) == "1";
}

#define SOLO_EN_ENTORNO_PRIVADO() \
  if (!entorno_privado()) GTEST_SKIP() << "run under scripts/entorno-grafico.sh (private keyring)"

void plantar_bytes(const char* servicio, const char* cuenta, std::string_view bytes) {
  SecretValue* v = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  GError* err = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(skiro::plataforma::esquema_llavero(), SECRET_COLLECTION_DEFAULT,
                                                "plantado", v, nullptr, &err, "service", servicio, "account", cuenta,
                                                nullptr));
  secret_value_unref(v);
  ASSERT_EQ(err, nullptr);
}

std::string repetir(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

TEST(ServicioSecreto, EntradasYSuLimite) {
  SOLO_EN_ENTORNO_PRIVADO();
  auto& l = plataforma::llavero_sistema();
  const std::string s = "com.dorem.skiroNusta.pruebas.limite";
  const std::string c = "cuenta";
  ASSERT_TRUE(l.borrar(s, c));
  const auto nada = l.leer(s, c);
  ASSERT_TRUE(nada);
  EXPECT_FALSE(nada->has_value());

  struct Caso {
    std::string texto;
    bool cabe;
  };
  const std::vector<Caso> casos = {
      {"", true},
      {std::string(1280, 'a'), true},
      {std::string(1281, 'b'), false},
      {repetir("😀", 640), true},
      {repetir("😀", 641), false},
      {std::string("nul\0dentro", 10), true},
      {repetir("ñ", 1280), true},
  };
  std::string actual = "inicial";
  ASSERT_TRUE(l.guardar(s, c, actual));
  for (const auto& k : casos) {
    SCOPED_TRACE(k.texto.size());
    EXPECT_EQ(l.guardar(s, c, k.texto).has_value(), k.cabe);
    if (k.cabe) actual = k.texto;
    const auto leido = l.leer(s, c);
    ASSERT_TRUE(leido);
    ASSERT_TRUE(leido->has_value());
    EXPECT_EQ(**leido, actual);  // a refused text leaves the old one
  }
  EXPECT_EQ(l.borrar(s, c), true);
  EXPECT_EQ(l.borrar(s, c), false);
}

TEST(ServicioSecreto, BytesQueNoSonTextoSonUnFallo) {
  SOLO_EN_ENTORNO_PRIVADO();
  plantar_bytes("com.dorem.skiroNusta.pruebas.bytes", "tolvek_cache_key", "\xff\xfe\x00\x41");
  auto& l = plataforma::llavero_sistema();
  EXPECT_FALSE(l.leer("com.dorem.skiroNusta.pruebas.bytes", "tolvek_cache_key"));
  ll::Entorno e{l, plataforma::bytes_aleatorios, [] { return std::nullopt; }};
  e.servicio = "com.dorem.skiroNusta.pruebas.bytes";
  EXPECT_EQ(ll::clave_cache(e).error(), "credencial_no_disponible");
  EXPECT_EQ(l.borrar(e.servicio, "tolvek_cache_key"), true);
}

// The commands on the process's own store, folder, random source and test-mode switch
// (entorno_sistema, as the command bodies take it), under a service name of their own:
// other suites drive the real program against the same keyring at the same time.
TEST(ServicioSecreto, ComandosSobreElAlmacenReal) {
  SOLO_EN_ENTORNO_PRIVADO();
  const prueba_comun::CarpetaTemporal raiz;
  ::setenv("XDG_DATA_HOME", raiz.ruta().c_str(), 1);
  ::unsetenv("SKIRO_NUSTA_PRUEBA");
  const std::string servicio = "com.dorem.skiroNusta.pruebas.comandos";
  const auto entorno = [&] {
    auto e = ll::entorno_sistema();
    e.servicio = servicio;
    return e;
  };
  auto& l = plataforma::llavero_sistema();

  const std::string sesion = pruebas::sesion_realista();
  for (const std::string& v : {std::string(), std::string(1280, 's'), sesion, repetir("ü😀", 8000)}) {
    SCOPED_TRACE(v.size());
    ASSERT_EQ(ll::sesion_guardar(entorno(), v), json(nullptr));
    EXPECT_EQ(ll::sesion_leer(entorno()), json(v));
  }
  ASSERT_EQ(ll::sesion_guardar(entorno(), sesion), json(nullptr));
  EXPECT_TRUE(l.leer(servicio, "tolvek_sesion_skiro_a2")->has_value() ||
              l.leer(servicio, "tolvek_sesion_skiro_b2")->has_value());  // spread over entries

  // Test mode keeps its hands off: the stored session survives a save and a delete.
  ::setenv("SKIRO_NUSTA_PRUEBA", "", 1);
  EXPECT_EQ(ll::sesion_leer(entorno()), json(nullptr));
  EXPECT_EQ(ll::sesion_guardar(entorno(), "otra"), std::unexpected(codigo_error("sin_cuentas_en_prueba")));
  EXPECT_EQ(ll::sesion_borrar(entorno()), json(nullptr));
  ::unsetenv("SKIRO_NUSTA_PRUEBA");
  EXPECT_EQ(ll::sesion_leer(entorno()), json(sesion));

  EXPECT_EQ(ll::sesion_borrar(entorno()), json(nullptr));
  EXPECT_EQ(ll::sesion_leer(entorno()), json(nullptr));
  EXPECT_FALSE(l.leer(servicio, "tolvek_sesion_skiro_a1")->has_value());
  EXPECT_FALSE(l.leer(servicio, "tolvek_sesion_skiro_b1")->has_value());

  ASSERT_TRUE(l.borrar(servicio, ll::kCuentaClave));
  EXPECT_EQ(ll::cache_leer(entorno(), "usuario-1"), json(nullptr));
  EXPECT_FALSE(l.leer(servicio, ll::kCuentaClave)->has_value());  // no key made for nothing
  ASSERT_EQ(ll::cache_guardar(entorno(), "usuario-1", "{\"threads\":[]}"), json(nullptr));
  EXPECT_EQ(ll::cache_leer(entorno(), "usuario-1"), json("{\"threads\":[]}"));
  const auto clave = l.leer(servicio, ll::kCuentaClave);
  ASSERT_TRUE(clave && clave->has_value());
  EXPECT_TRUE(std::regex_match(**clave, std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(fs::exists(raiz / "com.dorem.skiroNusta" / (skiro::huella::sha256_hex("usuario-1") + ".cache")));
  EXPECT_EQ(ll::cache_borrar(entorno(), "usuario-1"), json(nullptr));
  EXPECT_EQ(ll::cache_leer(entorno(), "usuario-1"), json(nullptr));
  EXPECT_TRUE(l.leer(servicio, ll::kCuentaClave)->has_value());  // the key stays

  ASSERT_TRUE(l.borrar(servicio, ll::kCuentaClave));
}

// The commands themselves on the real store, only where no other suite can
// disturb them: the shell's end-to-end run saves and deletes the real entries, and two
// first uses at once would each draw a cache key.
TEST(ServicioSecreto, CuerposDeLosComandos) {
  SOLO_EN_ENTORNO_PRIVADO();
  const prueba_comun::CarpetaTemporal raiz;
  ::setenv("XDG_DATA_HOME", raiz.ruta().c_str(), 1);
  ::unsetenv("SKIRO_NUSTA_PRUEBA");
  shell::TablaComandos t;
  llavero::agregar_comandos(t);
  using prueba_comun::correr;
  const json usuario = {{"userId", "llavero-prueba-cuerpos"}};
  const auto leida = correr(t, "tolvek_sesion_leer");
  EXPECT_TRUE(leida.has_value()) << leida.error();  // the store answers
  EXPECT_EQ(correr(t, "tolvek_cache_leer", usuario), json(nullptr));
  EXPECT_EQ(correr(t, "tolvek_cache_borrar", usuario), json(nullptr));
  EXPECT_EQ(correr(t, "tolvek_cache_guardar", json{{"userId", ""}, {"value", "x"}}),
            std::unexpected(codigo_error("usuario_no_valido")));
  ::setenv("SKIRO_NUSTA_PRUEBA", "", 1);
  EXPECT_EQ(correr(t, "tolvek_sesion_leer"), json(nullptr));
  EXPECT_EQ(correr(t, "tolvek_sesion_guardar", json{{"value", "x"}}),
            std::unexpected(codigo_error("sin_cuentas_en_prueba")));
  EXPECT_EQ(correr(t, "tolvek_sesion_borrar"), json(nullptr));
  ::unsetenv("SKIRO_NUSTA_PRUEBA");
}

}  // namespace
