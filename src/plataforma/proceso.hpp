#pragma once
// The running program started afresh: what the process plug-in's restart needs of the system.
#include <string>
#include <vector>

namespace skiro::plataforma::proceso {

// The arguments this process was started with (argv[0] included).
std::vector<std::string> argumentos_propios();

// Replaces the process image by the program's own file with the same arguments and
// environment; nothing this run opened passes on. Returns only when that failed, with the
// system's error number.
int reiniciar();

}  // namespace skiro::plataforma::proceso
