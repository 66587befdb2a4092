/*
 * Checks start-up at two levels. The first tests call the functions directly: the context must be
 * built on a thread with a large enough stack, its inputs are validated, and a failure ends the
 * process with code 101 and a text on standard error. The last tests run the real program through
 * correr, with an environment they choose in full, and compare its exit code and error output.
 */
#include "arranque/arranque.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "configuracion/configuracion.hpp"
#include "tests/comun/carpeta_temporal.hpp"

extern char** environ;

namespace {

using skiro::shell::Contexto;

TEST(CrearContexto, ElHiloTieneOchoMiB) {
  // Written by the new thread and read after crear_contexto returns, which relies on that call
  // waiting for its builder to end.
  std::size_t pila = 0;
  auto c = skiro::crear_contexto([&] {
    pthread_attr_t a;
    // Asks for the attributes of the running thread, so the figure is the stack it really has and
    // not the one requested.
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
    return Contexto{};
  });
  // 8 × 1024 × 1024 bytes.
  EXPECT_EQ(pila, 8388608u);
}

TEST(CrearContexto, ElContextoLlevaLaPoliticaConLosHashes) {
  auto c = skiro::crear_contexto();
  ASSERT_NE(c.activos, nullptr);
  EXPECT_EQ(c.politica, skiro::configuracion::politica_seguridad());
  ASSERT_FALSE(c.activos->hashes.empty());
  // Rebuilds the start of the directive with the hashes in their stored order. The closing "; " in
  // the search makes sure that no other source follows them.
  std::string esperado = "script-src 'self'";
  for (auto h : c.activos->hashes) esperado += " " + std::string(h);
  EXPECT_NE(c.politica_html.find(esperado + "; "), std::string::npos) << c.politica_html;
}

// The system refuses the thread (as with no threads left): its text is reported.
std::optional<std::string> sin_hilos(std::size_t, const std::string&, const std::function<void()>&) {
  // A returned text means failure and nullopt success. The work passed in is never run, as no
  // thread exists.
  return std::string(std::strerror(EAGAIN));
}

TEST(CrearContextoMuerte, SinHiloSaleCon101) {
  // The call ends its process, so the check runs it in a child and matches the child's standard
  // error.
  EXPECT_EXIT(skiro::crear_contexto([] { return Contexto{}; }, &sin_hilos), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

// The platform's thread: the work runs there, on a stack of the size asked for; a stack
// the system cannot give is the system's error, and nothing runs.
TEST(CorrerEnHilo, PilaPedidaOElErrorDelSistema) {
  std::size_t pila = 0;
  bool otro_hilo = false;
  const auto principal = std::this_thread::get_id();
  auto r = skiro::plataforma::correr_en_hilo(skiro::kPilaContexto, "prueba-pila", [&] {
    otro_hilo = std::this_thread::get_id() != principal;
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
  });
  // An empty optional is the success case here: it would hold the error's text.
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(otro_hilo);
  // The system may round the size up, so only the lower bound is checked.
  EXPECT_GE(pila, skiro::kPilaContexto);
  bool corrio = false;
  // 2^50 bytes is 1 PiB, a stack that the system is expected to refuse.
  r = skiro::plataforma::correr_en_hilo(std::size_t{1} << 50, "prueba-enorme", [&] { corrio = true; });
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->empty());
  EXPECT_FALSE(corrio);
}

TEST(CrearContextoMuerte, FalloDelConstructorSaleCon101) {
  // The pattern wants the exception's own text first and the general message after it.
  EXPECT_EXIT(skiro::crear_contexto([]() -> Contexto { throw std::runtime_error("sin memoria"); }),
              ::testing::ExitedWithCode(101), "sin memoria\n.*el contexto generado falló durante su creación");
}

TEST(CrearContextoMuerte, VersionInvalidaSaleCon101) {
  // Starts from the configured inputs, so the version is the only thing wrong.
  auto e = skiro::entradas_configuradas();
  e.version = "0.1.x";
  EXPECT_EXIT(skiro::crear_contexto([e] { return skiro::generar_contexto(e); }), ::testing::ExitedWithCode(101),
              "versión no válida: 0.1.x");
}

TEST(GenerarContexto, ValoresReparseados) {
  EXPECT_NO_THROW(skiro::generar_contexto());
  struct Caso {
    std::string_view version, dev, patron;
  };
  // Each row breaks one input: a version of two parts, an address without a scheme, an empty
  // pattern, and a version part with a leading zero.
  for (const Caso& c : {Caso{"0.1", "http://localhost:1450", "main"}, Caso{"0.1.3", "localhost:1450", "main"},
                        Caso{"0.1.3", "http://localhost:1450", ""}, Caso{"01.1.3", "http://localhost:1450", "main"}}) {
    EXPECT_THROW(skiro::generar_contexto({c.version, c.dev, c.patron}), std::runtime_error) << c.version << c.dev;
  }
}

// The real program, without a display: start-up decisions and their exit codes.
struct Salida {
  // Stays -1 when the program could not be started or was ended by a signal, so it cannot be taken
  // for an exit code.
  int codigo = -1;
  std::string err;
};

// Runs the program with just the given environment; nothing is inherited from the test's own,
// DISPLAY included. It waits for the end and returns the code with what was written to standard
// error.
Salida correr(std::vector<std::string> args, std::vector<std::string> entorno) {
  std::vector<char*> argv;
  // Inserted before the pointers are collected, since inserting moves the strings and would leave
  // earlier pointers dangling.
  args.insert(args.begin(), SKIRO_BINARIO);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (auto& e : entorno) env.push_back(e.data());
  env.push_back(nullptr);
  auto tmp = std::filesystem::temp_directory_path() / ("arranque-" + std::to_string(getpid()) + ".err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard error goes to a file and not a pipe, so a long output cannot block the program while
  // this side only polls for its end.
  posix_spawn_file_actions_addopen(&fa, 2, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  Salida s;
  if (posix_spawn(&pid, SKIRO_BINARIO, &fa, nullptr, argv.data(), env.data()) != 0) return s;
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // With WNOHANG the result is 0 while the program runs, which lets the loop enforce its 30 second
  // limit.
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie stays. The status then says "signal", which
      // gives code -1 below.
      waitpid(pid, &st, 0);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream f(tmp);
  s.err.assign(std::istreambuf_iterator<char>(f), {});
  std::filesystem::remove(tmp);
  return s;
}

TEST(Arranque, ModoPruebaSinCarpetaValida) {
  // A folder that passes the test mode's checks, to show that the variable decides.
  const prueba_comun::CarpetaTemporal tmp;
  const auto& valida = tmp.ruta();
  std::ofstream(valida / ".skiro-nusta-prueba");
  const std::string switch_valido = "--skiro-nusta-prueba=" + valida.string();
  struct Caso {
    std::vector<std::string> args, entorno;
  };
  // The first row has the variable set but empty, which already turns test mode on. In the second
  // its bad folder wins over the valid switch. The last two show that a switch without a value is
  // an error too, wherever it stands.
  const std::vector<Caso> casos = {
      {{}, {"SKIRO_NUSTA_PRUEBA="}},
      {{switch_valido}, {"SKIRO_NUSTA_PRUEBA=/no/existe"}},
      {{"--skiro-nusta-prueba="}, {}},
      {{"--otro", "--skiro-nusta-prueba="}, {}},
  };
  for (const auto& c : casos) {
    auto entorno = c.entorno;
    entorno.push_back("HOME=/tmp");
    auto s = correr(c.args, entorno);  // no DISPLAY: a window would fail with 101
    EXPECT_EQ(s.codigo, 1) << s.err;
    EXPECT_EQ(s.err, "Carpeta de prueba inválida\n");
  }
}

TEST(Arranque, SinPantallaSale101) {
  // None of these turns test mode on, as the switch is matched with its case. Start-up goes on
  // until the missing display stops it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--SKIRO-NUSTA-PRUEBA=/tmp"}, {"--cualquier", "cosa"}}) {
    auto s = correr(args, {"HOME=/tmp"});
    EXPECT_EQ(s.codigo, 101) << s.err;
    EXPECT_NE(s.err.find("Skiro Nusta no pudo iniciar: "), std::string::npos) << s.err;
  }
}

}  // namespace
