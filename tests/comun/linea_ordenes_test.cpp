/*
 * Checks the reading of a value from the program's arguments by its prefix, and the decision on
 * test mode that rests on a variable's value or on that same switch. Both tests pass their
 * arguments in directly, so the real command line and environment play no part.
 */
#include "comun/linea_ordenes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using skiro::valor_argumento;

struct Caso {
  std::vector<const char*> argv;
  // nullopt means that no argument starts with the prefix; an empty string means that one does,
  // with nothing after it.
  std::optional<std::string> esperado;
};

TEST(ValorArgumento, TablaDePrefijos) {
  const std::string_view prefijo = "--skiro-nusta-prueba=";
  const std::vector<Caso> casos = {
      {{"prog"}, std::nullopt},
      {{"prog", "--skiro-nusta-prueba=carpeta/a"}, "carpeta/a"},
      {{"prog", "--skiro-nusta-prueba="}, ""},
      {{"prog", "--SKIRO-NUSTA-PRUEBA=carpeta/a"}, std::nullopt},
      {{"prog", "x--skiro-nusta-prueba=carpeta/a"}, std::nullopt},
      {{"prog", "--skiro-nusta-prueba=/a", "--skiro-nusta-prueba=/b"}, "/a"},  // the first wins
      {{"--skiro-nusta-prueba=/cero"}, "/cero"},                               // argv[0] counts too
  };
  for (const auto& c : casos) {
    EXPECT_EQ(valor_argumento(c.argv, prefijo), c.esperado) << (c.argv.size() > 1 ? c.argv[1] : c.argv[0]);
  }
}

TEST(EnPrueba, LaVariablePresenteDecideAunqueEsteVacia) {
  std::vector<const char*> sin_interruptor = {"prog"};
  // An empty value still counts as present; only a null pointer means that the variable is not
  // set.
  EXPECT_TRUE(skiro::en_prueba(sin_interruptor, ""));
  EXPECT_FALSE(skiro::en_prueba(sin_interruptor, nullptr));
  std::vector<const char*> con_interruptor = {"prog", "--skiro-nusta-prueba=/t"};
  EXPECT_TRUE(skiro::en_prueba(con_interruptor, nullptr));
}

}  // namespace
