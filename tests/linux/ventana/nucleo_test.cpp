// The shell in a child process with a command handler of the test's own: large bodies,
// the body cap, events in order, a job's single reply, the window's minimum size.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "arranque/arranque.hpp"
#include "plataforma/ventana.hpp"
#include "shell/shell.hpp"
#include "tests/comun/carpeta_temporal.hpp"

namespace {

namespace fs = std::filesystem;
using skiro::json;
using skiro::shell::Llamada;
using skiro::shell::Servicios;

// Runs in the child as the shell's command handler; fd is the write end of the test's pipe.
// Returns true once it has taken a command and false for a name it does not know.
bool manejador(int fd, Llamada& l, Servicios& s) {
  if (l.nombre == "prueba_eco") {
    if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&l.carga)) {
      bool intacto = true;
      // The expected byte depends on its position, so lost or reordered data shows up: index 1
      // must hold 7919 & 255 = 239, index 2 must hold 15838 & 255 = 222. The loop stops at the
      // first mismatch.
      for (std::size_t i = 0; i < b->size() && intacto; ++i)
        intacto = (*b)[i] == static_cast<std::uint8_t>((i * 7919) & 255);
      l.respuesta.ok(json{{"bytes", b->size()}, {"intacto", intacto}});
    } else {
      // Taken by reference, so the large string is not copied just to be measured and scanned.
      const auto& v = std::get<json>(l.carga)["value"].get_ref<const std::string&>();
      l.respuesta.ok(json{{"texto", v.size()}, {"intacto", v.find_first_not_of('x') == std::string::npos}});
    }
    return true;
  }
  if (l.nombre == "prueba_tarea") {
    // Read before the move below, which takes the payload along with the rest of the call.
    int cuantos = std::get<json>(l.carga).value("cuantos", 0);
    // The reply is sent from the task, after this function has returned, so the call moves to
    // shared ownership and the closure keeps it alive. s is only captured by reference and has to
    // outlive the task.
    auto llamada = std::make_shared<Llamada>(std::move(l));
    s.lanzar_tarea([llamada, cuantos, &s] {
      for (int i = 0; i < cuantos; ++i) s.emitir("prueba_serie", json{{"n", i}});
      llamada->respuesta.ok(cuantos);
    });
    return true;
  }
  if (l.nombre == "prueba_informe") {
    json r = std::get<json>(l.carga);
    GList* ventanas = gtk_window_list_toplevels();
    if (ventanas) {
      int a = 0, b = 0;
      gtk_window_get_size(GTK_WINDOW(ventanas->data), &a, &b);
      r["tamano_tras_encoger"] = {a, b};
    }
    // Frees the list cells only; the windows still belong to GTK.
    g_list_free(ventanas);
    std::string t = r.dump();
    // Exit code 98 tells a failed report apart from the 96 and 97 used after ejecutar returns.
    if (write(fd, t.data(), t.size()) < 0) _exit(98);
    close(fd);
    l.respuesta.ok(nullptr);
    s.terminar(0);
  }
  return false;
}

TEST(Nucleo, CuerposGrandesTopeEventosEnOrdenYTamanoMinimo) {
  const prueba_comun::CarpetaTemporal dir;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    skiro::shell::Constructor c;
    c.carpeta_datos = dir.ruta();
    c.direccion = "prueba/e2e.html?fase=nucleo";
    c.titulo = "Skiro Nusta (núcleo)";
    c.manejador = [fd = p[1]](Llamada& l, Servicios& s) { return manejador(fd, l, s); };
    // Asks for 500 by 400, below the minimum size; the report later reads back what the window
    // really got.
    c.al_iniciar = [](Servicios&) {
      GList* v = gtk_window_list_toplevels();
      if (v) gtk_window_resize(GTK_WINDOW(v->data), 500, 400);
      g_list_free(v);
    };
    std::string error = skiro::shell::ejecutar(std::move(c), skiro::generar_contexto());
    // Reached only if ejecutar returns: 97 without an error, 96 with one. Neither is 0, so the
    // parent's check passes only when the process ended through another path. _exit also keeps the
    // child from running on into the parent's assertions.
    _exit(error.empty() ? 97 : 96);
  }
  // While the parent held its own copy of the write end, read could never report the end of the
  // data.
  close(p[1]);
  std::string salida;
  auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  for (;;) {
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now()).count();
    if (resta <= 0) break;
    pollfd pf{p[0], POLLIN, 0};
    if (poll(&pf, 1, static_cast<int>(resta)) <= 0) continue;
    char b[4096];
    ssize_t n = read(p[0], b, sizeof b);
    if (n <= 0) break;
    salida.append(b, static_cast<std::size_t>(n));
  }
  close(p[0]);
  int st = 0;
  // Waits up to 500 * 20 ms = 10 s. If the child is reaped here, the next waitpid returns -1
  // rather than 0, so the kill is skipped and st keeps the real status.
  for (int i = 0; i < 500 && waitpid(pid, &st, WNOHANG) == 0; ++i) usleep(20000);
  if (waitpid(pid, &st, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "terminar(0) ends the process with 0";
  // Without exceptions, broken or empty output becomes a discarded value, which the is_object
  // check turns into a failure that prints the raw text.
  auto r = json::parse(salida, nullptr, false);
  ASSERT_TRUE(r.is_object()) << salida;
  SCOPED_TRACE(r.dump(1).substr(0, 4000));
  EXPECT_FALSE(r.contains("excepcion"));
  EXPECT_EQ(r["eco"], (json{{"ok", true}, {"valor", {{"bytes", 3000000}, {"intacto", true}}}}));
  EXPECT_EQ(r["texto_grande"], (json{{"ok", true}, {"valor", {{"texto", 16 * 1024 * 1024}, {"intacto", true}}}}));
  EXPECT_EQ(r["demasiado"], (json{{"ok", false}, {"error", "cuerpo demasiado grande: prueba_eco"}}));
  EXPECT_EQ(r["tarea"], (json{{"ok", true}, {"valor", 200}}));
  // Comparing whole arrays checks order as well as count: 0 to 199, with no gap or repeat.
  json serie = json::array();
  for (int i = 0; i < 200; ++i) serie.push_back(i);
  EXPECT_EQ(r["serie"], serie);
  EXPECT_EQ(r["tras_soltar"], (json{{"ok", true}, {"valor", 3}}));
  EXPECT_EQ(r["serie_tras_soltar"], 200);
  EXPECT_EQ(r["evento_invalido"]["ok"], false);
  EXPECT_EQ(r["tamano_tras_encoger"], json::array({900, 600}));
}

// Any thread may hand the window a task for its main thread, also before the event loop runs
// (the test mode's first step can end that early): the task still runs on the main thread,
// never on the thread that handed it over while the loop's context happened to be free.
TEST(Ventana, UnaTareaDeOtroHiloAntesDelBucleCorreEnElHiloPrincipal) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    namespace pl = skiro::plataforma;
    struct Vacio final : pl::Contenido {
      pl::RespuestaHttp activo(std::string_view) override { return {404, "text/plain", {}, {}}; }
      void ipc(pl::PedidoIpc, std::function<void(pl::RespuestaHttp)> r) override { r({404, "text/plain", {}, {}}); }
      bool navegacion_permitida(std::string_view) const override { return true; }
      bool microfono_permitido(std::string_view) const override { return false; }
      void pagina_nueva() override {}
      void cierre_pedido(std::string_view) override {}
      void al_salir() override {}
    };
    static Vacio contenido;
    pl::OpcionesVentana o;
    o.titulo = "programar";
    o.ancho = o.alto = 200;
    o.visible = false;
    o.esquema_app = "tolvek";
    o.esquema_ipc = "ipc";
    o.inicio = "about:blank";
    auto v = pl::abrir_ventana(o, contenido);
    if (!v) _exit(90);
    const auto principal = std::this_thread::get_id();
    std::atomic<int> donde{0};  // 1: the main thread; 2: another one
    // Joined before the loop below first runs, so the task is handed over while nobody is
    // iterating the context.
    std::thread([&] { (*v)->programar([&] { donde = std::this_thread::get_id() == principal ? 1 : 2; }); }).join();
    for (int i = 0; i < 500 && donde == 0; ++i) {
      if (!g_main_context_iteration(nullptr, FALSE)) usleep(2000);
    }
    // Exit 0 means the main thread ran it, 12 another thread, and 10 that it never ran within the
    // 500 rounds.
    _exit(donde == 1 ? 0 : 10 + donde);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
      << "exit " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1) << " (12: the task ran on the handing thread)";
}

}  // namespace
