/*
 * Checks what a command table answers in test mode to the page's report of its screen and to the
 * session commands, which must leave the user's stored session alone. Both tests register the
 * commands with a Ui, send calls through correr with Modo::prueba and compare the answers. The
 * first also reads the value that the report leaves in the shared Ui. The second puts its own
 * store behind the session commands and needs its count of calls to stay at zero.
 */
#include "prueba/manejador.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "llavero/comandos.hpp"
#include "plataforma/credenciales.hpp"
#include "tests/comun/llamadas.hpp"

namespace {

using skiro::json;
using skiro::resultado;
using namespace skiro::prueba;
using prueba_comun::correr;
using skiro::shell::Modo;
using skiro::shell::TablaComandos;

TEST(ManejadorPrueba, PantallaReportada) {
  struct Caso {
    std::vector<json> args;  // one call per entry
    std::uint8_t ui;
    bool rechazada;  // the last call
  };
  // "entrar" leaves 1 and "actualizar" 2, whatever came before. Another text is accepted but
  // changes nothing: after "entrar", "x" still leaves 1. An argument that is missing or not text
  // is refused and keeps the value too.
  const std::vector<Caso> casos = {
      {{{{"pantalla", "entrar"}}}, 1, false},
      {{{{"pantalla", "actualizar"}}}, 2, false},
      {{{{"pantalla", "entrar"}}, {{"pantalla", "actualizar"}}}, 2, false},
      {{{{"pantalla", "actualizar"}}, {{"pantalla", "entrar"}}}, 1, false},
      {{{{"pantalla", "Entrar"}}}, 0, false},
      {{{{"pantalla", ""}}}, 0, false},
      {{{{"pantalla", "x"}}}, 0, false},
      {{{{"pantalla", "entrar"}}, {{"pantalla", "x"}}}, 1, false},
      {{json::object()}, 0, true},
      {{{{"pantalla", 1}}}, 0, true},
      {{json(nullptr)}, 0, true},
      {{{{"pantalla", "entrar"}}, {{"pantalla", nullptr}}}, 1, true},
  };
  for (const auto& c : casos) {
    // A new Ui for each case starts the value at 0; the table and the test share it.
    auto ui = std::make_shared<Ui>();
    TablaComandos t;
    agregar_comandos(t, ui);
    resultado<json> r;
    // The calls of a case run in order on one table, and r keeps the answer of the last.
    for (const auto& a : c.args) r = correr(t, "tolvek_prueba_ui", a, Modo::prueba);
    EXPECT_EQ(ui->valor.load(), c.ui) << c.args.back();
    if (c.rechazada) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("argumento pantalla de tolvek_prueba_ui"), std::string::npos) << r.error();
    } else {
      EXPECT_EQ(r, json(nullptr)) << c.args.back();
    }
    // The ordinary handler does not know the report.
    EXPECT_EQ(correr(t, "tolvek_prueba_ui", json{{"pantalla", "entrar"}}), std::unexpected("no manejado"));
  }
}

// The real session commands in test mode against a store that records every call.
class AlmacenQueAnota : public skiro::plataforma::Llavero {
 public:
  // Counts reads, writes and deletions together, so one check covers them all.
  int llamadas = 0;
  std::expected<std::optional<std::string>, skiro::plataforma::FalloCredencial> leer(std::string_view,
                                                                                     std::string_view) override {
    ++llamadas;
    // There is a session to be found: a read that reached the store would answer with this text
    // and not with null.
    return std::optional<std::string>("sesion del usuario");
  }
  std::expected<void, skiro::plataforma::FalloCredencial> guardar(std::string_view, std::string_view,
                                                                  std::string_view) override {
    ++llamadas;
    return {};
  }
  std::expected<bool, skiro::plataforma::FalloCredencial> borrar(std::string_view, std::string_view) override {
    ++llamadas;
    return true;
  }
};

TEST(ManejadorPrueba, LaSesionDelUsuarioNoSeToca) {
  AlmacenQueAnota almacen;
  // The environment refers to almacen and does not copy it, so the store is declared before the
  // table and outlives it.
  auto entorno = [&] {
    return skiro::llavero::Entorno{almacen, [](std::span<std::uint8_t>) { return true; },
                                   [] { return std::optional<std::filesystem::path>("/nada"); }, true};
  };
  TablaComandos t;
  skiro::llavero::agregar_comandos(t, entorno);
  agregar_comandos(t, std::make_shared<Ui>());
  struct Caso {
    const char* nombre;
    json args;
    resultado<json> respuesta;
  };
  // The argument is checked before the refusal: without a value the answer is the argument error,
  // while with one, of 1 or of 70000 characters, it is sin_cuentas_en_prueba.
  const std::vector<Caso> casos = {
      {"tolvek_sesion_leer", json::object(), json(nullptr)},
      {"tolvek_sesion_guardar", {{"value", "v"}}, std::unexpected("sin_cuentas_en_prueba")},
      {"tolvek_sesion_guardar", {{"value", std::string(70000, 'x')}}, std::unexpected("sin_cuentas_en_prueba")},
      {"tolvek_sesion_guardar", json::object(),
       std::unexpected(skiro::shell::texto_error_argumento("tolvek_sesion_guardar", "value", "string", "nada"))},
      {"tolvek_sesion_borrar", json::object(), json(nullptr)},
      {"tolvek_cache_leer", {{"userId", "u"}}, std::unexpected("no manejado")},
      {"tolvek_cache_guardar", {{"userId", "u"}, {"value", "v"}}, std::unexpected("no manejado")},
  };
  for (const auto& c : casos) EXPECT_EQ(correr(t, c.nombre, c.args, Modo::prueba), c.respuesta) << c.nombre;
  // Checked after all the cases, since a right answer alone would not show that the store was left
  // alone.
  EXPECT_EQ(almacen.llamadas, 0);
}

}  // namespace
