#pragma once
// Starts tests/comun/servidor_https.py for one test fixture and trusts its throw-away CA
// (SKIRO_PRUEBAS_CA, honoured only by test builds). See the script for the query-string script.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "plataforma/http.hpp"

extern char** environ;

namespace skiro::prueba {

class ServidorHttps {
 public:
  explicit ServidorHttps(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {
    int entrada[2], salida[2];
    if (pipe2(entrada, O_CLOEXEC) != 0 || pipe2(salida, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, entrada[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, salida[1], 1);
    const std::string guion = SKIRO_SERVIDOR_HTTPS;
    const std::string dir = carpeta_.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(guion.c_str()), const_cast<char*>(dir.c_str()),
                    nullptr};
    const int rc = posix_spawnp(&pid_, "python3", &acciones, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    close(entrada[0]);
    close(salida[1]);
    entrada_ = entrada[1];
    if (rc != 0) {
      close(salida[0]);
      throw std::runtime_error("python3 did not start");
    }
    // "LISTO <port> <ca>\n" once it listens. No clock here: on a busy machine making the
    // certificates alone can take many seconds, and a server that dies ends the pipe; one that
    // hangs is ended by CTest's own timeout.
    std::string linea;
    while (linea.find('\n') == std::string::npos) {
      char b[256];
      const ssize_t n = read(salida[0], b, sizeof b);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      linea.append(b, static_cast<std::size_t>(n));
    }
    close(salida[0]);
    if (linea.rfind("LISTO ", 0) != 0) {
      parar();
      throw std::runtime_error("test server did not start: " + linea);
    }
    const auto esp = linea.find(' ', 6);
    puerto_ = std::stoi(linea.substr(6, esp - 6));
    ca_ = linea.substr(esp + 1, linea.find('\n') - esp - 1);
    setenv("SKIRO_PRUEBAS_CA", ca_.c_str(), 1);
  }
  ServidorHttps(const ServidorHttps&) = delete;
  ServidorHttps& operator=(const ServidorHttps&) = delete;
  ~ServidorHttps() { parar(); }

  int puerto() const { return puerto_; }
  const std::string& ca() const { return ca_; }
  // ruta starts with "/" and may carry the query string that scripts the answer.
  std::string url(std::string_view ruta, std::string_view host = "127.0.0.1") const {
    return "https://" + std::string(host) + ":" + std::to_string(puerto_) + std::string(ruta);
  }
  // Scripted requests so far (control requests excluded).
  int cuenta(bool reiniciar = false) const {
    std::string texto;
    auto r = plataforma::http::get(
        url(reiniciar ? "/_cuenta?reiniciar=1" : "/_cuenta"), {}, [](const auto&) { return true; },
        [&](std::span<const std::uint8_t> d) {
          texto.append(reinterpret_cast<const char*>(d.data()), d.size());
          return true;
        });
    if (!r) throw std::runtime_error("test server: no count");
    return std::stoi(texto);
  }

 private:
  void parar() {
    if (entrada_ >= 0) close(entrada_);
    entrada_ = -1;
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::filesystem::path carpeta_;
  pid_t pid_ = -1;
  int entrada_ = -1;
  int puerto_ = 0;
  std::string ca_;
};

}  // namespace skiro::prueba
