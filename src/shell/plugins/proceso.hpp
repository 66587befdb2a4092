#pragma once
// The plug-in `process`: restart starts the program afresh with its own arguments.
#include <memory>

#include "shell/ipc.hpp"

namespace skiro::shell::proceso {

std::unique_ptr<Plugin> crear_plugin();

}  // namespace skiro::shell::proceso
