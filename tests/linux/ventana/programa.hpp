#pragma once
// Runs the real program under the test's X server: its console lines (test builds copy
// the page's console to stdout), its window, and its end.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace prueba_plataforma {

using Reloj = std::chrono::steady_clock;

class Programa {
 public:
  // Starts `binario` with the environment of this process plus `extra` ("K=V").
  Programa(const std::string& binario, const std::vector<std::string>& extra) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) entorno.emplace_back(*e);
    for (const auto& e : extra) entorno.push_back(e);
    std::vector<char*> env;
    for (auto& e : entorno) env.push_back(e.data());
    env.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);  // the web process writes the console here
    std::string b = binario;
    char* argv[] = {b.data(), nullptr};
    inicio_ = Reloj::now();
    if (posix_spawn(&pid_, binario.c_str(), &fa, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    salida_ = p[0];
  }
  ~Programa() {
    if (pid_ > 0 && !terminado_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (salida_ >= 0) close(salida_);
  }

  pid_t pid() const { return pid_; }
  Reloj::time_point inicio() const { return inicio_; }

  // The first stdout line containing `marca`, with what follows the marca.
  std::optional<std::string> esperar_linea(const std::string& marca, std::chrono::seconds limite) {
    auto fin = Reloj::now() + limite;
    for (;;) {
      for (auto p = buffer_.find('\n'); p != std::string::npos; p = buffer_.find('\n')) {
        std::string linea = buffer_.substr(0, p);
        buffer_.erase(0, p + 1);
        if (auto m = linea.find(marca); m != std::string::npos) return linea.substr(m + marca.size());
      }
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()).count();
      if (resta <= 0) return std::nullopt;
      pollfd pf{salida_, POLLIN, 0};
      if (poll(&pf, 1, static_cast<int>(resta)) <= 0) continue;
      char b[65536];
      ssize_t n = read(salida_, b, sizeof b);
      if (n <= 0) return std::nullopt;
      buffer_.append(b, static_cast<std::size_t>(n));
    }
  }

  std::optional<nlohmann::json> resultado(std::chrono::seconds limite = std::chrono::seconds(120)) {
    auto l = esperar_linea("CONSOLE LOG RESULTADO ", limite);
    if (!l) return std::nullopt;
    return nlohmann::json::parse(*l, nullptr, false);
  }

  // The exit code, or nothing when it did not end in time.
  std::optional<int> esperar_fin(std::chrono::seconds limite) {
    auto fin = Reloj::now() + limite;
    int st = 0;
    while (Reloj::now() < fin) {
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        terminado_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int salida_ = -1;
  bool terminado_ = false;
  std::string buffer_;
  Reloj::time_point inicio_;
};

// The program's top-level window on the test's X server (no window manager: a child of
// the root window carrying the process id).
class Pantalla {
 public:
  Pantalla() : d_(XOpenDisplay(nullptr)) {
    // Windows come and go under us; a stale id must not end the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Pantalla() {
    if (d_) XCloseDisplay(d_);
  }
  bool abierta() const { return d_ != nullptr; }

  std::optional<Window> ventana_de(pid_t pid, std::chrono::seconds limite) {
    Atom a_pid = XInternAtom(d_, "_NET_WM_PID", False);
    auto fin = Reloj::now() + limite;
    while (Reloj::now() < fin) {
      Window raiz, padre, *hijos = nullptr;
      unsigned n = 0;
      XQueryTree(d_, DefaultRootWindow(d_), &raiz, &padre, &hijos, &n);
      std::optional<Window> hallada;
      for (unsigned i = 0; i < n && !hallada; ++i) {
        Atom tipo;
        int formato;
        unsigned long cuantos, resto;
        unsigned char* datos = nullptr;
        if (XGetWindowProperty(d_, hijos[i], a_pid, 0, 1, False, XA_CARDINAL, &tipo, &formato, &cuantos, &resto,
                               &datos) == Success &&
            datos) {
          if (cuantos == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(datos)) == pid) {
            XWindowAttributes at;
            XGetWindowAttributes(d_, hijos[i], &at);
            if (at.map_state == IsViewable) hallada = hijos[i];
          }
          XFree(datos);
        }
      }
      if (hijos) XFree(hijos);
      if (hallada) return hallada;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  std::pair<int, int> tamano(Window w) {
    XWindowAttributes at;
    XGetWindowAttributes(d_, w, &at);
    return {at.width, at.height};
  }

  std::string titulo(Window w) {
    char* nombre = nullptr;
    std::string t;
    if (XFetchName(d_, w, &nombre) && nombre) {
      t = nombre;
      XFree(nombre);
    }
    return t;
  }

  // Width and height of the window's icon (_NET_WM_ICON), or nothing.
  std::optional<std::pair<long, long>> icono(Window w) {
    Atom tipo;
    int formato;
    unsigned long cuantos, resto;
    unsigned char* datos = nullptr;
    std::optional<std::pair<long, long>> r;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &tipo, &formato,
                           &cuantos, &resto, &datos) == Success &&
        datos) {
      auto* v = reinterpret_cast<unsigned long*>(datos);
      if (cuantos == 2) r = std::pair<long, long>(static_cast<long>(v[0]), static_cast<long>(v[1]));
      XFree(datos);
    }
    return r;
  }

  // What the close button does: WM_DELETE_WINDOW.
  void cerrar(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

 private:
  Display* d_;
};

}  // namespace prueba_plataforma
