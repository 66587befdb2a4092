// The exit of the real shell in a child process: a signal or the window's close button asks
// the page first, the page's wait is bounded even while every thread of the pools is held by a
// job that never ends, a store write accepted before the request (a body on a store line of the
// command table included) is finished before the process goes, and a window on the screen
// leaves it at once, before the page is told.
#include <gtest/gtest.h>
// gtest first: the X headers' macros (None, Bool) would clash with its names
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include "arranque/arranque.hpp"
#include "programa.hpp"
#include "shell/comandos.hpp"
#include "shell/runtime.hpp"
#include "shell/shell.hpp"
#include "tests/comun/carpeta_temporal.hpp"

namespace {

using skiro::json;
using skiro::shell::Llamada;
using skiro::shell::Servicios;
using Reloj = std::chrono::steady_clock;

// Past the page's bound (3 s) and the store writes' (4 s) with room for a loaded machine; a
// process that has not ended by then is held by something the bounds do not cover.
constexpr auto kSinSalida = std::chrono::seconds(40);

struct Caso {
  const char* nombre;
  int senal;             // 0: the window's close button (the window is on the screen)
  bool visible;          // the window is on the screen
  const char* consulta;  // the fixture page's query: does it listen, does it answer
  bool colmar;           // every thread of both pools held by jobs that never end
  bool escritura;        // a store write accepted just before the signal, done 700 ms later
  bool fila;             // the page's store command on a line of the table, after the pools filled
  bool avisada;          // the page must have been told of the request to close
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

void escribir(int fd, std::string_view t) {
  if (write(fd, t.data(), t.size()) < 0) _exit(98);
}

// Whether a window of this process is on the screen, as the display server has it now: asked
// on the windows' own connection, so after every request they made before.
bool a_la_vista() {
  GList* ventanas = gtk_window_list_toplevels();
  bool vista = false;
  for (GList* i = ventanas; i; i = i->next) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(i->data));
    if (!g || !GDK_IS_X11_WINDOW(g)) continue;
    XWindowAttributes at{};
    vista =
        vista || (XGetWindowAttributes(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), &at) && at.map_state == IsViewable);
  }
  g_list_free(ventanas);
  return vista;
}

// A command on a store line whose body takes a moment and says when it has written.
const skiro::shell::TablaComandos& tabla_con_fila(int fd) {
  static skiro::shell::Turnos fila(1);
  static const skiro::shell::TablaComandos t = [fd] {
    skiro::shell::TablaComandos r;
    r.agregar("prueba_guardar", skiro::shell::sin_argumentos, skiro::shell::en_fila(fila), [fd] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      escribir(fd, "escrita\n");
      return skiro::resultado<json>(true);
    });
    return r;
  }();
  return t;
}

[[noreturn]] void hijo(const Caso& caso, int fd, const std::filesystem::path& datos) {
  skiro::shell::Constructor c;
  c.carpeta_datos = datos;
  c.direccion = std::string("prueba/e2e.html?fase=cierre&") + caso.consulta;
  c.titulo = "Skiro Nusta (cierre)";
  c.visible = caso.visible;
  c.manejador = [&caso, fd](Llamada& l, Servicios& s) {
    if (l.nombre == "prueba_avisada") {
      if (caso.visible) escribir(fd, a_la_vista() ? "a la vista\n" : "oculta\n");
      escribir(fd, "avisada\n");
      l.respuesta.ok(nullptr);
      return true;
    }
    if (l.nombre == "prueba_guardar") {
      const bool hecho = tabla_con_fila(fd).manejar(l, s, skiro::shell::Modo::ordinario);
      escribir(fd, "aceptada\n");
      return hecho;
    }
    if (l.nombre != "prueba_listo") return false;
    if (caso.colmar) {
      auto nunca = [] {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      };
      for (int i = 0; i < 32; ++i) {
        s.lanzar_bloqueante(nunca);
        s.lanzar_tarea(nunca);
      }
    }
    if (caso.escritura) {
      skiro::shell::pendientes_al_salir().entrar();
      std::thread([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        escribir(fd, "escrita\n");
        skiro::shell::pendientes_al_salir().salir();
      }).detach();
    }
    escribir(fd, "listo\n");
    l.respuesta.ok(nullptr);
    return true;
  };
  std::string error = skiro::shell::ejecutar(std::move(c), skiro::generar_contexto());
  _exit(error.empty() ? 97 : 96);
}

class Cierre : public ::testing::TestWithParam<Caso> {};

TEST_P(Cierre, ElPedidoPreguntaALaPaginaYElProcesoTerminaConCeroDentroDeSusPlazos) {
  const Caso& caso = GetParam();
  const prueba_comun::CarpetaTemporal dir;
  prueba_plataforma::Pantalla pantalla;
  if (caso.visible) {
    ASSERT_TRUE(pantalla.abierta()) << "needs an X server (scripts/entorno-grafico.sh)";
  }
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    hijo(caso, p[1], dir.ruta());
  }
  close(p[1]);
  std::string salida;
  bool senal_enviada = false;
  const std::string como = caso.senal ? strsignal(caso.senal) : "the close button";
  auto fin = Reloj::now() + std::chrono::seconds(120);  // the start itself, on a loaded machine
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()).count();
    if (resta <= 0) break;
    pollfd pf{p[0], POLLIN, 0};
    if (poll(&pf, 1, static_cast<int>(resta)) <= 0) continue;
    char b[256];
    const ssize_t n = read(p[0], b, sizeof b);
    if (n <= 0) break;  // the process is gone
    salida.append(b, static_cast<std::size_t>(n));
    if (!senal_enviada && salida.find(caso.fila ? "aceptada\n" : "listo\n") != std::string::npos) {
      if (caso.senal) {
        ASSERT_EQ(kill(pid, caso.senal), 0);
      } else {
        const auto ventana = pantalla.ventana_de(pid, std::chrono::seconds(60));
        ASSERT_TRUE(ventana) << "the window never showed";
        pantalla.cerrar(*ventana);
      }
      senal_enviada = true;
      fin = Reloj::now() + kSinSalida;
    }
  }
  close(p[0]);
  int st = 0;
  bool termino = false;
  for (int i = 0; i < 100 && !termino; ++i) {
    termino = waitpid(pid, &st, WNOHANG) == pid;
    if (!termino) usleep(20000);
  }
  if (!termino) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  ASSERT_TRUE(senal_enviada) << "the page never became ready: " << salida;
  EXPECT_TRUE(termino) << "still running " << kSinSalida.count() << " s after " << como;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
      << (WIFSIGNALED(st) ? "ended by signal " + std::to_string(WTERMSIG(st)) : "exit " + std::to_string(st >> 8));
  EXPECT_EQ(salida.find("avisada\n") != std::string::npos, caso.avisada) << salida;
  if (caso.escritura || caso.fila) {
    EXPECT_NE(salida.find("escrita\n"), std::string::npos) << "the accepted write was cut";
  }
  if (caso.visible && caso.avisada) {
    EXPECT_NE(salida.find("oculta\navisada\n"), std::string::npos)
        << "the window was still on the screen while the page finished its work: " << salida;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pedidos, Cierre,
    ::testing::Values(Caso{"PaginaMudaYPoolsLlenos", SIGTERM, false, "contesta=0", true, false, false, true},
                      Caso{"PaginaQueContestaYEscritura", SIGINT, false, "contesta=1", false, true, false, true},
                      Caso{"PaginaQueNoEscuchaYEscritura", SIGHUP, false, "escucha=0", false, true, false, false},
                      Caso{"PaginaMudaEscrituraYPoolsLlenos", SIGHUP, false, "contesta=0", true, true, false, true},
                      Caso{"EscrituraEnLaFilaConPoolsLlenos", SIGTERM, false, "contesta=0&guarda=1", true, false, true,
                           true},
                      Caso{"BotonPaginaQueContestaYEscritura", 0, true, "contesta=1", false, true, false, true},
                      Caso{"BotonPaginaMudaYPoolsLlenos", 0, true, "contesta=0", true, false, false, true},
                      Caso{"BotonPaginaQueNoEscucha", 0, true, "escucha=0", false, true, false, false},
                      Caso{"SenalConLaVentanaALaVista", SIGTERM, true, "contesta=1", false, false, false, true}),
    [](const auto& i) { return std::string(i.param.nombre); });

}  // namespace
