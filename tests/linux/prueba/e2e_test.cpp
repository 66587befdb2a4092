// The real program in test mode under the test display: a loopback HTTPS manifest server,
// a minisign key pair made here, a signed "installer" that leaves a marker.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "comun/base64.hpp"
#include "llavero/llavero.hpp"
#include "plataforma/credenciales.hpp"
#include "servidor_prueba.hpp"
#include "shell/plugins/actualizador.hpp"
#include "tests/prueba/comun.hpp"

extern char** environ;

namespace {

using namespace prueba_comun;
using skiro::json;

constexpr const char* kRutaCanal = "/downloads/apps/win/skiro_nusta/latest.json";

int sistema(const std::string& orden) {
  const int r = std::system(orden.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

struct Corrida {
  int codigo = -1;
  std::string err;
  bool grupo_vacio = false;   // no process of the program's group left behind
  int ventanas_visibles = 0;  // program windows seen mapped on the display during the run
};

// Windows of this program run that are mapped on the test display right now. Other GUI
// suites may share the display, so windows are matched by their owner's process id.
int ventanas_visibles(pid_t pid) {
  const std::string orden =
      "for w in $(xwininfo -root -tree 2>/dev/null | awk '/\"Skiro Nusta\"/{print $1}'); do "
      "xprop -id \"$w\" _NET_WM_PID 2>/dev/null | grep -qx '_NET_WM_PID(CARDINAL) = " +
      std::to_string(pid) + "' && xwininfo -id \"$w\" 2>/dev/null | grep -c IsViewable; done";
  std::FILE* p = ::popen(orden.c_str(), "r");
  if (p == nullptr) return 0;
  int total = 0, n = 0;
  while (std::fscanf(p, "%d", &n) == 1) total += n;
  ::pclose(p);
  return total;
}

// Everything one suite run shares: the server, the key pair, the installers.
class E2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new CarpetaTemporal();
    llavero_propio();
    servidor_ = new skiro::prueba::ServidorHttps(base_->ruta() / "servidor");
    const fs::path k = base_->ruta() / "claves";
    fs::create_directory(k);
    ASSERT_EQ(sistema("minisign -G -W -f -p " + (k / "pub").string() + " -s " + (k / "sec").string() + " >/dev/null"),
              0);
    clave_ = skiro::base64::codificar(*leer(k / "pub"));
  }
  static void TearDownTestSuite() {
    delete servidor_;
    for (pid_t p : {llavero_pid_, bus_pid_}) {
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
    }
    delete base_;
  }

  static pid_t lanzar(std::vector<std::string> args, int entrada) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    if (entrada >= 0) posix_spawn_file_actions_adddup2(&acciones, entrada, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acciones);
    return pid;
  }

  // A session bus and an unlocked keyring of this suite's own. The program uses its real
  // service name, so the shared session keyring would race with other suites (and the
  // session planted here would clobber theirs).
  static void llavero_propio() {
    const fs::path dir = base_->ruta() / "llavero";
    fs::create_directories(dir / "runtime");
    ::chmod((dir / "runtime").c_str(), 0700);
    const std::string direccion = "unix:path=" + (dir / "bus").string();
    bus_pid_ = lanzar({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + direccion}, -1);
    ASSERT_GT(bus_pid_, 0);
    for (int i = 0; i < 100 && !existe_entrada(dir / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", direccion.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "datos").c_str(), 1);
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    llavero_pid_ = lanzar({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, tubo[0]);
    ::close(tubo[0]);
    ASSERT_EQ(::write(tubo[1], "\n", 1), 1);  // the empty password of a new login keyring
    ::close(tubo[1]);
    ASSERT_GT(llavero_pid_, 0);
    bool listo = false;
    for (int i = 0; i < 100 && !listo; ++i) {
      listo = sistema(
                  "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                  "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
                  "| grep -q 'boolean true'") == 0;
      if (!listo) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(listo) << "no private keyring";
  }

  void SetUp() override {
    caso_ = std::make_unique<CarpetaTemporal>();
    carpeta_ = caso_->ruta() / "prueba";
    fs::create_directory(carpeta_);
    escribir(carpeta_ / ".skiro-nusta-prueba", "");
    home_ = caso_->ruta() / "home";
    // The user's own data: an offline cache file the test mode must never touch.
    fs::create_directories(home_ / "datos" / "com.dorem.skiroNusta");
    escribir(home_ / "datos" / "com.dorem.skiroNusta" / "usuario.cache", "cifrado");
    foto_inicial_ = foto_datos_usuario();
    manifiesto("0.1.3", false);
  }

  // The manifest the server gives: `version`, and an installer signed by our key (the
  // served bytes altered after signing when `alterado`).
  void manifiesto(const std::string& version, bool alterado) {
    const fs::path inst = caso_->ruta() / "instalador.sh";
    marcador_ = caso_->ruta() / "instalado";
    escribir(inst, "#!/bin/sh\necho instalado > '" + marcador_.string() + "'\n");
    const fs::path k = base_->ruta() / "claves";
    ASSERT_EQ(sistema("minisign -S -s " + (k / "sec").string() + " -m " + inst.string() + " -x " + inst.string() +
                      ".minisig -t 'skiro-nusta " + version + " linux-x86_64' >/dev/null"),
              0);
    if (alterado) escribir(inst, "#!/bin/sh\necho alterado > '" + marcador_.string() + "'\n");
    const json m{{"version", version},
                 {"notes", "notas"},
                 {"pub_date", "2026-12-16T00:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64",
                    {{"url", servidor_->url("/instalador?archivo=" + inst.string())},
                     {"signature", skiro::base64::codificar(*leer(inst.string() + ".minisig"))}}}}}};
    escribir(caso_->ruta() / "latest.json", m.dump());
  }

  std::string endpoint() const {
    return servidor_->url(std::string(kRutaCanal) + "?archivo=" + (caso_->ruta() / "latest.json").string());
  }

  // Runs the program in test mode, bounded to 60 s, in a process group of its own.
  // A run that could not even open the test display says nothing about the test mode (on a
  // loaded machine the X server now and then refuses a connection): it is tried again.
  Corrida correr(const std::string& paso, std::string endpoint_usado = {}, std::vector<std::string> args = {}) {
    Corrida c;
    for (int intento = 0; intento < 3; ++intento) {
      c = correr_una_vez(paso, endpoint_usado, args);
      if (c.codigo != 101 || c.err.find("no se pudo abrir la pantalla") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return c;
  }

  Corrida correr_una_vez(const std::string& paso, std::string endpoint_usado, std::vector<std::string> args) {
    if (endpoint_usado.empty()) endpoint_usado = endpoint();
    std::vector<std::string> env = {
        "HOME=" + home_.string(),
        "XDG_DATA_HOME=" + (home_ / "datos").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
        "PATH=/usr/bin:/bin",
        "SKIRO_NUSTA_PRUEBA=" + carpeta_.string(),
        "SKIRO_NUSTA_PRUEBA_PASO=" + paso,
        "SKIRO_PRUEBAS_CA=" + servidor_->ca(),
        "SKIRO_PRUEBAS_ENDPOINT_ACTUALIZACION=" + endpoint_usado,
        "SKIRO_PRUEBAS_CLAVE_ACTUALIZACION=" + clave_,
    };
    // The channel the build expects follows the endpoint unless a test keeps the build's own.
    if (!canal_del_perfil_) env.push_back("SKIRO_PRUEBAS_CANAL_ACTUALIZACION=" + endpoint_usado);
    for (const char* v : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "GGML_NO_BACKTRACE",
                          "NO_AT_BRIDGE"}) {
      if (const char* x = std::getenv(v)) env.push_back(std::string(v) + "=" + x);
    }
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string binario = SKIRO_BINARIO;
    std::vector<char*> argv = {binario.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int e = ::posix_spawn(&pid, binario.c_str(), &acciones, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&attr);
    ::close(tubo[1]);
    Corrida c;
    if (e != 0) {
      ::close(tubo[0]);
      return c;
    }
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    for (;;) {
      pollfd p{tubo[0], POLLIN, 0};
      const auto resta =
          std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
      if (resta.count() <= 0) {
        ::kill(-pid, SIGKILL);
        break;
      }
      if (durante_ && durante_(pid)) durante_ = nullptr;
      if (::poll(&p, 1, 250) == 0) {
        c.ventanas_visibles += ventanas_visibles(pid);
        continue;
      }
      const ssize_t n = ::read(tubo[0], buf, sizeof buf);
      if (n <= 0) break;  // every writer of stderr is gone
      c.err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    c.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    // Which signal, for the failure message: the exit code alone cannot tell a crash from a kill.
    if (WIFSIGNALED(estado)) c.err += "\n[ended by signal " + std::to_string(WTERMSIG(estado)) + "]";
    // The web view's helper processes leave with the program (bounded wait).
    for (int i = 0; i < 50 && !c.grupo_vacio; ++i) {
      c.grupo_vacio = ::kill(-pid, 0) != 0 && errno == ESRCH;
      if (!c.grupo_vacio) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!c.grupo_vacio) ::kill(-pid, SIGKILL);
    return c;
  }

  json resultado(const std::string& nombre) const {
    auto t = leer(carpeta_ / ("resultado-" + nombre + ".json"));
    return t ? json::parse(*t) : json();
  }

  // Every path and file content under the user's data folder.
  std::string foto_datos_usuario() const {
    std::string r;
    for (const auto& e : fs::recursive_directory_iterator(home_ / "datos")) {
      r += e.path().string() + "=" + (e.is_regular_file() ? leer(e.path()).value_or("") : "<carpeta>") + "\n";
    }
    return r;
  }

  // The user's data folder as it was, and no web storage anywhere in the home folder.
  void sin_datos_de_usuario() const {
    EXPECT_EQ(foto_datos_usuario(), foto_inicial_);
    for (const auto& e : fs::recursive_directory_iterator(home_)) {
      const std::string p = e.path().string();
      EXPECT_EQ(p.find("webkitgtk"), std::string::npos) << p;
      EXPECT_EQ(p.find("webview"), std::string::npos) << p;
    }
  }

  // Called with the program's pid while a run is watched, until it says it is done.
  std::function<bool(pid_t)> durante_;
  static inline CarpetaTemporal* base_ = nullptr;
  static inline skiro::prueba::ServidorHttps* servidor_ = nullptr;
  static inline std::string clave_;
  static inline pid_t bus_pid_ = -1;
  static inline pid_t llavero_pid_ = -1;
  std::unique_ptr<CarpetaTemporal> caso_;
  bool canal_del_perfil_ = false;
  std::string foto_inicial_;
  fs::path carpeta_, home_, marcador_;
};

TEST_F(E2e, PrimerUsoReabrirYPrimerUsoOtraVez) {
  // A signed-in user's session in the credential store: the run neither reads nor changes it.
  auto& almacen = skiro::plataforma::llavero_sistema();
  const std::string sesion = R"({"access_token":"del-usuario"})";
  ASSERT_TRUE(almacen.guardar(skiro::llavero::kServicio, skiro::llavero::kCuentaSesion, sesion));

  auto c = correr("primer-uso");
  EXPECT_EQ(c.codigo, 0) << c.err;
  EXPECT_TRUE(c.grupo_vacio);
  EXPECT_EQ(c.ventanas_visibles, 0);
  const json r = resultado("primer-uso");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["pantalla"], "entrar");
  EXPECT_EQ(r["sin_sesion"], true);
  EXPECT_EQ(r["version"], "0.1.3");
  EXPECT_EQ(r["canal"], endpoint());
  EXPECT_EQ(r["actualizacion_disponible"], nullptr);
  const auto prefs = leer(carpeta_ / "datos" / "preferencias.json");
  ASSERT_TRUE(prefs.has_value());
  EXPECT_EQ(prefs->find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(*prefs), r["preferencias"]);

  c = correr("reabrir");
  EXPECT_EQ(c.codigo, 0) << c.err;
  EXPECT_EQ(resultado("reabrir")["preferencias"], json::parse(*prefs));
  EXPECT_EQ(resultado("reabrir")["ok"], true);

  c = correr("primer-uso");
  EXPECT_EQ(c.codigo, 1) << c.err;
  EXPECT_EQ(leer(carpeta_ / "resultado-primer-uso.json"), "{\n  \"error\": \"carpeta_ya_usada\",\n  \"ok\": false\n}");
  sin_datos_de_usuario();
  const auto guardada = almacen.leer(skiro::llavero::kServicio, skiro::llavero::kCuentaSesion);
  ASSERT_TRUE(guardada.has_value());
  EXPECT_EQ(*guardada, std::optional<std::string>(sesion));
  EXPECT_TRUE(almacen.borrar(skiro::llavero::kServicio, skiro::llavero::kCuentaSesion));
}

TEST_F(E2e, ServidorCaidoDaElTextoDelActualizador) {
  // A loopback port where nothing listens.
  const std::string caido = "https://127.0.0.1:9" + std::string(kRutaCanal);
  auto c = correr("primer-uso", caido);
  EXPECT_EQ(c.codigo, 1) << c.err;
  EXPECT_EQ(resultado("primer-uso"),
            (json{{"error", "Could not fetch a valid release JSON from the remote"}, {"ok", false}}));
  EXPECT_FALSE(existe_entrada(carpeta_ / "datos"));
  sin_datos_de_usuario();

  // A result path that is not a regular file: nothing written, the word on stderr, exit 1.
  fs::remove(carpeta_ / "resultado-primer-uso.json");
  fs::create_directory(carpeta_ / "resultado-primer-uso.json");
  c = correr("primer-uso", caido);
  EXPECT_EQ(c.codigo, 1) << c.err;
  EXPECT_NE(c.err.find("resultado_redirigido\n"), std::string::npos) << c.err;
  EXPECT_TRUE(fs::is_empty(carpeta_ / "resultado-primer-uso.json"));
}

// A copy whose updater endpoint is not the channel the build expects (here: the endpoint
// moved to the test server, the expected channel left as the profile has it) stops at once.
TEST_F(E2e, OtroCanalQueElEsperadoEsCanalIncorrecto) {
  canal_del_perfil_ = true;
  auto c = correr("primer-uso");
  EXPECT_EQ(c.codigo, 1) << c.err;
  EXPECT_EQ(resultado("primer-uso"), (json{{"error", "canal_incorrecto"}, {"ok", false}}));
  EXPECT_FALSE(existe_entrada(carpeta_ / "datos"));
}

TEST_F(E2e, LaVariableGanaAlInterruptor) {
  const fs::path otra = caso_->ruta() / "otra";
  fs::create_directory(otra);
  escribir(otra / ".skiro-nusta-prueba", "");
  auto c = correr("reabrir", "https://127.0.0.1:9" + std::string(kRutaCanal),
                  {"--skiro-nusta-prueba=" + otra.string(), "--skiro-nusta-paso=primer-uso"});
  EXPECT_EQ(c.codigo, 1) << c.err;
  EXPECT_TRUE(existe_entrada(carpeta_ / "resultado-reabrir.json"));
  EXPECT_FALSE(existe_entrada(carpeta_ / "resultado-primer-uso.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(otra), fs::directory_iterator()), 1);  // the marker alone
}

TEST_F(E2e, ActualizarInstalaUnaVersionFirmada) {
  manifiesto("0.1.4", false);
  auto c = correr("actualizar");
  EXPECT_EQ(c.codigo, 0) << c.err;
  const json inicio = resultado("actualizar-inicio");
  EXPECT_EQ(inicio["desde"], "0.1.3");
  EXPECT_EQ(inicio["hacia"], "0.1.4");
  EXPECT_FALSE(existe_entrada(carpeta_ / "resultado-actualizar.json"));
  bool instalado = false;
  for (int i = 0; i < 50 && !instalado; ++i) {
    instalado = leer(marcador_) == "instalado\n";
    if (!instalado) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(instalado);
  sin_datos_de_usuario();
}

TEST_F(E2e, ActualizarConInstaladorAlteradoNoEjecutaNada) {
  manifiesto("0.1.4", true);
  auto c = correr("actualizar");
  EXPECT_EQ(c.codigo, 1) << c.err;
  const json r = resultado("actualizar");
  EXPECT_EQ(r["ok"], false);
  EXPECT_TRUE(r["error"].get<std::string>().starts_with(skiro::shell::actualizador::error_firma)) << r;
  EXPECT_TRUE(existe_entrada(carpeta_ / "resultado-actualizar-inicio.json"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(existe_entrada(marcador_));
}

// A run stopped by a signal before its step ended is a failed run: its result file names the
// signal and the exit code is 1, never the 0 of a pass. The step is held in its update check
// by a server that takes the connection and never answers; the signal goes once it is there.
TEST_F(E2e, UnaSenalAntesDelFinDelPasoEsUnaCorridaFallida) {
  for (const auto& [senal, nombre] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(nombre);
    const int escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(escucha, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    ASSERT_EQ(::bind(escucha, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(escucha, 4), 0);
    ASSERT_EQ(::getsockname(escucha, reinterpret_cast<sockaddr*>(&a), &largo), 0);
    const std::string mudo = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + kRutaCanal;
    bool enviada = false;
    durante_ = [&, senal = senal](pid_t pid) {
      pollfd p{escucha, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) return false;
      enviada = ::kill(pid, senal) == 0;
      return true;
    };
    fs::remove(carpeta_ / "resultado-primer-uso.json");
    auto c = correr("primer-uso", mudo);
    ::close(escucha);
    ASSERT_TRUE(enviada) << "the step never reached the update check: " << c.err;
    EXPECT_EQ(c.codigo, 1) << c.err;
    EXPECT_TRUE(c.grupo_vacio);
    EXPECT_EQ(resultado("primer-uso"), (json{{"error", std::string("interrumpida por ") + nombre}, {"ok", false}}));
  }
}

}  // namespace
