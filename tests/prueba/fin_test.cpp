// The end of a test run: the first of its ends (the step's outcome, a job that threw, a
// request to close) writes the result file and gives the exit code; a later one does nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "comun.hpp"
#include "prueba/inicio.hpp"
#include "shell/runtime.hpp"
#include "tests/comun/servicios.hpp"

namespace {

using namespace prueba_comun;
using skiro::json;
using skiro::prueba::FinCorrida;

std::string objeto_error(const std::string& error) { return "{\n  \"error\": \"" + error + "\",\n  \"ok\": false\n}"; }

class Fin : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(carpeta_);
    escribir(carpeta_ / ".skiro-nusta-prueba", "");
    ASSERT_NE(err_, nullptr);
  }
  void TearDown() override { std::fclose(err_); }

  std::shared_ptr<FinCorrida> fin() {
    return std::make_shared<FinCorrida>(std::make_shared<const skiro::prueba::CarpetaPrueba>(abrir(carpeta_)),
                                        "primer-uso", err_);
  }

  // What the run wrote to its standard error.
  std::string err() {
    std::fflush(err_);
    std::rewind(err_);
    std::string t;
    for (int c; (c = std::fgetc(err_)) != EOF;) t.push_back(static_cast<char>(c));
    return t;
  }

  std::optional<std::string> resultado() const { return leer(carpeta_ / "resultado-primer-uso.json"); }

  const CarpetaTemporal dir_;
  const fs::path carpeta_ = dir_.ruta() / "prueba";
  std::FILE* err_ = std::tmpfile();
};

// The exit code the call ended the run with; nothing when it came back without ending it.
template <typename F>
std::optional<int> codigo_de(F&& f) {
  try {
    f();
  } catch (const Terminado& t) {
    return t.codigo;
  }
  return std::nullopt;
}

TEST_F(Fin, UnPedidoDeCierreEsUnaCorridaFallidaQueNombraLaSenal) {
  const std::pair<const char*, const char*> casos[] = {
      {"SIGTERM", "interrumpida por SIGTERM"},
      {"SIGINT", "interrumpida por SIGINT"},
      {"SIGHUP", "interrumpida por SIGHUP"},
      {"", "interrumpida: ventana cerrada"},
  };
  for (const auto& [motivo, error] : casos) {
    SCOPED_TRACE(motivo);
    ServiciosPrueba s;
    auto f = fin();
    EXPECT_EQ(codigo_de([&] { skiro::prueba::cierre_en_prueba(s, *f, motivo); }), std::optional<int>(1));
    EXPECT_EQ(resultado(), objeto_error(error));
  }
  EXPECT_EQ(err(), "");
}

// Whichever end comes first is the run's: a signal after the step's result changes nothing,
// nor does the step's result after a signal, nor a job that throws after either.
TEST_F(Fin, SoloCuentaElPrimerFin) {
  const json pasa{{"ok", true}, {"pantalla", "entrar"}};
  {
    ServiciosPrueba s;
    auto f = fin();
    EXPECT_EQ(codigo_de([&] { f->terminar(s, pasa); }), std::optional<int>(0));
    const auto escrito = resultado();
    EXPECT_EQ(codigo_de([&] { skiro::prueba::cierre_en_prueba(s, *f, "SIGTERM"); }), std::nullopt);
    EXPECT_EQ(codigo_de([&] { skiro::prueba::fallo_en_prueba(s, *f, "trabajo en x falló"); }), std::nullopt);
    EXPECT_EQ(resultado(), escrito);
    ASSERT_TRUE(escrito);
    EXPECT_EQ(json::parse(*escrito), pasa);
  }
  {
    ServiciosPrueba s;
    auto f = fin();
    EXPECT_EQ(codigo_de([&] { skiro::prueba::cierre_en_prueba(s, *f, "SIGINT"); }), std::optional<int>(1));
    EXPECT_EQ(codigo_de([&] { f->terminar(s, pasa); }), std::nullopt);
    EXPECT_EQ(resultado(), objeto_error("interrumpida por SIGINT"));
  }
}

// Where the result file cannot be written, the run says why on its standard error and the
// exit code is 1 all the same.
TEST_F(Fin, SinArchivoDeResultadoLoDiceYSaleConUno) {
  fs::create_directory(carpeta_ / "resultado-primer-uso.json");
  ServiciosPrueba s;
  auto f = fin();
  EXPECT_EQ(codigo_de([&] { skiro::prueba::cierre_en_prueba(s, *f, "SIGHUP"); }), std::optional<int>(1));
  EXPECT_EQ(err(), "resultado_redirigido\n");
  EXPECT_TRUE(fs::is_empty(carpeta_ / "resultado-primer-uso.json"));
}

// Ends the process as the shell does, with the code, from whatever thread asks.
class ServiciosQueSalen final : public skiro::shell::Servicios {
 public:
  void emitir(std::string_view, const json&) override {}
  void en_hilo_principal(std::function<void()> f) override { f(); }
  void lanzar_tarea(std::function<void()> f) override { f(); }
  void lanzar_bloqueante(std::function<void()> f) override { f(); }
  [[noreturn]] void terminar(int codigo) override { std::_Exit(codigo); }
};

// A job of the run's pools that throws ends the run from the pool's thread: the job's line on
// standard error, a failed result naming it, exit code 1; the step it interrupts never ends.
TEST_F(Fin, UnTrabajoQueLanzaTerminaLaCorridaComoFallida) {
  auto f = fin();  // the death test's child is forked: it writes into this case's folder
  EXPECT_EXIT(
      {
        ServiciosQueSalen s;
        skiro::shell::Pool pool(2, "prueba-corrida",
                                [&](const std::string& linea) { skiro::prueba::fallo_en_prueba(s, *f, linea); });
        pool.lanzar([] { throw std::runtime_error("roto"); });
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::ExitedWithCode(1), "trabajo en prueba-corrida falló: roto");
  EXPECT_EQ(resultado(), objeto_error("trabajo en prueba-corrida falló: roto"));
}

}  // namespace
