// With no Secret Service to talk to, every command fails with its word and nothing is
// kept anywhere else: no plain-file fallback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "llavero/comandos.hpp"
#include "tests/comun/llamadas.hpp"
#include "tests/llavero/ayudas.hpp"

namespace {

using namespace skiro;
namespace fs = std::filesystem;

TEST(SinServicio, TodoFallaConSuPalabra) {
  // Point the session bus at nothing before the first use of the store in this process.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/skiro-bus", 1);
  const prueba_comun::CarpetaTemporal raiz;
  ::setenv("XDG_DATA_HOME", raiz.ruta().c_str(), 1);
  const auto no_disp = std::unexpected(codigo_error("credencial_no_disponible"));
  shell::TablaComandos t;
  llavero::agregar_comandos(t);
  using prueba_comun::correr;
  EXPECT_EQ(correr(t, "tolvek_sesion_leer"), no_disp);
  EXPECT_EQ(correr(t, "tolvek_sesion_guardar", json{{"value", "{}"}}), no_disp);
  EXPECT_EQ(correr(t, "tolvek_sesion_guardar", json{{"value", pruebas::sesion_realista()}}), no_disp);
  EXPECT_EQ(correr(t, "tolvek_sesion_borrar"), no_disp);
  EXPECT_EQ(correr(t, "tolvek_cache_guardar", json{{"userId", "u"}, {"value", "texto"}}), no_disp);
  EXPECT_EQ(correr(t, "tolvek_cache_leer", json{{"userId", "u"}}), json(nullptr));  // no file: the store is not asked
  // Nothing but the empty cache folder was written.
  for (const auto& e : fs::recursive_directory_iterator(raiz.ruta())) EXPECT_TRUE(e.is_directory()) << e.path();
}

}  // namespace
