#pragma once
// The shell's plug-ins, in the order the shell registers them: updater, process, notification.
#include <memory>
#include <vector>

#include "shell/ipc.hpp"

namespace skiro::shell {

std::vector<std::unique_ptr<Plugin>> crear_plugins();

}  // namespace skiro::shell
