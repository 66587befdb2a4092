#pragma once
// The plug-in `notification`: desktop notifications through the system's notifier
// (plataforma/notificador.hpp), and the page's `Notification` interface as a script.
//
// is_permission_granted → bool, request_permission → "granted" | "denied": granted while a
//   the system's notification service answers.
// notify {options: {title, body?, extra?}} (or the same keys at the top) → null.
// register_listener {event: "actionPerformed", handler: channel} → listener id; it replaces any
//   earlier listener. A click on a notification (its default action) sends
//   {actionId: "default", extra, id} to the listener.
#include <memory>
#include <string>

#include "plataforma/notificador.hpp"
#include "shell/ipc.hpp"

namespace skiro::shell::notificacion {

std::unique_ptr<Plugin> crear_plugin(plataforma::Notificador& notificador = plataforma::notificador_sistema());

}  // namespace skiro::shell::notificacion
