// Saves cut short by a kill at a random moment, and two processes saving at once: the
// reader must always find the old text or the new one, never a file it cannot decrypt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/llavero/ayudas.hpp"

namespace {

using namespace skiro;
namespace ll = skiro::llavero;

// Different lengths, so a torn mix could not even pass for either by its size.
std::string texto(char c, std::size_t n) { return std::string(n, c); }

[[noreturn]] void guardar_sin_fin(const ll::Entorno& e, const std::string& a, const std::string& b) {
  for (unsigned i = 0;; ++i) (void)ll::cache_guardar(e, "u", (i % 2 == 0) ? a : b);
}

TEST(Choque, MuerteEnCualquierMomento) {
  pruebas::Banco banco;
  const std::string a = texto('a', 150000), b = texto('b', 230000);
  ASSERT_EQ(ll::cache_guardar(banco.entorno, "u", a), json(nullptr));  // the key exists before the fork
  std::mt19937 azar(12345);
  std::uniform_int_distribution<int> espera(0, 4000);  // microseconds
  for (int vuelta = 0; vuelta < 150; ++vuelta) {
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) guardar_sin_fin(banco.entorno, a, b);
    std::this_thread::sleep_for(std::chrono::microseconds(espera(azar)));
    ::kill(hijo, SIGKILL);
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    const auto leido = ll::cache_leer(banco.entorno, "u");
    ASSERT_TRUE(leido) << "vuelta " << vuelta << ": " << leido.error();
    const auto& t = leido->get_ref<const std::string&>();
    ASSERT_TRUE(t == a || t == b) << "vuelta " << vuelta << ", largo " << t.size();
  }
}

TEST(Choque, DosProcesosGuardandoALaVez) {
  pruebas::Banco banco;
  const std::string a1 = texto('c', 120000), b1 = texto('d', 90000);
  const std::string a2 = texto('e', 200000), b2 = texto('f', 60000);
  ASSERT_EQ(ll::cache_guardar(banco.entorno, "u", a1), json(nullptr));
  pid_t hijos[2];
  hijos[0] = ::fork();
  ASSERT_GE(hijos[0], 0);
  if (hijos[0] == 0) guardar_sin_fin(banco.entorno, a1, b1);
  hijos[1] = ::fork();
  ASSERT_GE(hijos[1], 0);
  if (hijos[1] == 0) guardar_sin_fin(banco.entorno, a2, b2);

  int lecturas = 0;
  std::string fallo;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < fin && fallo.empty()) {
    const auto leido = ll::cache_leer(banco.entorno, "u");
    if (!leido) {
      fallo = leido.error();
    } else {
      const auto& t = leido->get_ref<const std::string&>();
      if (t != a1 && t != b1 && t != a2 && t != b2) fallo = "texto mezclado";
    }
    ++lecturas;
  }
  for (pid_t h : hijos) {
    ::kill(h, SIGKILL);
    ::waitpid(h, nullptr, 0);
  }
  EXPECT_EQ(fallo, "") << "after " << lecturas << " reads";
  EXPECT_GT(lecturas, 10);
  EXPECT_TRUE(ll::cache_leer(banco.entorno, "u"));
}

// A stopped instance that holds the lock does not hang the save for good.
TEST(Choque, BloqueoAjenoTieneLimite) {
  pruebas::Banco banco;
  ASSERT_EQ(ll::cache_guardar(banco.entorno, "u", "viejo"), json(nullptr));
  const auto ruta = ll::ruta_cache(banco.entorno, "u");
  ASSERT_TRUE(ruta);
  const std::string tmp = ruta->string() + ".tmp";
  const int ajeno = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(ajeno, 0);
  ASSERT_EQ(::flock(ajeno, LOCK_EX), 0);  // another open file: a lock of its own
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(ll::cache_guardar(banco.entorno, "u", "nuevo"), std::unexpected(codigo_error("cache_no_disponible")));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  EXPECT_EQ(ll::cache_leer(banco.entorno, "u"), json("viejo"));
  ::close(ajeno);
  EXPECT_EQ(ll::cache_guardar(banco.entorno, "u", "nuevo"), json(nullptr));
  EXPECT_EQ(ll::cache_leer(banco.entorno, "u"), json("nuevo"));
}

}  // namespace
