/*
 * Starts a program without waiting for it and runs a callback from the GLib main loop once that
 * child has ended, which also reaps it.
 */
#include "plataforma/lanzador.hpp"

#include <glib.h>
#include <spawn.h>

extern char** environ;

namespace skiro::plataforma {

namespace {

class LanzadorPosix final : public Lanzador {
 public:
  bool lanzar(const std::string& programa, const std::vector<std::string>& argv,
              std::function<void()> al_terminar) override {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, args.data(), environ) != 0) return false;
    // The callback must outlive this call, so it moves to the heap and the watch's destroy notify
    // frees it; if the spawn fails it is never called.
    auto* f = new std::function<void()>(std::move(al_terminar));
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid p, gint, gpointer datos) {
          g_spawn_close_pid(p);
          (*static_cast<std::function<void()>*>(datos))();
        },
        f, [](gpointer datos) { delete static_cast<std::function<void()>*>(datos); });
    return true;
  }
};

}  // namespace

Lanzador& lanzador_sistema() {
  static LanzadorPosix l;
  return l;
}

AbridorEnlaces abridor_enlaces() { return {"/usr/bin/xdg-open", {"xdg-open"}}; }

}  // namespace skiro::plataforma
