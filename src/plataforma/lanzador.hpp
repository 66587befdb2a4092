#pragma once
// Starting a helper program (the URL handler) without a shell and without
// blocking the window: the end of the child is reported from the main loop.
#include <functional>
#include <string>
#include <vector>

namespace skiro::plataforma {

class Lanzador {
public:
  virtual ~Lanzador() = default;
  // Starts `programa` with `argv` (argv[0] included). False when it could not
  // be started; otherwise `al_terminar` runs on the main loop once the child
  // has ended.
  virtual bool lanzar(const std::string &programa,
                      const std::vector<std::string> &argv,
                      std::function<void()> al_terminar) = 0;
};

// posix_spawn + g_child_watch_add; the child inherits the standard streams.
Lanzador &lanzador_sistema();

} // namespace skiro::plataforma
