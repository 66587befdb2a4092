#pragma once
// The plug-in `process`: restart starts the program afresh with its own arguments.
#include <memory>

#include "plataforma/ipc.hpp"

namespace skiro::shell::proceso {

std::unique_ptr<plataforma::Plugin> crear_plugin();

}  // namespace skiro::shell::proceso
