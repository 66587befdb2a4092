// Start-up refusals of the real program, run without a display: every refusal must come
// before anything graphical is built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/prueba/comun.hpp"

namespace {

using namespace prueba_comun;

// The code stays -1 when the program could not be started or was ended by a signal, the kill at
// the time limit included. No case expects -1, so each of these fails its test.
struct Salida {
  int codigo = -1;
  std::string err;
};

// Runs the program with exactly these variables (no DISPLAY) and arguments; at most 20 s.
Salida correr(const std::vector<std::string>& variables, const std::vector<std::string>& args, const fs::path& home) {
  // The parent's environment is not inherited. Home and data folder lie inside the case's own
  // folder, so a run cannot reach the real user's files and a test can check whether
  // "datos-usuario" appeared.
  std::vector<std::string> env = variables;
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "datos-usuario").string());
  env.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, since a later push_back could move the
  // strings and leave them dangling. The arguments below follow the same order.
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string binario = SKIRO_BINARIO;
  std::vector<std::string> a = {binario};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);

  // With O_CLOEXEC the child keeps only the copy that dup2 places on descriptor 2, because dup2
  // clears the flag on the copy.
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int e = ::posix_spawn(&pid, binario.c_str(), &acciones, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  Salida s;
  if (e != 0) {
    ::close(tubo[0]);
    return s;
  }
  // One deadline for the whole run: each poll gets only the time left, so a program that keeps
  // printing cannot extend it.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  for (;;) {
    pollfd p{tubo[0], POLLIN, 0};
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a passed deadline is caught before
    // the call. A timeout and a poll error both end in the kill.
    if (resta.count() <= 0 || ::poll(&p, 1, static_cast<int>(resta.count())) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(tubo[0], buf, sizeof buf);
    // End of file comes once no write end is open, which is why the parent closed its own before
    // this loop.
    if (n <= 0) break;
    s.err.append(buf, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  // Reached after the kill as well, so the child is collected and does not stay behind as a
  // zombie.
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return s;
}

// These two are compared with the whole of stderr, so any extra line printed before a refusal
// fails the test.
const std::string kCarpetaInvalida = "Carpeta de prueba inválida\n";
const std::string kPasoInvalido = "Paso de prueba inválido\n";
// Passing every start-up check without a display ends at the shell's start.
const std::string kSinShell = "No se pudo iniciar la prueba instalada: ";

// A prepared test folder and a few variants beside it.
struct Carpetas {
  CarpetaTemporal t;
  // Built from t, so t has to stay declared before it.
  fs::path buena = t / "buena";
  Carpetas() {
    fs::create_directory(buena);
    // An empty regular file is enough as the marker; the rejected cases below remove it or swap it
    // for something else.
    escribir(buena / ".skiro-nusta-prueba", "");
  }
  fs::path nueva(const std::string& nombre) {
    fs::path p = t / nombre;
    fs::create_directory(p);
    escribir(p / ".skiro-nusta-prueba", "");
    return p;
  }
};

// With prefijo set only the start of stderr is compared, which leaves the cause printed after it
// free to vary. The name of the case goes into each failure message.
void esperar(const Salida& s, int codigo, const std::string& err_o_prefijo, bool prefijo, const std::string& caso) {
  EXPECT_EQ(s.codigo, codigo) << caso << ": " << s.err;
  if (prefijo) {
    EXPECT_TRUE(s.err.starts_with(err_o_prefijo)) << caso << ": " << s.err;
  } else {
    EXPECT_EQ(s.err, err_o_prefijo) << caso;
  }
}

TEST(ArranquePrueba, CarpetasRechazadas) {
  struct Caso {
    std::string nombre;
    std::function<void(Carpetas&, std::vector<std::string>&, std::vector<std::string>&)> preparar;
  };
  // Each case spoils one thing about a usable folder, or names a folder that is not usable. The
  // relative case takes the path from the root, so "/tmp/x" becomes "tmp/x" and lacks only its
  // leading slash.
  const std::vector<Caso> casos = {
      {"variable vacía con interruptor válido",
       [](Carpetas& c, auto& env, auto& args) {
         // A variable that is set but empty still counts as given: it is refused, and the valid
         // switch is not used in its place.
         env.push_back("SKIRO_NUSTA_PRUEBA=");
         args.push_back("--skiro-nusta-prueba=" + c.buena.string());
       }},
      {"interruptor vacío", [](Carpetas&, auto&, auto& args) { args.push_back("--skiro-nusta-prueba="); }},
      {"relativa", [](Carpetas& c, auto& env,
                      auto&) { env.push_back("SKIRO_NUSTA_PRUEBA=" + fs::relative(c.buena, "/").string()); }},
      {"no existe",
       [](Carpetas& c, auto& env, auto&) { env.push_back("SKIRO_NUSTA_PRUEBA=" + (c.t / "no").string()); }},
      {"es un archivo",
       [](Carpetas& c, auto& env, auto&) {
         escribir(c.t / "archivo", "");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + (c.t / "archivo").string());
       }},
      {"enlace a la carpeta",
       [](Carpetas& c, auto& env, auto&) {
         // The target is a fully prepared folder, so the link itself is the only reason to refuse
         // it.
         fs::create_directory_symlink(c.buena, c.t / "enlace");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + (c.t / "enlace").string());
       }},
      {"sin marcador",
       [](Carpetas& c, auto& env, auto&) {
         fs::remove(c.buena / ".skiro-nusta-prueba");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"marcador carpeta",
       [](Carpetas& c, auto& env, auto&) {
         fs::remove(c.buena / ".skiro-nusta-prueba");
         fs::create_directory(c.buena / ".skiro-nusta-prueba");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"marcador enlace",
       [](Carpetas& c, auto& env, auto&) {
         fs::remove(c.buena / ".skiro-nusta-prueba");
         // Empty and regular like a real marker, so that only the link in front of it is wrong.
         escribir(c.t / "m", "");
         fs::create_symlink(c.t / "m", c.buena / ".skiro-nusta-prueba");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"datos archivo",
       [](Carpetas& c, auto& env, auto&) {
         escribir(c.buena / "datos", "");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"datos enlace a carpeta",
       [](Carpetas& c, auto& env, auto&) {
         fs::create_directory(c.t / "otros");
         fs::create_directory_symlink(c.t / "otros", c.buena / "datos");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"preferencias carpeta",
       [](Carpetas& c, auto& env, auto&) {
         fs::create_directories(c.buena / "datos" / "preferencias.json");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"preferencias enlace a archivo",
       [](Carpetas& c, auto& env, auto&) {
         fs::create_directory(c.buena / "datos");
         // Readable, valid preferences, which shows that the link is refused whatever it leads to.
         escribir(c.t / "p.json", "null");
         fs::create_symlink(c.t / "p.json", c.buena / "datos" / "preferencias.json");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"la variable gana aunque el interruptor sea válido",
       [](Carpetas& c, auto& env, auto& args) {
         env.push_back("SKIRO_NUSTA_PRUEBA=" + (c.t / "no").string());
         args.push_back("--skiro-nusta-prueba=" + c.buena.string());
       }},
      {"carpeta y paso malos: solo la carpeta",
       [](Carpetas& c, auto& env, auto&) {
         // The exact comparison of stderr shows that the folder is checked first and that the bad
         // step is not reported as well.
         env.push_back("SKIRO_NUSTA_PRUEBA=" + (c.t / "no").string());
         env.push_back("SKIRO_NUSTA_PRUEBA_PASO=malo");
       }},
  };
  for (const auto& caso : casos) {
    // Fresh folders for each case, because the preparations delete markers and leave links behind.
    Carpetas c;
    std::vector<std::string> env, args;
    caso.preparar(c, env, args);
    esperar(correr(env, args, c.t.ruta()), 1, kCarpetaInvalida, false, caso.nombre);
  }
}

// Without a display a run cannot succeed, so passing the checks shows as the later failure: code
// 101 and the shell's message instead of code 1.
TEST(ArranquePrueba, CarpetasQuePasanLaComprobacion) {
  struct Caso {
    std::string nombre;
    std::function<void(Carpetas&, std::vector<std::string>&, std::vector<std::string>&)> preparar;
  };
  const std::vector<Caso> casos = {
      {"carpeta preparada",
       [](Carpetas& c, auto& env, auto&) { env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string()); }},
      {"por interruptor",
       [](Carpetas& c, auto&, auto& args) { args.push_back("--skiro-nusta-prueba=" + c.buena.string()); }},
      {"la variable gana sobre un interruptor malo",
       [](Carpetas& c, auto& env, auto& args) {
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
         args.push_back("--skiro-nusta-prueba=relativa");
       }},
      {"datos enlace roto",
       [](Carpetas& c, auto& env, auto&) {
         // A dangling link passes here, while the link to an existing folder is refused above.
         // carpeta_datos has an error of its own for it.
         fs::create_directory_symlink(c.t / "nada", c.buena / "datos");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"preferencias enlace roto",
       [](Carpetas& c, auto& env, auto&) {
         fs::create_directory(c.buena / "datos");
         fs::create_symlink(c.t / "nada", c.buena / "datos" / "preferencias.json");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
       }},
      {"padre enlazado",
       [](Carpetas& c, auto& env, auto&) {
         // The link points back to the folder that holds it, so padre/buena is buena itself. Links
         // are refused in the last part of the path, not in its parents.
         fs::create_directory_symlink(c.t.ruta(), c.t / "padre");
         env.push_back("SKIRO_NUSTA_PRUEBA=" + (c.t / "padre" / "buena").string());
       }},
      {"paso no UTF-8 cede al interruptor",
       [](Carpetas& c, auto& env, auto& args) {
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
         // The byte 0xff is never valid UTF-8. Such a value counts as absent and the switch
         // decides, unlike an empty value, which is refused in PasosRechazados.
         env.push_back("SKIRO_NUSTA_PRUEBA_PASO=\xff");
         args.push_back("--skiro-nusta-paso=reabrir");
       }},
      {"dos interruptores de paso: cuenta el primero",
       [](Carpetas& c, auto& env, auto& args) {
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
         // The same pair in the reverse order is refused in PasosRechazados, since only the first
         // switch is looked at.
         args.push_back("--skiro-nusta-paso=reabrir");
         args.push_back("--skiro-nusta-paso=malo");
       }},
      {"argumento no UTF-8",
       [](Carpetas& c, auto& env, auto& args) {
         env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
         // An unrelated argument that is not valid text must not stop the start-up.
         args.push_back("\xff\xfe--x");
       }},
  };
  for (const auto& caso : casos) {
    Carpetas c;
    std::vector<std::string> env, args;
    caso.preparar(c, env, args);
    esperar(correr(env, args, c.t.ruta()), 101, kSinShell, true, caso.nombre);
    // Nothing of the start-up writes into the test folder or the user's data folder.
    EXPECT_FALSE(existe_entrada(c.t / "datos-usuario")) << caso.nombre;
    EXPECT_FALSE(existe_entrada(c.buena / "resultado-primer-uso.json")) << caso.nombre;
  }
}

TEST(ArranquePrueba, PasosRechazados) {
  struct Caso {
    std::vector<std::string> env;
    std::vector<std::string> args;
  };
  // Step names must match exactly: a capital letter or a space on either side is enough for a
  // refusal. In the fifth case the unreadable variable gives way to the switch, whose upper-case
  // name is then refused.
  const std::vector<Caso> casos = {
      {{"SKIRO_NUSTA_PRUEBA_PASO=Reabrir"}, {}},
      {{"SKIRO_NUSTA_PRUEBA_PASO= reabrir"}, {}},
      {{"SKIRO_NUSTA_PRUEBA_PASO=reabrir "}, {}},
      {{"SKIRO_NUSTA_PRUEBA_PASO="}, {"--skiro-nusta-paso=reabrir"}},
      {{"SKIRO_NUSTA_PRUEBA_PASO=\xff"}, {"--skiro-nusta-paso=REABRIR"}},
      {{}, {"--skiro-nusta-paso=malo", "--skiro-nusta-paso=reabrir"}},
      {{}, {"--skiro-nusta-paso="}},
  };
  for (const auto& caso : casos) {
    Carpetas c;
    auto env = caso.env;
    // The folder is always a good one, so the step is the only thing that can be refused.
    env.push_back("SKIRO_NUSTA_PRUEBA=" + c.buena.string());
    esperar(correr(env, caso.args, c.t.ruta()), 1, kPasoInvalido, false,
            (caso.env.empty() ? "" : caso.env[0]) + (caso.args.empty() ? "" : " " + caso.args[0]));
  }
}

// The switch name is case-sensitive, so this is an ordinary run. It also ends with 101 for lack of
// a display, and only the text tells it from a run in test mode.
TEST(ArranquePrueba, InterruptorEnOtraCajaNoActivaLaPrueba) {
  Carpetas c;
  auto s = correr({}, {"--SKIRO-NUSTA-PRUEBA=" + c.buena.string()}, c.t.ruta());
  esperar(s, 101, "Skiro Nusta no pudo iniciar", true, "mayúsculas");
}

}  // namespace
