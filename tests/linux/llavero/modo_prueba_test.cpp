// The session commands under the process's own test-mode switch, set in this process's
// environment and arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "comun/linea_ordenes.hpp"
#include "llavero/comandos.hpp"
#include "shell/comandos.hpp"
#include "tests/comun/llamadas.hpp"

namespace {

using namespace skiro;
namespace ll = skiro::llavero;

// The process's own switch, through the commands: the variable with an empty value,
// and the argument. Either way the store is never reached.
TEST(Sesion, ModoPruebaDelProceso) {
  static const char* con_argumento[] = {"skiro-nusta", "--skiro-nusta-prueba=carpeta/prueba"};
  static const char* sin_argumento[] = {"skiro-nusta"};
  for (int via = 0; via < 2; ++via) {
    SCOPED_TRACE(via == 0 ? "variable" : "argumento");
    if (via == 0) {
      ::setenv("SKIRO_NUSTA_PRUEBA", "", 1);
      guardar_argumentos(1, const_cast<char**>(sin_argumento));
    } else {
      ::unsetenv("SKIRO_NUSTA_PRUEBA");
      guardar_argumentos(2, const_cast<char**>(con_argumento));
    }
    ASSERT_TRUE(en_prueba());
    EXPECT_TRUE(ll::entorno_sistema().prueba);
    shell::TablaComandos t;
    llavero::agregar_comandos(t);
    EXPECT_EQ(prueba_comun::correr(t, "tolvek_sesion_leer"), json(nullptr));
    EXPECT_EQ(prueba_comun::correr(t, "tolvek_sesion_guardar", json{{"value", "x"}}),
              std::unexpected(codigo_error("sin_cuentas_en_prueba")));
    EXPECT_EQ(prueba_comun::correr(t, "tolvek_sesion_borrar"), json(nullptr));
  }
  ::unsetenv("SKIRO_NUSTA_PRUEBA");
  guardar_argumentos(1, const_cast<char**>(sin_argumento));
  EXPECT_FALSE(ll::entorno_sistema().prueba);
}

}  // namespace
