#pragma once
// The running program started afresh: what the process plug-in's restart needs of the system.
#include <string>
#include <vector>

namespace skiro::plataforma::proceso {

// The arguments this process was started with (argv[0] included).
std::vector<std::string> argumentos_propios();

// Starts the program's own file afresh with the same arguments and environment, in place
// of this run, which ends (with whatever the system needs for that: on Linux the process
// image is replaced). Nothing this run opened passes on. Returns only when that failed,
// with the system's error number.
int reiniciar();

}  // namespace skiro::plataforma::proceso
