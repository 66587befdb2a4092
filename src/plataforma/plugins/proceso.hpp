#pragma once
// The plug-in `process`: restart = exec of the program's own file with its own arguments.
#include <memory>
#include <string>
#include <vector>

#include "plataforma/ipc.hpp"

namespace skiro::plataforma::proceso {

// The arguments this process was started with (argv[0] included), from /proc/self/cmdline.
std::vector<std::string> argumentos_propios();

// Replaces the process image by /proc/self/exe with the same arguments and environment.
// Returns only when exec failed, with errno's value.
int reiniciar();

std::unique_ptr<Plugin> crear_plugin();

}  // namespace skiro::plataforma::proceso
