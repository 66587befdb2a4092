#pragma once
// Starting a helper program (the URL handler) without a shell and without blocking the
// window: the end of the child is reported from the main loop. Also which program opens
// a link on this system.
#include <functional>
#include <string>
#include <vector>

namespace skiro::plataforma {

class Lanzador {
 public:
  virtual ~Lanzador() = default;
  // Starts `programa` with `argv` (argv[0] included). False when it could not be started;
  // otherwise `al_terminar` runs on the main loop once the child has ended.
  virtual bool lanzar(const std::string& programa, const std::vector<std::string>& argv,
                      std::function<void()> al_terminar) = 0;
};

// The system's own: the child inherits the standard streams, and its end is noticed
// without a thread of its own.
Lanzador& lanzador_sistema();

// How this system opens a link in the user's browser: the program to start and the
// arguments before the link (argv[0] first).
struct AbridorEnlaces {
  std::string programa;
  std::vector<std::string> argumentos;
};
AbridorEnlaces abridor_enlaces();

}  // namespace skiro::plataforma
