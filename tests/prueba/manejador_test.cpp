#include "prueba/manejador.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "llavero/llavero.hpp"
#include "plataforma/credenciales.hpp"

namespace {

using skiro::json;
using skiro::resultado;
using namespace skiro::prueba;
using skiro::plataforma::Llamada;
using skiro::plataforma::Respuesta;

struct Contestado {
  int estado = 0;
  std::string cuerpo;
};

Llamada llamada(std::string nombre, json args, Contestado& c) {
  return Llamada{std::move(nombre), std::move(args),
                 Respuesta([&c](int estado, std::string cuerpo) {
                   c.estado = estado;
                   c.cuerpo = std::move(cuerpo);
                 }),
                 {}};
}

// Counts every call that would reach the credential store or the file system.
struct Almacen {
  int llamadas = 0;
  ComandosPrueba comandos() {
    return ComandosPrueba{
        .sesion_leer = [this]() -> resultado<json> { ++llamadas; return json("sesion guardada"); },
        .sesion_guardar = [this](std::string_view) -> resultado<json> { ++llamadas; return json(nullptr); },
        .sesion_borrar = [this]() -> resultado<json> { ++llamadas; return json(nullptr); },
        .copia_reemplazable = [] { return true; },
    };
  }
};

TEST(ManejadorPrueba, PantallaReportada) {
  struct Caso {
    std::vector<json> args;  // one call per entry
    std::uint8_t ui;
    int ultimo_estado;
  };
  const std::vector<Caso> casos = {
      {{{{"pantalla", "entrar"}}}, 1, 200},
      {{{{"pantalla", "actualizar"}}}, 2, 200},
      {{{{"pantalla", "entrar"}}, {{"pantalla", "actualizar"}}}, 2, 200},
      {{{{"pantalla", "actualizar"}}, {{"pantalla", "entrar"}}}, 1, 200},
      {{{{"pantalla", "Entrar"}}}, 0, 200},
      {{{{"pantalla", ""}}}, 0, 200},
      {{{{"pantalla", "x"}}}, 0, 200},
      {{{{"pantalla", "entrar"}}, {{"pantalla", "x"}}}, 1, 200},
      {{json::object()}, 0, 400},
      {{{{"pantalla", 1}}}, 0, 400},
      {{json(nullptr)}, 0, 400},
  };
  Almacen almacen;
  const auto comandos = almacen.comandos();
  for (const auto& c : casos) {
    Ui ui;
    Contestado r;
    for (const auto& a : c.args) {
      auto l = llamada("tolvek_prueba_ui", a, r);
      EXPECT_TRUE(manejador_prueba(l, ui, comandos));
    }
    EXPECT_EQ(ui.valor.load(), c.ui) << c.args.back();
    EXPECT_EQ(r.estado, c.ultimo_estado) << c.args.back();
    if (r.estado == 200) {
      EXPECT_EQ(r.cuerpo, "null");
    } else {
      EXPECT_NE(r.cuerpo.find("pantalla de tolvek_prueba_ui"), std::string::npos) << r.cuerpo;
    }
  }
  EXPECT_EQ(almacen.llamadas, 0);
}

TEST(ManejadorPrueba, SoloCincoComandos) {
  Almacen almacen;
  const auto comandos = almacen.comandos();
  Ui ui;
  for (const char* nombre : {"tolvek_cache_leer", "tolvek_cache_guardar", "tolvek_cache_borrar", "tolvek_modelo_estado",
                             "tolvek_modelo_bajar", "tolvek_transcribir", "tolvek_abrir_enlace", "tolvek_prueba_UI",
                             "plugin:updater|check"}) {
    Contestado r;
    {
      auto l = llamada(nombre, json{{"userId", "u"}, {"url", "https://x"}}, r);
      EXPECT_FALSE(manejador_prueba(l, ui, comandos)) << nombre;
      EXPECT_FALSE(l.respuesta.respondida()) << nombre;  // left to the shell's not-found answer
      l.respuesta.rechazar(404, "no encontrado");
    }
  }
  Contestado r;
  auto l = llamada("tolvek_copia_reemplazable", json::object(), r);
  EXPECT_TRUE(manejador_prueba(l, ui, comandos));
  EXPECT_EQ(r.cuerpo, "true");
  EXPECT_EQ(almacen.llamadas, 0);
}

TEST(ManejadorPrueba, ComandosDeSesionPasanPorSusCuerpos) {
  Almacen almacen;
  const auto comandos = almacen.comandos();
  Ui ui;
  struct Caso {
    const char* nombre;
    json args;
    int estado;
    std::string cuerpo;
  };
  for (const auto& c : std::vector<Caso>{{"tolvek_sesion_leer", json::object(), 200, "\"sesion guardada\""},
                                          {"tolvek_sesion_guardar", {{"value", "v"}}, 200, "null"},
                                          {"tolvek_sesion_guardar", json::object(), 400, ""},
                                          {"tolvek_sesion_borrar", json::object(), 200, "null"}}) {
    Contestado r;
    auto l = llamada(c.nombre, c.args, r);
    EXPECT_TRUE(manejador_prueba(l, ui, comandos));
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    if (c.estado == 200) {
      EXPECT_EQ(r.cuerpo, c.cuerpo);
    }
  }
  EXPECT_EQ(almacen.llamadas, 3);  // the refused call never reached the body
  EXPECT_EQ(ui.valor.load(), 0);
}

// The real session bodies in test mode against a store that records every call.
class AlmacenQueAnota : public skiro::plataforma::Llavero {
 public:
  int llamadas = 0;
  std::expected<std::optional<std::string>, skiro::plataforma::FalloCredencial> leer(std::string_view,
                                                                                    std::string_view) override {
    ++llamadas;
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
  skiro::llavero::Entorno e{almacen, [](std::span<std::uint8_t>) { return true; },
                            [] { return std::optional<std::filesystem::path>("/nada"); }, true};
  const ComandosPrueba comandos{
      .sesion_leer = [&] { return skiro::llavero::sesion_leer(e); },
      .sesion_guardar = [&](std::string_view v) { return skiro::llavero::sesion_guardar(e, v); },
      .sesion_borrar = [&] { return skiro::llavero::sesion_borrar(e); },
      .copia_reemplazable = [] { return false; },
  };
  Ui ui;
  struct Caso {
    const char* nombre;
    json args;
    int estado;
    std::string cuerpo;
  };
  for (const auto& c : std::vector<Caso>{{"tolvek_sesion_leer", json::object(), 200, "null"},
                                          {"tolvek_sesion_guardar", {{"value", "v"}}, 400, "\"sin_cuentas_en_prueba\""},
                                          {"tolvek_sesion_guardar", {{"value", std::string(70000, 'x')}}, 400,
                                           "\"sin_cuentas_en_prueba\""},
                                          {"tolvek_sesion_borrar", json::object(), 200, "null"}}) {
    Contestado r;
    auto l = llamada(c.nombre, c.args, r);
    EXPECT_TRUE(manejador_prueba(l, ui, comandos));
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    EXPECT_EQ(r.cuerpo, c.cuerpo) << c.nombre;
  }
  EXPECT_EQ(almacen.llamadas, 0);
}

}  // namespace
