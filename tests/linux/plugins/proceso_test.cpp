// The process plug-in's restart replaces the process by the same program with the same
// arguments.
#include <gtest/gtest.h>

#include "plataforma/proceso.hpp"
#include "shell/plugins/proceso.hpp"
#include "tests/plugins/apoyo.hpp"

using namespace apoyo;

namespace {

// The helper ends with 3 if the restart call returns and with 0 on its second run. Since a
// replaced process keeps its id, the wait in correr gets the second run's code.
TEST(Proceso, ReinicioReemplazaElProcesoConLosMismosArgumentos) {
  CarpetaTemporal c;
  auto salida = c.ruta() / "registro";
  std::string ayudante = REINICIO_AYUDANTE;
  int codigo = correr({ayudante, salida.string(), "--skiro-nusta-x=1", "con espacio", ""});
  EXPECT_EQ(codigo, 0);
  std::stringstream s(leer(salida));
  std::string primera, segunda, sobra;
  std::getline(s, primera);
  std::getline(s, segunda);
  EXPECT_FALSE(std::getline(s, sobra));
  // Drops only the first word, so "primera 812 /x [a]" and "segunda 812 /x [a]" both become "812
  // /x [a]".
  auto resto = [](const std::string& l) { return l.substr(l.find(' ') + 1); };
  EXPECT_TRUE(primera.starts_with("primera ")) << primera;
  EXPECT_TRUE(segunda.starts_with("segunda ")) << segunda;
  // Same process id, same program file, same arguments (argv[0] included).
  EXPECT_EQ(resto(primera), resto(segunda));
  EXPECT_NE(primera.find("[con espacio] []"), std::string::npos) << primera;
}

TEST(Proceso, LeeSusPropiosArgumentos) {
  auto args = skiro::plataforma::proceso::argumentos_propios();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(fs::path(args[0]).filename(), "prueba_proceso");
}

// A false return must leave the call unanswered, so that the command stays open for someone else;
// here the test then answers it itself.
TEST(Proceso, OtrosComandosNoSonSuyos) {
  ServiciosPrueba servicios;
  auto r = std::make_shared<Respondido>();
  auto plugin = skiro::shell::proceso::crear_plugin();
  EXPECT_EQ(plugin->nombre(), "process");
  auto l = llamada("plugin:process|exit", json::object(), r);
  EXPECT_FALSE(plugin->manejar("exit", l, servicios));
  EXPECT_FALSE(l.respuesta.respondida());
  l.respuesta.ok(nullptr);
}

}  // namespace
