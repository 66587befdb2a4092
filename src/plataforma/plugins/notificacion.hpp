#pragma once
// The plug-in `notification`: desktop notifications through libnotify
// (org.freedesktop.Notifications), and the page's `Notification` interface as a script.
//
// is_permission_granted → bool, request_permission → "granted" | "denied": granted while a
//   notification server answers on the session bus.
// notify {options: {title, body?, extra?}} (or the same keys at the top) → null.
// register_listener {event: "actionPerformed", handler: channel} → listener id; it replaces any
//   earlier listener. A click on a notification (its default action) sends
//   {actionId: "default", extra, id} to the listener.
#include <memory>
#include <string>

#include "plataforma/ipc.hpp"

namespace skiro::plataforma::notificacion {

// Whether a notification server answers on the session bus (bounded wait). Blocking.
bool servidor_responde();

std::unique_ptr<Plugin> crear_plugin();

}  // namespace skiro::plataforma::notificacion
